#pragma once

// The one place that knows the Firebird client C API and XSQLDA. The client
// library is loaded at run time so that a missing engine is an error message,
// not a program that cannot start.

#include "value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace store {

// The failures a user can do something about, told apart from the rest.
enum class DbFailure {
    Other,
    EngineMissing,  // the client library cannot be loaded
    CannotOpen,     // the file is missing, damaged, not a database or of another engine version
    InUse,          // another engine instance (another user, another PC) has the file open
    CannotCreate,   // the database file cannot be made
    TooLong,        // a text longer than its column
    Missing,        // the database to attach is not there (a server says so)
    ServerLost,     // the database server cannot be reached, or the connection to it broke
    Conflict,       // the row was changed or deleted elsewhere, or stays locked there
    DeleteConflict, // the same, for a row to be deleted
    Busy,           // another program holds what this one waited for, past the wait's limit
    LoginRefused,   // the user name or password is not the server's
    NotAList,       // a database of another program: no game list in it, and none made
};

// Whether a database name in Firebird's own form (host:path, host/port:path,
// inet://...) names a database on a server rather than a local file.
bool isServerDatabase(const std::string& database);

// Every database failure, with the engine's own message text.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& what, DbFailure kind = DbFailure::Other)
        : std::runtime_error(what), kind_(kind)
    {
    }
    DbFailure kind() const { return kind_; }

private:
    DbFailure kind_;
};


// The engine library rule: an explicit path, else libfbclient.so in the
// program's folder, else the system's libfbclient.so.2.
std::string defaultClientLibrary(const std::string& programDir);

class Transaction;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setLibraryLocation(const std::string& path) { libraryPath_ = path; }
    const std::string& libraryLocation() const { return libraryPath_; }
    void setDatabase(const std::string& path) { database_ = path; }
    const std::string& database() const { return database_; }
    void setUser(const std::string& user) { user_ = user; }
    void setPassword(const std::string& password) { password_ = password; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // Told true when a database call starts and false when it ends, for a
    // busy pointer; nested calls are told once.
    void setBusyHook(std::function<void(bool)> hook);

    // On a server: runs each outermost database call, on a thread of the
    // runner's choosing, and returns when it ended. Meanwhile the connection
    // is held by that call.
    using CallRunner = std::function<void(const std::function<void()>&)>;
    void setCallRunner(CallRunner runner);
    // From any thread: ends the running call on a server at once, and every
    // one after it until the next attach, as calls the server did not answer.
    void cancelCalls();
    // The end of what a cancel was meant for: later calls run again.
    void resumeCalls();

    // The connection belongs to one thread at a time, at first the one that
    // made it. A call from any other thread fails at once with an internal
    // error, so that two threads never share a transaction by accident.
    // release() lets go of it when this thread holds it; adopt() takes it on
    // this thread, and fails while another thread holds it.
    void release();
    void adopt();

    // Makes a new database file in SQL dialect 3 and lets go of it at once;
    // the connection's own attachment is neither needed nor changed.
    void createDatabase(const std::string& path, int pageSize, const std::string& user,
                        const std::string& password);

    // Makes the connection's database with its user and password, in SQL
    // dialect 3, and stays attached to it: no other program finds it made
    // and unattached before this one's first statement.
    void createAndConnect(int pageSize);

    void connect();
    void disconnect();  // rolls back every transaction still open, then detaches
    bool isConnected() const;

    // A database on a server: others may change it while this one works.
    bool isServer() const { return isServerDatabase(database_); }
    // The server was lost during a call; the next reattach() attaches anew.
    bool isLost() const;
    // The server was lost because a call got no answer within the limit.
    bool wasUnanswered() const;
    void reattach();
    // Drops the attached database; the connection is then detached, also
    // when the drop fails (DbFailure::InUse: another attachment holds it).
    void dropDatabase();

    // Changes whenever what this connection sees of the database may have
    // changed: at attach and detach, at every statement that is not a select,
    // and when a transaction begins or ends. Other attachments' commits do
    // not count: with a local file a transaction is a snapshot that a commit
    // retaining keeps. On a server, where others write, it is not enough on
    // its own.
    uint64_t viewVersion() const;
    // Changes at every attach and detach.
    uint64_t attachmentNumber() const;

    // What one statement gave: every row of a select, the one output row of
    // EXECUTE PROCEDURE or ... RETURNING, nothing for the rest. An UPDATE or
    // DELETE ... RETURNING that matched no row gives a row of NULLs, as the
    // engine hands it over.
    struct Result {
        std::vector<std::string> columns;
        std::vector<Row> rows;
        long affected = 0;  // rows inserted, updated or deleted
        bool isSelect = false;
    };

    class Statement;
    std::unique_ptr<Statement> prepare(Transaction& tr, const std::string& sql);
    // One statement, prepared, run in the given transaction and let go.
    Result execute(Transaction& tr, const std::string& sql, const std::vector<Value>& params = {});
    // One statement in a transaction of its own, committed when it ran.
    Result executeCommitted(const std::string& sql, const std::vector<Value>& params = {});

private:
    friend class Transaction;
    struct Impl;  // the engine's entry points and handles

    std::string libraryPath_;
    std::string database_;
    std::string user_;
    std::string password_;
    std::unique_ptr<Impl> d_;
};

