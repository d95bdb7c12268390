#include "game_store_mode.h"

#include "open_database.h"

namespace store {

namespace {

const char* const kUpdateModifySql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID";
const char* const kUpdateDeleteSql = "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID";
const char* const kUpdateModifySharedSql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID\n"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";
const char* const kUpdateDeleteSharedSql =
    "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID"
    "  AND NAME IS NOT DISTINCT FROM :OLD_NAME AND DESC IS NOT DISTINCT FROM :OLD_DESC";

const char* const kTableTokenSql =
    "select count(*), max(RDB$RECORD_VERSION), sum(RDB$RECORD_VERSION), sum(mod(ID, 1000000007)) from STREVOGDB";

// A page's worth of a file's rows: a download waits for no piece longer than for a page.
constexpr size_t kImportPieceRows = 100;

// A file of the program's own: nobody else writes it, and the transaction is
// a snapshot that a commit retaining keeps.
class LocalFileMode : public StoreMode {
public:
    using StoreMode::StoreMode;

    bool fitsDatabaseOf(const Connection& c) const override { return !c.isServer(); }
    Transaction& writeTransaction() override { return transaction(); }
    void commit() override { transaction().commitRetaining(); }
    void dropChange() override
    {
        try {
            transaction().rollback();
        } catch (const DbError&) {
            // Ended with the attachment, or begun again at the next command.
        }
    }

    const char* modifySql() const override { return kUpdateModifySql; }
    const char* deleteSql() const override { return kUpdateDeleteSql; }
    DbFailure noRowChanged() const override { return DbFailure::Other; }
    DbFailure noRowDeleted() const override { return DbFailure::Other; }
    bool cancelCommits() const override { return true; }

    ViewStamp stamp() override
    {
        transaction();  // begun before the count is read, as beginning changes it
        return {connection().viewVersion(), {}};
    }
    bool sameView(const ViewStamp& then) override { return then.version == connection().viewVersion(); }
    bool followsOwnChanges() const override { return true; }
};

// A database on a server, shared with others: every command sees their
// commits, a save or delete checks the row still holds what was read, and
// downloads take turns per page. Between commands this program holds only a
// read-only, read-committed transaction, which holds back nobody's work nor
// the server's clean-up of old record versions.
class ServerMode : public StoreMode {
public:
    using StoreMode::StoreMode;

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
        if (!write_) write_ = std::make_unique<Transaction>(connection(), changeOptions(kLockTimeoutSeconds));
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
        if (!turn_) turn_ = std::make_unique<Transaction>(connection(), changeOptions(kTurnWaitSeconds));
        else if (!turn_->isActive()) turn_->begin();
        try {
            if (!turnStatement_) {
                makeTurnTableIfMissing(connection(), transaction());
                turnStatement_ = connection().prepare(*turn_, "execute block as declare TURN integer = 0;"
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

    size_t importPieceRows() const override { return kImportPieceRows; }

    void prepareCommand() override
    {
        if (connection().isLost()) connection().reattach();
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
            if (e.kind() != DbFailure::ServerLost || connection().wasUnanswered()) throw;
            connection().reattach();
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

    bool mergesWholePages() const override { return true; }

    void closeStatements() override { turnStatement_.reset(); }

    // Others write too: the table's count, key sum and record versions,
    // which change with every commit to it.
    ViewStamp stamp() override { return {connection().viewVersion(), tableToken()}; }
    bool sameView(const ViewStamp& then) override { return then.token == tableToken(); }
    bool followsOwnChanges() const override { return false; }

private:
    Row tableToken()
    {
        auto token = connection().execute(transaction(), kTableTokenSql);
        if (token.rows.empty()) throw DbError("The table's state could not be read.");
        return std::move(token.rows[0]);
    }

    // A save waits this long for a row another program holds locked.
    static constexpr int kLockTimeoutSeconds = 5;

    std::unique_ptr<Transaction> write_;  // a save's or a delete's, until committed
    std::unique_ptr<Transaction> turn_;   // a change's that holds the turn, until committed
    std::unique_ptr<Connection::Statement> turnStatement_;
};

}  // namespace

Transaction& StoreMode::transaction()
{
    if (!transaction_) transaction_ = std::make_unique<Transaction>(conn_, transactionOptions());
    else if (!transaction_->isActive()) transaction_->begin();  // a new attachment
    return *transaction_;
}

void StoreMode::endTransaction()
{
    if (transaction_ && transaction_->isActive()) transaction_->commit();
}

std::unique_ptr<StoreMode> StoreMode::forDatabaseOf(Connection& conn)
{
    if (conn.isServer()) return std::make_unique<ServerMode>(conn);
    return std::make_unique<LocalFileMode>(conn);
}

StoreMode& StoreSession::mode()
{
    if (!mode_ || !mode_->fitsDatabaseOf(conn_)) {
        mode_.reset();  // its transaction was of the other database, ended with its attachment
        mode_ = StoreMode::forDatabaseOf(conn_);
    }
    return *mode_;
}

TransactionOptions changeOptions(int lockTimeoutSeconds)
{
    TransactionOptions o;
    o.lockTimeoutSeconds = lockTimeoutSeconds;
    o.readCommitted = true;
    return o;
}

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

bool makeTurnTableIfMissing(Connection& conn, Transaction& look)
{
    const auto made = [&] { return hasTable(conn, look, kMergeTurnTable); };
    if (made()) return false;
    try {
        conn.executeCommitted(mergeTurnTableSql());
    } catch (const DbError&) {
        if (!made()) throw;  // else made by another program meanwhile
    }
    return true;
}

}  // namespace store
