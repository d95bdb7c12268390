// The shared list on a Firebird server of the bench's own, on loopback:
// (a) a first download of 3,000 titles through the server, against the same
//     download into the embedded file;
// (b) the same download while a second attachment searches every 100 ms,
//     with the searches' median and worst time.
#include "bench_util.h"
#include "fb_server.h"
#include "game_store.h"
#include "open_database.h"
#include "test_certs.h"
#include "test_db.h"
#include "tls_server.h"
#include "top_games_download.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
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

std::string title(int page, int i) { return "Bench Game " + std::to_string(page) + "-" + std::to_string(i); }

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
    testsupport::TestCerts certs(db.dir.path().string());
    std::vector<std::string> bodies;
    for (int p = 0; p < pages; ++p) {
        std::string items;
        for (int i = 0; i < 100; ++i)
            items += std::string(i ? "," : "") + "{\"game\":{\"name\":\"" + title(p, i) + "\"}}";
        bodies.push_back("{\"_total\":" + std::to_string(pages * 100) + ",\"top\":[" + items + "]}");
    }
    testsupport::TlsServer server(certs.serverCert, certs.serverKey, [&](const std::string& request) {
        std::smatch m;
        std::regex_search(request, m, std::regex("offset=([0-9]+)"));
        const int p = std::stoi(m[1]) / 100;
        return testsupport::TlsServer::Reply{testsupport::TlsServer::answer(200, bodies.at(static_cast<size_t>(p)))};
    });
    ApiSettings s;
    s.http.host = "localhost";
    s.http.port = server.port();
    s.http.caFile = certs.caFile;
    s.clientId = "bench-client-id";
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
    std::thread searching([&] {
        while (!done) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            searches.push_back(bench::seconds([&] { watcherGames.SearchGames("game 7-"); }));
            std::this_thread::sleep_until(next);
        }
    });
    const double withSearches = download(busyGames);
    done = true;
    searching.join();
    std::sort(searches.begin(), searches.end());

    std::printf("(a) first download, 3,000 new titles: server %.2f s, embedded %.2f s, ratio %.2f (target <= 2.0)\n",
                onServer, embedded, onServer / embedded);
    std::printf("(b) the same while another attachment searches every 100 ms: %.2f s\n", withSearches);
    std::printf("    %zu searches: median %.1f ms, worst %.1f ms (target worst < 250 ms)\n", searches.size(),
                1000 * searches[searches.size() / 2], 1000 * searches.back());
    return 0;
}
