// The figures each download keeps (rank, viewers, channels per title):
// (1) the 30-page download of 3,000 titles with the figures recorded, against
//     the same pages with nothing recordable, first into an empty table and
//     again with every title stored;
// (2) a database holding a year of hourly downloads of 3,000 titles, thinned
//     as the program thins it, beside 100,000 titles: its size, the time to
//     build it, and the reads the window makes of it;
// (3) with --startup NEW OLD, start-up of two built programs on that database.
// --keep DIR leaves the database of (2) in DIR; --no-download skips (1).
#include "bench_util.h"
#include "fake_top_games.h"
#include "game_store.h"
#include "open_database.h"
#include "test_db.h"
#include "top_games_download.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

using namespace download;
using testsupport::FakeTopGames;

namespace {

// A page is 100 titles throughout: page p starts at offset p * 100, and kTitles, 3,000, is the
// total the fake service reports.
constexpr int kPages = 30;
constexpr int kTitles = kPages * 100;

// Answers the download's calls to its window with nothing, so the timings hold no list or log
// work.
struct QuietHost : DownloadHost {
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string&) override {}
    void reopenList() override {}
};

// Takes its own copy, so the caller's order stays as it was. With an even count it gives the upper
// of the two middle values: of 10 times, the sixth smallest. An empty list gives 0.
double medianOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

std::string title(int i) { return "Game " + std::to_string(i) + " Title"; }

// The same names, without the figures: the titles are merged, nothing is recorded.
FakeTopGames::Pages pagesWithoutFigures()
{
    FakeTopGames::Pages pages;
    // Pages are keyed by the offset the download asks for: p = 2 fills key 200 with titles 200 to
    // 299. The names come from title(), as in the list with figures, so both servers name the same
    // 3,000 titles.
    for (int p = 0; p < kPages; ++p) {
        std::string items;
        for (int i = 0; i < 100; ++i)
            items += std::string(i ? "," : "") + "{\"game\":{\"name\":\"" + title(p * 100 + i) + "\"}}";
        pages[p * 100] = FakeTopGames::json("{\"_total\":" + std::to_string(kTitles) + ",\"top\":[" + items + "]}");
    }
    return pages;
}

