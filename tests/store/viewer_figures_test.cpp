#include "viewer_figures.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

constexpr int64_t kDay = int64_t{24} * 3600 * 1000;
constexpr int64_t kNow = int64_t{1767225600000};  // 2026-01-01 00:00 UTC

// The figures alone over a session and the program's tables, on a file of
// the program's own (its pages need no merge).
class ViewerFiguresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        figures.setLocalDay([](int64_t ms) { return ms / kDay; });
    }

    void download(int64_t started, bool complete, const std::vector<TopItem>& items)
    {
        figures.beginRecording(started);
        figures.recordPage(items);
        if (complete) figures.recordingComplete();
        EXPECT_EQ(figures.endRecording(), static_cast<int>(items.size()));
    }

    testsupport::TestDb db;
    StoreSession session{db.conn};
    ProgramTables tables{session};
    ViewerFigures figures{session, tables};
};

// Recorded, thinned at the end of a download, and read back: the latest
// complete download's figures, and a title's history with a gap where a
// complete download did not list it.
TEST_F(ViewerFiguresTest, recordedThinnedAndReadBack)
{
    download(kNow - 400 * kDay, true, {{1, "Chess", 900, 9}});  // thinned by the next one
    download(kNow - 2 * kDay, true, {{1, "Chess", 1000, 10}, {2, "Go", 500, 5}});
    download(kNow - kDay, true, {{1, "Go", 600, 6}});
    download(kNow, false, {{1, "Chess", 1200, 12}});  // stopped: not the latest complete one

    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_RUNS"), "3");
    const LatestFigures latest = figures.latestFigures();
    EXPECT_EQ(latest.size(), 1u);
    ASSERT_NE(latest.find("Go"), nullptr);
    EXPECT_EQ(latest.find("Go")->viewers, 600);
    EXPECT_EQ(latest.find("Chess"), nullptr);

    EXPECT_EQ(figures.titleHistory("Chess"),
              (std::vector<RecordPoint>{{kNow - 2 * kDay, {1, 1000, 10}}, {kNow, {1, 1200, 12}, true}}));
    EXPECT_TRUE(figures.titleHistory("Never listed").empty());
}

}  // namespace
