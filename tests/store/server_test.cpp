// The game list on a Firebird server shared by several programs: a server
// of the tests' own on a loopback port.
#include "server_suite.h"
#include "game_store.h"
#include "open_database.h"
#include "tcp_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

using namespace store;

namespace {

class ServerTest : public testsupport::ServerSuite<ServerTest> {
protected:
    // A program's connection to the shared list.
    std::unique_ptr<Connection> attach(const std::string& name)
    {
        auto c = std::make_unique<Connection>();
        server->logIn(*c);
        OpenServerDatabase(*c, server->database(name));
        c->connect();
        return c;
    }
};

std::vector<std::string> names(const GameQuery& q)
{
    std::vector<std::string> out;
    for (int i = 0; i < q.rowCount(); ++i) out.push_back(std::string(q.row(i).name.value_or("")));
    return out;
}

}  // namespace

TEST_F(ServerTest, madeOnFirstUseWholeOrNotAtAll)
{
    const std::string db = server->database("first.fdb");
    Connection c;
    server->logIn(c);
    // A first start that fails while filling leaves nothing behind.
    EXPECT_THROW(OpenServerDatabase(c, db, [] { throw DbError("import failed"); }), DbError);
    EXPECT_FALSE(server->hasFile("first.fdb"));
    EXPECT_FALSE(c.isConnected());

    int fills = 0;
    OpenServerDatabase(c, db, [&] {
        ++fills;
        c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    });
    OpenServerDatabase(c, db, [&] { ++fills; });  // there now: attached as it is
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(c.isConnected());
    c.connect();
    EXPECT_EQ(valueInt(c.executeCommitted("select mon$page_size from mon$database").rows[0][0]), kDatabasePageSize);
    EXPECT_EQ(valueText(c.executeCommitted("select NAME from GETVALID_ID(NULL)").rows[0][0]), "Chess");
}

TEST_F(ServerTest, everyProgramSeesTheOthersChanges)
{
    auto ca = attach("shared.fdb");
    auto cb = attach("shared.fdb");
    GameStore a(*ca), b(*cb);
    a.OpenGameList();
    b.OpenGameList();

    a.BeginAppendGame();
    a.mainQuery().setName("KakaoTalk");
    a.mainQuery().setDesc("카카오톡");
    a.PostGame();
    EXPECT_EQ(names(a.mainQuery()), std::vector<std::string>{"KakaoTalk"});  // at once where it was made
    EXPECT_EQ(b.SearchGames("ㅋㅋㅇㅌ").rows, 1);                            // at the other's next search

    a.BeginEditGame();
    a.mainQuery().setDesc("카톡");
    a.PostGame();
    EXPECT_EQ(b.SearchGames("ㅋㅋㅇㅌ").rows, 0);  // the rows kept for it follow too
    EXPECT_EQ(b.SearchGames("ㅋㅌ").rows, 1);
    EXPECT_EQ(b.mainQuery().descText(), "카톡");

    b.DeleteGame();
    EXPECT_EQ(names(b.mainQuery()), std::vector<std::string>{});
    a.OpenGameList();  // a reopen of the list
    EXPECT_EQ(a.mainQuery().rowCount(), 0);
}

