#pragma once

// Inside the store only: what differs between a database file of the
// program's own and a database on a server that others change too. The game
// store writes each command once and asks its mode where they differ.

#include "game_store.h"

namespace store {

class GameStore::Mode {
public:
    explicit Mode(GameStore& games) : games_(games), conn_(games.conn_) {}
    virtual ~Mode() = default;
    Mode(const Mode&) = delete;
    Mode& operator=(const Mode&) = delete;

    // Chosen by the connection's database, for as long as it fits it.
    static std::unique_ptr<Mode> forDatabaseOf(GameStore& games);
    virtual bool fitsDatabaseOf(const Connection& c) const = 0;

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

    // The download's merge of one title, and of a page's titles at once
    // (those stored now, in the page's order); the end of a download's merges.
    virtual bool insertIfMissing(const std::string& title) = 0;
    virtual bool mergesWholePages() const { return false; }
    virtual std::vector<std::string> mergePage(const std::vector<std::string>& titles,
                                               const std::vector<TopItem>& items);
    virtual void endMerges() {}
    // On a server: the downloads' turn, taken for a change of the store's
    // own that adds rows (in the transaction writeTransaction then gives,
    // until it is committed or dropped), so that no download's page runs in
    // between; and how many rows of a file an import takes in per turn
    // (0: all of them at once, in one transaction).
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

protected:
    GameStore& games_;
    Connection& conn_;
};

// The parts of a page statement that record up to slots items: its
// parameters (the download's key, NULL before its first page, and its start;
// then rank, title, viewers and channels per item, NULL for a slot left
// empty), its declarations, and its body, which leaves the key in RUN_NOW.
struct RecordBlockSql {
    std::string params;
    std::string declarations;
    std::string body;
};
RecordBlockSql recordBlockSql(size_t slots);
// A page's items as one statement takes them; the service's page has 100.
inline constexpr size_t kRecordSlots = 100;
std::vector<Value> recordParams(const std::optional<int64_t>& run, int64_t startedMs, const TopItem* items,
                                size_t count, size_t slots);

}  // namespace store
