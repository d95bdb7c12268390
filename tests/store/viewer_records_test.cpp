#include "game_store.h"
#include "test_db.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace store;

namespace {

constexpr int64_t kHour = int64_t{3600} * 1000;
constexpr int64_t kDay = 24 * kHour;

// Days of a zone nine hours ahead of UTC, as Seoul's.
int64_t seoulDay(int64_t ms) { return (ms + 9 * kHour) / kDay - (ms + 9 * kHour < 0 ? 1 : 0); }

// Noon in Seoul, 2026-12-16.
constexpr int64_t kNow = int64_t{1797379200} * 1000 + 3 * kHour;

TEST(Thinning, keepsTheLastWeekWholeThenOneADayForAYear)
{
    const int64_t weekAgo = kNow - 7 * kDay;
    const int64_t yearAgo = kNow - 365 * kDay;
    // A Seoul midnight within the daily stretch.
    const int64_t midnight = kNow - 12 * kHour - 20 * kDay;
    struct Case {
        const char* what;
        int64_t started;
        bool kept;
    };
    const Case cases[] = {
        {"after the new one (another PC's clock)", kNow + kHour, true},
        {"the new one itself", kNow, true},
        {"exactly seven days before", weekAgo, true},
        {"one ms earlier: its day's last before the week", weekAgo - 1, true},
        {"earlier that day", weekAgo - 3 * kHour, false},
        {"last ms of a day", midnight - 1, true},
        {"first ms of the next day", midnight, false},
        {"later that next day", midnight + 5 * kHour, true},
        {"exactly 365 days before", yearAgo, true},
        {"one ms earlier, the same day", yearAgo - 1, false},
        {"two years before", kNow - 730 * kDay, false},
    };
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) runs.emplace_back(static_cast<int64_t>(i), cases[i].started);
    const std::vector<int64_t> gone = runsToThin(runs, kNow, seoulDay);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool removed = std::find(gone.begin(), gone.end(), static_cast<int64_t>(i)) != gone.end();
        EXPECT_EQ(!removed, cases[i].kept) << cases[i].what;
    }
    // A download whose clock is two years ahead ages nobody by them.
    EXPECT_TRUE(runsToThin({{1, kNow - kHour}, {2, kNow - 30 * kDay}, {3, kNow - 30 * kDay - kHour}},
                           kNow + 730 * kDay, seoulDay) == std::vector<int64_t>{3});
}

class ViewerRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        games.setLocalDay(seoulDay);
    }

    // One download's figures, ended as a download ends.
    void download(int64_t started, std::vector<TopItem> items)
    {
        games.beginRecording(started);
        games.recordPage(items);
        games.endRecording();
    }

    testsupport::TestDb db;
    GameStore games{db.conn};
};

// What a download reads is kept, thinned at each download's end, and read
// back as the latest figures and as a title's history.
TEST_F(ViewerRecordsTest, downloadsAreKeptThinnedAndReadBack)
{
    const int64_t times[] = {kNow - 400 * kDay, kNow - 30 * kDay - 2 * kHour, kNow - 30 * kDay - kHour,
                             kNow - 2 * kDay, kNow};
    int64_t viewers = 1000;
    for (int64_t t : times) {
        download(t, {{1, "Chess", viewers, 10}, {2, "Go  ", viewers / 2, 0}, {3, "Chess", 7, 1}});
        viewers += 100;
    }
    std::vector<RecordPoint> want;
    for (int64_t t : {times[2], times[3], times[4]}) {
        const int64_t v = 1000 + 100 * (std::find(std::begin(times), std::end(times), t) - std::begin(times));
        want.push_back({t, {1, v, 10}});  // listed again at 3: the first place is kept
    }
    EXPECT_EQ(games.titleHistory("Chess"), want);
    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_VIEWERS"), "6") << "the removed downloads' rows go too";
    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_TITLES"), "2") << "\"Go  \" and \"Go\" are one title";

    const LatestFigures latest = games.latestFigures();
    ASSERT_NE(latest.find("Chess"), nullptr);
    EXPECT_EQ(latest.find("Chess")->rank, 1);
    EXPECT_EQ(latest.find("Chess")->viewers, 1400);
    ASSERT_NE(latest.find("Go"), nullptr);
    EXPECT_EQ(latest.find("Go")->channels, 0);
    EXPECT_EQ(latest.find("Tetris"), nullptr);
    EXPECT_TRUE(games.titleHistory("Tetris").empty());
    EXPECT_TRUE(games.titleHistory(std::string(201, 'x')).empty());
}

// A database made before the figures were kept gains their tables and is
// otherwise as it was.
TEST_F(ViewerRecordsTest, anOlderDatabaseGainsTheTables)
{
    db.exec("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    db.commit();
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_EQ(db.scalar("select count(*) from rdb$relations where rdb$relation_name starting with 'STREVOLIST_'"),
              "0");
    EXPECT_TRUE(games.makeProgramTables());
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_TRUE(games.makeProgramTables());  // found there: nothing more
    EXPECT_EQ(db.scalar("select count(*) from rdb$relations where rdb$relation_name starting with 'STREVOLIST_'"),
              "5");
    EXPECT_EQ(db.scalar("select DESC from STREVOGDB where NAME = 'Chess'"), "체스");
    EXPECT_EQ(db.scalar("select count(*) from rdb$relation_fields where rdb$relation_name = 'STREVOGDB'"), "3");
    download(kNow, {{1, "Chess", 5, 1}});
    EXPECT_EQ(games.titleHistory("Chess"), (std::vector<RecordPoint>{{kNow, {1, 5, 1}}}));
}

}  // namespace
