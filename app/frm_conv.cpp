#include "frm_conv.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// Window-system and paint events only: no command can run meanwhile, and
// nothing may close a window from under the start-up.
constexpr QEventLoop::ProcessEventsFlags kNoInput =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers;

}  // namespace

TFormStrevoCOnv::TFormStrevoCOnv(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormStrevoCOnv"));
    setWindowTitle(QStringLiteral("Strevo 게임 리스트"));
    setFixedSize(379, 70);
    StaticText1 = new QLabel(QStringLiteral("데이터베이스 변환 중..."), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    QFont f = StaticText1->font();
    f.setPixelSize(23);
    StaticText1->setFont(f);
    StaticText1->move(64, 16);
    StaticText1->adjustSize();
}

void TFormStrevoCOnv::showNotice()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->availableGeometry();
        move(desk.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    // Under a window manager the window is mapped a moment after show():
    // until it is exposed nothing drawn reaches the screen. Wait for that,
    // a bounded time, waking at least every 20 ms.
    QTimer tick;
    tick.start(20);
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 2000)
        QCoreApplication::processEvents(kNoInput | QEventLoop::WaitForMoreEvents);
    repaint();
    QCoreApplication::processEvents(kNoInput);
    sinceDrawn_.start();
}

void TFormStrevoCOnv::keepDrawn()
{
    if (!isVisible() || (sinceDrawn_.isValid() && sinceDrawn_.elapsed() < 50)) return;
    QCoreApplication::processEvents(kNoInput);
    sinceDrawn_.start();
}

void TFormStrevoCOnv::hideNotice()
{
    hide();
    sinceDrawn_.invalidate();
}

void TFormStrevoCOnv::closeEvent(QCloseEvent* e) { e->ignore(); }
