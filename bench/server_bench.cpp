// The shared list on a Firebird server of the bench's own, reached through
// relays that delay each direction by 25 ms (other PCs on a long link),
// against the embedded file on this machine:
// (a) a first download of 3,000 titles into a new database on the server,
//     against the same download into the embedded file (and on loopback);
// (b) saves every 200 ms by a second attachment during such a download;
// (c) two downloads of the same 3,000 titles at once.
#include "bench_util.h"
#include "fake_top_games.h"
#include "fb_server.h"
#include "game_store.h"
#include "messages.h"
#include "open_database.h"
#include "tcp_relay.h"
#include "test_db.h"
#include "top_games_download.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace download;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 30;
constexpr int kTitles = kPages * 100;
constexpr auto kDelayEachWay = std::chrono::milliseconds(25);

double since(Clock::time_point t0, Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); }

// Keeps the log, and when each page's fetch ended and its merge was done,
// to split a download's time between the service and the database.
struct BenchHost : download::DownloadHost {
    std::vector<std::string> lines;
    std::vector<Clock::time_point> fetchStarted, fetched, merged;

    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string& line) override { lines.push_back(line); }
    void reopenList() override {}
    void progress(int done, int) override
    {
        if (done > 0) merged.push_back(Clock::now());
    }
    HttpAnswer exchange(const HttpSettings& settings, const std::string& request) override
    {
        fetchStarted.push_back(Clock::now());
        HttpAnswer a = download::DownloadHost::exchange(settings, request);
        fetched.push_back(Clock::now());
        return a;
    }

    bool failed() const
    {
        const std::string prefix = msg::rserror;
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    double fetchSeconds() const
    {
        double s = 0;
        for (size_t i = 0; i < fetched.size(); ++i) s += since(fetchStarted[i], fetched[i]);
        return s;
    }
    double mergeSeconds() const
    {
        double s = 0;
        for (size_t i = 0; i < merged.size() && i < fetched.size(); ++i) s += since(fetched[i], merged[i]);
        return s;
    }
};

struct Download {
    double seconds = 0;
    int newTitles = 0;
    BenchHost host;
};

void runDownload(store::GameStore& games, const ApiSettings& s, Download& d)
{
    DownloadCounters counters;
    d.seconds = bench::seconds([&] { TopGamesDownload(games, counters, d.host, s).run(); });
    d.newTitles = counters.NewNames;
}

// A PC's attachment; through a relay, as a PC across the link names it.
void connectTo(store::Connection& c, const testsupport::FbServer& fb, const std::string& name,
               const testsupport::TcpRelay* relay = nullptr)
{
    fb.logIn(c);
    store::OpenServerDatabase(c, relay ? "127.0.0.1/" + std::to_string(relay->port()) + ":" + fb.file(name)
                                       : fb.database(name));
    c.connect();
}

// Where a download's time went: the service's pages, the first page's merge
// (on a server it also makes the turn table and prepares the statement), the
// other pages' merges, and the rest (names read before, the end after).
void printSplit(const char* what, const Download& d)
{
    const BenchHost& h = d.host;
    const double fetch = h.fetchSeconds(), merge = h.mergeSeconds();
    const double firstMerge = h.merged.empty() ? 0 : since(h.fetched[0], h.merged[0]);
    const size_t others = h.merged.empty() ? 0 : h.merged.size() - 1;
    std::printf("    %s: %zu HTTP fetches %.2f s; first page's merge %.0f ms; %zu other pages' merges %.2f s"
                " (%.1f ms a page); the rest %.2f s\n",
                what, h.fetched.size(), fetch, 1000 * firstMerge, others, merge - firstMerge,
                1000 * (merge - firstMerge) / std::max<size_t>(1, others), d.seconds - fetch - merge);
}

}  // namespace

