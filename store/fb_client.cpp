#include "fb_client.h"

#include "sql_text.h"

#include <ibase.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace store {

// Entry points resolved from the client library at run time.
struct FbApi {
#define FB_ENTRY(name) decltype(&::name) name = nullptr;
    FB_ENTRY(isc_attach_database)
    FB_ENTRY(isc_detach_database)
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
#undef FB_ENTRY
};

namespace {

std::string libraryError()
{
#ifdef _WIN32
    return "error " + std::to_string(GetLastError());
#else
    const char* e = dlerror();
    return e ? e : "unknown error";
#endif
}

// An empty location means the rule's default.
std::shared_ptr<FbApi> loadApi(const std::string& location)
{
    const std::string path = location.empty() ? defaultClientLibrary({}) : location;
    // The engine keeps process-wide state, so each library is loaded once and
    // never unloaded.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<FbApi>> loaded;
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;

    const std::string failed = "Cannot load the database engine library \"" + path + "\": ";
#ifdef _WIN32
    // A wide path, so that a program folder with Hangul in its name loads too.
    HMODULE lib = LoadLibraryW(std::filesystem::u8path(path).c_str());
    if (!lib) throw DbError(failed + libraryError(), DbFailure::EngineMissing);
    auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); };
#else
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) throw DbError(failed + libraryError(), DbFailure::EngineMissing);
    auto sym = [&](const char* name) { return dlsym(lib, name); };
#endif
    auto api = std::make_shared<FbApi>();
#define FB_RESOLVE(name)                                                          \
    api->name = reinterpret_cast<decltype(api->name)>(sym(#name));                \
    if (!api->name) throw DbError(failed + "entry point " #name " is missing", DbFailure::EngineMissing);
    FB_RESOLVE(isc_attach_database)
    FB_RESOLVE(isc_detach_database)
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
#undef FB_RESOLVE
    loaded[path] = api;
    return api;
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

// What the call that failed was doing, for telling the user what it means.
enum class Doing { Statement, Attach, Create };

bool hasCode(const ISC_STATUS* status, ISC_STATUS code)
{
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds && p[1] == code) return true;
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

DbFailure classify(const ISC_STATUS* status, Doing doing)
{
    if (hasCode(status, isc_string_truncation)) return DbFailure::TooLong;
    for (ISC_STATUS code : {isc_network_error, isc_net_connect_err, isc_net_connect_listen_err, isc_net_read_err,
                            isc_net_write_err, isc_lost_db_connection, isc_conn_lost, isc_att_shutdown,
                            isc_shutdown, isc_shutinprog})
        if (hasCode(status, code)) return DbFailure::ServerLost;
    // A wait for the whole table (another program's download holds it) says
    // nothing about the row.
    if (doing == Doing::Statement && !hasCode(status, isc_relation_lock))
        for (ISC_STATUS code : {isc_update_conflict, isc_deadlock, isc_lock_conflict, isc_lock_timeout,
                                isc_concurrent_transaction})
            if (hasCode(status, code)) return DbFailure::Conflict;
    // A server tells the system's reason as text, so a failed open is taken
    // as a missing file unless a system code says otherwise.
    if (doing == Doing::Attach && hasCode(status, isc_io_error) && hasCode(status, isc_io_open_err) &&
        (systemError(status) == 0 || systemError(status) == ENOENT))
        return DbFailure::Missing;
    if (doing == Doing::Create) return DbFailure::CannotCreate;
    // Not damage: the file is held by an engine of another process.
    if (doing == Doing::Attach && hasCode(status, isc_already_opened)) return DbFailure::InUse;
    if (doing == Doing::Attach)
        for (ISC_STATUS code : {isc_io_error, isc_bad_db_format, isc_wrong_ods, isc_db_corrupt, isc_badodsver})
            if (hasCode(status, code)) return DbFailure::CannotOpen;
    return DbFailure::Other;
}

// Turns a status vector into the engine's own message lines, joined on one line.
[[noreturn]] void raise(FbApi& api, const ISC_STATUS* status, Doing doing = Doing::Statement)
{
    std::string text;
    const ISC_STATUS* p = status;
    char buf[1024];
    while (api.fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.empty()) text += "; ";
        text += buf;
    }
    if (text.empty()) text = "Unknown database error";
    throw DbError(text, classify(status, doing));
}

void check(FbApi& api, const ISC_STATUS* status, Doing doing = Doing::Statement)
{
    if (failed(status)) raise(api, status, doing);
}

struct SqldaDeleter {
    void operator()(XSQLDA* p) const { std::free(p); }
};
using Sqlda = std::unique_ptr<XSQLDA, SqldaDeleter>;

Sqlda makeSqlda(int n)
{
    if (n < 1) n = 1;
    auto* p = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
    if (!p) throw std::bad_alloc();
    p->version = SQLDA_VERSION1;
    p->sqln = static_cast<ISC_SHORT>(n);
    return Sqlda(p);
}

// Input values as the engine reads them; the buffers live as long as this.
struct BoundParams {
    std::vector<int64_t> ints;
    std::vector<short> nulls;
};

void bindParams(XSQLDA* in, const std::vector<Value>& params, BoundParams& b)
{
    if (static_cast<int>(params.size()) != in->sqld)
        throw DbError("Statement expects " + std::to_string(in->sqld) + " parameters, got " +
                      std::to_string(params.size()));
    b.ints.assign(params.size(), 0);
    b.nulls.assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
        XSQLVAR& v = in->sqlvar[i];
        v.sqlind = &b.nulls[i];
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        if (auto s = std::get_if<std::string>(&params[i])) {
            if (s->size() > 32767)
                throw DbError("string right truncation: a text of " + std::to_string(s->size()) +
                                  " bytes is too long",
                              DbFailure::TooLong);
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = static_cast<ISC_SHORT>(s->size());
            v.sqldata = const_cast<char*>(s->data());
        } else if (auto n = std::get_if<int64_t>(&params[i])) {
            b.ints[i] = *n;
            v.sqltype = SQL_INT64 | 1;
            v.sqllen = 8;
            v.sqldata = reinterpret_cast<char*>(&b.ints[i]);
        } else {
            b.nulls[i] = -1;
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = 0;
            v.sqldata = reinterpret_cast<char*>(&b.ints[i]);
        }
    }
}

// One output row, from the buffers the statement's columns were given.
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
            std::memcpy(&x, v.sqldata, 8);
            cell = x;
            break;
        }
        case SQL_VARYING: {
            unsigned short len;
            std::memcpy(&len, v.sqldata, 2);
            cell = std::string(v.sqldata + 2, len);
            break;
        }
        default:
            cell = std::string(v.sqldata, static_cast<size_t>(v.sqllen));
        }
    }
}

}  // namespace


