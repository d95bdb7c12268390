#pragma once

// What differs between a database file of the program's own and a database
// on a server that others change too. Each of the store's objects writes its
// commands once and asks the mode where they differ.

#include "fb_client.h"

#include <functional>
#include <memory>
#include <string>

namespace store {

// What the connection saw of the game table when something was read: its
// view counter, and on a server the table's state.
struct ViewStamp {
    uint64_t version = 0;
    Row token;
};

class StoreMode {
public:
    explicit StoreMode(Connection& conn) : conn_(conn) {}
    virtual ~StoreMode() = default;
    StoreMode(const StoreMode&) = delete;
    StoreMode& operator=(const StoreMode&) = delete;

    // Chosen by the connection's database, for as long as it fits it.
    static std::unique_ptr<StoreMode> forDatabaseOf(Connection& conn);
    virtual bool fitsDatabaseOf(const Connection& c) const = 0;

    Connection& connection() { return conn_; }
    // The transaction the store's commands read and write in, begun on first
    // use in each attachment.
    Transaction& transaction();
    // Commits it when it is begun (a snapshot that must see new tables).
    void endTransaction();

    // How the store's own transaction works.
    virtual TransactionOptions transactionOptions() const { return {}; }
    // Where saves, deletes and inserts write.
    virtual Transaction& writeTransaction() = 0;
    // Makes the store's work durable.
    virtual void commit() = 0;
    // Undoes what was written and not committed (a commit that failed).
    virtual void dropChange() = 0;

    // Before a command that works on the database.
    virtual void prepareCommand() {}
    // Before the list is read again: what others committed shows.
    virtual void refreshView() {}
    // Runs a read (it changes nothing in the database, so it may run twice).
    virtual void read(const std::function<void()>& f) { f(); }
    // A change the engine refused.
    virtual void afterRefusedChange() {}
    // The save's modify statement and the delete statement, and what it
    // means that either changed no row.
    virtual const char* modifySql() const = 0;
    virtual const char* deleteSql() const = 0;
    virtual DbFailure noRowChanged() const = 0;
    virtual DbFailure noRowDeleted() const = 0;
    // Whether dropping an edit commits.
    virtual bool cancelCommits() const = 0;

    // Whether a download's page goes as one statement that commits on the
    // server (else its titles are written here and committed together).
    virtual bool mergesWholePages() const { return false; }
    // On a server: the downloads' turn, taken for a change that adds rows
    // (in the transaction writeTransaction then gives, until it is committed
    // or dropped), so that no download's page runs in between; and how many
    // rows of a file an import takes in per turn (0: all of them at once, in
    // one transaction).
    virtual void takeTurn() {}
    virtual size_t importPieceRows() const { return 0; }
    // Releases statements of its own.
    virtual void closeStatements() {}

    // What this connection sees of the table now, for the kept Hangul rows;
    // whether it is still what it was; and whether the store's own changes
    // can keep those rows current (else the next search asks again).
    virtual ViewStamp stamp() = 0;
    virtual bool sameView(const ViewStamp& then) = 0;
    virtual bool followsOwnChanges() const = 0;

private:
    Connection& conn_;
    std::unique_ptr<Transaction> transaction_;
};

// The connection and the mode its database has now: what every object of
// the store works over.
class StoreSession {
public:
    explicit StoreSession(Connection& conn) : conn_(conn) {}
    Connection& connection() { return conn_; }
    // The connection names its database before the first command; should it
    // name another kind later, the mode follows.
    StoreMode& mode();
    // The mode chosen so far, if any (nothing is chosen by asking).
    StoreMode* chosenMode() { return mode_.get(); }
    Transaction& transaction() { return mode().transaction(); }

private:
    Connection& conn_;
    std::unique_ptr<StoreMode> mode_;
};

// On a server: how long a download's wait for another one's page takes.
// Each try waits this long for the turn, and tries begin for this long, so
// that the whole wait stays within the time a call gets for its answer (10 s).
inline constexpr int kTurnWaitSeconds = 2;
inline constexpr int kTurnRetryMs = 2000;
// A server's change transaction: read committed, waiting so long for a lock.
TransactionOptions changeOptions(int lockTimeoutSeconds);
// The downloads' turn taken: its statements, with TURN integer = 0 and
// STARTED timestamp declared. The turn's row is put there by the first one
// that finds it missing. Waits for the turn are tried again for retryMs; a
// last try then fails with the engine's own text when the turn is still held.
std::string takeTurnSql(int retryMs);
// The downloads' turn table made when missing (an older database, or one made
// before it existed), by whichever program gets there first; looked for in
// look. Whether it was missing and is there now.
bool makeTurnTableIfMissing(Connection& conn, Transaction& look);

}  // namespace store
