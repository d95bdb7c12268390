// A shared list made on a server by a start that may be killed half way, or
// that meets another program making it at the same moment.
#include "server_suite.h"
#include "open_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

using namespace store;

namespace {

class ServerMakingTest : public testsupport::ServerSuite<ServerMakingTest> {};

int64_t count(Connection& c, const std::string& sql) { return valueInt(c.executeCommitted(sql).rows[0][0]); }

int64_t titles(Connection& c) { return count(c, "select count(*) from STREVOGDB"); }

bool marked(Connection& c)
{
    return count(c, std::string("select count(*) from rdb$relations where rdb$relation_name = '") + kMadeMarkTable +
                        "'") == 1;
}

// The older list a first start takes over.
std::function<void()> fillWithChess(Connection& c, int& fills)
{
    return [&c, &fills] {
        ++fills;
        c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    };
}

// Another program's first start, on a thread of its own, held inside its
// fill until let go; then its fill ends well or fails.
class OtherStart {
public:
    OtherStart(const testsupport::FbServer& server, const std::string& db, bool fillFails = false)
        : thread_([this, &server, db, fillFails] {
              Connection c;
              server.logIn(c);
              int fills = 0;
              const auto fill = fillWithChess(c, fills);
              try {
                  OpenServerDatabase(c, db, [&] {
                      inFill_ = true;
                      filling_.set_value();
                      letGo_.wait();
                      if (fillFails) throw DbError("import failed");
                      fill();
                  });
              } catch (...) {
                  failure_ = std::current_exception();
                  if (!inFill_) filling_.set_value();  // failed before its fill: nobody waits for ever
              }
          })
    {
        filling_.get_future().wait();
    }
    ~OtherStart()
    {
        try {
            finish();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the other start failed: " << e.what();
        }
    }

    void letGo()
    {
        if (!released_) go_.set_value();
        released_ = true;
    }
    void finish()
    {
        letGo();
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::promise<void> filling_;
    std::promise<void> go_;
    std::shared_future<void> letGo_ = go_.get_future().share();
    bool inFill_ = false;  // its own thread's
    bool released_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: started once the rest is there
};

}  // namespace

TEST_F(ServerMakingTest, aHalfMadeDatabaseIsMadeAgainWithTheOlderList)
{
    const struct {
        const char* name;
        bool making;  // a start killed right after its first statement
        bool schema;  // a start killed after its schema, before its fill
    } cases[] = {{"created.fdb", true, false}, {"schema.fdb", true, true}, {"unmarked.fdb", false, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string db = server->database(k.name);
        Connection c;
        server->logIn(c);
        c.createDatabase(db, kDatabasePageSize, c.user(), c.password());
        c.setDatabase(db);
        c.connect();
        if (k.making) c.executeCommitted(std::string("create table ") + kMakingMarkTable + " (STARTED timestamp)");
        if (k.schema) {
            Transaction tr(c);
            runScript(tr, schemaScript(), "^");
        }
        c.disconnect();

        int fills = 0;
        OpenServerDatabase(c, db, fillWithChess(c, fills));
        EXPECT_EQ(fills, 1);
        EXPECT_FALSE(c.isConnected());
        c.connect();
        EXPECT_EQ(titles(c), 1);
        EXPECT_TRUE(marked(c));
        EXPECT_EQ(count(c, std::string("select count(*) from rdb$relations where rdb$relation_name = '") +
                               kMakingMarkTable + "'"),
                  0);
        c.disconnect();
    }
}

// A path typed wrong, or another application's alias: a database this
// program did not begin is neither dropped nor given a table.
TEST_F(ServerMakingTest, anotherProgramsDatabaseIsLeftAsItIs)
{
    const struct {
        const char* name;
        const char* ddl;  // what the other program made
        bool gameTable;   // beside an empty game list
    } cases[] = {{"empty.fdb", nullptr, false},
                 {"orders.fdb", "create table ORDERS (ID integer)", false},
                 {"counter.fdb", "create sequence ORDER_NO", false},
                 {"beside.fdb", "create table ORDERS (ID integer)", true}};
    const std::string userObjects = "select (select count(*) from rdb$relations where rdb$system_flag = 0) +"
                                    " (select count(*) from rdb$generators where rdb$system_flag = 0)"
                                    " from rdb$database";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string db = server->database(k.name);
        Connection c;
        server->logIn(c);
        c.createDatabase(db, kDatabasePageSize, c.user(), c.password());
        c.setDatabase(db);
        c.connect();
        if (k.gameTable) {
            Transaction tr(c);
            runScript(tr, schemaScript(), "^");
        }
        if (k.ddl) {
            c.executeCommitted(k.ddl);
            if (std::string(k.ddl).find("ORDERS") != std::string::npos)
                c.executeCommitted("insert into ORDERS values (7)");
        }
        const int64_t before = count(c, userObjects);
        c.disconnect();

        int fills = 0;
        if (k.gameTable) {
            // The game list's own table: a list, used as it is.
            OpenServerDatabase(c, db, fillWithChess(c, fills));
        } else {
            try {
                OpenServerDatabase(c, db, fillWithChess(c, fills));
                ADD_FAILURE() << "opened another program's database";
            } catch (const DbError& e) {
                EXPECT_EQ(e.kind(), DbFailure::NotAList) << e.what();
            }
        }
        EXPECT_EQ(fills, 0);
        EXPECT_FALSE(c.isConnected());
        c.connect();
        EXPECT_EQ(count(c, userObjects), before + (k.gameTable ? 1 : 0));  // the made mark alone
        if (k.ddl && std::string(k.ddl).find("ORDERS") != std::string::npos) {
            EXPECT_EQ(count(c, "select count(*) from ORDERS"), 1);
        }
        c.disconnect();
    }
}

TEST_F(ServerMakingTest, anOlderVersionsListIsKeptAsItIsAndMarked)
{
    const std::string db = server->database("older.fdb");
    Connection c;
    server->logIn(c);
    c.createDatabase(db, kDatabasePageSize, c.user(), c.password());
    c.setDatabase(db);
    c.connect();
    {
        Transaction tr(c);
        runScript(tr, schemaScript(), "^");
    }
    c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Go', '바둑')");
    c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Janggi', '장기')");
    c.disconnect();

    int fills = 0;
    OpenServerDatabase(c, db, fillWithChess(c, fills));
    EXPECT_EQ(fills, 0);
    c.connect();
    EXPECT_EQ(count(c, "select count(*) from STREVOGDB where NAME in ('Go', 'Janggi')"), 2);
    EXPECT_EQ(titles(c), 2);
    EXPECT_TRUE(marked(c));
}

TEST_F(ServerMakingTest, aStartWhileAnotherProgramMakesItWaitsForItUpToALimit)
{
    const std::string db = server->database("together.fdb");
    OtherStart other(*server, db);  // in its fill now
    Connection c;
    server->logIn(c);
    int fills = 0;

    MakingWait shortWait;
    shortWait.limit = std::chrono::milliseconds(300);
    try {
        OpenServerDatabase(c, db, fillWithChess(c, fills), shortWait);
        ADD_FAILURE() << "opened a database another program is still making";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::Busy) << e.what();
    }
    EXPECT_FALSE(c.isConnected());

