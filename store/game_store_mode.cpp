#include "game_store_mode.h"

#include "name_order.h"
#include "open_database.h"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace store {

namespace {

const char* const kUpdateModifySharedSql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID\n"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";
const char* const kUpdateDeleteSharedSql =
    "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";
// One page's titles looked up and the missing ones inserted by one statement,
// and its items recorded when there are any (records > 0: the slots).
// Its work runs in a transaction of its own on the server that commits when
// the block ends, so no lock outlives the statement, even when this PC's
// link drops before the answer. The turn is waited for again when the other
// download committed while this one waited (the engine then reports a
// conflict rather than waiting on).
// Waits for the turn are tried again for retryMs; a last try then fails
// with the engine's own text when the turn is still held.
// The downloads' turn taken: its statements, with TURN integer = 0 and
// STARTED timestamp declared. The turn's row is put there by the first one
// that finds it missing.
std::string takeTurnSql(int retryMs)
{
    const std::string table = kMergeTurnTable;
    const std::string takeTurn = " update " + table + " set N = N + 1 where ID = 1;"
                                 " if (row_count = 0) then insert into " + table + " (ID, N) values (1, 1);";
    return " STARTED = cast('NOW' as timestamp);"
           " while (TURN = 0 and datediff(millisecond from STARTED to cast('NOW' as timestamp)) < " +
           std::to_string(retryMs) + ") do begin" + takeTurn + " TURN = 1;"
           " when gdscode deadlock, gdscode update_conflict, gdscode lock_conflict, gdscode lock_timeout,"
           " gdscode unique_key_violation do TURN = 0; end"
           " if (TURN = 0) then" + takeTurn;
}

// hidden: whether the titles hidden are looked at (a user the hidden
// titles' table does not admit stores the page without them). The list is
// looked at before them: a title hidden meanwhile is found in one or the
// other, as a hide removes it from the list and hides it in one commit.
std::string pageMergeSql(size_t titles, int retryMs, size_t records, bool hidden)
{
    std::string params;
    for (size_t i = 0; i < titles; ++i) params += (i ? ", T" : "T") + std::to_string(i) + " varchar(200) = ?";
    const RecordBlockSql rec = recordBlockSql(records);
    if (records) params += (params.empty() ? "" : ", ") + rec.params;
    std::string sql = "execute block (" + params + ")";
    const std::string flags = "varchar(" + std::to_string(std::max<size_t>(titles, 1)) + ")";
    sql += " returns (STORED " + flags + (records ? ", RUN_ID integer, ADDED integer" : "") + ") as declare F " + flags +
           " = ''; declare SEEN " + flags + " = '" + std::string(titles, '0') +
           "'; declare HELD varchar(200); declare TURN integer = 0;"
           " declare STARTED timestamp;" + (records ? rec.declarations : std::string()) + " begin"
           " in autonomous transaction do begin" + takeTurnSql(retryMs);
    // One pass over the table finds which titles it holds (it has no index
    // on the name), one over the hidden titles those hidden; then the
    // others are inserted.
    const auto markFound = [&](const std::string& table) {
        sql += " for select NAME from " + table + " where NAME in (";
        for (size_t i = 0; i < titles; ++i) sql += (i ? ", :T" : ":T") + std::to_string(i);
        sql += ") into :HELD do begin";
        for (size_t i = 0; i < titles; ++i)
            sql += " if (HELD = :T" + std::to_string(i) + ") then SEEN = overlay(SEEN placing '1' from " +
                   std::to_string(i + 1) + ");";
        sql += " end";
    };
    if (titles) markFound("STREVOGDB");
    if (titles && hidden) markFound(kHiddenTable);
    for (size_t i = 0; i < titles; ++i) {
        const std::string t = ":T" + std::to_string(i);
        sql += " if (substring(SEEN from " + std::to_string(i + 1) + " for 1) = '1') then F = F || '0';"
               " else begin insert into STREVOGDB (NAME) values (" + t + "); F = F || '1'; end";
    }
    if (records) sql += rec.body;
    sql += std::string(" end STORED = F;") + (records ? " RUN_ID = RUN_NOW; ADDED = ADDED_NOW;" : "") + " suspend; end";
    return sql;
}

// At most this many titles go in one statement (the engine's limit on a
// message is 64 KB; a page of the service has 100).
constexpr size_t kTitlesPerStatement = 100;

const char* const kTableTokenSql =
    "select count(*), max(RDB$RECORD_VERSION), sum(RDB$RECORD_VERSION), sum(mod(ID, 1000000007)) from STREVOGDB";

}  // namespace