// Compares the two servers in three settings: new databases, databases that already hold the
// titles, and slow answers. The two sides alternate within each loop, so a change in the machine's
// load falls on both rather than on one. The ratios divide the median with figures by the median
// without.
void timeDownloads(int runs)
{
    FakeTopGames with(FakeTopGames::list(kTitles, title));
    FakeTopGames without(pagesWithoutFigures());
    QuietHost host;
    const auto download = [&](store::GameStore& games, const FakeTopGames& server) {
        // Counters are made anew for each download and outside the timed part; the time covers
        // building the TopGamesDownload and its run().
        DownloadCounters counters;
        return bench::seconds([&] { TopGamesDownload(games, counters, host, server.apiSettings("bench")).run(); });
    };

    // First downloads, each into a new database, taking turns.
    std::vector<double> firstWith, firstWithout;
    for (int i = 0; i < runs; ++i)
        for (const FakeTopGames* server : {&with, &without}) {
            // A database per download, made and connected before the clock starts, so that the
            // titles are new to it each time.
            testsupport::TestDb db;
            db.conn.connect();
            store::GameStore games(db.conn);
            (server == &with ? firstWith : firstWithout).push_back(download(games, *server));
            // Printed once, to show that the figures really were recorded and the ratio compares
            // different work.
            if (i == 0 && server == &with)
                std::printf("  first download recorded %s rows\n",
                            db.scalar("select count(*) from STREVOLIST_VIEWERS").c_str());
            db.conn.disconnect();
        }

    // Then the hourly case: every title stored, one database each, turns again.
    testsupport::TestDb dbWith, dbWithout;
    dbWith.conn.connect();
    dbWithout.conn.connect();
    store::GameStore gamesWith(dbWith.conn), gamesWithout(dbWithout.conn);
    // These two downloads are not timed: they store the titles, so that the timed ones below find
    // them all present. The same two databases then serve the rest of the function.
    download(gamesWith, with);
    download(gamesWithout, without);
    std::vector<double> againWith, againWithout;
    for (int i = 0; i < runs * 2; ++i) {
        againWith.push_back(download(gamesWith, with));
        againWithout.push_back(download(gamesWithout, without));
    }
    // Where the figures' time goes in a repeat: the same calls the download
    // makes, each timed.
    std::vector<double> begin, firstPage, otherPages, end;
    for (int i = 0; i < runs; ++i) {
        const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        // nowMs is the real clock, taken just before the call, as the start of this recording.
        begin.push_back(bench::seconds([&] { gamesWith.figures().beginRecording(nowMs); }));
        double others = 0;
        for (int p = 0; p < kPages; ++p) {
            // The items are built outside the timed call, so only recordPage() is measured. Page 0
            // is kept apart; the other 29 are summed into one value for each run, which the report
            // divides by kPages - 1 to get the time per page.
            std::vector<store::TopItem> items;
            for (int j = p * 100; j < p * 100 + 100; ++j) {
                const store::Figures f = FakeTopGames::figures(j);
                items.push_back({f.rank, title(j), f.viewers, f.channels});
            }
            const double t = bench::seconds([&] { gamesWith.figures().recordPage(items); });
            if (p == 0) firstPage.push_back(t);
            else others += t;
        }
        otherPages.push_back(others);
        end.push_back(bench::seconds([&] { gamesWith.figures().endRecording(); }));
    }
    // The same repeat against a service that answers each page after 40 ms,
    // as a remote one does at best.
    const auto remote = [](FakeTopGames::Pages pages) {
        // The returned function owns the pages by moving them into its capture, since the
        // parameter is gone once remote() returns. An offset without a page is answered with an
        // empty body after the same 40 ms. Thirty pages asked for one after another thus cost at
        // least 1.2 s, against which the cost of the figures weighs less.
        return [pages = std::move(pages)](int offset) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            const auto it = pages.find(offset);
            return it != pages.end() ? it->second : FakeTopGames::json("");
        };
    };
    FakeTopGames withRemote(remote(FakeTopGames::list(kTitles, title)));
    FakeTopGames withoutRemote(remote(pagesWithoutFigures()));
    std::vector<double> remoteWith, remoteWithout;
    for (int i = 0; i < runs; ++i) {
        remoteWith.push_back(download(gamesWith, withRemote));
        remoteWithout.push_back(download(gamesWithout, withoutRemote));
    }
    dbWith.conn.disconnect();
    dbWithout.conn.disconnect();
    const double rw = medianOf(remoteWith), ro = medianOf(remoteWithout);

    const double fw = medianOf(firstWith), fo = medianOf(firstWithout);
    const double aw = medianOf(againWith), ao = medianOf(againWithout);
    std::printf("(1) first download, 3,000 new titles: with figures %.3f s, without %.3f s, ratio %.2f"
                " (target <= 1.15; median of %d)\n",
                fw, fo, fw / fo, runs);
    std::printf("(1) repeat download, all stored: with figures %.3f s, without %.3f s, ratio %.2f"
                " (target <= 1.15; median of %d)\n",
                aw, ao, aw / ao, runs * 2);
    std::printf("(1) repeat download, each page answered after 40 ms: with figures %.3f s, without %.3f s,"
                " ratio %.2f (median of %d)\n",
                rw, ro, rw / ro, runs);
    std::printf("(1) the figures of a repeat: begin %.1f ms, first page %.1f ms, other %d pages %.1f ms"
                " (%.1f ms each), end (thinning) %.1f ms\n",
                medianOf(begin) * 1000, medianOf(firstPage) * 1000, kPages - 1, medianOf(otherPages) * 1000,
                medianOf(otherPages) * 1000 / (kPages - 1), medianOf(end) * 1000);
}

// A year of hourly downloads ending now, of which the ones the rule keeps.
std::vector<int64_t> keptStarts(int64_t nowMs)
{
    // The int64_t operand keeps the arithmetic in 64 bits; k * hour reaches about 3.15e10 ms,
    // beyond a 32-bit integer.
    constexpr int64_t hour = int64_t{3600} * 1000;
    std::vector<std::pair<int64_t, int64_t>> runs;
    // Oldest first: k runs from 8,759 down to 0, so id 0 started 8,759 hours before nowMs and the
    // last, id 8,759, starts at nowMs itself. The ids are just positions in this vector, enough
    // for runsToThin() to name the ones to drop.
    for (int64_t k = 365 * 24 - 1; k >= 0; --k) runs.emplace_back(static_cast<int64_t>(runs.size()), nowMs - k * hour);
    const std::vector<int64_t> gone = store::runsToThin(runs, nowMs, store::systemLocalDay());
    const std::set<int64_t> goneSet(gone.begin(), gone.end());
    std::vector<int64_t> kept;
    // Walking runs rather than the set keeps the starts in time order, which buildYear() needs to
    // write oldest first.
    for (const auto& [id, started] : runs)
        if (!goneSet.count(id)) kept.push_back(started);
    return kept;
}

