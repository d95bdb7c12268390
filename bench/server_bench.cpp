// The shared list on a Firebird server of the bench's own, on loopback:
// (a) a first download of 3,000 titles through the server, against the same
//     download into the embedded file;
// (b) the same download while a second attachment searches every 100 ms,
//     with the searches' median and worst time.
#include "bench_util.h"
#include "fake_top_games.h"
#include "fb_server.h"
#include "game_store.h"
#include "open_database.h"
#include "test_db.h"
#include "top_games_download.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

using namespace download;

namespace {

struct QuietHost : DownloadHost {
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string&) override {}
    void reopenList() override {}
};

void connectTo(store::Connection& c, const testsupport::FbServer& fb, const std::string& name)
{
    fb.logIn(c);
    store::OpenServerDatabase(c, fb.database(name));
    c.connect();
}

}  // namespace

int main()
{
    const int pages = 30;
    testsupport::FbServer fb;
    testsupport::TestDb db;
    testsupport::FakeTopGames server(testsupport::FakeTopGames::list(pages * 100, [](int n) {
        return "Bench Game " + std::to_string(n / 100) + "-" + std::to_string(n % 100);
    }));
    const ApiSettings s = server.apiSettings("bench-client-id");
    QuietHost host;

    auto download = [&](store::GameStore& games) {
        DownloadCounters counters;
        const double t = bench::seconds([&] { TopGamesDownload(games, counters, host, s).run(); });
        if (counters.NewNames != pages * 100) std::printf("stored %d titles, not %d\n", counters.NewNames, pages * 100);
        return t;
    };

    db.conn.connect();
    store::GameStore local(db.conn);
    const double embedded = download(local);

    store::Connection remote;
    connectTo(remote, fb, "first.fdb");
    store::GameStore shared(remote);
    const double onServer = download(shared);

    // (b): a fresh database; another program searches it every 100 ms.
    store::Connection busy, watcher;
    connectTo(busy, fb, "busy.fdb");
    connectTo(watcher, fb, "busy.fdb");
    store::GameStore busyGames(busy), watcherGames(watcher);
    std::atomic<bool> done{false};
    std::vector<double> searches;
    watcher.release();  // the searching thread's
    std::thread searching([&] {
        watcher.adopt();
        while (!done) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            searches.push_back(bench::seconds([&] { watcherGames.SearchGames("game 7-"); }));
            std::this_thread::sleep_until(next);
        }
        watcher.release();
    });
    const double withSearches = download(busyGames);
    done = true;
    searching.join();
    watcher.adopt();
    std::sort(searches.begin(), searches.end());

    std::printf("(a) first download, 3,000 new titles: server %.2f s, embedded %.2f s, ratio %.2f (target <= 2.0)\n",
                onServer, embedded, onServer / embedded);
    std::printf("(b) the same while another attachment searches every 100 ms: %.2f s\n", withSearches);
    std::printf("    %zu searches: median %.1f ms, worst %.1f ms (target worst < 250 ms)\n", searches.size(),
                1000 * searches[searches.size() / 2], 1000 * searches.back());
    return 0;
}
