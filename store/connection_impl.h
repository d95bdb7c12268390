#pragma once

// Inside the store only: what a Connection holds, shared by the connection
// and its statements.

#include "fb_api.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace store {

using namespace engine;

// Ends a call into the engine that a server has not answered within the
// limit: the attachment's link is closed from this watch's own thread, so the
// call fails as a lost server does and the next command attaches again.
class AnswerWatch final : public CallWatch {
public:
    static constexpr std::chrono::seconds kLimit{10};

    AnswerWatch(const std::shared_ptr<FbApi>& api, const isc_db_handle& db) : api_(api), db_(db) {}
    ~AnswerWatch()
    {
        {
            std::lock_guard<std::mutex> l(m_);
            stopping_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // On the calling thread, which holds the connection.
    void callStarts() override
    {
        std::lock_guard<std::mutex> l(m_);
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
        running_ = true;
        handle_ = db_;
        fb_ = api_.get();
        deadline_ = cancelled_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::now() + kLimit;
        // A watch waiting for an earlier deadline finds the new one when it
        // wakes: it is woken only when it waits for no call at all (most
        // calls, the rows of a fetch, take no time).
        if (idle_ || cancelled_) cv_.notify_one();
    }
    void callEnds() override
    {
        std::lock_guard<std::mutex> l(m_);
        running_ = false;
    }

    enum class Ended { No, NoAnswer, Cancelled };
    // Whether it ended a call since last asked, and why.
    Ended takeEnded()
    {
        std::lock_guard<std::mutex> l(m_);
        if (!std::exchange(ended_, false)) return Ended::No;
        return cancelled_ ? Ended::Cancelled : Ended::NoAnswer;
    }

    // From any thread: the running call, and every one until the next
    // attach, is ended at once.
    void cancel()
    {
        std::lock_guard<std::mutex> l(m_);
        cancelled_ = true;
        deadline_ = std::chrono::steady_clock::now();
        cv_.notify_one();
    }
    // A new attachment, or the end of the command the cancel was meant for.
    void resume()
    {
        std::lock_guard<std::mutex> l(m_);
        cancelled_ = false;
        ended_ = false;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> l(m_);
        while (!stopping_) {
            if (!running_) {
                idle_ = true;
                cv_.wait(l);
                idle_ = false;
                continue;
            }
            const auto deadline = deadline_;
            cv_.wait_until(l, deadline);
            if (stopping_ || !running_ || deadline_ > std::chrono::steady_clock::now()) continue;
            running_ = false;
            // An attach has no handle yet: its own time limit ends it.
            if (!fb_ || !handle_) continue;
            ended_ = true;
            isc_db_handle handle = handle_;
            FbApi* fb = fb_;
            l.unlock();
            ISC_STATUS_ARRAY ignore{};
            fb->fb_cancel_operation.raw(ignore, &handle, fb_cancel_abort);
            l.lock();
        }
    }

    const std::shared_ptr<FbApi>& api_;  // the connection's, read on its thread only
    const isc_db_handle& db_;
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    bool stopping_ = false, running_ = false, idle_ = false, ended_ = false, cancelled_ = false;
    isc_db_handle handle_ = 0;
    FbApi* fb_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

struct Connection::Impl {
    std::shared_ptr<FbApi> api;
    isc_db_handle db = 0;
    uint64_t generation = 0;  // changes at every attach; statements and transactions check it
    std::atomic<uint64_t> viewVersion{0};
    bool server = false;              // attached to a database on a server
    std::vector<Transaction*> open;   // begun and not ended; rolled back at detach
    std::atomic<bool> lost{false};    // the server was lost during a call
    std::function<void(bool)> busyHook;
    std::atomic<int> busyDepth{0};  // a download may call from a thread of its own
    std::atomic<std::thread::id> owner{std::this_thread::get_id()};  // none: released
    // A server's calls are watched for an answer; made at the first one.
    std::unique_ptr<AnswerWatch> answerWatch;
    AnswerWatch& watch()
    {
        if (!answerWatch) answerWatch = std::make_unique<AnswerWatch>(api, db);
        return *answerWatch;
    }
    std::mutex cancelLock;  // the watch is made on the owner's thread, cancelled from any
    Connection::CallRunner runner;

    // One frame of work on the engine. On a server, with a runner set, the
    // outermost frame runs where the runner puts it, the connection held
    // there meanwhile, so that the thread asking need not wait in the call.
    template <class F>
    void frame(F&& body)
    {
        if (!server || !runner || busyDepth.load() != 0) {
            Busy busy(*this);
            body();
            return;
        }
        checkOwner();
        const std::thread::id caller = owner.load();
        owner = std::thread::id();  // held by nobody on the way
        std::exception_ptr failure;
        try {
            runner([&] {
                owner = std::this_thread::get_id();
                try {
                    Busy busy(*this);
                    body();
                } catch (...) {
                    failure = std::current_exception();
                }
                owner = std::thread::id();
            });
        } catch (...) {
            owner = caller;
            throw;
        }
        owner = caller;
        if (failure) std::rethrow_exception(failure);
    }
    bool noAnswer = false;  // the last failure was a call the watch ended

    void checkOwner() const
    {
        if (owner.load() != std::this_thread::get_id())
            throw std::logic_error("Internal error: the database connection was used from a thread that does not hold it");
    }

    FbApi& fb()
    {
        if (!api) throw DbError("Not connected to a database");
        return *api;
    }

    isc_tr_handle start(std::string tpb)
    {
        struct {
            isc_db_handle* db;
            long length;
            char* tpb;
        } teb{&db, static_cast<long>(tpb.size()), tpb.data()};
        ISC_STATUS_ARRAY status{};
        isc_tr_handle handle = 0;
        callEngine([&] {
            api->isc_start_multiple(status, &handle, 1, &teb);
            check(*api, status);
        });
        return handle;
    }

    // A new attachment: nothing lost, nothing ended, a new view.
    void attached(isc_db_handle handle)
    {
        db = handle;
        lost = false;
        noAnswer = false;
        if (answerWatch) answerWatch->resume();
        ++generation;
        ++viewVersion;
    }

    // Rolls back every open transaction, before the attachment ends.
    void rollBackOpen();
    // A transaction that ended or goes away.
    void forget(Transaction* t) { open.erase(std::remove(open.begin(), open.end(), t), open.end()); }

    // Runs a call of the engine; a lost server is noted on the way out.
    // Lost servers and others' changes are a shared list's failures; with a
    // local file they stay what they were.
    template <class F>
    void callEngine(F&& f)
    {
        try {
            f();
        } catch (const DbError& e) {
            const bool shared = e.kind() == DbFailure::ServerLost || e.kind() == DbFailure::Conflict;
            if (shared && !server) throw DbError(e.what(), DbFailure::Other);
            if (const auto ended = answerWatch ? answerWatch->takeEnded() : AnswerWatch::Ended::No;
                ended != AnswerWatch::Ended::No) {
                lost = true;
                noAnswer = true;
                throw DbError(ended == AnswerWatch::Ended::Cancelled
                                  ? "The database call was cancelled"
                                  : "The database server did not answer within " +
                                        std::to_string(AnswerWatch::kLimit.count()) + " seconds (" + e.what() + ")",
                              DbFailure::ServerLost);
            }
            if (e.kind() == DbFailure::ServerLost) lost = true;
            throw;
        }
    }

    // One frame of the busy hook around a database call.
    class Busy {
    public:
        explicit Busy(Impl& c) : c_(c)
        {
            c_.checkOwner();
            if (c_.busyDepth++ != 0) return;
            if (c_.busyHook) c_.busyHook(true);
            if (c_.server) {
                std::lock_guard<std::mutex> l(c_.cancelLock);
                watching_ = true;
                previous_ = std::exchange(currentCallWatch(), &c_.watch());
            }
        }
        ~Busy()
        {
            if (--c_.busyDepth != 0) return;
            if (watching_) currentCallWatch() = previous_;
            if (c_.busyHook) c_.busyHook(false);
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Impl& c_;
        bool watching_ = false;
        CallWatch* previous_ = nullptr;
    };
};

struct Transaction::Impl {
    isc_tr_handle handle = 0;
    uint64_t generation = 0;  // the attachment it was begun on
};

}  // namespace store
