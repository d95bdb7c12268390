/*
 * Turns failures into a box that lets the user go on or end the program. An exception caught by
 * guard() or by the application's notify() is worded by describe() and passed to show(); that and
 * showOfferingSettings() both end in ask(), which prints the text to stderr, runs the box and acts
 * on the answer.
 */
#include "error_box.h"

#include "fb_client.h"
#include "message_box.h"
#include "messages.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <exception>

namespace errorbox {

QString messageText(const QString& what)
{
    // "Disk full" becomes "Disk full." and an empty text "Unknown error."; a text that already
    // ends in a full stop stays as it is.
    QString text = what.isEmpty() ? QStringLiteral("Unknown error") : what;
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

QString describe(const std::exception& e)
{
    const QString technical = QString::fromUtf8(e.what());
    // Stays null for an exception that is no DbError and for the kind Other; the technical text is
    // then returned alone, without a line break before it.
    const char* sentence = nullptr;
    if (const auto* db = dynamic_cast<const store::DbError*>(&e)) {
        // There is no default case, so a compiler that warns about unhandled enum values can point
        // out a kind added without a case here.
        switch (db->kind()) {
        case store::DbFailure::EngineMissing: sentence = msg::rsenginemissing; break;
        case store::DbFailure::CannotOpen: sentence = msg::rsdatabaseunreadable; break;
        case store::DbFailure::InUse: sentence = msg::rsdatabaseinuse; break;
        case store::DbFailure::CannotCreate: sentence = msg::rsdatabasenotcreated; break;
        case store::DbFailure::TooLong: sentence = msg::rstextoverlong; break;
        case store::DbFailure::Missing: sentence = msg::rsdatabaseunreadable; break;
        case store::DbFailure::ServerLost: sentence = msg::rsserverlost; break;
        case store::DbFailure::Conflict: sentence = msg::rschangedelsewhere; break;
        case store::DbFailure::DeleteConflict: sentence = msg::rsdeletedelsewhere; break;
        case store::DbFailure::Busy: sentence = msg::rslistbusy; break;
        case store::DbFailure::LoginRefused: sentence = msg::rsloginrefused; break;
        case store::DbFailure::NotAList: sentence = msg::rsnotalist; break;
        case store::DbFailure::Other: break;
        }
    }
    return sentence ? QString::fromUtf8(sentence) + QLatin1Char('\n') + technical : technical;
}

namespace {

QMessageBox::StandardButton ask(const QString& what, QWidget* parent, bool offerSettings)
{
    // Also where a terminal or a service log sees it.
    std::fprintf(stderr, "StrevoList: %s\n", qUtf8Printable(messageText(what)));
    QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Abort;
    if (offerSettings) buttons |= QMessageBox::Open;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("오류"), messageText(what), buttons,
                    parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("errorBox"));
    box.setInformativeText(QStringLiteral("확인을 누르면 계속하고, 중단을 누르면 프로그램을 끝냅니다."));
    // The Open button exists only when it was put into the set above; otherwise button() returns
    // null, hence the same condition again.
    if (offerSettings) box.button(QMessageBox::Open)->setText(QString::fromUtf8(msg::rsopensettings));
    // Enter goes on; ending the program takes a deliberate choice.
    box.setDefaultButton(QMessageBox::Ok);
    const QMessageBox::StandardButton answer = messagebox::exec(box);
    // This only asks the event loop to end. ask() still returns, so the code after show() runs and
    // must cope with that.
    if (answer == QMessageBox::Abort) QCoreApplication::exit(1);
    return answer;
}

}  // namespace

void show(const QString& what, QWidget* parent) { ask(what, parent, false); }

bool showOfferingSettings(const QString& what, QWidget* parent)
{
    // False for both other buttons; after Abort the exit has already been requested.
    return ask(what, parent, true) == QMessageBox::Open;
}

void guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        show(describe(e));
    } catch (...) {
        // Nothing can be read from an exception of unknown type; the empty text makes
        // messageText() supply its own.
        show(QString());
    }
}

}  // namespace errorbox

bool StrevoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        errorbox::show(errorbox::describe(e));
    } catch (...) {
        errorbox::show(QString());
    }
    // Reached only after a failure: the event counts as not handled.
    return false;
}
