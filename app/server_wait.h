#pragma once

#include "fb_client.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A shared list's database calls run on a thread of their own while the
// window's thread waits in an event loop: the window repaints, and of the
// user's input takes only what ends the wait, a cancel (Escape, the cancel
// button) or a close. Either ends the running call at once; the window then
// carries it out once the call has come back.
class ServerWait : public QObject {
public:
    ServerWait(store::Connection& conn, QWidget* cancelButton);
    ~ServerWait() override;
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

    // The connection's runner: on the window's thread it waits as above;
    // elsewhere (a download's thread) the call simply runs.
    void run(const std::function<void()>& call);
    bool waiting() const { return waiting_; }

    void askCancel();
    void askClose();
    // What the user asked during the waits since the last look.
    struct Asked {
        bool cancel = false;
        bool close = false;
        bool any() const { return cancel || close; }
    };
    Asked take();
    bool asked() const { return asked_.any(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void work();

    store::Connection& conn_;
    QPointer<QWidget> cancelButton_;
    bool waiting_ = false;
    Asked asked_;

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> task_;
    bool stopping_ = false;
    std::thread worker_;
};
