#include "server_wait.h"

#include "cross_thread.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

ServerWait::ServerWait(store::Connection& conn, QWidget* cancelButton)
    : conn_(conn), cancelButton_(cancelButton), worker_([this] { work(); })
{
}

ServerWait::~ServerWait()
{
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
    }
    cv_.notify_one();
    worker_.join();
}

void ServerWait::work()
{
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return stopping_ || task_; });
        if (stopping_) return;
        const std::function<void()> task = std::move(task_);
        task_ = nullptr;
        l.unlock();
        task();
        l.lock();
    }
}

void ServerWait::run(const std::function<void()>& call)
{
    if (QThread::currentThread() != qApp->thread() || waiting_) {
        call();
        return;
    }
    waiting_ = true;
    QEventLoop loop;
    bool done = false;
    {
        std::lock_guard<std::mutex> l(m_);
        task_ = [&] {
            try {
                call();
            } catch (...) {
                // The connection hands failures back itself; nothing else may escape a thread.
            }
            // Posted before the window's thread can see it done and let the loop go.
            std::lock_guard<std::mutex> l(m_);
            invokeThere(&loop, [&loop] { loop.quit(); }, false);
            done = true;
        };
    }
    cv_.notify_one();
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    loop.exec();
    const auto ended = [&] {
        // What the call did is this thread's from here on.
        std::lock_guard<std::mutex> l(m_);
        return done;
    };
    if (!ended()) {
        // The program is quitting: the call is ended, and its last steps come back here.
        conn_.cancelCalls();
        while (!ended()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    waiting_ = false;
}

void ServerWait::askCancel()
{
    asked_.cancel = true;
    conn_.cancelCalls();
}

void ServerWait::askClose()
{
    asked_.close = true;
    conn_.cancelCalls();
}

ServerWait::Asked ServerWait::take()
{
    const Asked a = asked_;
    asked_ = {};
    // The command the cancel was meant for is over.
    if (a.any()) conn_.resumeCalls();
    return a;
}

bool ServerWait::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) askCancel();
        return true;
    case QEvent::MouseButtonRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (cancelButton_ && cancelButton_->isVisible() && w && (w == cancelButton_ || cancelButton_->isAncestorOf(w)) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            askCancel();
        return true;
    }
    case QEvent::ShortcutOverride:
        // Taken as the widget's own key, so that no shortcut fires and Escape arrives as a key.
        event->accept();
        return true;
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