TEST_F(ServerTest, aSaveOverAnotherProgramsChangeFailsAndKeepsTheEdit)
{
    auto ca = attach("conflict.fdb");
    auto cb = attach("conflict.fdb");
    ca->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    ca->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Go', '바둑')");
    GameStore a(*ca), b(*cb);
    a.OpenGameList();
    b.OpenGameList();
    struct Case {
        const char* what;
        std::function<void()> elsewhere;
    };
    const Case cases[] = {
        {"changed elsewhere", [&] {
             a.mainQuery().moveTo(0);
             a.BeginEditGame();
             a.mainQuery().setDesc("서양 장기");
             a.PostGame();
         }},
        {"deleted elsewhere", [&] {
             a.mainQuery().moveTo(1);
             a.DeleteGame();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b.OpenGameList();
        const int row = std::string(c.what) == "changed elsewhere" ? 0 : 1;
        b.mainQuery().moveTo(row);
        c.elsewhere();
        b.BeginEditGame();
        b.mainQuery().setDesc("typed here");
        try {
            b.PostGame();
            ADD_FAILURE() << "the save went through";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbFailure::Conflict) << e.what();
        }
        EXPECT_EQ(b.mainQuery().state(), QueryState::Edit);
        EXPECT_EQ(b.mainQuery().descText(), "typed here");
        b.CancelGame();
    }
    // A refused save holds nothing: the other program's download goes on.
    EXPECT_TRUE(a.merge().insertIfMissing("Shogi"));

    // Not only the snapshot tells: a row changed elsewhere after this
    // program started a new one (here by a delete of its own) is refused too.
    b.OpenGameList();
    a.OpenGameList();
    a.mainQuery().moveTo(0);  // Chess
    a.BeginEditGame();
    a.mainQuery().setDesc("체스");
    a.PostGame();
    b.mainQuery().moveTo(1);  // Shogi
    b.DeleteGame();
    b.mainQuery().moveTo(0);  // Chess, as b read it
    b.BeginEditGame();
    b.mainQuery().setDesc("typed here");
    EXPECT_THROW(b.PostGame(), DbError);
    b.CancelGame();

    // What the other program saved stands.
    a.OpenGameList();
    EXPECT_EQ(names(a.mainQuery()), std::vector<std::string>{"Chess"});
    EXPECT_EQ(a.mainQuery().descText(), "체스");
}

// A delete checks the row as a save does: one renamed or deleted elsewhere
// since this program read it is refused, and the row stays as the other left it.
TEST_F(ServerTest, aDeleteOfARowChangedElsewhereIsRefused)
{
    auto ca = attach("delete.fdb");
    auto cb = attach("delete.fdb");
    ca->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    GameStore a(*ca), b(*cb);
    for (const char* what : {"renamed elsewhere", "deleted elsewhere"}) {
        SCOPED_TRACE(what);
        a.OpenGameList();
        b.OpenGameList();
        if (std::string(what) == "renamed elsewhere") {
            a.BeginEditGame();
            a.mainQuery().setName("Chess 2");
            a.PostGame();
        } else {
            a.DeleteGame();
        }
        try {
            b.DeleteGame();
            ADD_FAILURE() << "deleted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbFailure::DeleteConflict) << e.what();
        }
        EXPECT_EQ(b.mainQuery().rowCount(), 1);  // still shown, as read
    }
    a.OpenGameList();
    EXPECT_EQ(names(a.mainQuery()), std::vector<std::string>{});  // deleted by a alone
    EXPECT_TRUE(a.merge().insertIfMissing("Chess"));  // a refused delete holds nothing
}

// After a restart of the server, a read attaches again by itself: the list
// is reopened, a search and a download's start run, without a failure first.
TEST_F(ServerTest, aReadAfterTheServerRestartedAttachesAgainByItself)
{
    auto c = attach("restart.fdb");
    c->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    GameStore games(*c);
    games.OpenGameList();
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"chart", [&] { EXPECT_TRUE(games.figures().titleHistory("Chess").empty()); }},
        {"reopen", [&] { games.OpenGameList(); }},
        {"search", [&] {
             const auto search = games.SearchGames("chess");
             EXPECT_FALSE(search.failed) << search.error;
         }},
        {"download's start", [&] {
             games.merge().beginNameCache();
             EXPECT_TRUE(games.FindGameByName("Chess"));
             games.merge().endNameCache();
         }},
    };
    for (const auto& [what, read] : reads) {
        SCOPED_TRACE(what);
        server->stop();
        server->start();
        read();
        EXPECT_EQ(games.mainQuery().rowCount(), 1);
    }
}

TEST_F(ServerTest, aLostServerFailsTheNextCommandAndIsAttachedAgain)
{
    auto c = attach("lost.fdb");
    c->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    GameStore games(*c);
    server->stop();
    const auto search = games.SearchGames("chess");
    EXPECT_EQ(search.kind, DbFailure::ServerLost) << search.error;
    server->start();
    games.OpenGameList();  // attached again on the way

    games.BeginEditGame();
    games.mainQuery().setDesc("typed while away");
    server->stop();
    try {
        games.PostGame();
        ADD_FAILURE() << "saved without a server";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::ServerLost) << e.what();
    }
    EXPECT_EQ(games.mainQuery().state(), QueryState::Edit);
    EXPECT_EQ(games.mainQuery().descText(), "typed while away");

    server->start();
    games.PostGame();  // attached again on the way
    EXPECT_EQ(games.mainQuery().state(), QueryState::Browse);
    EXPECT_EQ(games.SearchGames("chess").rows, 1);
    EXPECT_EQ(games.mainQuery().descText(), "typed while away");
}

