#pragma once

#include "game_rows.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableWidget;

// The hidden titles with their local names, ordered by title and found as
// the list's search finds; the chosen ones are shown again.
class HiddenGamesDialog : public QDialog {
    Q_OBJECT
public:
    using Search = std::function<store::GameRows(const std::string& text)>;
    // Gives the titles that were shown again.
    using ShowAgain = std::function<std::vector<std::string>(const std::vector<std::string>& titles)>;

    HiddenGamesDialog(Search search, ShowAgain showAgain, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return search_; }
    QTableWidget* list() const { return list_; }
    QPushButton* showAgainButton() const { return showAgainButton_; }

private:
    void refresh();
    void showChosen();

    std::vector<std::string> titles_;  // the rows' titles as stored
    Search searchFor_;
    ShowAgain showAgain_;
    QLineEdit* search_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPushButton* showAgainButton_ = nullptr;
};
