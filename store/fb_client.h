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

// "CREATE DATABASE '<path>' page_size <pageSize>  USER '<user>' PASSWORD '<password>'"
std::string createDatabaseStatement(const std::string& path, int pageSize, const std::string& user,
                                    const std::string& password);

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

    void connect();
    void disconnect();  // rolls back what is not committed, then detaches
    bool isConnected() const;

    // A database on a server: others may change it while this one works.
    bool isServer() const { return isServerDatabase(database_); }
    // The server was lost during a call; the next reattach() attaches anew.
    bool isLost() const;
    void reattach();
    // Ends the transaction and starts a new one, whose snapshot sees every
    // commit made so far, this connection's and others'.
    void newSnapshot();
    // Runs work in a transaction of its own that reserves the table for
    // protected writes (others may read it, nobody else may write it until
    // it ends) and reads committed rows; committed when work returns, rolled
    // back when it throws. Statements run meanwhile use that transaction.
    void inReservedTransaction(const std::string& table, const std::function<void()>& work);
    // The same in steps: while it runs, commitRetaining() commits its work
    // and keeps the reservation; endReserved() commits or rolls back the
    // rest and lets the table go.
    void beginReserved(const std::string& table);
    void endReserved(bool commit);
    // Drops the attached database; the connection is then detached.
    void dropDatabase();

    // Makes the work so far durable and goes on. A local file keeps the
    // transaction and its snapshot (isc_commit_retaining); on a server the
    // transaction ends and a new one starts, except a reserved one, which
    // is kept.
    void commitRetaining();

    // Changes whenever what this connection sees of the database may have
    // changed: at attach and detach, at every statement that is not a select,
    // and at a new transaction. Other attachments' commits do not count: with
    // a local file the transaction is a snapshot that a commit retaining
    // keeps. On a server, where others write, it is not enough on its own.
    uint64_t viewVersion() const;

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
    std::unique_ptr<Statement> prepare(const std::string& sql);
    Result execute(const std::string& sql, const std::vector<Value>& params = {});

private:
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
    Statement(Connection& c, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Result execute(const std::vector<Value>& params = {});
    // For a select: hands each fetched row to onRow (the row is reused, so
    // take what you keep), without holding the whole result twice.
    void forEachRow(const std::vector<Value>& params, const std::function<void(Row&)>& onRow,
                    std::vector<std::string>* columns = nullptr);
    const std::string& sql() const { return sql_; }

private:
    struct Impl;
    void ensureCurrent();
    void run(const std::vector<Value>& params, const std::function<void()>& read);

    Connection& conn_;
    std::string sql_;
    std::unique_ptr<Impl> d_;
};

}  // namespace store
