// A database on a server: found made, taken over from an older version, or
// made there whole by a protocol that another start at the same moment, or
// one that stopped half way, cannot break.
#include "open_database.h"

#include "program_tables.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace store {

namespace {

// What a start finds on the server.
enum class Found { Missing, Made, OlderList, HalfMade, HalfMadeHeld, NotAList };

void disconnectQuietly(Connection& conn)
{
    try {
        conn.disconnect();
    } catch (...) {
    }
}

bool isMarked(Connection& conn)
{
    Transaction tr(conn);
    return hasTable(conn, tr, kMadeMarkTable);
}

// Nothing in it but what this program makes: the game list's own objects
// and tables named as this program names its own.
bool onlyOwnObjects(Connection& conn, Transaction& tr)
{
    const auto others = [&](const std::string& sql) { return valueInt(conn.execute(tr, sql).rows[0][0]) > 0; };
    return !others("select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"
                   " and rdb$relation_name <> 'STREVOGDB' and rdb$relation_name not starting with 'STREVOLIST_'") &&
           !others("select count(*) from rdb$generators where coalesce(rdb$system_flag, 0) = 0"
                   " and rdb$generator_name <> 'STREVODB_GEN' and rdb$generator_name not starting with 'STREVOLIST_'") &&
           !others("select count(*) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"
                   " and rdb$trigger_name <> 'StrevoDB_id_gen'") &&
           !others("select count(*) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"
                   " and rdb$procedure_name <> 'GETVALID_ID'") &&
           !others("select count(*) from rdb$functions where coalesce(rdb$system_flag, 0) = 0") &&
           !others("select count(*) from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0");
}

// Attaches and looks; left attached when it is made, of an older version,
// or half made with no other attachment in sight.
Found look(Connection& conn, std::optional<DbError>& missing)
{
    try {
        conn.connect();
    } catch (const DbError& e) {
        if (e.kind() != DbFailure::Missing) throw;
        if (!missing) missing = e;
        return Found::Missing;
    }
    try {
        Transaction tr(conn);
        if (hasTable(conn, tr, kMadeMarkTable)) return Found::Made;
        // An older version made no mark; its list is whatever it holds.
        const bool gameTable = hasTable(conn, tr, "STREVOGDB");
        if (gameTable && !conn.execute(tr, "select first 1 1 from STREVOGDB").rows.empty()) return Found::OlderList;
        // A user with the right, or of the same name, sees every other
        // attachment here and need not try the drop, which makes attaches
        // wait a second while it runs; for the rest the drop tells.
        const auto othersAttached = [&] {
            return valueInt(conn.execute(tr, "select count(*) from mon$attachments"
                                             " where mon$attachment_id <> current_connection and mon$system_flag = 0")
                                .rows[0][0]) > 0;
        };
        // Made again only when this program provably began it: a database of
        // another program, or a path typed wrong, is neither dropped nor changed.
        if (!hasTable(conn, tr, kMakingMarkTable) && !(gameTable && onlyOwnObjects(conn, tr))) {
            // An empty game list beside tables of others' is still a list.
            if (gameTable) return Found::OlderList;
            // Nothing in it yet while another program is attached: another
            // start, most likely, between its creation and its first statement.
            const bool makingNow = onlyOwnObjects(conn, tr) && othersAttached();
            tr.rollback();
            conn.disconnect();
            return makingNow ? Found::HalfMadeHeld : Found::NotAList;
        }
        if (!othersAttached()) return Found::HalfMade;
        tr.rollback();
        conn.disconnect();
        return Found::HalfMadeHeld;
    } catch (...) {
        disconnectQuietly(conn);
        throw;
    }
}

void mark(Connection& conn)
{
    try {
        conn.executeCommitted(std::string("create table ") + kMadeMarkTable + " (MADE_AT timestamp)");
    } catch (const DbError&) {
        // Another start marked it at the same moment.
        if (!isMarked(conn)) throw;
    }
}

// Drops a database found half made; false when another attachment holds it.
bool dropAlone(Connection& conn)
{
    try {
        conn.dropDatabase();
        return true;
    } catch (const DbError& e) {
        if (e.kind() != DbFailure::InUse) throw;
        return false;
    }
}

void dropQuietly(Connection& conn)
{
    try {
        conn.connect();
        // Marked meanwhile by another start, which uses it now.
        if (!isMarked(conn)) conn.dropDatabase();
    } catch (...) {
        // The next start finds it half made and makes it again.
    }
    disconnectQuietly(conn);
}

// Creates the database and makes it whole, or drops it again; false when it
// cannot be created (made by another program meanwhile, most likely).
bool make(Connection& conn, const std::function<void()>& fill)
{
    try {
        // Attached from the first moment, so that no other start drops it as half made.
        conn.createAndConnect(kDatabasePageSize);
    } catch (const DbError&) {
        return false;
    }
    try {
        // First of all: what says this program began it, should it stop half way.
        conn.executeCommitted(std::string("create table ") + kMakingMarkTable + " (STARTED timestamp)");
        makeSchema(conn);
        conn.executeCommitted(mergeTurnTableSql());
        // The figures' tables too, so that no download waits for them.
        conn.executeCommitted(makeProgramTablesSql());
        if (fill) fill();
        mark(conn);
        try {
            conn.executeCommitted(std::string("drop table ") + kMakingMarkTable);
        } catch (const DbError&) {
            // Made whole all the same: the made mark is looked at first.
        }
        conn.disconnect();
        return true;
    } catch (...) {
        dropQuietly(conn);
        throw;
    }
}

}  // namespace

void OpenServerDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill,
                        const MakingWait& wait)
{
    using Clock = std::chrono::steady_clock;
    // Often enough to start soon after the other program, seldom enough not to load the server.
    constexpr std::chrono::milliseconds kPoll{250};
    conn.setDatabase(database);
    const Clock::time_point deadline = Clock::now() + wait.limit;
    std::optional<DbError> missing;  // the server's own reason for not opening it
    for (;;) {
        bool held = false;  // another attachment holds it; this one does not
        switch (look(conn, missing)) {
        case Found::Made:
            conn.disconnect();
            return;
        case Found::OlderList:
            try {
                mark(conn);
            } catch (const DbError&) {
                // Its rows tell it from a half-made one all the same: a user
                // without the right to make tables uses it unmarked.
            }
            conn.disconnect();
            return;
        case Found::Missing:
            if (make(conn, fill)) return;
            // Unless another program made it, the reason to tell is why it cannot be opened.
            try {
                conn.connect();
            } catch (const DbError&) {
                throw *missing;
            }
            break;  // looked at again: made whole by now, or being made
        case Found::HalfMade:
            held = !dropAlone(conn);  // made again from the start when it went
            break;
        case Found::HalfMadeHeld:
            held = true;
            break;
        case Found::NotAList:
            throw notAList(database);
        }
        if (!held) continue;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            throw DbError("Another program is making the database \"" + database + "\" and has not finished in time",
                          DbFailure::Busy);
        if (wait.waiting) wait.waiting();
        std::this_thread::sleep_for(std::min<Clock::duration>(kPoll, deadline - now));
    }
}

}  // namespace store
