// A download of 30 pages of 100 distinct titles from the local TLS server:
// (a) into an empty table, against isql-fb running the same 3,000 lookups,
//     inserts and COMMIT RETAINs as one script on an equal empty database;
// (b) again with every title stored, against the curl command fetching the
//     same 30 pages, each over a new connection.
#include "bench_util.h"
#include "fake_top_games.h"
#include "game_store.h"
#include "test_db.h"
#include "top_games_download.h"

#include <cstdio>
#include <fstream>

using namespace download;
using testsupport::FakeTopGames;

namespace {

struct QuietHost : DownloadHost {
    int lines = 0;
    void setFetchEnabled(bool) override {}
    void detachList() override {}
    void attachList() override {}
    void processEvents() override {}
    void log(const std::string&) override { ++lines; }
    void reopenList() override {}
};

std::string title(int page, int i) { return "Bench Game " + std::to_string(page) + "-" + std::to_string(i); }

}  // namespace

int main()
{
    const int pages = 30;
    testsupport::TestDb db;
    // The service's own fields beside each name, as it sends them.
    FakeTopGames::Pages bodies;
    for (int p = 0; p < pages; ++p) {
        std::string items;
        for (int i = 0; i < 100; ++i)
            items += std::string(i ? "," : "") + "{\"game\":{\"name\":\"" + title(p, i) + "\",\"_id\":" +
                     std::to_string(p * 100 + i) + "},\"viewers\":" + std::to_string(1000 - i) + "}";
        bodies[p * 100] = FakeTopGames::json("{\"_total\":" + std::to_string(pages * 100) + ",\"top\":[" + items + "]}");
    }
    FakeTopGames server(std::move(bodies));
    const ApiSettings s = server.apiSettings("bench-client-id");

    db.conn.connect();
    store::GameStore games(db.conn);
    DownloadCounters counters;
    QuietHost host;
    const double first = bench::seconds([&] { TopGamesDownload(games, counters, host, s).run(); });
    const int firstNew = counters.NewNames;
    const double second = bench::median(3, [&] { TopGamesDownload(games, counters, host, s).run(); });
    db.conn.disconnect();

    // The same work as one isql-fb script on an equal empty database.
    testsupport::TestDb other;
    const std::string script = other.dir.file("merge.sql");
    {
        std::ofstream out(script);
        for (int p = 0; p < pages; ++p)
            for (int i = 0; i < 100; ++i) {
                const std::string t = title(p, i);
                out << "select * from STREVOGDB where NAME='" << t << "';\n"
                    << "Insert into STREVOGDB (NAME) values ('" << t << "');\n"
                    << "commit retain;\n";
            }
    }
    const double isql = bench::seconds([&] {
        bench::run(other.login.isql(other.path()) + " -i " + script + " > /dev/null");
    });

    std::string curl = "curl -s --cacert " + server.caFile();
    for (int p = 0; p < pages; ++p)
        curl += " -o /dev/null 'https://localhost:" + std::to_string(server.port()) +
                "/marlin/games/top?limit=100&offset=" + std::to_string(p * 100) + "'";
    const double curlTime = bench::median(3, [&] { bench::run(curl); });

    std::printf("first download: %d new titles in %.2f s; isql-fb script %.2f s; ratio %.2f (target <= 1.0)\n",
                firstNew, first, isql, first / isql);
    std::printf("second download (all stored): %.3f s; curl, 30 pages %.3f s; ratio %.2f (target <= 2.0)\n", second,
                curlTime, second / curlTime);
    return 0;
}
