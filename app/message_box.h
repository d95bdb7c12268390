#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every modal box of the program is run through here, so that tests can
// answer the next ones without a box ever showing.
namespace messagebox {

// Runs the box, or answers it at once when tests queued an answer.
QMessageBox::StandardButton exec(QMessageBox& box);

// For tests: what the boxes answered at once asked.
struct Asked {
    QString name;  // the box's object name
    QString text;
    bool defaultIsYes = false;
    QWidget* parent = nullptr;
};
// Answers every later box with answer (NoButton: show them again).
void answerAll(QMessageBox::StandardButton answer);
QList<Asked>& asked();

}  // namespace messagebox
