#include "fb_server.h"
#include "game_store.h"
#include "open_database.h"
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
    // Keyed in the order recorded, which is that of their starts here.
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (const Case& c : cases) {
        const auto earlier = std::count_if(std::begin(cases), std::end(cases),
                                           [&](const Case& o) { return o.started < c.started; });
        runs.emplace_back(static_cast<int64_t>(earlier), c.started);
    }
    const std::vector<int64_t> gone = runsToThin(runs, kNow, seoulDay);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool removed = std::find(gone.begin(), gone.end(), runs[i].first) != gone.end();
        EXPECT_EQ(!removed, cases[i].kept) << cases[i].what;
    }
    // A download whose clock is two years ahead ages nobody by them.
    EXPECT_TRUE(runsToThin({{1, kNow - 30 * kDay - kHour}, {2, kNow - 30 * kDay}, {3, kNow - kHour}},
                           kNow + 730 * kDay, seoulDay) == std::vector<int64_t>{1});
}

// A download dated ahead (a PC whose clock ran ahead) counts at the time of
// the next one recorded after it, and at the new one's at most.
TEST(Thinning, aDownloadDatedAheadIsThinnedAtItsRecording)
{
    struct Case {
        const char* what;
        int64_t started;
        bool kept;
    };
    const Case cases[] = {
        // In the order recorded.
        {"400 days ago", kNow - 400 * kDay, false},
        {"two years ahead, recorded then", kNow + 730 * kDay, false},
        {"399 days ago", kNow - 399 * kDay, false},
        {"40 days ago at 10:00", kNow - 40 * kDay - 2 * kHour, false},
        {"a year ahead, recorded that day", kNow + 365 * kDay, false},
        {"40 days ago at 11:00: that day's last", kNow - 40 * kDay - kHour, true},
        {"an hour ago", kNow - kHour, true},
        {"two days ahead, recorded just before the new one", kNow + 2 * kDay, true},
        {"the new one", kNow, true},
    };
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (size_t i = 0; i < std::size(cases); ++i) runs.emplace_back(static_cast<int64_t>(i), cases[i].started);
    const std::vector<int64_t> gone = runsToThin(runs, kNow, seoulDay);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const bool removed = std::find(gone.begin(), gone.end(), static_cast<int64_t>(i)) != gone.end();
        EXPECT_EQ(!removed, cases[i].kept) << cases[i].what;
    }
    EXPECT_EQ(recordedTimes(runs, kNow)[1], kNow - 399 * kDay);

    // A clock behind ages nobody: a week of downloads stays whole after one
    // dated 400 days back, which alone goes.
    runs.clear();
    for (int64_t day = 6; day >= 1; --day) runs.emplace_back(6 - day, kNow - day * kDay);
    runs.emplace_back(6, kNow - 400 * kDay);
    runs.emplace_back(7, kNow - kHour);
    EXPECT_EQ(runsToThin(runs, kNow, seoulDay), std::vector<int64_t>{6});
}

class ViewerRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        games.figures().setLocalDay(seoulDay);
    }

    // One download's figures, ended as a download ends.
    void download(int64_t started, std::vector<TopItem> items)
    {
        games.figures().beginRecording(started);
        games.figures().recordPage(items);
        games.figures().endRecording();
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
    EXPECT_EQ(games.figures().titleHistory("Chess"), want);
    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_VIEWERS"), "6") << "the removed downloads' rows go too";
    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_TITLES"), "2") << "\"Go  \" and \"Go\" are one title";

    const LatestFigures latest = games.figures().latestFigures();
    ASSERT_NE(latest.find("Chess"), nullptr);
    EXPECT_EQ(latest.find("Chess")->rank, 1);
    EXPECT_EQ(latest.find("Chess")->viewers, 1400);
    ASSERT_NE(latest.find("Go"), nullptr);
    EXPECT_EQ(latest.find("Go")->channels, 0);
    EXPECT_EQ(latest.find("Tetris"), nullptr);
    EXPECT_TRUE(games.figures().titleHistory("Tetris").empty());
    EXPECT_TRUE(games.figures().titleHistory(std::string(201, 'x')).empty());
}

// One download's figures as the program writes them, marked complete when
// it read every page.
void recordDownload(GameStore& games, int64_t started, bool complete, const std::vector<TopItem>& items)
{
    games.figures().beginRecording(started);
    games.figures().recordPage(items);
    if (complete) games.figures().recordingComplete();
    std::string failure;
    games.figures().endRecording(&failure);
    EXPECT_EQ(failure, "");
}

int64_t count(Connection& c, const std::string& sql) { return valueInt(c.executeCommitted(sql).rows.at(0).at(0)); }