// A file of the program's own: nobody else writes it, and the transaction is
// a snapshot that a commit retaining keeps.
class GameStore::LocalFileMode : public GameStore::Mode {
public:
    using Mode::Mode;

    bool fitsDatabaseOf(const Connection& c) const override { return !c.isServer(); }
    Transaction& writeTransaction() override { return games_.transaction(); }
    void commit() override { games_.transaction().commitRetaining(); }
    void dropChange() override
    {
        try {
            games_.transaction().rollback();
        } catch (const DbError&) {
            // Ended with the attachment, or begun again at the next command.
        }
    }

    const char* modifySql() const override { return kUpdateModifySql; }
    const char* deleteSql() const override { return kUpdateDeleteSql; }
    DbFailure noRowChanged() const override { return DbFailure::Other; }
    DbFailure noRowDeleted() const override { return DbFailure::Other; }
    bool cancelCommits() const override { return true; }

    bool insertIfMissing(const std::string& title) override
    {
        // Held names include the hidden ones; without them, they are asked for.
        if (games_.FindGameByName(title) || (!games_.nameCacheOn_ && games_.isHidden(title))) return false;
        games_.InsertGameName(title);
        games_.CommitChanges();
        return true;
    }

    ViewStamp stamp() override
    {
        games_.transaction();  // begun before the count is read, as beginning changes it
        return {conn_.viewVersion(), {}};
    }
    bool sameView(const ViewStamp& then) override { return then.version == conn_.viewVersion(); }
    bool followsOwnChanges() const override { return true; }
};

// A database on a server, shared with others: every command sees their
// commits, a save or delete checks the row still holds what was read, and
// downloads take turns per page. Between commands this program holds only a
// read-only, read-committed transaction, which holds back nobody's work nor
// the server's clean-up of old record versions.
class GameStore::ServerMode : public GameStore::Mode {
public:
    using Mode::Mode;

    bool fitsDatabaseOf(const Connection& c) const override { return c.isServer(); }

    TransactionOptions transactionOptions() const override
    {
        TransactionOptions o;
        o.readCommitted = true;
        o.readOnly = true;
        return o;
    }

    // A change's own transaction, ended by its commit; while a change holds
    // the turn, the transaction that holds it.
    Transaction& writeTransaction() override
    {
        if (turn_ && turn_->isActive()) return *turn_;
        if (!write_) write_ = std::make_unique<Transaction>(conn_, changeOptions());
        else if (!write_->isActive()) write_->begin();
        return *write_;
    }

    void commit() override
    {
        if (turn_ && turn_->isActive()) turn_->commit();
        else if (write_ && write_->isActive()) write_->commit();
    }

    void dropChange() override
    {
        for (Transaction* t : {turn_.get(), write_.get()}) {
            try {
                if (t && t->isActive()) t->rollback();
            } catch (const DbError&) {
                // The server is away and has undone it with the attachment.
            }
        }
    }