    MakingWait wait;
    wait.waiting = [&] { other.letGo(); };
    OpenServerDatabase(c, db, fillWithChess(c, fills), wait);
    other.finish();
    EXPECT_EQ(fills, 0);
    c.connect();
    EXPECT_EQ(titles(c), 1);  // the other's fill, once
    EXPECT_TRUE(marked(c));
}

TEST_F(ServerMakingTest, aFailedMakingIsDroppedAfterAnotherStartWasRefusedTheDrop)
{
    const std::string db = server->database("refused.fdb");
    OtherStart other(*server, db, true);
    // What a start does that cannot see the other's attachment.
    Connection c;
    server->logIn(c);
    c.setDatabase(db);
    c.connect();
    try {
        c.dropDatabase();
        ADD_FAILURE() << "dropped a database another program is making";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::InUse) << e.what();
    }
    EXPECT_FALSE(c.isConnected());

    EXPECT_THROW(other.finish(), DbError);
    EXPECT_FALSE(server->hasFile("refused.fdb"));
}

// A database created a moment ago by another start, before its first
// statement, is waited for rather than taken for another program's.
TEST_F(ServerMakingTest, anEmptyDatabaseAnotherProgramIsAttachedToIsWaitedFor)
{
    const std::string db = server->database("justcreated.fdb");
    Connection other;
    server->logIn(other);
    other.createDatabase(db, kDatabasePageSize, other.user(), other.password());
    other.setDatabase(db);
    other.connect();
    Connection c;
    server->logIn(c);
    MakingWait shortWait;
    shortWait.limit = std::chrono::milliseconds(300);
    int fills = 0;
    try {
        OpenServerDatabase(c, db, fillWithChess(c, fills), shortWait);
        ADD_FAILURE() << "opened an empty database";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::Busy) << e.what();
    }
    other.disconnect();
    try {
        OpenServerDatabase(c, db, fillWithChess(c, fills), shortWait);
        ADD_FAILURE() << "opened an empty database";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::NotAList) << e.what();
    }
    EXPECT_EQ(fills, 0);
}
