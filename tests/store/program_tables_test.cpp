#include "program_tables.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

// The program's own tables, alone over a session: an older database, one
// whose downloads' table lacks the read-every-page mark, gains them at once
// and its list is left as it was; found there after, they are not made again.
TEST(ProgramTables, madeOnceOnAnOlderDatabaseThenFoundThere)
{
    testsupport::TestDb db;
    db.conn.connect();
    db.exec("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    db.exec("create table STREVOLIST_RUNS (RUN_ID integer not null primary key, STARTED timestamp not null)");
    db.commit();
    db.conn.disconnect();
    db.conn.connect();
    // Each in a view of its own, which sees what was made.
    const auto now = [&](const std::string& sql) { return valueText(db.conn.executeCommitted(sql).rows.at(0).at(0)); };
    const auto ownTables = [&] {
        return now("select count(*) from rdb$relations where rdb$relation_name starting with 'STREVOLIST_'");
    };
    const auto objects = [&] {
        return now("select (select count(*) from rdb$relation_fields) + (select count(*) from rdb$generators)"
                   " from rdb$database");
    };
    EXPECT_EQ(ownTables(), "1");

    StoreSession session(db.conn);
    ProgramTables tables(session);
    ASSERT_TRUE(tables.make());
    EXPECT_TRUE(tables.runsMarked());
    EXPECT_TRUE(tables.hiddenRowsThere());
    EXPECT_EQ(ownTables(), "6");
    EXPECT_EQ(now("select count(*) from rdb$relation_fields where rdb$relation_name = 'STREVOLIST_RUNS'"
                        " and rdb$field_name = 'COMPLETE'"),
              "1");
    const std::string made = objects();

    db.conn.disconnect();
    db.conn.connect();
    ProgramTables again(session);
    EXPECT_TRUE(again.make());
    EXPECT_TRUE(again.runsMarked());
    EXPECT_EQ(objects(), made);
    EXPECT_EQ(now("select DESC from STREVOGDB where NAME = 'Chess'"), "체스");
    EXPECT_EQ(now("select count(*) from rdb$relation_fields where rdb$relation_name = 'STREVOGDB'"), "3");
}

}  // namespace