    // Waited for as a download's page waits, so that the whole wait stays
    // within the time a call gets for its answer; held until the change
    // commits, which for an import is one piece of the file.
    void takeTurn() override
    {
        prepareCommand();
        if (!turn_) turn_ = std::make_unique<Transaction>(conn_, changeOptions(kTurnWaitSeconds));
        else if (!turn_->isActive()) turn_->begin();
        try {
            if (!turnStatement_) {
                makeTurnTableIfMissing();
                turnStatement_ = conn_.prepare(*turn_, "execute block as declare TURN integer = 0;"
                                                       " declare STARTED timestamp; begin" +
                                                           takeTurnSql(kTurnRetryMs) + " end");
            }
            turnStatement_->execute(*turn_, {});
        } catch (const DbError& e) {
            dropChange();
            if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::Busy);
            throw;
        }
    }

    // A page's worth: a download waits for no piece longer than for a page.
    size_t importPieceRows() const override { return kTitlesPerStatement; }

    void prepareCommand() override
    {
        if (conn_.isLost()) conn_.reattach();
    }

    // Read committed: every read sees what others committed before it.
    void refreshView() override { prepareCommand(); }

    // A server that restarted since the last command took the attachment
    // with it: a read attaches again and runs once more by itself. One that
    // did not answer is not asked again at once.
    void read(const std::function<void()>& f) override
    {
        try {
            f();
        } catch (const DbError& e) {
            if (e.kind() != DbFailure::ServerLost || conn_.wasUnanswered()) throw;
            conn_.reattach();
            f();
        }
    }

    // A refused change keeps its locks until its transaction ends.
    void afterRefusedChange() override { dropChange(); }

    // The row must still hold what this program read: another program's
    // change since then makes the save change nothing, a conflict.
    const char* modifySql() const override { return kUpdateModifySharedSql; }
    DbFailure noRowChanged() const override { return DbFailure::Conflict; }
    // A delete checks the same: a row renamed elsewhere is not deleted unseen.
    const char* deleteSql() const override { return kUpdateDeleteSharedSql; }
    DbFailure noRowDeleted() const override { return DbFailure::DeleteConflict; }
    // Nothing was written, and the server may be away.
    bool cancelCommits() const override { return false; }

    bool insertIfMissing(const std::string& title) override { return !mergePage({title}, {}).empty(); }

    bool mergesWholePages() const override { return true; }

    std::vector<std::string> mergePage(const std::vector<std::string>& titles,
                                       const std::vector<TopItem>& items) override
    {
        // Titles already held are stored; each other one goes once.
        std::vector<std::string> ask;
        std::unordered_set<std::string> asked;
        for (const std::string& t : titles)
            if (!games_.nameHeld(t) && asked.insert(withoutTrailingBlanks(t)).second) ask.push_back(t);
        std::vector<std::string> stored;
        if (ask.empty() && items.empty()) return stored;
        prepareCommand();
        if (!merge_) merge_ = std::make_unique<Transaction>(conn_, changeOptions(kTurnWaitSeconds));
        else if (!merge_->isActive()) merge_->begin();
        GameStore::Recording& recording = games_.recording_;
        for (size_t from = 0, fromItem = 0; from < ask.size() || fromItem < items.size();
             from += kTitlesPerStatement, fromItem += kRecordSlots) {
            const size_t n = from < ask.size() ? std::min(kTitlesPerStatement, ask.size() - from) : 0;
            const size_t k = fromItem < items.size() ? std::min(kRecordSlots, items.size() - fromItem) : 0;
            const size_t slots = k ? kRecordSlots : 0;
            std::vector<Value> params(ask.begin() + static_cast<std::ptrdiff_t>(from),
                                      ask.begin() + static_cast<std::ptrdiff_t>(from + n));
            if (k) {
                std::vector<Value> rec =
                    recordParams(recording.run, recording.startedMs, items.data() + fromItem, k, slots);
                params.insert(params.end(), std::make_move_iterator(rec.begin()), std::make_move_iterator(rec.end()));
            }
            Connection::Result result;
            try {
                auto& statement = pageStatements_[{n, slots}];
                if (!statement) statement = preparePageMerge(n, slots);
                result = statement->execute(*merge_, params);
            } catch (const DbError& e) {
                // Another download's turn did not end in time.
                if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::Busy);
                // The figures' tables refused this user (made by another,
                // say): the titles go on being stored, without the figures.
                if (!k || e.kind() == DbFailure::ServerLost) throw;
                recording.on = false;
                recording.failure = e.what();
                const std::vector<std::string> rest =
                    mergePage(std::vector<std::string>(ask.begin() + static_cast<std::ptrdiff_t>(from), ask.end()), {});
                stored.insert(stored.end(), rest.begin(), rest.end());
                return stored;
            }
            const std::string flags = result.rows.empty() ? std::string() : valueText(result.rows[0][0]);
            for (size_t i = 0; i < n; ++i) {
                if (i < flags.size() && flags[i] == '1') stored.push_back(ask[from + i]);
                games_.holdName(ask[from + i]);
            }
            if (k) games_.recorded(result);
        }
        return stored;
    }

    // The download's transaction wrote nothing itself: each page committed
    // on the server.
    void endMerges() override
    {
        if (!merge_ || !merge_->isActive()) return;
        try {
            merge_->commit();
        } catch (const DbError&) {
            try {
                merge_->rollback();
            } catch (const DbError&) {
            }
        }
    }

    void closeStatements() override
    {
        pageStatements_.clear();
        turnStatement_.reset();
    }

    // Others write too: the table's count, key sum and record versions,
    // which change with every commit to it.
    ViewStamp stamp() override { return {conn_.viewVersion(), tableToken()}; }
    bool sameView(const ViewStamp& then) override { return then.token == tableToken(); }
    bool followsOwnChanges() const override { return false; }

