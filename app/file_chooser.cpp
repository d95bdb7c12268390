/*
 * Asks for a file name through a replaceable function when one is set, else through Qt's own
 * dialog.
 */
#include "file_chooser.h"

#include <QFileDialog>

namespace filechooser {

namespace {

std::function<QString(const QString&)>& answer()
{
    // Built on first use, so it is ready however early answerWith() is called; it starts empty,
    // which means real dialogs.
    static std::function<QString(const QString&)> a;
    return a;
}

}  // namespace

QString save(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    if (answer()) return answer()(suggested);
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QString open(QWidget* parent, const QString& title, const QString& filter)
{
    if (answer()) return answer()(QString());
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void answerWith(std::function<QString(const QString& suggested)> a) { answer() = std::move(a); }

}  // namespace filechooser
