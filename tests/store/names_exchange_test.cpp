#include "fb_server.h"
#include "game_store.h"
#include "open_database.h"
#include "names_csv.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

using Field = std::optional<std::string>;

void seed(testsupport::TestDb& db, GameStore& games, const std::vector<std::pair<Field, Field>>& rows)
{
    for (const auto& [n, d] : rows)
        db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)",
                        {n ? Value(*n) : Value(), d ? Value(*d) : Value()});
    games.transaction().commitRetaining();
}

// Each row as title=local name, a missing one as ∅.
std::vector<std::string> shown(const std::vector<NamesRow>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title.value_or("∅") + "=" + r.localName.value_or("∅"));
    return out;
}

}  // namespace

// A file's rows are taken in as the list needs them: new titles added, empty
// local names filled, differing ones named, hidden and over-long titles
// skipped, over-long local names cut. On a file of the program's own and on
// a shared list, where the file goes in pieces.
void importTakesWhatTheListLacks(Connection& c)
{
    GameStore games(c);
    for (const auto& [n, d] : std::vector<std::pair<std::string, Field>>{
             {"Secret", std::string("비밀")}, {"Chess", std::string("체스")}, {"Go", std::nullopt}, {"Tetris", std::string("테트리스")}})
        c.executeCommitted("insert into STREVOGDB (NAME, DESC) values (?, ?)", {Value(n), d ? Value(*d) : Value()});
    games.OpenGameList();
    games.mainQuery().moveTo(2);  // Chess, Go, Secret, Tetris
    EXPECT_EQ(games.HideGame(), "Secret");
    std::string hangul67;
    for (int i = 0; i < 67; ++i) hangul67 += "가";
    const std::string tooLong(201, 'x');
    const auto result = games.exchange().importNames({{"New Game", "새 게임"}, {"Go", "바둑"}, {"Tetris", "테트리스 2"},
                                           {"Chess", ""}, {"Secret", "x"}, {tooLong, "x"}, {"Long", hangul67},
                                           {"New Game", "다른 이름"}, {"Chess ", "체스"}});
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.filled, 1);
    EXPECT_EQ(result.differing, 2);
    EXPECT_EQ(result.skipped, 2);
    using Note = NamesImport::Note;
    std::vector<std::string> notes;
    for (const Note& n : result.notes)
        notes.push_back(std::to_string(n.kind) + ":" + n.title.substr(0, 8) + ":" + n.listName + ":" + n.fileName);
    // Kinds: 0 a title too long, 1 a local name cut, 2 a local name that differs.
    EXPECT_EQ(notes, (std::vector<std::string>{"2:Tetris:테트리스:테트리스 2", "0:xxxxxxxx::", "1:Long::",
                                               "2:New Game:새 게임:다른 이름"}));
    std::vector<std::string> rows;
    for (const auto& r : games.exchange().allNames()) rows.push_back(*r.title + "=" + r.localName.value_or(""));
    EXPECT_EQ(rows, (std::vector<std::string>{"Chess=체스", "Go=바둑", "Long=" + hangul67.substr(0, 198), "New Game=새 게임",
                                              "Tetris=테트리스"}));
}

TEST(NamesExchange, importTakesWhatTheListLacks)
{
    testsupport::TestDb db;
    db.conn.connect();
    importTakesWhatTheListLacks(db.conn);
}

TEST(NamesExchange, importOnASharedListTakesWhatTheListLacks)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    Connection c;
    fb.logIn(c);
    OpenServerDatabase(c, fb.database("import.fdb"));
    c.connect();
    importTakesWhatTheListLacks(c);
}

// What one list gives out, another takes in whole: its file again, byte
// for byte.
TEST(NamesExchange, exportThenImportIntoAnEmptyDatabaseGivesTheSameFile)
{
    testsupport::TestDb from, to;
    from.conn.connect();
    to.conn.connect();
    GameStore source(from.conn), target(to.conn);
    seed(from, source, {{"Chess", std::string("체스")}, {"Say \"Hi\", all", std::string("줄\r\n바꿈")},
                        {"Go", std::nullopt}, {"Tab\there", std::string("")}, {"배틀그라운드", std::string("배그")}});
    const std::string file = listfiles::namesCsv(listfiles::namesRowsOf(source.exchange().allNames()));
    const auto read = listfiles::readNamesCsv(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(target.exchange().importNames(listfiles::rowsFromNames<NamesRow>(read.rows)).added, 5);
    EXPECT_EQ(listfiles::namesCsv(listfiles::namesRowsOf(target.exchange().allNames())), file);
}

// Rows without a title and text a spreadsheet would take for a formula: the
// list's file taken in by the same list changes nothing, and by an empty one
// gives the same rows, a missing field again missing.
TEST(NamesExchange, awkwardRowsSurviveTheFile)
{
    testsupport::TestDb from, to;
    from.conn.connect();
    to.conn.connect();
    GameStore source(from.conn), target(to.conn);
    seed(from, source, {{std::nullopt, std::string("제목 없음")}, {std::nullopt, std::string("제목 없음")},
                        {std::string(""), std::string("빈 제목")}, {std::nullopt, std::nullopt}, {std::string(""), std::string("")},
                        {std::string("=HYPERLINK(\"http://x\")"), std::string("-1")}, {std::string("'=x"), std::string("''+y")},
                        {std::string("'Splosion Man"), std::string("@멘션")}, {std::string("\tTab"), std::string("\r줄")},
                        {std::string("Go"), std::string("")}, {std::string("Chess"), std::nullopt}});
    const std::vector<NamesRow> rows = source.exchange().allNames();
    const std::string file = listfiles::namesCsv(listfiles::namesRowsOf(rows));
    const auto read = listfiles::readNamesCsv(file);
    ASSERT_TRUE(read.ok());

    const auto again = source.exchange().importNames(listfiles::rowsFromNames<NamesRow>(read.rows));
    EXPECT_EQ(again.added + again.filled + again.differing + again.skipped, 0);
    EXPECT_EQ(shown(source.exchange().allNames()), shown(rows));

    EXPECT_EQ(target.exchange().importNames(listfiles::rowsFromNames<NamesRow>(read.rows)).added, 11);
    EXPECT_EQ(shown(target.exchange().allNames()), shown(rows));
    EXPECT_EQ(listfiles::namesCsv(listfiles::namesRowsOf(target.exchange().allNames())), file);
    EXPECT_EQ(to.conn.execute(target.transaction(), "select count(*) from STREVOGDB where NAME is null").rows[0][0],
              Value(int64_t{3}));
    EXPECT_EQ(to.conn.execute(target.transaction(), "select count(*) from STREVOGDB where DESC is null").rows[0][0],
              Value(int64_t{2}));
}
