#include "fb_client.h"

#include "connection_impl.h"

#include <algorithm>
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

namespace {

void addInt(std::string& dpb, char tag, int value)
{
    dpb += tag;
    dpb += static_cast<char>(4);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xff);
}

std::string loginParameters(const std::string& user, const std::string& password)
{
    if (user.size() > 255 || password.size() > 255) throw DbError("User name or password too long");
    std::string dpb;
    dpb += static_cast<char>(isc_dpb_version1);
    dpb += static_cast<char>(isc_dpb_user_name);
    dpb += static_cast<char>(user.size());
    dpb += user;
    dpb += static_cast<char>(isc_dpb_password);
    dpb += static_cast<char>(password.size());
    dpb += password;
    addInt(dpb, isc_dpb_sql_dialect, SQL_DIALECT_V6);
    // Our file names are UTF-8. Untold, the engine on Windows reads them in
    // the system's code page, and a folder with Hangul in its name (a user
    // profile's, say) is not found.
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    dpb += static_cast<char>(0);
    return dpb;
}

// Makes the database file; the engine attaches to it in db.
void createFile(engine::FbApi& fb, ISC_STATUS* status, isc_db_handle* db, const std::string& path, int pageSize,
                const std::string& user, const std::string& password)
{
    std::string dpb = loginParameters(user, password);
    addInt(dpb, isc_dpb_page_size, pageSize);
    fb.isc_create_database(status, static_cast<short>(path.size()), path.c_str(), db, static_cast<short>(dpb.size()),
                           dpb.data(), 0);
}

}  // namespace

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

void Connection::setCallRunner(CallRunner runner) { d_->runner = std::move(runner); }

void Connection::cancelCalls()
{
    std::lock_guard<std::mutex> l(d_->cancelLock);
    if (d_->answerWatch) d_->answerWatch->cancel();
}

void Connection::resumeCalls()
{
    std::lock_guard<std::mutex> l(d_->cancelLock);
    if (d_->answerWatch) d_->answerWatch->resume();
}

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
    d_->frame([&] {
        // Loaded for this call only, so that an open attachment keeps its own library.
        const auto api = loadApi(libraryPath_);
        FbApi& fb = *api;
        ISC_STATUS_ARRAY status{};
        isc_db_handle newDb = 0;
        createFile(fb, status, &newDb, path, pageSize, user, password);
        check(fb, status, Doing::Create);
        // The engine attaches to the file it made; that attachment is not ours to keep.
        fb.isc_detach_database(status, &newDb);
        check(fb, status);
    });
}

void Connection::createAndConnect(int pageSize)
{
    if (isConnected()) throw DbError("Already connected to a database");
    d_->server = isServer();  // before the frame, which runs a server's calls apart
    d_->frame([&] {
        d_->api = loadApi(libraryPath_);
        FbApi& fb = *d_->api;
        ISC_STATUS_ARRAY status{};
        isc_db_handle db = 0;
        d_->server = isServer();
        createFile(fb, status, &db, database_, pageSize, user_, password_);
        d_->callEngine([&] { check(fb, status, Doing::Create); });
        d_->attached(db);
    });
}

void Connection::connect()
{
    if (isConnected()) return;
    d_->server = isServer();  // before the frame, which runs a server's calls apart
    d_->frame([&] {
        d_->api = loadApi(libraryPath_);
        FbApi& fb = *d_->api;
        ISC_STATUS_ARRAY status{};

        if (database_.empty()) throw DbError("Database name is not set");
        std::string dpb = loginParameters(user_, password_);
        if (isServer()) {
            // A server that does not take the connection is given up on as one
            // that does not answer a call.
            addInt(dpb, isc_dpb_connect_timeout, static_cast<int>(AnswerWatch::kLimit.count()));
            // Only through the network: a server that cannot be reached is
            // otherwise tried as a local file of that name, and its failure
            // reads as a damaged file.
            static const std::string remoteOnly = "Providers=Remote";
            dpb += static_cast<char>(isc_dpb_config);
            dpb += static_cast<char>(remoteOnly.size());
            dpb += remoteOnly;
        }

        isc_db_handle db = 0;
        d_->server = isServer();
        fb.isc_attach_database(status, static_cast<short>(database_.size()), database_.c_str(), &db,
                               static_cast<short>(dpb.size()), dpb.data());
        d_->callEngine([&] { check(fb, status, Doing::Attach); });
        d_->attached(db);
    });
}

void Connection::Impl::rollBackOpen()
{
    // A failed rollback ends with the detach anyway.
    for (Transaction* t : open) {
        ISC_STATUS_ARRAY ignore{};
        if (t->d_->handle) api->isc_rollback_transaction(ignore, &t->d_->handle);
        t->d_->handle = 0;
    }
    open.clear();
}

void Connection::disconnect()
{
    if (!isConnected()) return;
    d_->frame([&] {
        FbApi& fb = d_->fb();
        ISC_STATUS_ARRAY status{};
        d_->rollBackOpen();
        fb.isc_detach_database(status, &d_->db);
        d_->db = 0;
        ++d_->generation;
        ++d_->viewVersion;
        check(fb, status);
    });
}

