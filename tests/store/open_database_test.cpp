/*
 * Checks how a game list's database file is created, opened and used through one connection. By
 * default TestDb creates the file with its schema and leaves the connection closed, so the tests
 * connect before they run SQL; TestDb(false) leaves the creating to the test. The statements go
 * through TestDb's own transaction or through ones the test opens itself. Failures are told apart
 * by type: DbError with a kind for what the database reports, std::logic_error for a misused
 * connection, such as a foreign transaction or the wrong thread.
 */
#include "test_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace store;
using testsupport::TempDir;
using testsupport::TestDb;

TEST(OpenDatabase, createsTheFileWithItsSchemaAndDisconnects)
{
    TestDb db;
    EXPECT_TRUE(std::filesystem::exists(db.path()));
    EXPECT_FALSE(db.conn.isConnected());
    EXPECT_EQ(db.conn.database(), db.path());

    db.conn.connect();
    EXPECT_EQ(db.scalar("select mon$page_size from mon$database"), "4096");
    EXPECT_EQ(db.scalar("select mon$sql_dialect from mon$database"), "3");
    // The system table holds NULL when no character set was declared, hence the coalesce. With
    // NONE the engine counts column lengths in bytes, which the 200 byte limit on Korean text
    // below rests on.
    EXPECT_EQ(db.scalar("select coalesce(trim(rdb$character_set_name), 'NONE') from rdb$database"), "NONE");
    EXPECT_EQ(db.scalar("select trim(rdb$owner_name) from rdb$relations where rdb$relation_name = 'STREVOGDB'"), "SYSDBA");
    EXPECT_EQ(db.scalar("select count(*) from rdb$relation_fields where rdb$relation_name = 'STREVOGDB'"), "3");
    // list() joins the names in the order the inner select delivers them, so the column order is
    // checked too. It returns a blob, which the cast turns into plain text; trim takes off the
    // padding of system names.
    EXPECT_EQ(db.scalar("select cast(list(trim(rdb$field_name), ',') as varchar(2000)) from (select rdb$field_name from rdb$relation_fields "
                        "where rdb$relation_name = 'STREVOGDB' order by rdb$field_position)"),
              "NAME,DESC,ID");
    EXPECT_EQ(db.scalar("select count(*) from rdb$generators where rdb$generator_name = 'STREVODB_GEN'"), "1");
    // A step of 0 reads the generator without moving it, so a fresh database must still stand at
    // 0.
    EXPECT_EQ(db.scalar("select gen_id(STrevoDB_GEN, 0) from rdb$database"), "0");
    // The name keeps its mixed case because a quoted identifier is stored as written, while the
    // unquoted STrevoDB_GEN is folded to upper case. The values 1,0,0 mean before insert, position
    // 0 and active.
    EXPECT_EQ(db.scalar("select rdb$trigger_type || ',' || rdb$trigger_sequence || ',' || rdb$trigger_inactive "
                        "from rdb$triggers where rdb$trigger_name = 'StrevoDB_id_gen'"),
              "1,0,0");
    EXPECT_EQ(db.scalar("select count(*) from rdb$procedures where rdb$procedure_name = 'GETVALID_ID'"), "1");
    db.conn.disconnect();
}

TEST(OpenDatabase, existingFileIsOpenedUnchanged)
{
    TestDb db;
    db.conn.connect();
    db.exec("insert into STREVOGDB (NAME) values ('kept')");
    db.commit();
    db.conn.disconnect();

    // The second argument is the program's folder, not the file: the default database name is
    // added to it. The row committed above shows whether the file was opened or made anew.
    OpenDatabase(db.conn, db.dir.path().string());
    EXPECT_FALSE(db.conn.isConnected());
    db.conn.connect();
    EXPECT_EQ(db.scalar("select NAME from STREVOGDB"), "kept");
}

TEST(OpenDatabase, quoteInTheProgramFolderAndAnotherCurrentFolder)
{
    TempDir other;
    TestDb db(false);
    // An apostrophe would end a quoted SQL string early if the path were put into a statement
    // unescaped.
    const auto quoted = db.dir.path() / "it's here";
    std::filesystem::create_directories(quoted);
    const auto before = std::filesystem::current_path();
    // With another current folder, a database made from a bare file name would land there instead,
    // which the second exists check would catch. The old folder is restored before the checks.
    std::filesystem::current_path(other.path());
    OpenDatabase(db.conn, quoted.string());
    std::filesystem::current_path(before);

    EXPECT_TRUE(std::filesystem::exists(quoted / "strevogamelistn.fdb"));
    EXPECT_FALSE(std::filesystem::exists(other.path() / "strevogamelistn.fdb"));
    db.conn.connect();
    EXPECT_EQ(db.scalar("select count(*) from STREVOGDB"), "0");
}

