#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The toolkit's file dialogs, through one place, so that tests can answer
// them without a dialog ever showing.
namespace filechooser {

// A file to write, starting from suggested; empty when the user cancelled.
QString save(QWidget* parent, const QString& title, const QString& suggested, const QString& filter);
// A file to read; empty when the user cancelled.
QString open(QWidget* parent, const QString& title, const QString& filter);

// For tests: every later dialog is answered by answer, given the suggested
// name (empty for open); an empty function shows them again.
void answerWith(std::function<QString(const QString& suggested)> answer);

}  // namespace filechooser