uint64_t Connection::viewVersion() const { return d_->viewVersion; }

uint64_t Connection::attachmentNumber() const { return d_->generation; }

bool Connection::isLost() const { return d_->lost; }

bool Connection::wasUnanswered() const { return d_->noAnswer; }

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

void Connection::dropDatabase()
{
    if (!isConnected()) throw DbError("Not connected to a database");
    d_->frame([&] {
        FbApi& fb = d_->fb();
        ISC_STATUS_ARRAY status{};
        d_->rollBackOpen();
        isc_db_handle db = d_->db;
        fb.isc_drop_database(status, &db);
        // A drop the engine refused leaves the attachment alive: let it go too,
        // or it would hold the database for as long as the program runs.
        if (failed(status) && db) {
            ISC_STATUS_ARRAY ignore{};
            fb.isc_detach_database(ignore, &db);
        }
        d_->db = 0;
        ++d_->generation;
        ++d_->viewVersion;
        check(fb, status, Doing::Drop);
    });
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

std::unique_ptr<Connection::Statement> Connection::prepare(Transaction& tr, const std::string& sql)
{
    return std::make_unique<Statement>(*this, tr, sql);
}

Connection::Result Connection::execute(Transaction& tr, const std::string& sql, const std::vector<Value>& params)
{
    Result result;
    d_->frame([&] {
        Statement s(*this, tr, sql);
        result = s.execute(tr, params);
    });
    return result;
}

Connection::Result Connection::executeCommitted(const std::string& sql, const std::vector<Value>& params)
{
    Transaction tr(*this);
    Result result = execute(tr, sql, params);
    tr.commit();  // a COMMIT run as the statement has begun it anew
    return result;
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Connection& c, TransactionOptions options)
    : conn_(c), options_(std::move(options)), d_(std::make_unique<Impl>())
{
    begin();
}

Transaction::~Transaction()
{
    try {
        rollback();
    } catch (...) {
        // Going away: what it did is undone with it or with the attachment.
    }
    conn_.d_->forget(this);
}

bool Transaction::isActive() const
{
    return d_->handle != 0 && conn_.isConnected() && d_->generation == conn_.d_->generation;
}

void Transaction::begin()
{
    if (isActive()) throw DbError("The transaction is running already");
    if (!conn_.isConnected()) throw DbError("Not connected to a database");
    Connection::Impl& h = *conn_.d_;
    h.frame([&] {
        if (options_.lockTimeoutSeconds < 0 || options_.lockTimeoutSeconds > 32767)
            throw DbError("Lock timeout out of range");
        std::string tpb{isc_tpb_version3, static_cast<char>(options_.readOnly ? isc_tpb_read : isc_tpb_write)};
        if (options_.readCommitted) tpb += std::string{isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
        else tpb += std::string{isc_tpb_concurrency, isc_tpb_wait};
        if (options_.lockTimeoutSeconds > 0) {
            tpb += static_cast<char>(isc_tpb_lock_timeout);
            tpb += static_cast<char>(2);
            tpb += static_cast<char>(options_.lockTimeoutSeconds & 0xFF);
            tpb += static_cast<char>(options_.lockTimeoutSeconds >> 8);
        }
        d_->handle = h.start(tpb);
        d_->generation = h.generation;
        if (std::find(h.open.begin(), h.open.end(), this) == h.open.end()) h.open.push_back(this);
        ++h.viewVersion;
    });
}

void Transaction::commit()
{
    if (!isActive()) throw DbError("The transaction is not running");
    Connection::Impl& h = *conn_.d_;
    h.frame([&] {
        ISC_STATUS_ARRAY status{};
        h.fb().isc_commit_transaction(status, &d_->handle);
        // A failed commit leaves it running with its work, for a later commit
        // to try again or a rollback to drop.
        h.callEngine([&] { check(h.fb(), status); });
        d_->handle = 0;
        h.forget(this);
        ++h.viewVersion;
    });
}

void Transaction::commitRetaining()
{
    if (!isActive()) throw DbError("The transaction is not running");
    Connection::Impl& h = *conn_.d_;
    h.frame([&] {
        ISC_STATUS_ARRAY status{};
        h.fb().isc_commit_retaining(status, &d_->handle);
        h.callEngine([&] { check(h.fb(), status); });
    });
}

void Transaction::rollback()
{
    Connection::Impl& h = *conn_.d_;
    h.checkOwner();
    if (!isActive()) {
        d_->handle = 0;
        h.forget(this);
        return;
    }
    h.frame([&] {
        ISC_STATUS_ARRAY status{};
        h.fb().isc_rollback_transaction(status, &d_->handle);
        d_->handle = 0;  // a failed rollback ends with the attachment
        h.forget(this);
        ++h.viewVersion;
        h.callEngine([&] { check(h.fb(), status); });
    });
}

}  // namespace store
