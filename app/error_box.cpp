#include "error_box.h"

#include <QMessageBox>

#include <exception>

namespace errorbox {

QString messageText(const QString& what)
{
    QString text = what.isEmpty() ? QStringLiteral("Unknown error") : what;
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

void show(const QString& what)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("오류"), messageText(what),
                    QMessageBox::Ok | QMessageBox::Abort, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("errorBox"));
    box.setInformativeText(QStringLiteral("확인을 누르면 계속하고, 중단을 누르면 프로그램을 끝냅니다."));
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Abort) QCoreApplication::exit(1);
}

void guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        show(QString::fromUtf8(e.what()));
    } catch (...) {
        show(QString());
    }
}

}  // namespace errorbox

bool StrevoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        errorbox::show(QString::fromUtf8(e.what()));
    } catch (...) {
        errorbox::show(QString());
    }
    return false;
}