TEST(OpenDatabase, missingEngineLibraryNamesThePathTried)
{
    TestDb db(false);
    db.conn.setLibraryLocation("/nonexistent/libfbclient.so");
    try {
        OpenDatabase(db.conn, db.dir.path().string());
        FAIL() << "no error";
    } catch (const DbError& e) {
        // The message has to carry the path tried, since the kind alone does not say where the
        // library was looked for.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/libfbclient.so"), std::string::npos) << e.what();
        EXPECT_EQ(e.kind(), DbFailure::EngineMissing);
    }
}

TEST(OpenDatabase, aNewDatabaseIsMadeWholeOrNotAtAll)
{
    TestDb db(false);
    const std::string dir = db.dir.path().string();
    // The new database is built under this second name and appears under its real one when whole,
    // so a file at db.path() is never a half-filled one.
    const std::string temp = creationPath(db.path());

    // A failure while the new database is filled leaves nothing behind.
    EXPECT_THROW(OpenDatabase(db.conn, dir, kDatabaseFileName, [&] {
                     // The fill runs while the connection is attached to the unfinished database,
                     // so it can use db directly. Its exception must reach the caller after the
                     // file has been removed and the connection closed.
                     db.exec("insert into STREVOGDB (NAME) values ('half')");
                     throw DbError("disk full");
                 }),
                 DbError);
    EXPECT_FALSE(std::filesystem::exists(db.path()));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_FALSE(db.conn.isConnected());

    // The leftover of a run that was killed is replaced by a whole new attempt.
    testsupport::writeBytes(temp, std::vector<uint8_t>(5000, 0x5A));
    OpenDatabase(db.conn, dir, kDatabaseFileName, [&] {
        // The list read at the end must be exactly this row: no 'half' from the failed attempt.
        db.exec("insert into STREVOGDB (NAME) values ('whole')");
        db.commit();
    });
    EXPECT_FALSE(std::filesystem::exists(temp));
    // The connection must name the final path by now, or the next connect would look for the
    // working file.
    EXPECT_EQ(db.conn.database(), db.path());
    db.conn.connect();
    EXPECT_EQ(db.scalar("select cast(list(NAME) as varchar(2000)) from STREVOGDB"), "whole");
}

TEST(Connection, createDatabaseMakesAFileOfThePageSizeAskedForAndLetsGo)
{
    TestDb db(false);
    const std::string path = db.dir.file("new.fdb");
    // 8192 differs from the 4096 that OpenDatabase uses, so a fixed page size would show up here.
    db.conn.createDatabase(path, 8192, db.login.user, db.login.password);
    EXPECT_FALSE(db.conn.isConnected());
    db.conn.setDatabase(path);
    db.conn.connect();
    EXPECT_EQ(db.scalar("select mon$page_size from mon$database"), "8192");
    // Leaves out the engine's own attachments and this one; whatever remains would be an
    // attachment createDatabase had kept open.
    EXPECT_EQ(db.scalar("select count(*) from mon$attachments where mon$system_flag = 0 and mon$attachment_id <> current_connection"), "0");
    db.conn.disconnect();

    try {
        // The file exists now, so creating it again must fail rather than overwrite the first
        // database.
        db.conn.createDatabase(path, 8192, db.login.user, db.login.password);
        FAIL() << "made twice";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbFailure::CannotCreate) << e.what();
    }
}