std::string defaultClientLibrary(const std::string& programDir)
{
#ifdef _WIN32
    return (std::filesystem::u8path(programDir) / "fbclient.dll").u8string();
#else
    const auto local = std::filesystem::path(programDir) / "libfbclient.so";
    std::error_code ec;
    if (!programDir.empty() && std::filesystem::exists(local, ec)) return local.string();
    return "libfbclient.so.2";
#endif
}

std::string createDatabaseStatement(const std::string& path, int pageSize, const std::string& user,
                                    const std::string& password)
{
    return "CREATE DATABASE " + QuoteSqlText(path) + " page_size " + std::to_string(pageSize) + "  USER " +
           QuoteSqlText(user) + " PASSWORD " + QuoteSqlText(password);
}

// ---------------------------------------------------------------------------

struct Connection::Impl {
    std::shared_ptr<FbApi> api;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    uint64_t generation = 0;  // changes at every attach; statements check it
    std::atomic<uint64_t> viewVersion{0};
    bool server = false;              // attached to a database on a server
    isc_tr_handle mainTr = 0;         // set aside while a reserved transaction runs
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

    // On a server others hold locks too: a wait for one ends after this long.
    static constexpr char kLockTimeoutSeconds = 5;

    void startTransaction()
    {
        std::string tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
        if (server) tpb += std::string{isc_tpb_lock_timeout, 1, kLockTimeoutSeconds};
        tr = start(tpb);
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

    void restartTransactionIfEnded()
    {
        // A COMMIT or ROLLBACK run as a statement ends the transaction.
        if (db != 0 && tr == 0) {
            startTransaction();
            ++viewVersion;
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

Connection::Connection() : d_(std::make_unique<Impl>()) {}

Connection::~Connection()
{
    // Whichever thread lets it go last detaches it.
    d_->owner = std::this_thread::get_id();
    try {
        disconnect();
    } catch (...) {
        // Nothing useful to do with a failed detach while going away.
    }
}

void Connection::setBusyHook(std::function<void(bool)> hook) { d_->busyHook = std::move(hook); }

void Connection::release()
{
    std::thread::id self = std::this_thread::get_id();
    d_->owner.compare_exchange_strong(self, std::thread::id());
}

void Connection::adopt()
{
    std::thread::id none;
    if (!d_->owner.compare_exchange_strong(none, std::this_thread::get_id())) d_->checkOwner();
}

bool Connection::isConnected() const { return d_->db != 0; }

void Connection::createDatabase(const std::string& path, int pageSize, const std::string& user,
                                const std::string& password)
{
    Impl::Busy busy(*d_);
    // Loaded for this call only, so that an open attachment keeps its own library.
    const auto api = loadApi(libraryPath_);
    FbApi& fb = *api;
    const std::string create = createDatabaseStatement(path, pageSize, user, password);
    ISC_STATUS_ARRAY status{};
    isc_db_handle newDb = 0;
    isc_tr_handle noTr = 0;
    fb.isc_dsql_execute_immediate(status, &newDb, &noTr, 0, create.c_str(), SQL_DIALECT_V6, nullptr);
    check(fb, status, Doing::Create);
    // The engine attaches to the file it made; that attachment is not ours to keep.
    fb.isc_detach_database(status, &newDb);
    check(fb, status);
}

void Connection::connect()
{
    if (isConnected()) return;
    Impl::Busy busy(*d_);
    d_->api = loadApi(libraryPath_);
    FbApi& fb = *d_->api;
    ISC_STATUS_ARRAY status{};

    if (database_.empty()) throw DbError("Database name is not set");
    if (user_.size() > 255 || password_.size() > 255) throw DbError("User name or password too long");
    std::string dpb;
    dpb += static_cast<char>(isc_dpb_version1);
    dpb += static_cast<char>(isc_dpb_user_name);
    dpb += static_cast<char>(user_.size());
    dpb += user_;
    dpb += static_cast<char>(isc_dpb_password);
    dpb += static_cast<char>(password_.size());
    dpb += password_;
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(4);
    dpb += std::string("\x03\x00\x00\x00", 4);

    isc_db_handle db = 0;
    d_->server = isServer();
    fb.isc_attach_database(status, static_cast<short>(database_.size()), database_.c_str(), &db,
                           static_cast<short>(dpb.size()), dpb.data());
    d_->callEngine([&] { check(fb, status, Doing::Attach); });
    d_->db = db;
    d_->lost = false;
    ++d_->generation;
    ++d_->viewVersion;
    try {
        d_->startTransaction();
    } catch (...) {
        fb.isc_detach_database(status, &d_->db);
        d_->db = 0;
        throw;
    }
}

void Connection::disconnect()
{
    if (!isConnected()) return;
    Impl::Busy busy(*d_);
    FbApi& fb = d_->fb();
    ISC_STATUS_ARRAY status{};
    if (d_->mainTr) {  // a reserved transaction was running: both end
        ISC_STATUS_ARRAY ignore{};
        fb.isc_rollback_transaction(ignore, &d_->mainTr);
        d_->mainTr = 0;
    }
    if (d_->tr) {
        fb.isc_rollback_transaction(status, &d_->tr);
        d_->tr = 0;  // a failed rollback ends with the detach anyway
    }
    fb.isc_detach_database(status, &d_->db);
    d_->db = 0;
    ++d_->generation;
    ++d_->viewVersion;
    check(fb, status);
}

uint64_t Connection::viewVersion() const { return d_->viewVersion; }

void Connection::commitRetaining()
{
    if (!isConnected()) throw DbError("Not connected to a database");
    // On a server the transaction ends and a new one starts: a retained one
    // would keep its locks on the table, holding off other programs' reserved
    // writes, and keep its snapshot of others' work.
    if (d_->server && !d_->mainTr) {
        newSnapshot();
        return;
    }
    Impl::Busy busy(*d_);
    FbApi& fb = d_->fb();
    ISC_STATUS_ARRAY status{};
    fb.isc_commit_retaining(status, &d_->tr);
    d_->callEngine([&] { check(fb, status); });
}

bool Connection::isLost() const { return d_->lost; }

void Connection::reattach()
{
    // The old attachment is gone with the server: the detach lets its
    // handles go and fails, which says nothing new.
    try {
        disconnect();
    } catch (const DbError&) {
    }
    connect();
}

void Connection::newSnapshot()
{
    if (!isConnected()) throw DbError("Not connected to a database");
    Impl::Busy busy(*d_);
    FbApi& fb = d_->fb();
    ISC_STATUS_ARRAY status{};
    if (d_->tr) {
        fb.isc_commit_transaction(status, &d_->tr);
        d_->callEngine([&] { check(fb, status); });
        d_->tr = 0;
    }
    ++d_->viewVersion;
    d_->startTransaction();
}

void Connection::beginReserved(const std::string& table)
{
    if (!isConnected()) throw DbError("Not connected to a database");
    if (d_->mainTr) throw DbError("A reserved transaction is running already");
    if (table.size() > 127) throw DbError("Table name too long");
    Impl::Busy busy(*d_);
    std::string tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
    if (d_->server) tpb += std::string{isc_tpb_lock_timeout, 1, Impl::kLockTimeoutSeconds};
    tpb += static_cast<char>(isc_tpb_lock_write);
    tpb += static_cast<char>(table.size());
    tpb += table;
    tpb += static_cast<char>(isc_tpb_protected);
    const isc_tr_handle reserved = d_->start(tpb);
    d_->mainTr = d_->tr;
    d_->tr = reserved;
    ++d_->viewVersion;
}

void Connection::endReserved(bool commit)
{
    if (!d_->mainTr) return;
    Impl::Busy busy(*d_);
    FbApi& fb = d_->fb();
    ISC_STATUS_ARRAY status{};
    if (commit) fb.isc_commit_transaction(status, &d_->tr);
    else fb.isc_rollback_transaction(status, &d_->tr);
    if (failed(status)) {
        ISC_STATUS_ARRAY ignore{};
        if (d_->tr) fb.isc_rollback_transaction(ignore, &d_->tr);
    }
    d_->tr = d_->mainTr;
    d_->mainTr = 0;
    ++d_->viewVersion;
    d_->callEngine([&] { check(fb, status); });
}

void Connection::inReservedTransaction(const std::string& table, const std::function<void()>& work)
{
    beginReserved(table);
    try {
        work();
    } catch (...) {
        try {
            endReserved(false);
        } catch (...) {
        }
        throw;
    }
    endReserved(true);
}

void Connection::dropDatabase()
{
    if (!isConnected()) throw DbError("Not connected to a database");
    Impl::Busy busy(*d_);
    FbApi& fb = d_->fb();
    ISC_STATUS_ARRAY status{};
    if (d_->tr) {
        fb.isc_rollback_transaction(status, &d_->tr);
        d_->tr = 0;
    }
    fb.isc_drop_database(status, &d_->db);
    d_->db = 0;
    ++d_->generation;
    ++d_->viewVersion;
    check(fb, status);
}

bool isServerDatabase(const std::string& name)
{
    for (const char* scheme : {"inet://", "inet4://", "inet6://", "xnet://", "wnet://"})
        if (name.rfind(scheme, 0) == 0) return true;
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // no host, or a drive letter
    const std::string host = name.substr(0, colon);
    if (host.find('\\') != std::string::npos) return false;
    const size_t slash = host.find('/');
    if (slash == std::string::npos) return true;
    // host/port or host/service: no further slash, something on both sides.
    return slash > 0 && slash + 1 < host.size() && host.find('/', slash + 1) == std::string::npos;
}

std::unique_ptr<Connection::Statement> Connection::prepare(const std::string& sql)
{
    return std::make_unique<Statement>(*this, sql);
}

Connection::Result Connection::execute(const std::string& sql, const std::vector<Value>& params)
{
    Impl::Busy busy(*d_);
    Statement s(*this, sql);
    return s.execute(params);
}

// ---------------------------------------------------------------------------

struct Connection::Statement::Impl {
    isc_stmt_handle stmt = 0;
    uint64_t generation = 0;
    int type = 0;
    Sqlda out;
    Sqlda in;
    std::vector<std::vector<char>> buffers;
    std::vector<short> indicators;
    std::vector<std::string> columns;

    bool isSelect() const { return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd; }
    // EXECUTE PROCEDURE, and INSERT ... RETURNING, which the engine reports as one.
    bool returnsOneRow() const { return type == isc_info_sql_stmt_exec_procedure && out->sqld > 0; }
};

Connection::Statement::Statement(Connection& c, const std::string& sql) : conn_(c), sql_(sql)
{
    if (!conn_.isConnected()) throw DbError("Not connected to a database");
    Connection::Impl& h = *conn_.d_;
    h.checkOwner();
    FbApi& fb = h.fb();
    ISC_STATUS_ARRAY status{};
    d_ = std::make_unique<Impl>();
    d_->generation = h.generation;

    fb.isc_dsql_allocate_statement(status, &h.db, &d_->stmt);
    h.callEngine([&] { check(fb, status); });
    try {
        d_->out = makeSqlda(8);
        fb.isc_dsql_prepare(status, &h.tr, &d_->stmt, 0, sql.c_str(), SQL_DIALECT_V6, d_->out.get());
        h.callEngine([&] { check(fb, status); });
        if (d_->out->sqld > d_->out->sqln) {
            d_->out = makeSqlda(d_->out->sqld);
            fb.isc_dsql_describe(status, &d_->stmt, SQLDA_VERSION1, d_->out.get());
            check(fb, status);
        }
        d_->in = makeSqlda(8);
        fb.isc_dsql_describe_bind(status, &d_->stmt, SQLDA_VERSION1, d_->in.get());
        check(fb, status);
        if (d_->in->sqld > d_->in->sqln) {
            d_->in = makeSqlda(d_->in->sqld);
            fb.isc_dsql_describe_bind(status, &d_->stmt, SQLDA_VERSION1, d_->in.get());
            check(fb, status);
        }

        char item = isc_info_sql_stmt_type;
        char info[16]{};
        fb.isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
        check(fb, status);
        if (info[0] == isc_info_sql_stmt_type) {
            const short len = static_cast<short>(fb.isc_vax_integer(info + 1, 2));
            d_->type = static_cast<int>(fb.isc_vax_integer(info + 3, len));
        }

        // Output columns: whole numbers as 64-bit, text as is, the rest as text.
        const int n = d_->out->sqld;
        d_->buffers.resize(static_cast<size_t>(n));
        d_->indicators.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            XSQLVAR& v = d_->out->sqlvar[i];
            d_->columns.emplace_back(v.aliasname, static_cast<size_t>(v.aliasname_length));
            const int t = v.sqltype & ~1;
            if ((t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) && v.sqlscale == 0) {
                v.sqltype = SQL_INT64;
                v.sqllen = 8;
            } else if (t == SQL_BLOB || t == SQL_ARRAY) {
                throw DbError("Column " + d_->columns.back() + " has a type this program does not read");
            } else if (t != SQL_TEXT && t != SQL_VARYING) {
                v.sqltype = SQL_VARYING;
                v.sqllen = 64;
            }
            v.sqltype |= 1;
            const int size = (v.sqltype & ~1) == SQL_VARYING ? v.sqllen + 2 : v.sqllen;
            d_->buffers[static_cast<size_t>(i)].assign(static_cast<size_t>(size), 0);
            v.sqldata = d_->buffers[static_cast<size_t>(i)].data();
            v.sqlind = &d_->indicators[static_cast<size_t>(i)];
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignore{};
        fb.isc_dsql_free_statement(ignore, &d_->stmt, DSQL_drop);
        throw;
    }
}

Connection::Statement::~Statement()
{
    if (!d_ || !d_->stmt) return;
    // A statement of an earlier attachment died with it.
    if (!conn_.isConnected() || conn_.d_->generation != d_->generation) return;
    ISC_STATUS_ARRAY status{};
    conn_.d_->fb().isc_dsql_free_statement(status, &d_->stmt, DSQL_drop);
}

void Connection::Statement::ensureCurrent()
{
    if (!conn_.isConnected()) throw DbError("Not connected to a database");
    if (conn_.d_->generation == d_->generation) return;
    // Prepared on an earlier attachment: prepare again on this one.
    d_->stmt = 0;
    Statement fresh(conn_, sql_);
    std::swap(d_, fresh.d_);
}

// Every run goes this way: on the current attachment, inside one busy frame,
// with the parameters bound; read takes what the run gave while the frame lasts.
void Connection::Statement::run(const std::vector<Value>& params, const std::function<void()>& read)
{
    ensureCurrent();
    Connection::Impl& h = *conn_.d_;
    Connection::Impl::Busy busy(h);
    FbApi& fb = h.fb();
    XSQLDA* in = d_->in.get();
    BoundParams bound;
    bindParams(in, params, bound);

    // Counted before it runs: even a failed change may have changed something.
    if (!d_->isSelect()) ++h.viewVersion;
    ISC_STATUS_ARRAY status{};
    fb.isc_dsql_execute2(status, &h.tr, &d_->stmt, SQLDA_VERSION1, in->sqld ? in : nullptr,
                         d_->returnsOneRow() ? d_->out.get() : nullptr);
    h.callEngine([&] { check(fb, status); });
    read();
}

void Connection::Statement::forEachRow(const std::vector<Value>& params, const std::function<void(Row&)>& onRow,
                                       std::vector<std::string>* columns)
{
    ensureCurrent();
    if (!d_->isSelect()) {
        execute(params);
        return;
    }
    if (columns) *columns = d_->columns;
    run(params, [&] {
        FbApi& fb = conn_.d_->fb();
        ISC_STATUS_ARRAY status{};
        XSQLDA* out = d_->out.get();
        Row row(static_cast<size_t>(out->sqld));
        try {
            for (;;) {
                const ISC_STATUS rc = fb.isc_dsql_fetch(status, &d_->stmt, SQLDA_VERSION1, out);
                if (rc == 100) break;
                if (rc != 0) conn_.d_->callEngine([&] { raise(fb, status); });
                readRow(out, row);
                onRow(row);
            }
        } catch (...) {
            ISC_STATUS_ARRAY ignore{};
            fb.isc_dsql_free_statement(ignore, &d_->stmt, DSQL_close);
            throw;
        }
        fb.isc_dsql_free_statement(status, &d_->stmt, DSQL_close);
        check(fb, status);
    });
}

Connection::Result Connection::Statement::execute(const std::vector<Value>& params)
{
    ensureCurrent();
    Result result;
    result.columns = d_->columns;
    result.isSelect = d_->isSelect();
    if (result.isSelect) {
        forEachRow(params, [&](Row& row) { result.rows.push_back(row); });
        return result;
    }

    run(params, [&] {
        FbApi& fb = conn_.d_->fb();
        if (d_->returnsOneRow()) {
            result.rows.emplace_back(static_cast<size_t>(d_->out->sqld));
            readRow(d_->out.get(), result.rows.back());
        }

        ISC_STATUS_ARRAY status{};
        char item = isc_info_sql_records;
        char info[64]{};
        fb.isc_dsql_sql_info(status, &d_->stmt, 1, &item, sizeof info, info);
        if (!failed(status) && info[0] == isc_info_sql_records) {
            const char* p = info + 3;
            while (*p != isc_info_end && p < info + sizeof info - 3) {
                const char code = *p++;
                const short len = static_cast<short>(fb.isc_vax_integer(p, 2));
                p += 2;
                const long count = static_cast<long>(fb.isc_vax_integer(p, len));
                p += len;
                if (code == isc_info_req_insert_count || code == isc_info_req_update_count ||
                    code == isc_info_req_delete_count)
                    result.affected += count;
            }
        }
        conn_.d_->restartTransactionIfEnded();
    });
    return result;
}

}  // namespace store
