/*
 * Loads the database client library at run time and translates between its C structures and the
 * store's own types. Callers naming the same path share one table of entry points, and calls made
 * through it report to the watch set for their thread. A call's status vector goes to check, which
 * on failure throws a DbError carrying the engine's text and a kind chosen from both the codes and
 * the operation. For statements, makeSqlda allocates a descriptor, bindParams points an input one
 * at the caller's values, and readRow copies an output one into a Row.
 */
#include "fb_api.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace store::engine {

namespace {

std::string libraryError()
{
#ifdef _WIN32
    return "error " + std::to_string(GetLastError());
#else
    // dlerror clears its message as it returns it, so it is called once and the pointer kept; a
    // second call would give null.
    const char* e = dlerror();
    return e ? e : "unknown error";
#endif
}

}  // namespace

std::shared_ptr<FbApi> loadApi(const std::string& location)
{
    const std::string path = location.empty() ? defaultClientLibrary({}) : location;
    // The engine keeps process-wide state, so each library is loaded once and
    // never unloaded.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<FbApi>> loaded;
    // Held through the whole load, so a second thread asking for the same path waits and then
    // finds the finished entry.
    std::lock_guard<std::mutex> guard(lock);
    // The key is the path as spelled: two spellings of one file make two entries.
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;

    const std::string failed = "Cannot load the database engine library \"" + path + "\": ";
#ifdef _WIN32
    // A wide path, so that a program folder with Hangul in its name loads too;
    // the engine's own DLLs are looked for in its folder first.
    const std::filesystem::path file = std::filesystem::u8path(path);
    // The engine takes its root (configuration, plugins, messages) from a
    // FIREBIRD variable before its own folder; one set for another program's
    // Firebird would lead it there.
    SetEnvironmentVariableW(L"FIREBIRD", nullptr);
    HMODULE lib = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!lib) throw DbError(failed + libraryError(), DbFailure::EngineMissing);
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); };
#else
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from satisfying those of libraries loaded afterwards.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw DbError(failed + libraryError(), DbFailure::EngineMissing);
    auto sym = [&](const char* name) { return dlsym(lib, name); };
#endif
    auto api = std::make_shared<FbApi>();
// The name serves as both the member and the exported symbol, and the pointer takes its type from
// the member. One missing entry point refuses the whole library.
#define FB_RESOLVE(name)                                                          \
    api->name.raw = reinterpret_cast<decltype(api->name.raw)>(sym(#name));        \
    if (!api->name.raw) throw DbError(failed + "entry point " #name " is missing", DbFailure::EngineMissing);
    FB_RESOLVE(isc_attach_database)
    FB_RESOLVE(isc_detach_database)
    FB_RESOLVE(isc_create_database)
    FB_RESOLVE(isc_start_multiple)
    FB_RESOLVE(isc_commit_retaining)
    FB_RESOLVE(isc_commit_transaction)
    FB_RESOLVE(isc_drop_database)
    FB_RESOLVE(isc_rollback_transaction)
    FB_RESOLVE(isc_dsql_allocate_statement)
    FB_RESOLVE(isc_dsql_prepare)
    FB_RESOLVE(isc_dsql_describe)
    FB_RESOLVE(isc_dsql_describe_bind)
    FB_RESOLVE(isc_dsql_execute2)
    FB_RESOLVE(isc_dsql_execute_immediate)
    FB_RESOLVE(isc_dsql_fetch)
    FB_RESOLVE(isc_dsql_free_statement)
    FB_RESOLVE(isc_dsql_sql_info)
    FB_RESOLVE(isc_vax_integer)
    FB_RESOLVE(fb_interpret)
    FB_RESOLVE(fb_cancel_operation)
#undef FB_RESOLVE
    loaded[path] = api;
    return api;
}

// Returns a reference so that a caller can set the watch and put the former one back. Each thread
// has its own, null at first, which means its calls are not reported.
CallWatch*& currentCallWatch()
{
    thread_local CallWatch* watch = nullptr;
    return watch;
}

// A vector starting 1, 0 means success, even when warnings follow it; an error has a nonzero code
// in the second place.
bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

namespace {

bool hasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds && p[1] == code) return true;
        // A cstring argument takes three places (tag, length, pointer) and the others two; a wrong
        // step would read a value as a tag and could miss the end mark.
        p += p[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

// The operating system's error code that a status vector carries, or 0.
ISC_STATUS systemError(const ISC_STATUS* status)
{
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_unix) return p[1];
        p += p[0] == isc_arg_cstring ? 3 : 2;
    }
    return 0;
}

// The order of the tests decides, as one vector can carry several codes. A lock timeout, for
// example, gives Conflict for a statement but InUse for a drop, and Other for a statement when
// isc_relation_lock comes with it.
DbFailure classify(const ISC_STATUS* status, Doing doing)
{
    if (hasCode(status, isc_string_truncation)) return DbFailure::TooLong;
    for (ISC_STATUS code : {isc_network_error, isc_net_connect_err, isc_net_connect_listen_err, isc_net_read_err,
                            isc_net_write_err, isc_lost_db_connection, isc_conn_lost, isc_att_shutdown,
                            isc_shutdown, isc_shutinprog, isc_connect_reject})
        if (hasCode(status, code)) return DbFailure::ServerLost;
    // No provider took the name: on a server's name, the network's alone
    // (lost servers are a shared list's failures only).
    if (doing == Doing::Attach && hasCode(status, isc_unavailable)) return DbFailure::ServerLost;
    // A wait for a whole table another program reserved says nothing about the row.
    if (doing == Doing::Statement && !hasCode(status, isc_relation_lock))
        for (ISC_STATUS code : {isc_update_conflict, isc_deadlock, isc_lock_conflict, isc_lock_timeout,
                                isc_concurrent_transaction})
            if (hasCode(status, code)) return DbFailure::Conflict;
    // A server tells the system's reason as text, so a failed open is taken
    // as a missing file unless a system code says otherwise.
    if (doing == Doing::Attach && hasCode(status, isc_io_error) && hasCode(status, isc_io_open_err) &&
        (systemError(status) == 0 || systemError(status) == ENOENT))
        return DbFailure::Missing;
    if (doing == Doing::Attach && hasCode(status, isc_login)) return DbFailure::LoginRefused;
    // Whatever is left of a failed create ends here, so the tests below matter only to the other
    // operations.
    if (doing == Doing::Create) return DbFailure::CannotCreate;
    // Another attachment holds the database.
    if (doing == Doing::Drop && (hasCode(status, isc_obj_in_use) || hasCode(status, isc_lock_timeout)))
        return DbFailure::InUse;
    // Not damage: the file is held by an engine of another process.
    if (doing == Doing::Attach && hasCode(status, isc_already_opened)) return DbFailure::InUse;
    // Open errors not taken as a missing file arrive here: with system code 13, say, isc_io_error
    // fails the ENOENT test above and gives CannotOpen.
    if (doing == Doing::Attach)
        for (ISC_STATUS code : {isc_io_error, isc_bad_db_format, isc_wrong_ods, isc_db_corrupt, isc_badodsver})
            if (hasCode(status, code)) return DbFailure::CannotOpen;
    return DbFailure::Other;
}

}  // namespace