TEST(Connection, failuresTellWhatTheyMean)
{
    TestDb db;
    const std::string garbage = db.dir.file("garbage.fdb");
    testsupport::writeBytes(garbage, std::vector<uint8_t>(8192, 0x41));
    struct Case {
        const char* what;
        std::function<void()> run;
        DbFailure kind;
    };
    const Case cases[] = {
        {"not a database", [&] { TestDb other(false); other.conn.setDatabase(garbage); other.conn.connect(); },
         DbFailure::CannotOpen},
        // Told apart so that a server's missing database can be made; the user reads the same sentence.
        {"missing file", [&] { TestDb other(false); other.conn.setDatabase(db.dir.file("none.fdb")); other.conn.connect(); },
         DbFailure::Missing},
        {"folder to create in is missing",
         [&] { TestDb other(false); OpenDatabase(other.conn, db.dir.file("no/such/folder")); }, DbFailure::CannotCreate},
        {"text over 200 bytes",
         [&] { db.conn.connect(); db.exec("insert into STREVOGDB (NAME) values (?)", {std::string(201, 'x')}); },
         DbFailure::TooLong},
        {"any other failure", [&] { db.conn.connect(); db.exec("select nonsense from STREVOGDB"); },
         DbFailure::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.run();
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

TEST(Schema, triggerGeneratorAndLastKeyProcedure)
{
    TestDb db;
    db.conn.connect();
    // The argument is pasted in as SQL text, so "NULL" arrives as the keyword. The procedure
    // returns one row even when no game matches.
    auto lastKey = [&](const std::string& arg) {
        auto r = db.exec("select RETID, NAME, DESC from GETVALID_ID(" + arg + ")");
        EXPECT_EQ(r.rows.size(), 1u);
        return valueText(r.rows[0][0]) + "|" + (isNull(r.rows[0][1]) ? "null" : valueText(r.rows[0][1])) + "|" +
               (isNull(r.rows[0][2]) ? "null" : valueText(r.rows[0][2]));
    };
    EXPECT_EQ(lastKey("NULL"), "0|null|null");

    db.exec("insert into STREVOGDB (NAME) values ('first')");
    // The trigger treats an ID of 0 like a missing one: this row gets 2 after the first row's 1.
    // The explicit 17 below is kept and does not move the generator.
    db.exec("insert into STREVOGDB (NAME, DESC, ID) values ('zero', 'z', 0)");
    db.exec("insert into STREVOGDB (NAME, ID) values ('seventeen', 17)");
    EXPECT_EQ(db.scalar("select cast(list(ID || '=' || NAME, ' ') as varchar(2000)) from (select * from STREVOGDB order by ID)"),
              "1=first 2=zero 17=seventeen");
    EXPECT_EQ(db.scalar("select gen_id(STrevoDB_GEN, 0) from rdb$database"), "2");
    // NULL asks for the generator's current value, here 2, not the highest ID, which is 17. An
    // unknown key such as 99 comes back with empty fields.
    EXPECT_EQ(lastKey("NULL"), "2|zero|z");
    EXPECT_EQ(lastKey("17"), "17|seventeen|null");
    EXPECT_EQ(lastKey("99"), "99|null|null");
}

TEST(Connection, procedureAndReturningGiveTheirOutputRow)
{
    TestDb db;
    db.conn.connect();
    db.exec("insert into STREVOGDB (NAME) values ('first')");
    struct Case {
        const char* sql;
        std::vector<Value> params;
        std::vector<std::string> columns;
        std::vector<Row> rows;
        long affected;
    };
    // The cases depend on their order: the row inserted above has ID 1, the two inserts here take
    // 2 and 3, and the prepared statement below goes on with 4 and 5. A procedure call counts no
    // affected rows, and none of these is a select although most give a row.
    const Case cases[] = {
        {"execute procedure GETVALID_ID(?)", {int64_t{1}}, {"RETID", "NAME", "DESC"}, {{int64_t{1}, "first", {}}}, 0},
        {"execute procedure GETVALID_ID(?)", {int64_t{9}}, {"RETID", "NAME", "DESC"}, {{int64_t{9}, {}, {}}}, 0},
        {"insert into STREVOGDB (NAME) values (?) returning ID, NAME", {"second"}, {"ID", "NAME"},
         {{int64_t{2}, "second"}}, 1},
        {"update STREVOGDB set DESC = ? where ID = 1 returning DESC, ID", {"설명"}, {"DESC", "ID"},
         {{"설명", int64_t{1}}}, 1},
        {"insert into STREVOGDB (NAME) values (?)", {"third"}, {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto r = db.exec(c.sql, c.params);
        EXPECT_FALSE(r.isSelect);
        EXPECT_EQ(r.columns, c.columns);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.affected, c.affected);
    }

    // A prepared statement gives each run its own row.
    auto insert = db.conn.prepare(db.tr(), "insert into STREVOGDB (NAME) values (?) returning ID");
    EXPECT_EQ(insert->execute(db.tr(), {"fourth"}).rows, (std::vector<Row>{{int64_t{4}}}));
    EXPECT_EQ(insert->execute(db.tr(), {"fifth"}).rows, (std::vector<Row>{{int64_t{5}}}));
}

TEST(Schema, textIsStoredAsRawUtf8BytesUpTo200)
{
    TestDb db;
    db.conn.connect();
    db.exec("insert into STREVOGDB (NAME) values (?)", {std::string("검색")});
    EXPECT_EQ(db.scalar("select octet_length(NAME) from STREVOGDB"), "6");
    EXPECT_EQ(db.scalar("select NAME from STREVOGDB"), "검색");

    // Each syllable takes 3 bytes in UTF-8: 66 make 198 and fit, 67 make 201 and are refused
    // rather than cut.
    std::string syllables66;
    for (int i = 0; i < 66; ++i) syllables66 += "가";
    db.exec("insert into STREVOGDB (DESC) values (?)", {syllables66});
    EXPECT_THROW(db.exec("insert into STREVOGDB (DESC) values (?)", {syllables66 + "가"}), DbError);
}

TEST(Connection, disconnectRollsBackWhatIsNotCommitted)
{
    TestDb db;
    db.conn.connect();
    db.exec("insert into STREVOGDB (NAME) values ('committed')");
    db.commit();
    db.exec("insert into STREVOGDB (NAME) values ('pending')");
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_EQ(db.scalar("select cast(list(NAME) as varchar(2000)) from STREVOGDB"), "committed");
}

// Each statement runs in the transaction it is given: one left uncommitted is
// undone when it goes out of scope, and the others' work is not touched.
TEST(Connection, aTransactionNotCommittedIsRolledBackWhenItGoes)
{
    TestDb db;
    db.conn.connect();
    {
        Transaction kept(db.conn);
        // Both transactions are open at once on one connection, so the inner rollback must leave
        // this insert alone.
        db.conn.execute(kept, "insert into STREVOGDB (NAME) values ('kept')");
        {
            Transaction dropped(db.conn);
            db.conn.execute(dropped, "insert into STREVOGDB (NAME) values ('dropped')");
        }
        kept.commit();
        EXPECT_FALSE(kept.isActive());
        EXPECT_THROW(db.conn.execute(kept, "select * from STREVOGDB"), DbError);
    }
    EXPECT_EQ(db.scalar("select cast(list(NAME) as varchar(2000)) from STREVOGDB"), "kept");

    TestDb other;
    other.conn.connect();
    // The transaction belongs to the other connection, so the call is refused as a programming
    // error, not as a DbError.
    EXPECT_THROW(db.conn.execute(other.tr(), "select * from STREVOGDB"), std::logic_error);
}

// One thread's at a time: another thread's call, or its adopt(), fails at
// once while the owner holds it; handed over, it works there and nowhere else.
TEST(Connection, belongsToOneThreadAtATime)
{
    TestDb db;
    db.conn.connect();
    const std::string count = "select count(*) from STREVOGDB";
    store::Transaction& tr = db.tr();
    // Returns the text of the std::logic_error that f raised on a new thread, or an empty string
    // if it ran through. The join comes before the return, so refused is not read while the thread
    // may still write it.
    auto onOtherThread = [](const std::function<void()>& f) {
        std::string refused;
        std::thread([&] {
            try {
                f();
            } catch (const std::logic_error& e) {
                refused = e.what();
            }
        }).join();
        return refused;
    };
    EXPECT_NE(onOtherThread([&] { db.conn.execute(tr, count); }).find("thread"), std::string::npos);
    EXPECT_NE(onOtherThread([&] { db.conn.prepare(tr, count); }).find("thread"), std::string::npos);
    EXPECT_NE(onOtherThread([&] { tr.commit(); }).find("thread"), std::string::npos);
    EXPECT_NE(onOtherThread([&] { store::Transaction own(db.conn); }).find("thread"), std::string::npos);
    EXPECT_NE(onOtherThread([&] { db.conn.adopt(); }).find("thread"), std::string::npos);

    // The owner has to let go first; adopt() then binds the connection, with its open transaction,
    // to the thread that calls it.
    db.conn.release();
    std::string counted;
    EXPECT_EQ(onOtherThread([&] {
                  db.conn.adopt();
                  counted = valueText(db.conn.execute(tr, count).rows.at(0).at(0));
              }),
              "");
    EXPECT_EQ(counted, "0");
    EXPECT_THROW(db.conn.execute(tr, count), std::logic_error);  // still the other thread's, though it ended
    EXPECT_THROW(db.conn.adopt(), std::logic_error);
}

TEST(Connection, busyHookFramesEachDatabaseCallOnce)
{
    TestDb db;
    std::vector<bool> calls;
    // Set after TestDb has created the file, so those calls are not recorded.
    db.conn.setBusyHook([&](bool busy) { calls.push_back(busy); });
    db.conn.connect();
    store::Transaction tr(db.conn);
    db.conn.execute(tr, "insert into STREVOGDB (NAME) values ('x')");
    tr.commitRetaining();
    db.conn.disconnect();
    // Five pairs for five calls: connect, transaction start, insert, commitRetaining and
    // disconnect. A nested frame would show as two true values in a row.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
}
