// A download of 30 pages of 100 distinct titles from the local TLS server:
// (a) into an empty table, against isql-fb running the same 3,000 lookups,
//     inserts and COMMIT RETAINs as one script on an equal empty database;
// (b) again with every title stored, against the curl command fetching the
//     same 30 pages, each over a new connection.
#include "bench_util.h"
#include "game_store.h"
#include "test_certs.h"
#include "test_db.h"
#include "tls_server.h"
#include "top_games_download.h"

#include <cstdio>
#include <fstream>
#include <regex>

using namespace download;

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
    testsupport::TestCerts certs(db.dir.path().string());
    std::vector<std::string> bodies;
    for (int p = 0; p < pages; ++p) {
        std::string items;
        for (int i = 0; i < 100; ++i)
            items += std::string(i ? "," : "") + "{\"game\":{\"name\":\"" + title(p, i) + "\",\"_id\":" +
                     std::to_string(p * 100 + i) + "},\"viewers\":" + std::to_string(1000 - i) + "}";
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
        bench::run("isql-fb -q -user SYSDBA -password plumbtart '" + other.path() + "' -i " + script + " > /dev/null");
    });

    std::string curl = "curl -s --cacert " + certs.caFile;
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
