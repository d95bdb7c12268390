#include "fb_client.h"

#include "connection_impl.h"
#include "sql_text.h"

#include <filesystem>

namespace store {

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

}  // namespace store
