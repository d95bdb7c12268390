#include "viewer_figures.h"
#include "test_db.h"

#include <gtest/gtest.h>

#include <optional>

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

// What the latest figures are compared with: the latest download recorded
// at least 20 hours before the latest one (of those that read every page,
// when one did), by the records' clock; the viewers it listed, or none.
TEST_F(ViewerFiguresTest, theLatestAreComparedWithTheDownloadTwentyHoursBefore)
{
    constexpr int64_t kHour = int64_t{3600} * 1000;
    struct Run {
        int64_t at;
        bool complete;
        std::vector<TopItem> items;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
        bool hasEarlier;
        std::vector<std::pair<const char*, std::optional<int64_t>>> earlier;  // by title of the latest
    };
    const std::vector<TopItem> latest = {{1, "Chess", 1350, 5}, {2, "Go", 92, 4}, {3, "New", 7, 1}};
    const Case cases[] = {
        {"no older download", {{kNow, true, latest}}, false, {{"Chess", {}}}},
        {"only 19:59 before", {{kNow - 20 * kHour + 60000, true, {{1, "Chess", 1000, 5}}}, {kNow, true, latest}}, false,
         {{"Chess", {}}}},
        {"exactly 20 hours before",
         {{kNow - 20 * kHour, true, {{1, "Chess", 1000, 5}, {2, "Go", 100, 4}}}, {kNow, true, latest}}, true,
         {{"Chess", 1000}, {"Go", 100}, {"New", {}}}},
        {"the latest of those old enough, not one nearer",
         {{kNow - 3 * kDay, true, {{1, "Chess", 10, 5}}},
          {kNow - 30 * kHour, true, {{1, "Chess", 500, 5}}},
          {kNow - 2 * kHour, true, {{1, "Chess", 900, 5}}},
          {kNow, true, latest}},
         true, {{"Chess", 500}}},
        {"one that missed pages is passed over for an older one that read them all",
         {{kNow - 3 * kDay, true, {{1, "Chess", 10, 5}}},
          {kNow - 30 * kHour, false, {{1, "Chess", 500, 5}}},
          {kNow, true, latest}},
         true, {{"Chess", 10}, {"Go", {}}}},
        {"one that read every page before a stopped one",
         {{kNow - 2 * kDay, true, {{1, "Chess", 300, 5}}}, {kNow - kDay, false, {{1, "Go", 1, 1}}}, {kNow, true, latest}},
         true, {{"Chess", 300}, {"Go", {}}}},
        {"from a stopped latest, the complete one before it counts as the latest",
         {{kNow - 2 * kDay, true, {{1, "Chess", 300, 5}}}, {kNow - kDay, true, latest}, {kNow, false, {{1, "Chess", 1, 1}}}}, true,
         {{"Chess", 300}}},
    };
    ASSERT_TRUE(tables.make());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db.conn.executeCommitted("delete from STREVOLIST_VIEWERS");
        db.conn.executeCommitted("delete from STREVOLIST_RUNS");
        for (const Run& r : c.runs) {
            figures.beginRecording(r.at);
            figures.recordPage(r.items);
            if (r.complete) figures.recordingComplete();
            figures.endRecording();
        }
        const LatestFigures l = figures.latestFigures(kNow + kHour);
        EXPECT_EQ(l.hasEarlier(), c.hasEarlier);
        for (const auto& [title, viewers] : c.earlier) {
            const LatestFigures::Entry* e = l.entry(title);
            ASSERT_NE(e, nullptr) << title;
            EXPECT_EQ(e->earlierViewers, viewers) << title;
        }
    }
}

}  // namespace
