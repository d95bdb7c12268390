#include "game_store.h"
#include "names_csv.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

void seed(testsupport::TestDb& db, GameStore& games, const std::vector<std::pair<std::string, std::optional<std::string>>>& rows)
{
    for (const auto& [n, d] : rows)
        db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME, DESC) values (?, ?)", {n, d ? Value(*d) : Value()});
    games.transaction().commitRetaining();
}

}  // namespace

// A file's rows are taken in as the list needs them: new titles added, empty
// local names filled, differing ones named, hidden and over-long titles
// skipped, over-long local names cut.
TEST(NamesExchange, importTakesWhatTheListLacks)
{
    testsupport::TestDb db;
    db.conn.connect();
    GameStore games(db.conn);
    seed(db, games, {{"Secret", std::string("비밀")}, {"Chess", std::string("체스")}, {"Go", std::nullopt}, {"Tetris", std::string("테트리스")}});
    games.OpenGameList();
    games.mainQuery().moveTo(2);  // Chess, Go, Secret, Tetris
    EXPECT_EQ(games.HideGame(), "Secret");
    std::string hangul67;
    for (int i = 0; i < 67; ++i) hangul67 += "가";
    const std::string tooLong(201, 'x');
    const auto result = games.importNames({{"New Game", "새 게임"}, {"Go", "바둑"}, {"Tetris", "테트리스 2"},
                                           {"Chess", ""}, {"Secret", "x"}, {tooLong, "x"}, {"Long", hangul67},
                                           {"New Game", "다른 이름"}, {"Chess ", "체스"}});
    EXPECT_EQ(result.added, 2);
    EXPECT_EQ(result.filled, 1);
    EXPECT_EQ(result.differing, 2);
    EXPECT_EQ(result.skipped, 2);
    using Note = GameStore::NamesImport::Note;
    std::vector<std::string> notes;
    for (const Note& n : result.notes)
        notes.push_back(std::to_string(n.kind) + ":" + n.title.substr(0, 8) + ":" + n.listName + ":" + n.fileName);
    // Kinds: 0 a title too long, 1 a local name cut, 2 a local name that differs.
    EXPECT_EQ(notes, (std::vector<std::string>{"2:Tetris:테트리스:테트리스 2", "0:xxxxxxxx::", "1:Long::",
                                               "2:New Game:새 게임:다른 이름"}));
    std::vector<std::string> rows;
    for (const auto& r : games.allNames()) rows.push_back(r.title + "=" + r.localName);
    EXPECT_EQ(rows, (std::vector<std::string>{"Chess=체스", "Go=바둑", "Long=" + hangul67.substr(0, 198), "New Game=새 게임",
                                              "Tetris=테트리스"}));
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
    const std::string file = listfiles::namesCsv(source.allNames());
    const auto read = listfiles::readNamesCsv(file);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(target.importNames(read.rows).added, 5);
    EXPECT_EQ(listfiles::namesCsv(target.allNames()), file);
}