int main()
{
    testsupport::FbServer fb;
    testsupport::TestDb db;
    testsupport::FakeTopGames server(testsupport::FakeTopGames::list(kTitles, [](int n) {
        return "Bench Game " + std::to_string(n / 100) + "-" + std::to_string(n % 100);
    }));
    const ApiSettings s = server.apiSettings("bench-client-id");
    // Two PCs, each on its own long link to the server.
    testsupport::TcpRelay linkA(fb.port(), kDelayEachWay), linkB(fb.port(), kDelayEachWay);

    // (a)
    Download embedded, relayed, loopback;
    db.conn.connect();
    store::GameStore local(db.conn);
    runDownload(local, s, embedded);

    store::Connection far;
    connectTo(far, fb, "first.fdb", &linkA);
    store::GameStore farGames(far);
    runDownload(farGames, s, relayed);

    store::Connection near;
    connectTo(near, fb, "loopback.fdb");
    store::GameStore nearGames(near);
    runDownload(nearGames, s, loopback);

    // (b): another PC saves a description every 200 ms during a download.
    store::Connection loader, saver;
    connectTo(loader, fb, "saves.fdb", &linkA);
    connectTo(saver, fb, "saves.fdb", &linkB);
    const int seeds = 5;
    for (int i = 0; i < seeds; ++i)
        saver.executeCommitted("insert into STREVOGDB (NAME) values (?)", {"Seed Title " + std::to_string(i)});
    store::GameStore loaderGames(loader), saverGames(saver);
    saverGames.OpenGameList();
    std::atomic<bool> done{false};
    std::vector<double> saves;
    int refused = 0;
    saver.release();  // the saving thread's
    std::thread saving([&] {
        saver.adopt();
        auto next = Clock::now();
        for (int n = 0; !done; ++n) {
            next += std::chrono::milliseconds(200);
            const std::string seed = "Seed Title " + std::to_string(n % seeds);
            store::GameQuery& q = saverGames.mainQuery();
            for (int i = 0; i < q.rowCount(); ++i)
                if (q.row(i).name == seed) q.moveTo(i);
            saverGames.BeginEditGame();
            q.setDesc("save " + std::to_string(n));
            try {
                saves.push_back(bench::seconds([&] { saverGames.PostGame(); }));
            } catch (const std::exception& e) {
                ++refused;
                std::printf("    save %d refused: %s\n", n, e.what());
                saverGames.CancelGame();
            }
            std::this_thread::sleep_until(next);
        }
        saver.release();
    });
    Download withSaves;
    runDownload(loaderGames, s, withSaves);
    done = true;
    saving.join();
    saver.adopt();
    std::sort(saves.begin(), saves.end());

    // (c): two PCs download the same titles at once.
    store::Connection pcA, pcB;
    connectTo(pcA, fb, "twice.fdb", &linkA);
    connectTo(pcB, fb, "twice.fdb", &linkB);
    store::GameStore gamesA(pcA), gamesB(pcB);
    Download first, second;
    pcB.release();
    const double both = bench::seconds([&] {
        std::thread other([&] {
            pcB.adopt();
            runDownload(gamesB, s, second);
            pcB.release();
        });
        runDownload(gamesA, s, first);
        other.join();
    });
    pcB.adopt();
    const auto counts = pcA.executeCommitted("select count(*), count(distinct NAME) from STREVOGDB");

    std::printf("(a) first download, 3,000 new titles, server over a 50 ms round trip: %.2f s, embedded %.2f s,"
                " ratio %.2f (target <= 2.0)\n",
                relayed.seconds, embedded.seconds, relayed.seconds / embedded.seconds);
    std::printf("(a) the same on loopback, no relay: %.2f s, ratio %.2f\n", loopback.seconds,
                loopback.seconds / embedded.seconds);
    printSplit("over the link", relayed);
    printSplit("on loopback  ", loopback);
    printSplit("embedded     ", embedded);
    for (const Download* d : {&embedded, &relayed, &loopback})
        if (d->newTitles != kTitles || d->host.failed()) std::printf("    a download stored %d titles\n", d->newTitles);
    std::printf("(b) saves every 200 ms by another PC during a download (%.2f s, %d new): %zu saved, %d refused,"
                " median %.1f ms, worst %.1f ms (target worst < 1 s, none refused)\n",
                withSaves.seconds, withSaves.newTitles, saves.size(), refused,
                saves.empty() ? 0.0 : 1000 * saves[saves.size() / 2], saves.empty() ? 0.0 : 1000 * saves.back());
    std::printf("(c) two downloads of the same 3,000 titles at once: %.2f s (%.2f s, %.2f s); rows %s, distinct"
                " names %s; new titles %d + %d = %d; failure lines: %s\n",
                both, first.seconds, second.seconds, store::valueText(counts.rows[0][0]).c_str(),
                store::valueText(counts.rows[0][1]).c_str(), first.newTitles, second.newTitles,
                first.newTitles + second.newTitles, first.host.failed() || second.host.failed() ? "yes" : "none");
    for (const Download* d : {&first, &second})
        for (const std::string& l : d->host.lines)
            if (l.rfind(msg::rserror, 0) == 0) std::printf("    %s\n", l.c_str());
    return 0;
}
