#include "download_merge.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

// A download's merge with what it works over, on a file of the program's own.
class DownloadMergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        table.InsertGameWithDesc("Chess", "체스");
        table.InsertGameName("Shogi");
        session.mode().commit();
        std::optional<GameRow> shogi;
        table.forEachGame("select * from STREVOGDB where NAME = 'Shogi'", {}, [&](GameRow& g) { shogi = g; });
        hidden.hide(*shogi);
    }

    int stored(const std::string& title)
    {
        return static_cast<int>(valueInt(
            db.conn.execute(session.transaction(), "select count(*) from STREVOGDB where NAME = ?", {Value(title)})
                .rows[0][0]));
    }

    testsupport::TestDb db;
    StoreSession session{db.conn};
    HeldNames held;
    GameTable table{session, held};
    ProgramTables tables{session};
    HangulIndex hangul{session, table};
    HiddenTitles hidden{session, table, tables, hangul};
    ViewerFigures figures{session, tables};
    DownloadMerge merge{session, table, held, tables, hidden, figures};
};

// With the names held, a page stores each new title once, neither a stored
// nor a hidden one, and its figures with it; after the run the table is
// asked again.
TEST_F(DownloadMergeTest, aPageStoresItsNewTitlesOnceWithItsFigures)
{
    figures.beginRecording(int64_t{1767225600000});
    merge.beginNameCache();
    EXPECT_EQ(merge.mergePage({"Chess", "Go", "Shogi", "Go "}, {{1, "Chess", 10, 1}, {2, "Go", 5, 1}}),
              std::vector<std::string>{"Go"});
    EXPECT_FALSE(merge.insertIfMissing("Go"));
    EXPECT_FALSE(merge.insertIfMissing("Shogi"));
    merge.endNameCache();
    EXPECT_EQ(figures.endRecording(), 2);
    EXPECT_EQ(stored("Go"), 1);
    EXPECT_EQ(stored("Shogi"), 0);
    EXPECT_FALSE(merge.insertIfMissing("Shogi")) << "hidden, asked for without the held names";
    EXPECT_TRUE(merge.insertIfMissing("Tetris"));
    EXPECT_EQ(figures.latestFigures().size(), 2u);
}

// A title the engine refuses mid-page ends the merge: the titles before it
// are committed and named, with the refused one's place.
TEST_F(DownloadMergeTest, aTitleRefusedMidPageKeepsTheTitlesBeforeIt)
{
    merge.beginNameCache();
    const std::string tooLong(kTextColumnBytes + 1, 'x');
    try {
        merge.mergePage({"Go", tooLong, "Tetris"});
        FAIL() << "the long title was taken";
    } catch (const PageRefused& e) {
        EXPECT_EQ(e.stored(), std::vector<std::string>{"Go"});
        EXPECT_EQ(e.refusedAt(), 1u);
    }
    merge.endNameCache();
    session.mode().dropChange();
    EXPECT_EQ(stored("Go"), 1);
    EXPECT_EQ(stored("Tetris"), 0);
}

}  // namespace