[[noreturn]] void raise(FbApi& api, const ISC_STATUS* status, Doing doing)
{
    std::string text;
    const ISC_STATUS* p = status;
    char buf[1024];
    // fb_interpret moves p on by one message at each call and returns 0 when none is left.
    while (api.fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.empty()) text += "; ";
        text += buf;
    }
    if (text.empty()) text = "Unknown database error";
    throw DbError(text, classify(status, doing));
}

void check(FbApi& api, const ISC_STATUS* status, Doing doing)
{
    if (failed(status)) raise(api, status, doing);
}

Sqlda makeSqlda(int n)
{
    // sqln is the capacity and sqld, zeroed by calloc, the number in use. The memory must come
    // from the malloc family because SqldaDeleter releases it with free.
    if (n < 1) n = 1;
    auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!p) throw std::bad_alloc();
    p->version = SQLDA_VERSION1;
    p->sqln = static_cast<ISC_SHORT>(n);
    return Sqlda(p);
}

// Text is not copied: the descriptor points into params and b, so both must stay alive and
// unchanged until the statement has executed.
void bindParams(XSQLDA* in, const std::vector<Value>& params, BoundParams& b)
{
    if (static_cast<int>(params.size()) != in->sqld)
        throw DbError("Statement expects " + std::to_string(in->sqld) + " parameters, got " +
                      std::to_string(params.size()));
    // Sized before any address is taken, since growing the vectors later would leave sqlind and
    // sqldata dangling.
    b.ints.assign(params.size(), 0);
    b.nulls.assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
        XSQLVAR& v = in->sqlvar[i];
        v.sqlind = &b.nulls[i];
        // Replaces the scale the descriptor may hold from a describe: with -2 left in place, the
        // integer 5 would be read as 0.05.
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        if (auto s = std::get_if<std::string>(&params[i])) {
            // sqllen is a signed 16-bit field, so 32767 is the longest text it can state.
            if (s->size() > 32767)
                throw DbError("string right truncation: a text of " + std::to_string(s->size()) +
                                  " bytes is too long",
                              DbFailure::TooLong);
            // The low bit marks the value as nullable, which makes the engine read sqlind.
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = static_cast<ISC_SHORT>(s->size());
            v.sqldata = const_cast<char*>(s->data());
        } else if (auto n = std::get_if<int64_t>(&params[i])) {
            b.ints[i] = *n;
            v.sqltype = SQL_INT64 | 1;
            v.sqllen = 8;
            v.sqldata = reinterpret_cast<char*>(&b.ints[i]);
        } else {
            // The indicator -1 makes it null; the type and the zero length only keep the
            // descriptor well formed.
            b.nulls[i] = -1;
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = 0;
            v.sqldata = reinterpret_cast<char*>(&b.ints[i]);
        }
    }
}

// The row must already have at least sqld cells, and each column its sqlind and sqldata buffers.
void readRow(const XSQLDA* out, Row& row)
{
    for (int i = 0; i < out->sqld; ++i) {
        const XSQLVAR& v = out->sqlvar[i];
        Value& cell = row[static_cast<size_t>(i)];
        if (*v.sqlind < 0) {
            cell = std::monostate{};
            continue;
        }
        switch (v.sqltype & ~1) {
        case SQL_INT64: {
            int64_t x;
            // Copied by memcpy because the column's buffer need not be aligned for the type.
            std::memcpy(&x, v.sqldata, 8);
            cell = x;
            break;
        }
        case SQL_VARYING: {
            // A varying text starts with its length in two bytes, then the characters, with no
            // terminating zero.
            unsigned short len;
            std::memcpy(&len, v.sqldata, 2);
            cell = std::string(v.sqldata + 2, len);
            break;
        }
        default:
            // Taken at the full declared length, so a fixed CHAR keeps its padding blanks: 'ab' in
            // a one-byte-per-character CHAR(5) gives five bytes.
            cell = std::string(v.sqldata, static_cast<size_t>(v.sqllen));
        }
    }
}

}  // namespace store::engine