// The latest download is the one recorded last, whatever its clock said; the
// figures are those of the latest that read every page; a download dated
// ahead is thinned at its recording, and a title no record names goes with
// it. On a file of the program's own and on a shared list.
void latestAndThinnedInTheOrderRecorded(Connection& c)
{
    GameStore games(c);
    games.figures().setLocalDay(seoulDay);
    const auto chess = [&] {
        const LatestFigures latest = games.figures().latestFigures();
        const Figures* f = latest.find("Chess");
        return f ? f->viewers : -1;
    };
    recordDownload(games, kNow - 30 * kDay - 2 * kHour, false, {{1, "Chess", 100, 1}, {2, "Gone", 1, 1}});
    EXPECT_EQ(chess(), 100) << "none read every page: the latest";
    recordDownload(games, kNow + 730 * kDay, true, {{1, "Chess", 200, 1}, {2, "Ahead", 1, 1}});
    recordDownload(games, kNow - 30 * kDay - kHour, true, {{1, "Chess", 300, 1}, {2, "Go", 30, 1}});
    EXPECT_EQ(chess(), 300) << "recorded last, though dated before the clock ahead";
    recordDownload(games, kNow - 2 * kDay, true, {{1, "Chess", 400, 1}});
    recordDownload(games, kNow, true, {{1, "Chess", 500, 1}, {2, "Go", 50, 1}});
    // The day 30 days ago keeps its last download: the one dated ahead counts
    // at the next one's time, and goes; so do the titles only they named.
    EXPECT_EQ(count(c, "select count(*) from STREVOLIST_RUNS"), 3);
    EXPECT_EQ(count(c, "select count(*) from STREVOLIST_TITLES where NAME in ('Gone', 'Ahead')"), 0);
    EXPECT_EQ(count(c, "select count(*) from STREVOLIST_TITLES"), 2);
    EXPECT_EQ(games.figures().titleHistory("Go"), (std::vector<RecordPoint>{{kNow - 30 * kDay - kHour, {2, 30, 1}, false},
                                                                 {kNow, {2, 50, 1}, true}}))
        << "a download that read every page without it breaks the line";

    recordDownload(games, kNow + kHour, false, {{1, "Chess", 999, 1}});
    EXPECT_EQ(chess(), 500) << "a stopped download keeps its pages, the figures stay";
    EXPECT_EQ(games.figures().latestFigures().find("Go")->viewers, 50);
    EXPECT_EQ(count(c, "select count(*) from STREVOLIST_VIEWERS"), 6);
}

TEST_F(ViewerRecordsTest, theLatestIsTheOneRecordedLastThatReadEveryPage)
{
    latestAndThinnedInTheOrderRecorded(db.conn);
}

TEST(ViewerRecordsOnAServer, theLatestIsTheOneRecordedLastThatReadEveryPage)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    Connection c;
    fb.logIn(c);
    OpenServerDatabase(c, fb.database("records.fdb"));
    c.connect();
    latestAndThinnedInTheOrderRecorded(c);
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
    EXPECT_TRUE(games.programTables().make());
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_TRUE(games.programTables().make());  // found there: nothing more
    EXPECT_EQ(db.scalar("select count(*) from rdb$relations where rdb$relation_name starting with 'STREVOLIST_'"),
              "6");
    EXPECT_EQ(db.scalar("select DESC from STREVOGDB where NAME = 'Chess'"), "체스");
    EXPECT_EQ(db.scalar("select count(*) from rdb$relation_fields where rdb$relation_name = 'STREVOGDB'"), "3");
    download(kNow, {{1, "Chess", 5, 1}});
    EXPECT_EQ(games.figures().titleHistory("Chess"), (std::vector<RecordPoint>{{kNow, {1, 5, 1}}}));
}

// Figures' tables of before gain the mark: their downloads, which say
// nothing of their pages, count as complete.
TEST_F(ViewerRecordsTest, olderFiguresGainTheMarkAndCountAsComplete)
{
    db.exec("create table STREVOLIST_RUNS (RUN_ID integer not null primary key, STARTED timestamp not null)");
    db.exec("create table STREVOLIST_TITLES (TITLE_ID integer not null primary key, NAME varchar(200) not null unique)");
    db.exec("create table STREVOLIST_VIEWERS (RUN_ID integer not null, TITLE_ID integer not null, RANK integer not null,"
            " VIEWERS bigint not null, CHANNELS bigint not null, constraint STREVOLIST_VIEWERS_KEY primary key (RUN_ID, TITLE_ID))");
    db.commit();
    db.exec("insert into STREVOLIST_RUNS values (1, timestamp '2026-12-15 00:00')");
    db.exec("insert into STREVOLIST_TITLES values (1, 'Chess')");
    db.exec("insert into STREVOLIST_VIEWERS values (1, 1, 1, 700, 7)");
    db.exec("create sequence STREVOLIST_RUN_GEN");
    db.exec("create sequence STREVOLIST_TITLE_GEN");
    db.commit();
    db.exec("alter sequence STREVOLIST_RUN_GEN restart with 1");
    db.exec("alter sequence STREVOLIST_TITLE_GEN restart with 1");
    db.commit();
    db.conn.disconnect();
    db.conn.connect();
    ASSERT_TRUE(games.programTables().make());
    EXPECT_EQ(db.scalar("select coalesce(COMPLETE, -1) from STREVOLIST_RUNS"), "-1");
    recordDownload(games, kNow, false, {{1, "Chess", 5, 1}});
    ASSERT_NE(games.figures().latestFigures().find("Chess"), nullptr);
    EXPECT_EQ(games.figures().latestFigures().find("Chess")->viewers, 700) << "the stopped one is not shown";
    recordDownload(games, kNow + kHour, true, {{1, "Chess", 9, 1}});
    EXPECT_EQ(games.figures().latestFigures().find("Chess")->viewers, 9);
}

}  // namespace
