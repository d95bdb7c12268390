#pragma once

#include "fb_client.h"
#include "game_rows.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;

// The hidden titles with their local names, ordered by title and found as
// the list's search finds; the chosen ones are shown again. The search runs
// as the list's search box runs one: on a thread of its own, the connection
// handed over to it, so that no key or input-method text waits for a slow
// server; a result a later key made out of date is dropped, and Escape or a
// close ends a search under way at once.
class HiddenGamesDialog : public QDialog {
    Q_OBJECT
public:
    // Run on the search's thread, which holds conn meanwhile.
    using Search = std::function<store::GameRows(const std::string& text)>;
    // Gives the titles that were shown again.
    using ShowAgain = std::function<std::vector<std::string>(const std::vector<std::string>& titles)>;

    HiddenGamesDialog(store::Connection& conn, Search search, ShowAgain showAgain, QWidget* parent = nullptr);
    ~HiddenGamesDialog() override;

    QLineEdit* searchBox() const { return search_; }
    QTableWidget* list() const { return list_; }
    QPushButton* showAgainButton() const { return showAgainButton_; }
    bool searching() const { return running_; }

    void done(int result) override;

signals:
    // The searches ended and the connection is back on the window's thread.
    void searchEnded();

private:
    void start();
    void finished(uint64_t serial, uint64_t generation, store::GameRows rows, const QString& failure);
    void settle();  // a search under way ended, the connection back here
    void takeBack();
    void fill(const store::GameRows& rows);
    void showChosen();

    std::vector<std::string> titles_;  // the rows' titles as stored
    store::Connection& conn_;
    Search searchFor_;
    ShowAgain showAgain_;
    QLineEdit* search_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* showAgainButton_ = nullptr;
    uint64_t generation_ = 0;
    uint64_t serial_ = 0;  // of the search begun last: the end of one settled before is not its end
    bool running_ = false;
    bool again_ = false;  // the text changed while a search ran
    std::thread worker_;
};
