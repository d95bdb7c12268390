#include "download_side.h"

#include "trace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <future>
#include <memory>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define STREVOLIST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STREVOLIST_TSAN 1
#endif
#endif

#ifdef STREVOLIST_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// Qt hands a call to the window's thread on locks ThreadSanitizer cannot
// see, Qt not being built with it. When the program is, each hand-over is
// told to it, and Qt's wrapping of the call, made on one thread and freed on
// the other, is kept out of its sight; otherwise these do nothing.
#ifdef STREVOLIST_TSAN
void handOver(void* token) { __tsan_release(token); }
void takeOver(void* token) { __tsan_acquire(token); }
struct UnseenByTsan {
    UnseenByTsan() { __tsan_ignore_thread_begin(); }
    ~UnseenByTsan() { __tsan_ignore_thread_end(); }
};
#else
void handOver(void*) {}
void takeOver(void*) {}
struct UnseenByTsan {
    UnseenByTsan() {}  // user-provided: an unused guard draws no warning
};
#endif

// A step posted to another thread, taken over there before it runs or goes
// (Qt drops a posted call whose receiver goes first).
class Posted {
public:
    explicit Posted(std::function<void()> step) : step_(std::make_unique<std::function<void()>>(std::move(step)))
    {
        handOver(step_.get());
    }
    Posted(Posted&&) = default;
    ~Posted()
    {
        if (step_) takeOver(step_.get());
    }
    void operator()()
    {
        takeOver(step_.get());
        (*step_)();
    }

private:
    std::unique_ptr<std::function<void()>> step_;
};

// Runs step on context's thread, after what was posted there before. From
// another thread it is posted; with wait this thread then waits for its end,
// on a lock ThreadSanitizer sees, and its failure comes back here. A call Qt
// drops unrun breaks the promise, which ends the wait too.
void invokeThere(QObject* context, std::function<void()> step, bool wait)
{
    if (QThread::currentThread() == context->thread()) {
        step();
        return;
    }
    std::future<void> ended;
    if (wait) {
        auto done = std::make_shared<std::promise<void>>();
        ended = done->get_future();
        step = [run = std::move(step), done] {
            try {
                run();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        };
    }
    Posted posted(std::move(step));
    {
        UnseenByTsan unseen;
        QMetaObject::invokeMethod(context, std::move(posted), Qt::QueuedConnection);
    }
    if (wait) ended.get();
}

}  // namespace

void DownloadSide::run(const Settings& settings, std::function<bool()> stop)
{
    if (running_) return;
    download::ApiSettings api;
    api.http.host = settings.apiHost;
    api.http.port = settings.apiPort;
    api.http.caFile = settings.caFile;
    api.http.proxy = settings.proxy;
    api.http.noProxy = settings.noProxy;
    api.clientId = settings.apiClientId;
    api.stopRequested = [this, stop = std::move(stop)] { return cancelled_ || (stop && stop()); };
    // Busy before anything can slip in: a second click, an edit, a close.
    running_ = true;
    states_.setFetchEnabled(false);
    cancelled_ = false;
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    QEventLoop waiting;
    // The database is the download's until it hands it back to reopen the
    // list; the window's thread cannot touch it meanwhile.
    games_.connection().release();
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                games_.connection().adopt();
                download::TopGamesDownload(games_, counters_, *this, api).run();
            } catch (...) {
                failure = std::current_exception();
            }
            games_.connection().release();
            finished = true;
            invokeThere(&waiting, [&waiting] { waiting.quit(); }, false);
        });
    } catch (...) {
        // No thread to run it: the window keeps its database and its button.
        games_.connection().adopt();
        running_ = false;
        states_.setFetchEnabled(true);
        throw;
    }
    waiting.exec();
    if (!finished) {
        // The program is quitting: stop, and keep carrying out the download's
        // steps on this thread until it has ended.
        cancelled_ = true;
        while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    games_.connection().adopt();
    // Lines the download posted last are in the log before run() returns.
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    running_ = false;
    // Enabled only now, after the list has been reopened: the end of a
    // download is one step for the window, whatever happened in it.
    states_.setFetchEnabled(true);
    if (failure) std::rethrow_exception(failure);
}

void DownloadSide::onWindowThread(const std::function<void()>& f) { invokeThere(qApp, f, true); }

void DownloadSide::setFetchEnabled(bool)
{
    // run() disables the button before the download starts and enables it
    // after the download has ended.
}

void DownloadSide::detachList()
{
    onWindowThread([&] { model_.setDetached(true); });
}

void DownloadSide::attachList()
{
    onWindowThread([&] { model_.setDetached(false); });
}

// Lines and progress need no answer: posted in order, they reach the window
// before any later step of the download, and the download need not wait for
// each one to be painted.
void DownloadSide::log(const std::string& line)
{
    invokeThere(qApp, [this, line] { log_(line); }, false);
}

void DownloadSide::trace(const std::string& line) { qCWarning(lcStrevo, "%s", line.c_str()); }

void DownloadSide::progress(int done, int expected)
{
    invokeThere(qApp, [this, done, expected] { states_.showProgress(done, expected); }, false);
}

void DownloadSide::reopenList()
{
    games_.connection().release();
    onWindowThread([&] {
        games_.connection().adopt();
        games_.OpenGameList();
    });
}