// The service's list hour by hour: 2,700 titles stay in it, and 300 of each
// download come from 20,000 others.
class DriftingList {
public:
    DriftingList() : base_(kCore + kPool)
    {
        // Falls with the title's place: title 0 has 200,000, title 20 has 100,000 and title 2,699
        // about 1,471. The remainder by kCore starts the scale again for the titles of the pool,
        // so title 2,700 has the same base as title 0 and newcomers turn up at all heights of the
        // list.
        for (size_t i = 0; i < base_.size(); ++i) base_[i] = 200000.0 / (1.0 + static_cast<double>(i % kCore) * 0.05);
    }
    // Index 10 lies below kCore, so items() includes this title in each download and its history
    // has a point for each one kept. figures_bench opens the same title by default.
    static std::string alwaysThere() { return title(10); }

    // Makes one download's list, ranked by viewers. It advances the shared generator, so what a
    // call returns depends on the calls before it as well as on startedMs.
    std::vector<store::TopItem> items(int64_t startedMs)
    {
        std::vector<int> picked(kCore);
        for (int i = 0; i < kCore; ++i) picked[i] = i;
        std::set<int> others;
        // The set drops repeated draws, so the loop goes on until 300 different titles, from
        // indexes 2,700 to 22,699, are in it. Together with the 2,700 that stay they make exactly
        // kTitles.
        while (others.size() < kTitles - kCore)
            others.insert(kCore + std::uniform_int_distribution<int>(0, kPool - 1)(rnd_));
        picked.insert(picked.end(), others.begin(), others.end());
        // Viewers follow the hour of the day, with noise; channels follow viewers.
        const double hourOfDay = static_cast<double>((startedMs / 3600000) % 24);
        // A sine over the UTC hour: 0.2 at hour 0, 0.6 at hour 6, and the peak of 1.0 at hour 12.
        const double daily = 0.6 + 0.4 * std::sin((hourOfDay - 6) / 24.0 * 2 * 3.14159265);
        std::lognormal_distribution<double> noise(0.0, 0.3);
        std::vector<store::TopItem> items;
        for (int t : picked) {
            // The added 1 keeps the count at 1 or more after the cast cuts off the fraction. A v
            // of 1000.5 gives 1,000 viewers and 3 channels.
            const double v = base_[t] * daily * noise(rnd_) + 1;
            items.push_back({0, title(t), static_cast<int64_t>(v), 1 + static_cast<int64_t>(v / 400)});
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.viewers > b.viewers; });
        // Ranks can be given only after the sort, hence the 0 put in above. They run from 1 to
        // 3,000 without gaps; titles with equal viewers get different ranks.
        for (size_t r = 0; r < items.size(); ++r) items[r].rank = static_cast<int32_t>(r + 1);
        return items;
    }

private:
    static constexpr int kCore = 2700, kPool = 20000;
    // A fixed seed, so the draws repeat from run to run; the viewers still differ, as they follow
    // the hour the bench is started.
    std::mt19937 rnd_{7};
    std::vector<double> base_;
};

// Carried from buildYear() to timeYear() and hourLater(). The list travels with it so that the
// later hours continue the same sequence of draws instead of repeating the first ones.
struct YearDb {
    int64_t nowMs = 0;  // the last download's start
    int runs = 0;
    double buildSeconds = 0;  // the records only
    double titlesSeconds = 0;
    DriftingList list;
};

// A download's records written as the download writes them; the thinning's time.
double record(store::GameStore& games, int64_t startedMs, const std::vector<store::TopItem>& items)
{
    // The calls go in the download's order, but with all 3,000 titles handed over as a single
    // page. Only endRecording() is timed here; a caller who wants the whole recording times
    // record() itself, as hourLater() does.
    games.figures().beginRecording(startedMs);
    games.figures().recordPage(items);
    games.figures().recordingComplete();
    std::string failure;
    const double thinning = bench::seconds([&] { games.figures().endRecording(&failure); });
    // A failed thinning is reported and the bench goes on, so look at stderr before trusting the
    // figures.
    if (!failure.empty()) std::fprintf(stderr, "thinning failed: %s\n", failure.c_str());
    return thinning;
}

