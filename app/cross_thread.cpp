#include "cross_thread.h"

#include <QThread>

#include <exception>
#include <future>
#include <memory>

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

}  // namespace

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