// Downloads on several PCs take turns per page: one whose turn comes after
// another download's page waits for it and then sees what that page stored.
TEST_F(ServerTest, downloadsTakeTurnsPerPage)
{
    auto ca = attach("turns.fdb");
    auto cb = attach("turns.fdb");
    GameStore a(*ca);
    EXPECT_EQ(a.merge().mergePage({"One", "Two", "One "}), (std::vector<std::string>{"One", "Two"}));

    // b's page holds the turn; a's page waits for it.
    TransactionOptions write;
    write.readCommitted = true;
    Transaction page(*cb, write);
    cb->execute(page, "update STREVOLIST_MERGE set N = N + 1 where ID = 1");
    const int64_t aId = valueInt(ca->executeCommitted("select current_connection from rdb$database").rows[0][0]);
    std::vector<std::string> stored{"not yet"};
    std::string failure;
    ca->release();
    std::thread other([&] {
        ca->adopt();
        try {
            stored = a.merge().mergePage({"Two", "Three", "Four"});
        } catch (const DbError& e) {
            failure = e.what();
        }
        a.merge().endNameCache();
        ca->release();
    });
    // Seen waiting by the server before b's page goes on.
    for (bool waiting = false; !waiting;)
        waiting = valueInt(cb->executeCommitted("select count(*) from mon$statements where mon$attachment_id = ?"
                                                " and mon$state = 1",
                                                {Value(aId)})
                               .rows[0][0]) > 0;
    cb->execute(page, "insert into STREVOGDB (NAME) values ('Three')");
    page.commit();
    other.join();
    ca->adopt();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(stored, (std::vector<std::string>{"Four"}));
    EXPECT_EQ(valueInt(ca->executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 4);
    // Three turns taken: a's two pages and b's.
    EXPECT_EQ(valueInt(ca->executeCommitted("select N from STREVOLIST_MERGE where ID = 1").rows[0][0]), 3);
}

// Between commands a program holds no read-write transaction on the server,
// which would keep the server from cleaning old record versions for everyone:
// at most a read-only, read-committed one. The server's monitoring tables tell.
TEST_F(ServerTest, betweenCommandsOnlyAReadOnlyReadCommittedTransactionIsHeld)
{
    auto ca = attach("idle.fdb");
    auto watcher = attach("idle.fdb");
    GameStore a(*ca);
    const int64_t aId = valueInt(ca->executeCommitted("select current_connection from rdb$database").rows[0][0]);
    struct Command {
        const char* what;
        std::function<void()> run;
    };
    const Command commands[] = {
        {"open", [&] { a.OpenGameList(); }},
        {"add", [&] {
             a.BeginAppendGame();
             a.mainQuery().setName("Chess");
             a.PostGame();
         }},
        {"save", [&] {
             a.BeginEditGame();
             a.mainQuery().setDesc("체스");
             a.PostGame();
         }},
        {"cancel", [&] {
             a.BeginEditGame();
             a.mainQuery().setDesc("바둑");
             a.CancelGame();
         }},
        {"search", [&] { a.SearchGames("ㅊㅅ"); }},
        {"download's pages", [&] {
             a.merge().beginNameCache();
             a.merge().mergePage({"Go", "Shogi"});
             a.merge().endNameCache();
         }},
        {"delete", [&] {
             a.OpenGameList();
             a.DeleteGame();
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        c.run();
        const auto held = watcher->executeCommitted(
            "select count(*), coalesce(sum(iif(mon$read_only = 1 and mon$isolation_mode in (2, 3), 1, 0)), 0)"
            " from mon$transactions where mon$attachment_id = ?",
            {Value(aId)});
        EXPECT_EQ(valueInt(held.rows[0][0]), valueInt(held.rows[0][1]));
    }
    EXPECT_EQ(valueInt(watcher->executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 2);
}

// A commit whose answer never comes back (the link breaks just after the
// server made it) has an unknown outcome: the edit stays open, and the next
// save attaches again and finds the row already holds what was typed, so an
// add is not stored twice; a delete the same way is not refused as a conflict.
TEST_F(ServerTest, aCommitWhoseAnswerIsLostIsLookedForBeforeWritingAgain)
{
    testsupport::TcpRelay relay(server->port());
    auto setup = attach("gate.fdb");
    // A gate on the commit of any change to 'Gated': it waits for a row the
    // test holds, so that the link can be cut while the commit is on the server.
    for (const char* sql : {
             "create table GATE_LOCK (ID integer not null primary key)",
             "create table GATE_SEEN (N integer)",
             "create trigger GATE_MARK for STREVOGDB after insert or update or delete as begin"
             " if ('Gated' in (coalesce(new.NAME, ''), coalesce(old.NAME, ''))) then"
             " rdb$set_context('USER_TRANSACTION', 'GATE', 1); end",
             "create trigger GATE on transaction commit as begin"
             " if (rdb$get_context('USER_TRANSACTION', 'GATE') = 1) then begin"
             " in autonomous transaction do insert into GATE_SEEN values (1);"
             " begin update GATE_LOCK set ID = ID where ID = 1; when any do begin end end end end",
         })
        setup->executeCommitted(sql);
    setup->executeCommitted("insert into GATE_LOCK values (1)");

    Connection c;
    server->logIn(c);
    c.setDatabase(server->databaseVia(relay.port(), "gate.fdb"));
    c.connect();
    GameStore games(c);
    games.OpenGameList();

    // Runs the command while the gate holds its commit, and cuts the link once
    // the server has made the commit.
    auto throughTheGate = [&](const std::function<void()>& command, const char* madeSql) {
        setup->executeCommitted("delete from GATE_SEEN");
        TransactionOptions write;
        write.readCommitted = true;
        Transaction gate(*setup, write);
        setup->execute(gate, "update GATE_LOCK set ID = ID where ID = 1");
        std::optional<DbFailure> failed;
        c.release();
        std::thread program([&] {
            c.adopt();
            try {
                command();
            } catch (const DbError& e) {
                failed = e.kind();
            }
            c.release();
        });
        auto count = [&](const char* sql) { return valueInt(setup->executeCommitted(sql).rows[0][0]); };
        while (count("select count(*) from GATE_SEEN") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        relay.holdToClient();
        gate.commit();
        while (count(madeSql) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        relay.cutAll();
        relay.resume();
        program.join();
        c.adopt();
        return failed;
    };

    games.BeginAppendGame();
    games.mainQuery().setName("Gated");
    games.mainQuery().setDesc("게이트");
    EXPECT_EQ(throughTheGate([&] { games.PostGame(); }, "select count(*) from STREVOGDB where NAME = 'Gated'"),
              DbFailure::ServerLost);
    EXPECT_EQ(games.mainQuery().state(), QueryState::Insert);  // not shown as saved
    EXPECT_EQ(games.mainQuery().descText(), "게이트");
    games.PostGame();  // saved already: found, and not stored again
    EXPECT_EQ(games.mainQuery().state(), QueryState::Browse);
    EXPECT_EQ(names(games.mainQuery()), std::vector<std::string>{"Gated"});
    EXPECT_EQ(valueInt(setup->executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 1);

    EXPECT_EQ(throughTheGate([&] { games.DeleteGame(); }, "select iif(count(*) = 0, 1, 0) from STREVOGDB"),
              DbFailure::ServerLost);
    EXPECT_EQ(games.mainQuery().rowCount(), 1);  // not shown as deleted
    games.DeleteGame();  // gone already: not a conflict
    EXPECT_EQ(games.mainQuery().rowCount(), 0);
}

// A server whose PC vanished (no answer, no reset) does not hold a command
// for minutes: a call with no answer within the limit fails as a lost server,
// and once the link is back the next command attaches again.
TEST_F(ServerTest, aCallTheServerNeverAnswersEndsAndTheNextCommandAttachesAgain)
{
    testsupport::TcpRelay relay(server->port());
    attach("vanish.fdb")->executeCommitted("insert into STREVOGDB (NAME) values ('Chess')");
    Connection c;
    server->logIn(c);
    c.setDatabase(server->databaseVia(relay.port(), "vanish.fdb"));
    c.connect();
    GameStore games(c);
    games.OpenGameList();

    relay.hold();
    // The call in the attachment, then the next command's attach.
    for (int i = 0; i < 2; ++i) {
        try {
            games.OpenGameList();
            ADD_FAILURE() << "a read went through a silent link";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbFailure::ServerLost) << e.what();
        }
    }
    relay.resume();
    games.OpenGameList();
    EXPECT_EQ(names(games.mainQuery()), std::vector<std::string>{"Chess"});
}

// A call cancelled from another thread (the window's Escape or close) ends at
// once; the next command attaches again, and what fails after that fails for
// its own reason, not as the cancelled call.
TEST_F(ServerTest, aCancelledCallEndsAtOnceAndLeavesNothingBehind)
{
    testsupport::TcpRelay relay(server->port());
    auto other = attach("cancel.fdb");
    other->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    Connection c;
    server->logIn(c);
    c.setDatabase(server->databaseVia(relay.port(), "cancel.fdb"));
    c.connect();
    GameStore games(c);
    games.OpenGameList();

    relay.hold();
    std::optional<DbError> failure;
    c.release();
    std::thread program([&] {
        c.adopt();
        try {
            games.OpenGameList();
        } catch (const DbError& e) {
            failure = e;
        }
        c.release();
    });
    // Whether the read is under way or about to be, it ends.
    c.cancelCalls();
    program.join();
    c.adopt();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), DbFailure::ServerLost) << failure->what();
    relay.resume();

    // A row another program holds locked, unchanged: once the wait runs out
    // the list is busy, not changed elsewhere, and what was typed stays.
    games.OpenGameList();
    TransactionOptions write;
    write.readCommitted = true;
    Transaction holding(*other, write);
    other->execute(holding, "update STREVOGDB set DESC = '장기' where NAME = 'Chess'");
    games.BeginEditGame();
    games.mainQuery().setDesc("서양 장기");
    try {
        games.PostGame();
        ADD_FAILURE() << "saved over a locked row";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::Busy) << e.what();
    }
    EXPECT_EQ(games.mainQuery().state(), QueryState::Edit);
    EXPECT_EQ(games.mainQuery().descText(), "서양 장기");
    games.CancelGame();
    try {
        games.DeleteGame();
        ADD_FAILURE() << "deleted a locked row";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::Busy) << e.what();
    }
    EXPECT_EQ(games.mainQuery().rowCount(), 1);

    // Once the other program has saved it, the row really changed.
    holding.commit();
    games.BeginEditGame();
    games.mainQuery().setDesc("서양 장기");
    try {
        games.PostGame();
        ADD_FAILURE() << "saved over a row changed elsewhere";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::Conflict) << e.what();
    }
}

// A title one PC hides while another PC's download runs (its stored names
// held since its start) is not added again by that download's next page.
TEST_F(ServerTest, aTitleHiddenDuringAnotherPCsDownloadStaysOut)
{
    auto ca = attach("hide-during.fdb");
    auto cb = attach("hide-during.fdb");
    GameStore a(*ca), b(*cb);
    b.merge().beginNameCache();  // b's download has begun
    ca->executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    a.OpenGameList();
    EXPECT_EQ(a.HideGame(), "Chess");
    EXPECT_EQ(b.merge().mergePage({"Chess", "Go"}), std::vector<std::string>{"Go"});
    EXPECT_FALSE(b.merge().insertIfMissing("Chess"));
    b.merge().endNameCache();
    EXPECT_EQ(valueInt(ca->executeCommitted("select count(*) from STREVOGDB where NAME = 'Chess'").rows[0][0]), 0);
    EXPECT_TRUE(b.hidden().isHidden("Chess"));
}

// A file taken in on one PC while another PC downloads: the import takes the
// downloads' turn one piece of the file at a time, each piece looked up and
// committed inside it, so a title both store is stored once. Here the
// import is held inside its first piece (a trigger waits on the row 'Gate')
// while the other PC's page, with a title of the first piece and one of the
// second, comes.
TEST_F(ServerTest, anImportAndAnotherPCsDownloadStoreEachTitleOnce)
{
    auto ca = attach("import-during.fdb");
    auto cb = attach("import-during.fdb");
    auto watch = attach("import-during.fdb");
    for (const char* sql : {
             "create table GATE_OPEN (N integer)", "create table GATE_SEEN (N integer)",
             "create trigger GATE for STREVOGDB before insert as declare STARTED timestamp; begin"
             " if (new.NAME = 'Gate') then begin"
             " in autonomous transaction do insert into GATE_SEEN values (1);"
             " STARTED = cast('NOW' as timestamp);"
             " while (not exists (select 1 from GATE_OPEN)"
             " and datediff(millisecond from STARTED to cast('NOW' as timestamp)) < 8000) do begin end end end"})
        watch->executeCommitted(sql);
    GameStore a(*ca), b(*cb);
    EXPECT_TRUE(b.merge().mergePage({"Chess"}).size() == 1);
    std::vector<NamesRow> file{{"Gate", ""}, {"First", "첫째"}};
    while (file.size() < 250)
        file.push_back({file.size() == 150 ? "Second" : "Row " + std::to_string(file.size()), "이름"});
    const auto count = [&](const std::string& sql) { return valueInt(watch->executeCommitted(sql).rows[0][0]); };
    const int64_t turns = count("select N from STREVOLIST_MERGE where ID = 1");
    const int64_t bId = valueInt(cb->executeCommitted("select current_connection from rdb$database").rows[0][0]);

    NamesImport imported;
    std::vector<std::string> stored;
    std::atomic<bool> pageDone{false};
    ca->release();
    cb->release();
    std::thread importing([&] {
        ca->adopt();
        imported = a.exchange().importNames(file);
        ca->release();
    });
    while (count("select count(*) from GATE_SEEN") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread downloading([&] {
        cb->adopt();
        stored = b.merge().mergePage({"First", "Second"});
        cb->release();
        pageDone = true;
    });
    // The page under way on the server (waiting for the turn), or done.
    while (!pageDone && count("select count(*) from mon$statements where mon$attachment_id = " +
                              std::to_string(bId) + " and mon$state = 1") == 0)
        std::this_thread::yield();
    watch->executeCommitted("insert into GATE_OPEN values (1)");
    importing.join();
    downloading.join();
    ca->adopt();
    cb->adopt();

    for (const char* title : {"First", "Second", "Gate"})
        EXPECT_EQ(count(std::string("select count(*) from STREVOGDB where NAME = '") + title + "'"), 1) << title;
    EXPECT_EQ(count("select count(*) from STREVOGDB"), 251);
    EXPECT_EQ(imported.added + static_cast<int>(stored.size()), 250);
    EXPECT_EQ(imported.rows, 250u);
    // Three pieces of the file and b's page, each its own turn.
    EXPECT_EQ(count("select N from STREVOLIST_MERGE where ID = 1") - turns, 4);
}

// On a shared list a failure ends the import after the pieces committed
// before it; what they took in stays and is told, and the same file taken
// in again adds the rest, nothing twice.
TEST_F(ServerTest, anImportThatFailsKeepsThePiecesBeforeAndIsFinishedByTheSameFile)
{
    auto c = attach("import-fails.fdb");
    c->executeCommitted("create exception NOT_NOW 'not now'");
    c->executeCommitted("create trigger REFUSE for STREVOGDB before insert as begin"
                        " if (new.NAME = 'Row 120') then exception NOT_NOW; end");
    GameStore games(*c);
    std::vector<NamesRow> file;
    for (int i = 0; i < 150; ++i) file.push_back({"Row " + std::to_string(i), ""});
    NamesImport committed;
    EXPECT_THROW(games.exchange().importNames(file, &committed), DbError);
    EXPECT_EQ(committed.rows, 100u);
    EXPECT_EQ(committed.added, 100);
    EXPECT_EQ(valueInt(c->executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 100);
    c->executeCommitted("drop trigger REFUSE");
    EXPECT_EQ(games.exchange().importNames(file).added, 50);
    EXPECT_EQ(valueInt(c->executeCommitted("select count(distinct NAME) from STREVOGDB").rows[0][0]), 150);
    EXPECT_EQ(valueInt(c->executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 150);
}
