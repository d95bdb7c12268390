#include "frm_conv.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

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
    // Paint now: only window-system and paint events, no user input, so no
    // command can run meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormStrevoCOnv::hideNotice() { hide(); }
