#pragma once

// Inside the store only: what a Connection holds, shared by the connection
// and its statements.

#include "fb_api.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace store {

using namespace engine;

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
            if (c_.busyDepth++ == 0 && c_.busyHook) c_.busyHook(true);
        }
        ~Busy()
        {
            if (--c_.busyDepth == 0 && c_.busyHook) c_.busyHook(false);
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Impl& c_;
    };
};

struct Transaction::Impl {
    isc_tr_handle handle = 0;
    uint64_t generation = 0;  // the attachment it was begun on
};

}  // namespace store
