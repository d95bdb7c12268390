#include "fb_server.h"
#include "game_store.h"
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

std::vector<std::string> shown(const GameQuery& q)
{
    std::vector<std::string> out;
    for (int i = 0; i < q.rowCount(); ++i) out.emplace_back(q.row(i).name.value_or(""));
    return out;
}

class HiddenGamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        for (const auto& [n, d] : std::vector<std::pair<std::string, std::string>>{
                 {"Chess", ""}, {"Chess", "체스"}, {"Go", "바둑"}, {"카트라이더", "카트"}, {"Tetris", ""}})
            db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                            {n, d.empty() ? Value() : Value(d)});
        games.transaction().commitRetaining();
        games.OpenGameList();
    }

    testsupport::TestDb db;
    GameStore games{db.conn};
};

}  // namespace

// Hiding takes every row of the title out, keeps its local name, and shows
// it again with that name; the hidden list searches as the list does.
TEST_F(HiddenGamesTest, hiddenTitlesLeaveAndComeBackWithTheirLocalName)
{
    games.mainQuery().moveTo(0);  // the first Chess, without a local name
    EXPECT_EQ(games.HideGame(), "Chess");
    EXPECT_EQ(shown(games.mainQuery()), (std::vector<std::string>{"Go", "Tetris", "카트라이더"}));
    EXPECT_EQ(valueInt(db.conn.executeCommitted("select count(*) from STREVOGDB where NAME = 'Chess'").rows[0][0]), 0);
    EXPECT_TRUE(games.isHidden("Chess"));
    games.mainQuery().moveTo(2);
    EXPECT_EQ(games.HideGame(), "카트라이더");

    EXPECT_EQ(names(games.hiddenGames("")), (std::vector<std::string>{"Chess", "카트라이더"}));
    const std::pair<const char*, std::vector<std::string>> searches[] = {
        {"ch", {"Chess"}}, {"ㅋㅌ", {"카트라이더"}}, {"체_", {"Chess"}}, {"%트", {"카트라이더"}}, {"x", {}}};
    for (const auto& [text, want] : searches) EXPECT_EQ(names(games.hiddenGames(text)), want) << text;
    EXPECT_EQ(games.hiddenGames("Ch")[0].desc.value_or(""), "체스") << "another row's local name is kept";

    EXPECT_EQ(games.showAgain({"Chess", "Not hidden"}), std::vector<std::string>{"Chess"});
    EXPECT_FALSE(games.isHidden("Chess"));
    EXPECT_EQ(valueText(db.conn.executeCommitted("select DESC from STREVOGDB where NAME = 'Chess'").rows.at(0)[0]), "체스");
    EXPECT_EQ(names(games.hiddenGames("")), std::vector<std::string>{"카트라이더"});
}

// On a shared list, a title one PC hides is gone for another PC, which
// cannot bring it back twice.
TEST(HiddenGamesOnAServer, anotherPCSeesTheTitleHiddenAndShownOnce)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    Connection a, b;
    GameStore ga{a}, gb{b};
    for (Connection* c : {&a, &b}) {
        fb.logIn(*c);
        OpenServerDatabase(*c, fb.database("hidden.fdb"));
        c->connect();
    }
    a.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    ga.OpenGameList();
    gb.OpenGameList();
    EXPECT_EQ(ga.HideGame(), "Chess");
    gb.OpenGameList();
    EXPECT_EQ(gb.mainQuery().rowCount(), 0);
    EXPECT_EQ(names(gb.hiddenGames("")), std::vector<std::string>{"Chess"});
    EXPECT_EQ(gb.showAgain({"Chess"}), std::vector<std::string>{"Chess"});
    EXPECT_TRUE(ga.showAgain({"Chess"}).empty()) << "shown once";
    ga.OpenGameList();
    EXPECT_EQ(shown(ga.mainQuery()), std::vector<std::string>{"Chess"});
}