private:
    Row tableToken()
    {
        auto token = conn_.execute(games_.transaction(), kTableTokenSql);
        if (token.rows.empty()) throw DbError("The table's state could not be read.");
        return std::move(token.rows[0]);
    }

    // A save waits this long for a row another program holds locked.
    static constexpr int kLockTimeoutSeconds = 5;
    // A download's wait for another one's page: each try waits this long for
    // the turn, and tries begin for this long, so that the whole wait stays
    // within the time a call gets for its answer (10 s).
    static constexpr int kTurnWaitSeconds = 2;
    static constexpr int kTurnRetryMs = 2000;

    static TransactionOptions changeOptions(int lockTimeoutSeconds = kLockTimeoutSeconds)
    {
        TransactionOptions o;
        o.lockTimeoutSeconds = lockTimeoutSeconds;
        o.readCommitted = true;
        return o;
    }

    // The downloads' turn table is made when missing (an older database, or
    // one made before it existed), by whichever program gets there first;
    // looked for only when the statement that needs it cannot be prepared.
    std::unique_ptr<Connection::Statement> preparePageMerge(size_t titles, size_t records)
    {
        const bool hidden = hiddenReadable();
        const std::string sql = pageMergeSql(titles, kTurnRetryMs, records, hidden);
        try {
            return conn_.prepare(*merge_, sql);
        } catch (const DbError&) {
            if (!makeTurnTableIfMissing()) throw;
            // Begun again, so that it sees the table.
            merge_->rollback();
            merge_->begin();
            return conn_.prepare(*merge_, sql);
        }
    }

    // Whether it was missing and is there now.
    bool makeTurnTableIfMissing()
    {
        const auto made = [&] { return hasTable(conn_, games_.transaction(), kMergeTurnTable); };
        if (made()) return false;
        try {
            conn_.executeCommitted(mergeTurnTableSql());
        } catch (const DbError&) {
            if (!made()) throw;  // else made by another program meanwhile
        }
        return true;
    }

    // Whether this user may read the hidden titles, once per attachment.
    bool hiddenReadable()
    {
        if (hiddenReadableFor_ == conn_.attachmentNumber() + 1) return hiddenReadable_;
        bool readable = games_.makeProgramTables() || hasTable(conn_, games_.transaction(), kHiddenTable);
        if (readable) {
            try {
                conn_.execute(games_.transaction(), std::string("select first 1 NAME from ") + kHiddenTable);
            } catch (const DbError& e) {
                if (e.kind() == DbFailure::ServerLost) throw;
                readable = false;
            }
        }
        hiddenReadable_ = readable;
        hiddenReadableFor_ = conn_.attachmentNumber() + 1;
        return readable;
    }

    std::unique_ptr<Transaction> write_;  // a save's or a delete's, until committed
    std::unique_ptr<Transaction> merge_;  // a download's, for its pages' statements
    std::unique_ptr<Transaction> turn_;   // a change's that holds the turn, until committed
    std::unique_ptr<Connection::Statement> turnStatement_;
    uint64_t hiddenReadableFor_ = 0;  // the attachment it was asked in, plus one
    bool hiddenReadable_ = false;
    // By number of titles and of record slots.
    std::map<std::pair<size_t, size_t>, std::unique_ptr<Connection::Statement>> pageStatements_;
};

std::vector<std::string> GameStore::Mode::mergePage(const std::vector<std::string>& titles,
                                                    const std::vector<TopItem>& items)
{
    // One commit for the page's new titles and its figures: each commit costs
    // a few synchronous writes, which on a memory card take long. A page
    // without new titles leaves its figures to the next commit.
    const auto commitPage = [this] {
        try {
            commit();
        } catch (...) {
            dropChange();
            throw;
        }
    };
    games_.recordPage(items);
    std::vector<std::string> stored;
    for (size_t i = 0; i < titles.size(); ++i) {
        const std::string& t = titles[i];
        try {
            // Held names include the hidden ones; without them, they are asked for.
            if (games_.FindGameByName(t) || (!games_.nameCacheOn_ && games_.isHidden(t))) continue;
            games_.InsertGameName(t);
        } catch (const DbError& e) {
            if (!stored.empty()) commitPage();
            throw PageRefused(e, std::move(stored), i);
        }
        stored.push_back(t);
    }
    if (!stored.empty()) commitPage();
    return stored;
}

std::unique_ptr<GameStore::Mode> GameStore::Mode::forDatabaseOf(GameStore& games)
{
    if (games.conn_.isServer()) return std::make_unique<ServerMode>(games);
    return std::make_unique<LocalFileMode>(games);
}

}  // namespace store