// Writes the kept downloads through the store, oldest first; each one's
// thinning then finds nothing to remove.
void buildYear(testsupport::TestDb& db, YearDb& y)
{
    const std::string gfix = "gfix -user " + db.login.user + " -password " + db.login.password + " -write ";
    // Firebird's forced writes are turned off for the bulk load, before the connection is opened,
    // and turned on again after it is closed, so that the later timings run with synchronous
    // writes.
    bench::run(gfix + "async '" + db.path() + "'");
    db.conn.connect();
    y.titlesSeconds = bench::seconds([&] {
        // One block run on the server, so the 100,000 rows need no round trip each. The names
        // match title(i) for i from 0 to 99,999, which covers all the titles DriftingList draws.
        // Rows whose i divides by 3 get no local name.
        db.conn.executeCommitted("execute block (N bigint = ?) as declare i bigint = 0; begin"
                                 " while (i < N) do begin"
                                 " insert into STREVOGDB (NAME, DESC) values ('Game ' || :i || ' Title',"
                                 " iif(mod(:i, 3) = 0, null, '게임 이름 ' || :i));"
                                 " i = i + 1; end end",
                                 {int64_t{100000}});
    });

    y.nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::vector<int64_t> starts = keptStarts(y.nowMs);
    y.runs = static_cast<int>(starts.size());
    store::GameStore games(db.conn);
    y.buildSeconds = bench::seconds([&] {
        // The starts must go in ascending order, since items() draws from the generator as it
        // goes. Drawing the lists is part of the time measured.
        for (int64_t started : starts) record(games, started, y.list.items(started));
    });
    db.conn.disconnect();
    bench::run(gfix + "sync '" + db.path() + "'");
}

// The next hourly download: its thinning removes what the hour moved out of
// the week kept whole.
void hourLater(testsupport::TestDb& db, YearDb& y)
{
    db.conn.connect();
    store::GameStore games(db.conn);
    // Counted in transactions of their own, so the second sees the thinning.
    const auto runs = [&] {
        store::Transaction tr(db.conn, {0, true, true});
        return store::valueText(db.conn.execute(tr, "select count(*) from STREVOLIST_RUNS").rows[0][0]);
    };
    for (int hour = 1; hour <= 3; ++hour) {
        const std::string runsBefore = runs();
        // Starts lie one, two and three hours after the year's last download, ahead of the real
        // clock, so nothing has to wait.
        const int64_t started = y.nowMs + hour * int64_t{3600} * 1000;
        const auto items = y.list.items(started);
        double thinning = 0;
        // The list is drawn before the clock starts, so the time is that of record() alone, and
        // the thinning it returns is a part of that whole.
        const double whole = bench::seconds([&] { thinning = record(games, started, items); });
        const double latest = bench::seconds([&] { games.figures().latestFigures(); });
        std::printf("(2) %d hour(s) later: runs %s before, %s after; recording %.1f ms, of it the thinning %.1f ms;"
                    " latestFigures() then %.1f ms\n",
                    hour, runsBefore.c_str(), runs().c_str(), whole * 1000, thinning * 1000, latest * 1000);
    }
    db.conn.disconnect();
}

void timeYear(testsupport::TestDb& db, const YearDb& y)
{
    db.conn.connect();
    store::GameStore games(db.conn);
    size_t latest = 0, history = 0;
    // The reads also leave their sizes behind, so that the report can show how many titles and
    // points the times stand for.
    const double latestTime = bench::median(5, [&] { latest = games.figures().latestFigures().size(); });
    const double historyTime = bench::median(5, [&] { history = games.figures().titleHistory(DriftingList::alwaysThere()).size(); });
    std::printf("(2) %d downloads kept of a year's 8,760 hourly ones; records written in %.1f s"
                " (100,000 titles in %.1f s)\n",
                y.runs, y.buildSeconds, y.titlesSeconds);
    std::printf("(2) rows: runs %s, titles %s, records %s, STREVOGDB %s\n",
                db.scalar("select count(*) from STREVOLIST_RUNS").c_str(),
                db.scalar("select count(*) from STREVOLIST_TITLES").c_str(),
                db.scalar("select count(*) from STREVOLIST_VIEWERS").c_str(),
                db.scalar("select count(*) from STREVOGDB").c_str());
    // The connection is closed before the file's size is taken; main() copies the file after this
    // too, while this connection is shut.
    db.conn.disconnect();
    std::printf("(2) database file %.1f MB (target < 150 MB)\n",
                std::filesystem::file_size(db.path()) / (1024.0 * 1024.0));
    std::printf("(2) latestFigures(): %zu titles in %.1f ms (median of 5)\n", latest, latestTime * 1000);
    std::printf("(2) titleHistory(\"%s\"): %zu points in %.1f ms (median of 5; target for the chart < 100 ms)\n",
                DriftingList::alwaysThere().c_str(), history, historyTime * 1000);
}

