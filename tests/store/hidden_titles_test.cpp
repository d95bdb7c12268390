#include "hidden_titles.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

// Hidden titles alone over a session, the game table, the program's tables
// and the Hangul rows.
class HiddenTitlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        for (const auto& [name, desc] : std::vector<std::pair<const char*, Value>>{
                 {"Chess", Value("체스")}, {"Chess", Value()}, {"Go", Value("바둑")}})
            db.conn.execute(session.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                            {Value(name), desc});
        session.mode().commit();
    }

    std::vector<std::string> rowsOf(const std::string& title)
    {
        std::vector<std::string> out;
        for (const Row& r : db.conn.execute(session.transaction(),
                                            "select DESC from STREVOGDB where NAME = ? order by ID", {Value(title)})
                                .rows)
            out.push_back(isNull(r[0]) ? "(null)" : valueText(r[0]));
        return out;
    }

    testsupport::TestDb db;
    StoreSession session{db.conn};
    HeldNames held;
    GameTable table{session, held};
    ProgramTables tables{session};
    HangulIndex hangul{session, table};
    HiddenTitles hidden{session, table, tables, hangul};
};

// A title hidden leaves the table with every row, is listed with its local
// name, and comes back row by row as it was.
TEST_F(HiddenTitlesTest, hideAndShowAgainRoundTrip)
{
    EXPECT_FALSE(hidden.isHidden("Chess"));
    std::optional<GameRow> second;
    table.forEachGame("select * from STREVOGDB where NAME = 'Chess' and DESC is null", {},
                      [&](GameRow& g) { second = g; });
    ASSERT_TRUE(second);
    EXPECT_EQ(hidden.hide(*second), "Chess");  // the row without a local name: the title keeps the other's

    EXPECT_TRUE(hidden.isHidden("Chess"));
    EXPECT_TRUE(rowsOf("Chess").empty());
    const GameRows listed = hidden.hiddenGames("");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name.value_or(""), "Chess");
    EXPECT_EQ(listed[0].desc.value_or(""), "체스");
    EXPECT_EQ(hidden.hiddenGames("ㅊㅅ").size(), 1u);
    EXPECT_TRUE(hidden.hiddenGames("바둑").empty());

    EXPECT_EQ(hidden.showAgain({"Chess", "Go"}), std::vector<std::string>{"Chess"});
    EXPECT_FALSE(hidden.isHidden("Chess"));
    EXPECT_TRUE(hidden.hiddenGames("").empty());
    std::vector<std::string> back = rowsOf("Chess");
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (std::vector<std::string>{"(null)", "체스"}));
    EXPECT_EQ(rowsOf("Go"), std::vector<std::string>{"바둑"});
}

}  // namespace
