#include "fb_server.h"
#include "game_store.h"
#include "open_database.h"
#include "test_db.h"
#include "viewer_records.h"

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

// A title's local names as its rows hold them now, in the order of their
// keys; NULL as "(null)".
std::vector<std::string> localNamesOf(Connection& c, const std::string& title)
{
    std::vector<std::string> out;
    for (const Row& r : c.executeCommitted("select DESC from STREVOGDB where NAME = ? order by ID", {Value(title)}).rows)
        out.push_back(isNull(r[0]) ? "(null)" : valueText(r[0]));
    return out;
}

// Titles of several rows hidden and shown again come back row by row, each
// with its own local name, NULL as NULL; beside them, titles an older
// program hid (one row per title, with one local name): one never seen
// since, and one added again since, then hidden here.
void everyRowComesBackWithItsOwnLocalName(Connection& c, GameStore& games)
{
    ASSERT_TRUE(games.programTables().make());
    const auto run = [&](const std::string& sql, const std::vector<Value>& params) {
        if (c.isServer()) {
            c.executeCommitted(sql, params);
        } else {
            c.execute(games.transaction(), sql, params);
            games.transaction().commitRetaining();
        }
    };
    const std::vector<std::pair<const char*, Value>> rows = {
        {"Chess", Value()}, {"Chess", Value("체스")}, {"Go", Value("바둑")}, {"Chess", Value("")},
        {"Chess", Value("서양 장기")}, {"Shogi", Value()}};
    for (const auto& [name, desc] : rows) run("insert into STREVOGDB (NAME, DESC) values (?, ?)", {Value(name), desc});
    for (const char* sql : {"insert into STREVOLIST_HIDDEN (NAME, DESC) values ('Old', '옛 이름')",
                            "insert into STREVOLIST_HIDDEN (NAME, DESC) values ('Shogi', '장기')"})
        run(sql, {});
    // The list opened again at the title's row that holds that local name.
    const auto hide = [&](const std::string& title, const std::string& desc) {
        games.OpenGameList();
        for (int i = 0; i < games.mainQuery().rowCount(); ++i)
            if (games.mainQuery().row(i).name.value_or("") == title && games.mainQuery().row(i).desc.value_or("") == desc)
                games.mainQuery().moveTo(i);
        EXPECT_EQ(games.HideGame(), title);
    };
    EXPECT_EQ(names(games.hidden().hiddenGames("")), (std::vector<std::string>{"Old", "Shogi"}));
    hide("Chess", "체스");
    hide("Shogi", "");
    EXPECT_EQ(localNamesOf(c, "Chess"), std::vector<std::string>{});
    EXPECT_EQ(names(games.hidden().hiddenGames("")), (std::vector<std::string>{"Chess", "Old", "Shogi"}));

    EXPECT_EQ(games.hidden().showAgain({"Chess", "Old", "Shogi"}), (std::vector<std::string>{"Chess", "Old", "Shogi"}));
    EXPECT_EQ(localNamesOf(c, "Chess"), (std::vector<std::string>{"(null)", "체스", "", "서양 장기"}));
    EXPECT_EQ(localNamesOf(c, "Old"), std::vector<std::string>{"옛 이름"});
    EXPECT_EQ(localNamesOf(c, "Shogi"), (std::vector<std::string>{"장기", "(null)"}));
    EXPECT_EQ(localNamesOf(c, "Go"), std::vector<std::string>{"바둑"});
    EXPECT_TRUE(games.hidden().hiddenGames("").empty());

    // An older program that shows a title again leaves its rows here behind;
    // hidden anew, the title takes only the rows it has now.
    hide("Go", "바둑");
    run("delete from STREVOLIST_HIDDEN where NAME = 'Go'", {});
    run("insert into STREVOGDB (NAME, DESC) values ('Go', '바둑')", {});
    hide("Go", "바둑");
    EXPECT_EQ(games.hidden().showAgain({"Go"}), std::vector<std::string>{"Go"});
    EXPECT_EQ(localNamesOf(c, "Go"), std::vector<std::string>{"바둑"});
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
    EXPECT_TRUE(games.hidden().isHidden("Chess"));
    games.mainQuery().moveTo(2);
    EXPECT_EQ(games.HideGame(), "카트라이더");

    EXPECT_EQ(names(games.hidden().hiddenGames("")), (std::vector<std::string>{"Chess", "카트라이더"}));
    const std::pair<const char*, std::vector<std::string>> searches[] = {
        {"ch", {"Chess"}}, {"ㅋㅌ", {"카트라이더"}}, {"체_", {"Chess"}}, {"%트", {"카트라이더"}}, {"x", {}}};
    for (const auto& [text, want] : searches) EXPECT_EQ(names(games.hidden().hiddenGames(text)), want) << text;
    EXPECT_EQ(games.hidden().hiddenGames("Ch")[0].desc.value_or(""), "체스") << "another row's local name is kept";

    EXPECT_EQ(games.hidden().showAgain({"Chess", "Not hidden"}), std::vector<std::string>{"Chess"});
    EXPECT_FALSE(games.hidden().isHidden("Chess"));
    EXPECT_EQ(valueText(db.conn.executeCommitted("select DESC from STREVOGDB where NAME = 'Chess' and DESC <> ''").rows.at(0)[0]), "체스");
    EXPECT_EQ(names(games.hidden().hiddenGames("")), std::vector<std::string>{"카트라이더"});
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
    EXPECT_EQ(names(gb.hidden().hiddenGames("")), std::vector<std::string>{"Chess"});
    EXPECT_EQ(gb.hidden().showAgain({"Chess"}), std::vector<std::string>{"Chess"});
    EXPECT_TRUE(ga.hidden().showAgain({"Chess"}).empty()) << "shown once";
    ga.OpenGameList();
    EXPECT_EQ(shown(ga.mainQuery()), std::vector<std::string>{"Chess"});
}