// Each program started in a folder of its own beside a copy of the database.
void timeStartup(testsupport::TestDb& db, const char* newProgram, const char* oldProgram)
{
    testsupport::TempDir newDir, oldDir;
    // Gives both programs the same file name and the same database in separate folders, so that
    // neither sees what the other writes. Returns the shell command that starts the copy from
    // within its folder.
    const auto setUp = [&](const testsupport::TempDir& dir, const char* program) {
        std::filesystem::copy_file(program, dir.file("strevolist"));
        std::filesystem::copy_file(db.path(), dir.file(store::kDatabaseFileName));
        return "cd '" + dir.path().string() +
               "' && QT_QPA_PLATFORM=offscreen STREVOLIST_QUIT_AFTER_START=1 ./strevolist > out.txt 2>/dev/null";
    };
    const std::string newRun = setUp(newDir, newProgram), oldRun = setUp(oldDir, oldProgram);
    bench::Runs newRuns, oldRuns;
    // New and old take turns here as well. Each start overwrites out.txt, so lastLine() shows the
    // sixth run's status.
    for (int i = 0; i < 6; ++i) {
        newRuns.add(newRun, i == 0);
        oldRuns.add(oldRun, i == 0);
    }
    const auto lastLine = [](const testsupport::TempDir& dir) {
        std::ifstream out(dir.file("out.txt"));
        // With no output, last stays empty and the report shows "".
        std::string line, last;
        while (std::getline(out, line)) last = line;
        return last;
    };
    std::printf("(3) last status line: new \"%s\", old \"%s\"\n", lastLine(newDir).c_str(), lastLine(oldDir).c_str());
    std::printf("(3) start-up to the row count: new %.3f s, old %.3f s, ratio %.2f (target <= 1.2)\n",
                newRuns.medianSeconds(), oldRuns.medianSeconds(), newRuns.medianSeconds() / oldRuns.medianSeconds());
    std::printf("(3) peak memory: new %.1f MB, old %.1f MB\n", newRuns.peakMb, oldRuns.peakMb);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* keep = nullptr;
    const char* newProgram = nullptr;
    const char* oldProgram = nullptr;
    bool downloads = true;
    for (int i = 1; i < argc; ++i) {
        // An option with too few operands fails its test and falls through to the usage message:
        // "--startup NEW" alone ends with exit code 2. On success --startup sets both programs, so
        // testing newProgram is enough below.
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keep = argv[++i];
        } else if (std::strcmp(argv[i], "--startup") == 0 && i + 2 < argc) {
            newProgram = argv[++i];
            oldProgram = argv[++i];
        } else if (std::strcmp(argv[i], "--no-download") == 0) {
            downloads = false;
        } else {
            std::fprintf(stderr, "usage: records_bench [--no-download] [--keep DIR] [--startup NEW OLD]\n");
            return 2;
        }
    }

    if (downloads) timeDownloads(5);

    // Made apart from the databases of (1), so --no-download changes nothing in what (2) measures.
    testsupport::TestDb db;
    YearDb y;
    buildYear(db, y);
    timeYear(db, y);
    if (keep) {
        std::filesystem::create_directories(keep);
        const std::string to = (std::filesystem::path(keep) / store::kDatabaseFileName).string();
        // Replaces a database kept by an earlier run in the same folder.
        std::filesystem::copy_file(db.path(), to, std::filesystem::copy_options::overwrite_existing);
        std::printf("(2) kept as %s\n", to.c_str());
    }
    if (newProgram) timeStartup(db, newProgram, oldProgram);
    // Comes last because it adds downloads and thins old ones: the kept copy and the copies used
    // for start-up must hold the year as it was built and timed.
    hourLater(db, y);
    return 0;
}
