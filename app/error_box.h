#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

// The application's general error handling: a failure's message in an error
// box, with the choice to go on or to end the program.
namespace errorbox {

// The message as shown: a full stop added when the text lacks one.
QString messageText(const QString& what);

// What a failure says to the user: for the failures a user can do something
// about, a Korean sentence, then the technical text on a line of its own.
QString describe(const std::exception& e);

// Shows the box, over parent when given, else over the active window; returns
// when the user chose to go on. Ending the program leaves the event loop, so
// that the windows are destroyed in order.
void show(const QString& what, QWidget* parent = nullptr);
// The same with a button "설정 열기" besides: true when the user chose it.
bool showOfferingSettings(const QString& what, QWidget* parent);

// Runs a handler; any exception ends in the error box, never in Qt.
void guard(const std::function<void()>& handler);

}  // namespace errorbox

// Catches what a handler let through before it can cross Qt's event loop.
class StrevoApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