TEST(HiddenGamesInAFile, everyRowComesBackWithItsOwnLocalName)
{
    testsupport::TestDb db;
    db.conn.connect();
    GameStore games(db.conn);
    everyRowComesBackWithItsOwnLocalName(db.conn, games);
}

TEST(HiddenGamesOnAServer, everyRowComesBackWithItsOwnLocalName)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    Connection c;
    GameStore games{c};
    fb.logIn(c);
    OpenServerDatabase(c, fb.database("rows.fdb"));
    c.connect();
    everyRowComesBackWithItsOwnLocalName(c, games);
}

// A list made by an earlier version, on a server, used by a crew's user who
// was granted its tables but may not alter them: the figures' newer column
// and the table of each hidden row cannot be made, yet hiding works, and a
// file does not bring a hidden title back.
TEST(HiddenGamesOnAServer, aUserWhoMayNotAlterAnOlderListStillHides)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    Connection owner;
    fb.logIn(owner);
    OpenServerDatabase(owner, fb.database("older.fdb"));
    owner.connect();
    owner.executeCommitted("alter table STREVOLIST_RUNS drop COMPLETE");
    owner.executeCommitted("drop table STREVOLIST_HIDDEN_ROWS");
    owner.executeCommitted("create user CREW password 'crew-pw'");
    for (const char* table : {"STREVOGDB", "STREVOLIST_MERGE", "STREVOLIST_HIDDEN", "STREVOLIST_RUNS",
                              "STREVOLIST_TITLES", "STREVOLIST_VIEWERS", "STREVOLIST_VIEWER_RECORDS"})
        owner.executeCommitted(std::string("grant all on ") + table + " to CREW");
    for (const char* generator : {"STrevoDB_GEN", "STREVOLIST_RUN_GEN", "STREVOLIST_TITLE_GEN"})
        owner.executeCommitted(std::string("grant usage on generator ") + generator + " to CREW");
    owner.executeCommitted("grant usage on generator STrevoDB_GEN to trigger \"StrevoDB_id_gen\"");
    owner.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");

    Connection crew;
    fb.logIn(crew);
    crew.setUser("CREW");
    crew.setPassword("crew-pw");
    crew.setDatabase(fb.database("older.fdb"));
    crew.connect();
    GameStore games{crew};
    games.OpenGameList();
    EXPECT_EQ(games.HideGame(), "Chess");
    EXPECT_EQ(names(games.hidden().hiddenGames("")), std::vector<std::string>{"Chess"});
    const NamesImport result = games.exchange().importNames({{std::string("Chess"), std::string("체스")}});
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_TRUE(games.figures().latestFigures().empty());
    EXPECT_EQ(games.hidden().showAgain({"Chess"}), std::vector<std::string>{"Chess"});
    EXPECT_EQ(localNamesOf(owner, "Chess"), std::vector<std::string>{"체스"});
}
