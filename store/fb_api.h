#pragma once

// Inside the store only: the client library's entry points, its status
// vectors turned into DbError, and the XSQLDA buffers of statements.

#include "fb_client.h"

#include <ibase.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace store::engine {

// Told around each call into the engine made while it is set for this
// thread, so that a call a server never answers can be ended.
class CallWatch {
public:
    virtual void callStarts() = 0;
    virtual void callEnds() = 0;

protected:
    ~CallWatch() = default;
};
CallWatch*& currentCallWatch();

template <class F>
struct Entry;

// An entry point of the library, called through the thread's watch.
template <class R, class... A>
struct Entry<R (*)(A...)> {
    R (*raw)(A...) = nullptr;

    R operator()(A... a) const
    {
        struct Watched {
            CallWatch* w = currentCallWatch();
            Watched()
            {
                if (w) w->callStarts();
            }
            ~Watched()
            {
                if (w) w->callEnds();
            }
        } watched;
        return raw(a...);
    }
};

// Entry points resolved from the client library at run time.
struct FbApi {
#define FB_ENTRY(name) Entry<decltype(&::name)> name;
    FB_ENTRY(isc_attach_database)
    FB_ENTRY(isc_detach_database)
    FB_ENTRY(isc_create_database)
    FB_ENTRY(isc_start_multiple)
    FB_ENTRY(isc_commit_retaining)
    FB_ENTRY(isc_commit_transaction)
    FB_ENTRY(isc_drop_database)
    FB_ENTRY(isc_rollback_transaction)
    FB_ENTRY(isc_dsql_allocate_statement)
    FB_ENTRY(isc_dsql_prepare)
    FB_ENTRY(isc_dsql_describe)
    FB_ENTRY(isc_dsql_describe_bind)
    FB_ENTRY(isc_dsql_execute2)
    FB_ENTRY(isc_dsql_execute_immediate)
    FB_ENTRY(isc_dsql_fetch)
    FB_ENTRY(isc_dsql_free_statement)
    FB_ENTRY(isc_dsql_sql_info)
    FB_ENTRY(isc_vax_integer)
    FB_ENTRY(fb_interpret)
    FB_ENTRY(fb_cancel_operation)
#undef FB_ENTRY
};


// An empty location means the rule's default.
std::shared_ptr<FbApi> loadApi(const std::string& location);

bool failed(const ISC_STATUS* status);

// What the call that failed was doing, for telling the user what it means.
enum class Doing { Statement, Attach, Create, Drop };

// Turns a status vector into the engine's own message lines, joined on one line.
[[noreturn]] void raise(FbApi& api, const ISC_STATUS* status, Doing doing = Doing::Statement);
void check(FbApi& api, const ISC_STATUS* status, Doing doing = Doing::Statement);

struct SqldaDeleter {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaDeleter>;
Sqlda makeSqlda(int n);

// Input values as the engine reads them; the buffers live as long as this.
struct BoundParams {
    std::vector<int64_t> ints;
    std::vector<short> nulls;
};
void bindParams(XSQLDA* in, const std::vector<Value>& params, BoundParams& b);

// One output row, from the buffers the statement's columns were given.
void readRow(const XSQLDA* out, Row& row);

}  // namespace store::engine
