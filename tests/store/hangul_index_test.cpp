#include "hangul_index.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

std::vector<std::string> names(const GameRows& rows)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < rows.size(); ++i) out.emplace_back(rows[i].name.value_or(""));
    return out;
}

// The Hangul rows alone over a session and the game table.
class HangulIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        for (const char* desc : {"체스", "바둑", "장기"})
            session.connection().execute(session.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                                         {Value(std::string(desc) + " game"), Value(desc)});
        session.mode().commit();
    }

    testsupport::TestDb db;
    StoreSession session{db.conn};
    HeldNames held;
    GameTable table{session, held};
    HangulIndex index{session, table};
};

// Kept from the whole list, they follow the store's own change without
// reading the table again; a change they were not told of is read again.
TEST_F(HangulIndexTest, followsOwnChangesAndReadsAgainAfterOthers)
{
    const ViewStamp stamp = session.mode().stamp();
    index.keepFrom(table.fetchGames("select * from STREVOGDB", {}), stamp);
    ASSERT_TRUE(index.current());
    EXPECT_EQ(names(index.consonantSearch("ㅊㅅ")), std::vector<std::string>{"체스 game"});

    // An own save: 장기 renamed 장군, told to the index.
    const bool wereCurrent = index.current();
    GameRow old;
    table.forEachGame("select * from STREVOGDB where DESC = '장기'", {}, [&](GameRow& g) { old = g; });
    GameRow now = old;
    now.name = std::string("장군 game");
    now.desc = std::string("장군");
    table.runUpdate(session.mode().modifySql(), now, old, DbFailure::Other);
    index.changed(wereCurrent, &now, valueInt(old.id));
    session.mode().commit();
    EXPECT_TRUE(index.current()) << "kept up to date, not read again";
    EXPECT_EQ(names(index.consonantSearch("ㅈㄱ")), std::vector<std::string>{"장군 game"});

    // A row written past the index.
    session.connection().execute(session.transaction(), "insert into STREVOGDB (NAME, DESC) values ('Z', '체커')");
    session.mode().commit();
    EXPECT_FALSE(index.current());
    EXPECT_EQ(names(index.consonantSearch("ㅊ")), (std::vector<std::string>{"Z", "체스 game"}));
    EXPECT_TRUE(index.current());
}

// A row stored as conjoining letters is found by the precomposed text,
// merged after the engine's own rows.
TEST_F(HangulIndexTest, composedMatchesJoinTheEnginesRows)
{
    session.connection().execute(session.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                                 {Value(std::string("A")), Value(std::string("\xE1\x84\x8E\xE1\x85\xA6\xE1\x84\x89\xE1\x85\xB3"))});
    session.mode().commit();
    GameRows rows = table.fetchGames("select * from STREVOGDB where DESC like '%체스%'", {});
    ASSERT_EQ(names(rows), std::vector<std::string>{"체스 game"});
    index.addComposedMatches(rows, "체스");
    EXPECT_EQ(names(rows), (std::vector<std::string>{"A", "체스 game"}));
    EXPECT_GT(index.bytes(), 0u);
}

}  // namespace
