#include "game_store_mode.h"

namespace store {

namespace {

const char* const kUpdateModifySharedSql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID\n"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";
const char* const kUpdateDeleteSharedSql =
    "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";
// The name lookup and the name insert as one block, run on the server with
// the table reserved: one exchange instead of three. The engine counts it
// as a select, though it writes; it runs only on a server, where the kept
// Hangul rows follow the table token, not the view counter.
const char* const kInsertIfMissingSql =
    "execute block (TITLE varchar(200) = ?) returns (INSERTED integer) as begin"
    " INSERTED = 0;"
    " if (not exists(select * from STREVOGDB where NAME = :TITLE)) then begin"
    " insert into STREVOGDB (NAME) values (:TITLE); INSERTED = 1; end suspend; end";
const char* const kTableTokenSql =
    "select count(*), max(RDB$RECORD_VERSION), sum(RDB$RECORD_VERSION), sum(mod(ID, 1000000007)) from STREVOGDB";

}  // namespace

// A file of the program's own: nobody else writes it, and the transaction is
// a snapshot that a commit retaining keeps.
class GameStore::LocalFileMode : public GameStore::Mode {
public:
    using Mode::Mode;

    bool fitsDatabaseOf(const Connection& c) const override { return !c.isServer(); }
    void commit() override { games_.transaction().commitRetaining(); }

    const char* modifySql() const override { return kUpdateModifySql; }
    const char* deleteSql() const override { return kUpdateDeleteSql; }
    DbFailure noRowChanged() const override { return DbFailure::Other; }
    DbFailure noRowDeleted() const override { return DbFailure::Other; }
    bool cancelCommits() const override { return true; }

    bool insertIfMissing(const std::string& title) override
    {
        if (games_.FindGameByName(title)) return false;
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
// commits, a save checks the row still holds what was read, and a download's
// page holds the table against other writers.
class GameStore::ServerMode : public GameStore::Mode {
public:
    using Mode::Mode;

    bool fitsDatabaseOf(const Connection& c) const override { return c.isServer(); }

    // Others hold locks too: a wait for one ends.
    TransactionOptions transactionOptions() const override { return {{}, kLockTimeoutSeconds}; }

    // A retained transaction would keep its locks on the table, holding off
    // other programs' reserved writes, and keep its snapshot of others'
    // work: it ends, and a new one begins.
    void commit() override { newSnapshot(); }

    void prepareCommand() override
    {
        if (conn_.isLost()) conn_.reattach();
    }

    void refreshView() override
    {
        prepareCommand();
        newSnapshot();
    }

    // A server that restarted since the last command took the attachment
    // with it: a read attaches again and runs once more by itself.
    void read(const std::function<void()>& f) override
    {
        try {
            f();
        } catch (const DbError& e) {
            if (e.kind() != DbFailure::ServerLost) throw;
            conn_.reattach();
            f();
        }
    }

    void afterRefusedChange() override
    {
        // A refused change keeps its transaction's hold on the table, which
        // would stop other programs' downloads: it ends here.
        try {
            newSnapshot();
        } catch (const DbError&) {
            // The server is away; the next command attaches again.
        }
    }

    // The row must still hold what this program read: another program's
    // change since then makes the save change nothing, a conflict.
    const char* modifySql() const override { return kUpdateModifySharedSql; }
    DbFailure noRowChanged() const override { return DbFailure::Conflict; }
    // A delete checks the same: a row renamed elsewhere is not deleted unseen.
    const char* deleteSql() const override { return kUpdateDeleteSharedSql; }
    DbFailure noRowDeleted() const override { return DbFailure::DeleteConflict; }
    // Nothing was written, and the server may be away.
    bool cancelCommits() const override { return false; }

    bool insertIfMissing(const std::string& title) override
    {
        if (games_.nameHeld(title)) return false;
        // Another program may be storing the same title now: the lookup and
        // the insert run while the table is reserved against other writers.
        // Within a page's merge the page is committed as a whole at its end.
        bool inserted = false;
        auto merge = [&](Transaction& tr) {
            const auto result = games_.scratch(insertIfMissing_, kInsertIfMissingSql, tr).execute(tr, {title});
            inserted = !result.rows.empty() && valueInt(result.rows[0][0]) == 1;
        };
        if (page_) {
            merge(*page_);  // committed with the page
        } else {
            prepareCommand();
            Transaction reserved(conn_, reservedOptions());
            merge(reserved);
            reserved.commit();
        }
        games_.holdName(title);
        return inserted;
    }

    void beginMerge() override
    {
        if (page_) return;
        prepareCommand();
        page_ = std::make_unique<Transaction>(conn_, reservedOptions());
    }

    void endMerge(bool commit) override
    {
        const std::unique_ptr<Transaction> page = std::move(page_);
        if (page && commit) page->commit();  // else rolled back as it goes
    }

    bool merging() const override { return page_ != nullptr; }
    void closeStatements() override { insertIfMissing_.reset(); }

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

    static constexpr int kLockTimeoutSeconds = 5;

    static TransactionOptions reservedOptions() { return {"STREVOGDB", kLockTimeoutSeconds}; }

    void newSnapshot()
    {
        Transaction& tr = games_.transaction();
        tr.commit();
        tr.begin();
    }

    std::unique_ptr<Transaction> page_;  // a page's merge, holding the table reserved
    std::unique_ptr<Connection::Statement> insertIfMissing_;
};

std::unique_ptr<GameStore::Mode> GameStore::Mode::forDatabaseOf(GameStore& games)
{
    if (games.conn_.isServer()) return std::make_unique<ServerMode>(games);
    return std::make_unique<LocalFileMode>(games);
}

}  // namespace store