// A prepared statement, reusable with new parameters until the connection
// detaches.
class Connection::Statement {
public:
    // Prepared in a transaction, as the engine asks; runs may use others.
    Statement(Connection& c, Transaction& prepareIn, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs in the given transaction, which must be of the same connection.
    Result execute(Transaction& tr, const std::vector<Value>& params = {});
    // For a select: hands each fetched row to onRow (the row is reused, so
    // take what you keep), without holding the whole result twice.
    void forEachRow(Transaction& tr, const std::vector<Value>& params, const std::function<void(Row&)>& onRow,
                    std::vector<std::string>* columns = nullptr);
    const std::string& sql() const { return sql_; }

private:
    struct Impl;
    void ensureCurrent(Transaction& tr);
    void checkUsable(const Transaction& tr) const;
    void run(Transaction& tr, const std::vector<Value>& params, const std::function<void()>& read);

    Connection& conn_;
    std::string sql_;
    std::unique_ptr<Impl> d_;
};

// How a transaction works.
struct TransactionOptions {
    // A wait for another transaction's lock ends after this long; 0 waits
    // as long as it takes.
    int lockTimeoutSeconds = 0;
    // Each statement sees what others have committed before it ran; else a
    // snapshot (concurrency), which sees the database as it was when the
    // transaction began, plus its own changes.
    bool readCommitted = false;
    // Reads only. Read-only and read-committed, it holds back nothing of
    // others, so it may stay open between commands.
    bool readOnly = false;
};

// One transaction of a connection, begun when made. Statements run in the
// transaction they are given. One that is neither committed nor rolled back
// is rolled back when it goes out of scope, and when its connection
// detaches; it is then inactive until begun again. It must not outlive its
// connection.
class Transaction {
public:
    explicit Transaction(Connection& c, TransactionOptions options = {});
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Connection& connection() const { return conn_; }
    const TransactionOptions& options() const { return options_; }
    // Begun on the connection's present attachment and not ended since.
    bool isActive() const;

    // Begins again after it ended (also after the connection attached anew).
    void begin();
    // Makes the work durable and ends the transaction. A failed commit
    // leaves it running, its work kept.
    void commit();
    // Makes the work durable and goes on in the same transaction, with its
    // snapshot and its reservation.
    void commitRetaining();
    void rollback();

private:
    friend class Connection;
    friend class Connection::Statement;
    struct Impl;  // the engine's handle

    Connection& conn_;
    TransactionOptions options_;
    std::unique_ptr<Impl> d_;
};

}  // namespace store
