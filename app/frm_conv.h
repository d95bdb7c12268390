#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

// The conversion window: a notice shown while an older list is imported.
class TFormStrevoCOnv : public QWidget {
    Q_OBJECT
public:
    explicit TFormStrevoCOnv(QWidget* parent = nullptr);

    // Shows the notice and does not return before it is drawn: the import
    // that follows holds the thread.
    void showNotice();
    // Called now and then by the import: lets the window system's events
    // through (never user input) so that the notice stays drawn.
    void keepDrawn();
    void hideNotice();
    // Between the end of showNotice() and hideNotice(): the import is running.
    bool noticeUp() const { return sinceDrawn_.isValid(); }

    QLabel* StaticText1;

protected:
    // The notice cannot be closed: the import goes on whatever happens to it.
    void closeEvent(QCloseEvent* e) override;

private:
    QElapsedTimer sinceDrawn_;
};
