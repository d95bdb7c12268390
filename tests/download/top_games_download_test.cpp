#include "connect_proxy.h"
#include "fake_top_games.h"
#include "fb_server.h"
#include "messages.h"
#include "tcp_relay.h"
#include "test_db.h"
#include "top_games_download.h"
#include "wine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace download;
using testsupport::FakeTopGames;
using testsupport::TlsServer;

namespace {

// The window's side, recorded.
struct RecordingHost : DownloadHost {
    std::vector<std::string> lines;
    std::vector<std::string> events;
    store::GameStore* games = nullptr;
    void setFetchEnabled(bool on) override { events.push_back(on ? "enable" : "disable"); }
    void detachList() override { events.push_back("detach"); }
    void attachList() override { events.push_back("attach"); }
    void processEvents() override { events.push_back("events"); }
    void log(const std::string& line) override { lines.push_back(line); }
    void trace(const std::string& line) override { traces.push_back(line); }
    std::vector<std::string> traces;
    void progress(int done, int expected) override { progressSeen.emplace_back(done, expected); }
    std::vector<std::pair<int, int>> progressSeen;
    void reopenList() override
    {
        events.push_back("reopen");
        games->OpenGameList();
    }
};

constexpr auto json = &FakeTopGames::json;
std::string page(int total, const std::vector<std::string>& names, int offset = 0)
{
    return FakeTopGames::page(total, names, offset);
}

std::string offsetLine(int offset) { return msg::formatMessage(msg::rshttpoffset, offset); }
std::string resultLine(int total, int fresh) { return msg::formatMessage(msg::rslistresult, total, fresh); }
std::string newLine(const std::string& title) { return std::string(msg::rsnewgametitle) + title; }
std::string recordsLine(int items) { return msg::formatMessage(msg::rsviewerrecords, items); }

// The tests' own, so that they pass whatever id the program is built or run with.
const std::string kClientId = "test-client-id-4711";

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.conn.connect();
        host.games = &games;
    }

    // Certificates made into the test's folder, so that they outlive the server.
    void serve(FakeTopGames::Pages pages, bool otherHost = false)
    {
        server = std::make_unique<FakeTopGames>(std::move(pages), otherHost, db.dir.path().string());
    }

    void download(const std::string& caFile = "")
    {
        ApiSettings s = server->apiSettings(kClientId);
        if (!caFile.empty()) s.http.caFile = caFile;
        s.http.proxy = proxy;
        s.http.noProxy = noProxy;
        s.http.waitLimit = waitLimit;
        s.http.connectLimit = std::chrono::milliseconds(3000);
        s.stopRequested = stop;
        s.clockMs = clock;
        TopGamesDownload(games, counters, host, s).run();
    }

    std::vector<std::string> stored()
    {
        std::vector<std::string> out;
        for (auto& row : db.conn.execute(games.transaction(), "select NAME from STREVOGDB order by ID").rows)
            out.push_back(store::valueText(row[0]));
        return out;
    }

    testsupport::TestDb db;
    store::GameStore games{db.conn};
    DownloadCounters counters;
    RecordingHost host;
    std::unique_ptr<FakeTopGames> server;
    std::function<bool()> stop;
    std::function<int64_t()> clock;
    std::chrono::milliseconds waitLimit{2000};
    std::string proxy, noProxy;
};

}  // namespace

TEST_F(DownloadTest, requestIsExactlyTheEightLines)
{
    serve({{0, json(page(1, {}))}});
    download();
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0],
              "GET /marlin/games/top?limit=100&offset=0 HTTP/1.0\r\n"
              "Host: localhost\r\n"
              "Keep-Alive: 300\r\n"
              "Connection: keep-alive\r\n"
              "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
              "Accept: application/vnd.strevotv.v5+json\r\n"
              "Client-ID: " + kClientId + "\r\n"
              "\r\n");
    EXPECT_EQ(host.events, (std::vector<std::string>{"disable", "detach", "events", "enable", "attach", "reopen"}));
}

TEST_F(DownloadTest, totalDecidesThePages)
{
    struct Case {
        int total;
        std::vector<int> offsets;
    };
    const Case cases[] = {{250, {0, 100, 200}}, {100, {0}}, {101, {0, 100}}, {0, {0}}, {-5, {0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        FakeTopGames::Pages pages;
        for (int o : c.offsets)
            pages[o] = json(page(c.total, {"T" + std::to_string(c.total) + "/" + std::to_string(o)}));
        serve(pages);
        host.lines.clear();
        download();

        EXPECT_EQ(server->offsets(), c.offsets);
        std::vector<std::string> want{msg::rsgetlist};
        for (int o : c.offsets) {
            want.push_back(newLine("T" + std::to_string(c.total) + "/" + std::to_string(o)));
            want.push_back(offsetLine(o));
        }
        const int n = static_cast<int>(c.offsets.size());
        want.push_back(resultLine(n, n));
        want.push_back(recordsLine(n));
        EXPECT_EQ(host.lines, want);
        // Busy before the first answer, then pages done of pages expected.
        std::vector<std::pair<int, int>> progress{{0, 0}};
        for (int i = 1; i <= n; ++i) progress.emplace_back(i, n);
        EXPECT_EQ(host.progressSeen, progress);
        host.progressSeen.clear();
    }
}

TEST_F(DownloadTest, refusedThirdPageKeepsWhatCameBefore)
{
    serve({{0, json(page(300, {"One"}))}, {100, json(page(300, {"Two"}))}});  // 200 gets 404
    download();
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("One"), offsetLine(0), newLine("Two"),
                                                    offsetLine(100), msg::rshttp,
                                                    msg::formatMessage(msg::rshttpstatus, 404), resultLine(2, 2),
                                                    recordsLine(2)}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(games.mainQuery().rowCount(), 2) << "the list is reopened";
}

// A page's titles are committed together; one the engine refuses ends the
// page there: those before it are committed and told, then the failure.
TEST_F(DownloadTest, aTitleRefusedMidPageKeepsTheTitlesBeforeIt)
{
    db.conn.executeCommitted("alter table STREVOGDB add constraint NOT_BAD check (NAME <> 'Bad')");
    serve({{0, json(page(200, {"One", "Two", "Bad", "Three"}))}, {100, json(page(200, {"Four"}))}});
    download();
    ASSERT_EQ(host.lines.size(), 6u) << testing::PrintToString(host.lines);
    const std::string error = host.lines[3];
    EXPECT_EQ(error.rfind(msg::rserror, 0), 0u) << error;
    EXPECT_NE(error.find("NOT_BAD"), std::string::npos) << error;
    // The refused title was met, the one after it not; the page's figures are kept.
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("One"), newLine("Two"), error,
                                                    resultLine(3, 2), recordsLine(4)}));
    EXPECT_EQ(server->requests().size(), 1u);
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_EQ(stored(), (std::vector<std::string>{"One", "Two"}));
}

// A page whose commit fails: its titles are not told, and neither are the
// figures that went with it counted as recorded.
TEST_F(DownloadTest, aPageWhoseCommitFailsIsNeitherToldNorCounted)
{
    db.conn.executeCommitted("insert into STREVOGDB (NAME) values ('Held')");
    db.conn.executeCommitted("create exception NO_BOOM 'the commit is refused'");
    db.conn.executeCommitted("create trigger NO_BOOM_COMMIT on transaction commit as begin"
                             " if (exists (select 1 from STREVOGDB where NAME = 'Boom')) then exception NO_BOOM; end");
    serve({{0, json(page(300, {"One"}))}, {100, json(page(300, {"Held"}, 100))}, {200, json(page(300, {"Boom"}, 200))}});
    download();
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_EQ(stored(), (std::vector<std::string>{"Held", "One"}));
    const int kept = static_cast<int>(store::valueInt(
        db.conn.execute(games.transaction(), std::string("select count(*) from ") + store::kRecordsTable).rows[0][0]));
    EXPECT_EQ(kept, 1) << "only the first page's figures were committed";
    // The log's count of figures recorded is what the database holds.
    EXPECT_EQ(host.lines.back(), recordsLine(kept)) << testing::PrintToString(host.lines);
}

TEST_F(DownloadTest, failuresEndTheDownloadWithTheirMessage)
{
    struct Case {
        const char* what;
        FakeTopGames::Pages pages;
        std::vector<std::string> offsetLines;  // before the error line
        std::string errorStart;
        int recorded = 0;  // items of the pages read before
    };
    const Case cases[] = {
        {"301 with an HTML body",
         {{0, {TlsServer::answer(301, "<html>moved</html>", "Location: https://elsewhere/\r\n")}}}, {},
         "[json.exception.parse_error.101]"},
        {"empty first body", {{0, json("")}}, {}, "The answer is not a JSON object"},
        {"no _total", {{0, json("{\"top\":[]}")}}, {}, "The answer has no"},
        {"later page that is not JSON", {{0, json(page(200, {"Fine"}))}, {100, json("{broken")}},
         {offsetLine(0)}, "[json.exception.parse_error", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.pages);
        host.lines.clear();
        download();
        // A Korean line for the user, then the reader's own text for a bug report.
        const size_t closing = host.lines.size() - (c.recorded ? 2 : 1);
        ASSERT_GE(closing, 3u);
        if (c.recorded) {
            EXPECT_EQ(host.lines.back(), recordsLine(c.recorded));
        }
        EXPECT_EQ(host.lines[closing - 2], std::string(msg::rserror) + msg::rsanswerunreadable);
        const std::string& technical = host.lines[closing - 1];
        EXPECT_EQ(technical.rfind(c.errorStart, 0), 0u) << technical;
        for (const auto& l : c.offsetLines)
            EXPECT_NE(std::find(host.lines.begin(), host.lines.end(), l), host.lines.end());
        EXPECT_EQ(server->requests().size(), c.offsetLines.size() + 1) << "nothing asked after the failure";
        EXPECT_EQ(host.events.back(), "reopen");
    }
    // Titles committed before the failure stay.
    db.conn.disconnect();
    db.conn.connect();
    EXPECT_EQ(stored(), std::vector<std::string>{"Fine"});
}

TEST_F(DownloadTest, titlesTooLongForTheColumnAreSkipped)
{
    std::string hangul67;
    for (int i = 0; i < 67; ++i) hangul67 += "가";  // 201 bytes
    const std::string fits(200, 'x');
    serve({{0, json(page(200, {"Fine", hangul67, fits}))}, {100, json(page(200, {"After", hangul67}))}});
    download();
    const std::string skipped = msg::formatMessage(msg::rslongtitleskipped, hangul67);
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("Fine"), skipped, newLine(fits),
                                                    offsetLine(0), newLine("After"), skipped, offsetLine(100),
                                                    resultLine(5, 3), recordsLine(3)}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Fine", fits, "After"}));
}

TEST_F(DownloadTest, stopRequestEndsAfterThePageInHand)
{
    serve({{0, json(page(300, {"One", "Two"}))}, {100, json(page(300, {"Three"}))}});
    stop = [&] { return std::find(host.lines.begin(), host.lines.end(), newLine("One")) != host.lines.end(); };
    download();
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("One"), newLine("Two"), offsetLine(0),
                                                    msg::rsdownloadstopped, resultLine(2, 2), recordsLine(2)}));
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(stored(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(host.events.back(), "reopen");
}

TEST_F(DownloadTest, stopRequestEndsAWaitForTheService)
{
    serve({{0, TlsServer::Reply{"", std::chrono::milliseconds(60000)}}});
    waitLimit = std::chrono::milliseconds(60000);
    stop = [&] { return !server->requests().empty(); };
    download();
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, msg::rsdownloadstopped, resultLine(0, 0)}));
}

TEST_F(DownloadTest, emptyAndBareLaterPages)
{
    serve({{0, json(page(300, {"First"}))}, {100, json("")}, {200, json("\"A\" and more")}});
    download();
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("First"), offsetLine(0), offsetLine(100),
                                                    newLine("A"), offsetLine(200), resultLine(2, 2),
                                                    recordsLine(1)}));
}

TEST_F(DownloadTest, namesAreFoundWhereverTheyStandUnderName)
{
    const std::string body = R"({"_total": 1, "name": "Top",
        "top": [{"game": {"name": "Deep", "box": {"name": "Box"}, "other": "Not"}, "viewers": 5},
                {"game": {"name": ["In", "Array"]}},
                {"game": {"name": {"name": "Nested", "id": "Skip"}}},
                {"game": {"Name": "Capital", "NAME": "Upper", " name": "Blank"}},
                {"game": {"name": null}},
                {"game": {"name": 42}}, {"game": {"name": true}},
                {"game": {"name": "Deep"}},
                {"game": {"name": "Assassin's Creed"}},
                {"game": {"name": "Cut\u0000Here"}},
                {"game": {"name": "이미 있음"}}]} trailing)";
    db.conn.execute(games.transaction(), "insert into STREVOGDB (NAME, DESC) values ('이미 있음', '이미')");
    games.transaction().commitRetaining();
    serve({{0, json(body)}});
    counters.TotalNames = 77;
    download();

    const std::vector<std::string> fresh{"Top", "Deep", "Box", "Nested", "42", "True", "Assassin's Creed", "Cut"};
    std::vector<std::string> want{msg::rsgetlist};
    for (const auto& t : fresh) want.push_back(newLine(t));
    want.push_back(offsetLine(0));
    want.push_back(resultLine(10, 8));  // "Deep" met twice, the stored title once
    EXPECT_EQ(host.lines, want);
    std::vector<std::string> all{"이미 있음"};
    all.insert(all.end(), fresh.begin(), fresh.end());
    EXPECT_EQ(stored(), all);
    EXPECT_EQ(db.scalar("select DESC from STREVOGDB where NAME = '이미 있음'"), "이미");
}

// Each item of the "top" list whose figures are whole numbers and whose game
// has a text name is recorded at its place in the whole list; the others,
// and answers of another shape, record nothing, and every name is merged.
TEST_F(DownloadTest, theFiguresOfWholeItemsAreRecordedAtTheirRank)
{
    const std::string first = R"({"_total": 150, "top": [
        {"viewers": 52000, "channels": 310, "game": {"name": "Complete"}},
        {"channels": 3, "game": {"name": "No viewers"}},
        {"viewers": 10, "channels": "3", "game": {"name": "Channels as text"}},
        {"viewers": 10, "channels": 3},
        {"viewers": 7.5, "channels": 1, "game": {"name": "Fraction"}},
        {"viewers": 9, "channels": 1, "game": {"name": 42}},
        {"viewers": 9, "channels": null, "game": {"name": "Null channels"}},
        {"viewers": 0, "channels": 0, "game": {"name": "Nobody", "box": {}}}]})";
    const std::string second = R"({"_total": 150, "top": [
        {"viewers": 8, "channels": 2, "game": {"name": "Second page"}},
        {"viewers": 9007199254740993, "channels": 1, "game": {"name": "Huge"}}]})";
    serve({{0, json(first)}, {100, json(second)}});
    clock = [] { return int64_t{1797000000123}; };
    download();
    EXPECT_EQ(host.lines.back(), recordsLine(4));
    const auto rows = db.exec("select cast(datediff(millisecond from timestamp '1970-01-01 00:00' to STARTED) "
                              "as bigint), RANK, NAME, VIEWERS, CHANNELS from STREVOLIST_VIEWER_RECORDS order by RANK")
                          .rows;
    std::vector<std::string> got;
    for (const auto& r : rows) {
        std::string line;
        for (const auto& v : r) line += store::valueText(v) + "|";
        got.push_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1797000000123|1|Complete|52000|310|", "1797000000123|8|Nobody|0|0|",
                                             "1797000000123|101|Second page|8|2|",
                                             "1797000000123|102|Huge|9007199254740993|1|"}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Complete", "No viewers", "Channels as text", "Fraction", "42",
                                                  "Null channels", "Nobody", "Second page", "Huge"}));

    // An answer without a "top" list records nothing, and says nothing of it.
    serve({{0, json(R"({"_total": 1, "games": [{"name": "Elsewhere", "viewers": 5, "channels": 1}]})")}});
    host.lines.clear();
    download();
    EXPECT_EQ(host.lines.back(), resultLine(1, 1));
    EXPECT_EQ(db.scalar("select count(*) from STREVOLIST_RUNS"), "1");
}

// Only a download that read every page is marked complete, the figures'
// columns' choice; a stop, a page refused or one that brought nothing leave
// their pages' figures unmarked.
TEST_F(DownloadTest, onlyADownloadThatReadEveryPageIsMarkedComplete)
{
    struct Case {
        const char* what;
        FakeTopGames::Pages pages;
        bool stopped;
        const char* complete;
    };
    const std::string first = page(200, {"One", "Two"});
    const Case cases[] = {
        {"every page", {{0, json(first)}, {100, json(page(200, {"Three"}, 100))}}, false, "1"},
        {"the second page refused", {{0, json(first)}}, false, "0"},
        {"the second page empty", {{0, json(first)}, {100, json("")}}, false, "0"},
        {"stopped in the first page", {{0, json(first)}, {100, json(page(200, {"Three"}, 100))}}, true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.pages);
        counters.TotalNames = 0;
        stop = [&] { return c.stopped && counters.TotalNames >= 1; };
        download();
        const auto last = db.conn.executeCommitted("select first 1 COMPLETE from STREVOLIST_RUNS order by RUN_ID desc");
        EXPECT_EQ(store::valueText(last.rows.at(0)[0]), c.complete);
    }
    EXPECT_EQ(store::valueInt(db.conn.executeCommitted("select count(*) from STREVOLIST_RUNS").rows[0][0]),
              static_cast<int64_t>(std::size(cases)));
}

// A hidden title stays out of the list: a download neither adds it nor
// counts it new, with the names held or asked one by one.
TEST_F(DownloadTest, aHiddenTitleIsNotAddedAgain)
{
    db.exec("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    db.commit();
    games.OpenGameList();
    games.HideGame();
    serve({{0, json(page(1, {"Chess", "Go"}))}});
    download();
    EXPECT_EQ(stored(), std::vector<std::string>{"Go"});
    EXPECT_EQ(host.lines.end()[-2], resultLine(2, 1));
    EXPECT_TRUE(games.hidden().isHidden("Chess"));
    // Without the held names, each title is looked up; the hidden one too.
    EXPECT_FALSE(games.merge().insertIfMissing("Chess"));
}

TEST_F(DownloadTest, bodiesOfEveryFraming)
{
    const std::string body = page(1, {"Framed"});
    struct Case {
        const char* what;
        std::string reply;
    };
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t i = 0; i < body.size(); i += 7) {
        const std::string part = body.substr(i, 7);
        char size[8];
        std::snprintf(size, sizeof size, "%zx", part.size());
        chunked += std::string(size) + "\r\n" + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const Case cases[] = {
        {"chunked", chunked},
        {"close-delimited", "HTTP/1.0 200 OK\r\n\r\n" + body},
        {"no status line", body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ended by the server's TLS close, which Wine's Schannel does not pass on.
        if (testsupport::underWine() && c.reply.find("Transfer-Encoding") == std::string::npos) {
            std::printf("skipped under Wine: case \"%s\": its Schannel does not pass the server's TLS close on\n", c.what);
            continue;
        }
        db.conn.execute(games.transaction(), "delete from STREVOGDB");
        serve({{0, {c.reply}}});
        host.lines.clear();
        download();
        EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("Framed"), offsetLine(0),
                                                        resultLine(1, 1), recordsLine(1)}));
    }
}

// No answer: a stalled server, a certificate for another host, an unknown
// authority. The first page is lost, so the download ends after it and the
// closing line keeps the previous download's count.
TEST_F(DownloadTest, noAnswerEndsAfterTheFirstPage)
{
    struct Case {
        const char* what;
        bool otherHost;
        bool systemRoots;
        std::chrono::milliseconds stall;
        std::string reason;  // the line after the page's own
    };
    const Case cases[] = {
        {"stalled server", false, false, std::chrono::milliseconds(6000), msg::formatMessage(msg::rsnoresponse, 2)},
        {"certificate for another host", true, false, {}, msg::rscertificate},
        {"authority not trusted", false, true, {}, msg::rscertificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServer::Reply stalled{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"_total\":", c.stall};
        serve({{0, c.stall.count() ? stalled : json(page(500, {"Never"}))}}, c.otherHost);
        host.lines.clear();
        counters.TotalNames = 12;
        counters.NewNames = 5;
        download(c.systemRoots ? "/etc/ssl/certs/ca-certificates.crt" : "");
        EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, offsetLine(0), c.reason, resultLine(12, 0)}));
        EXPECT_TRUE(stored().empty());
    }

    // Nothing listens on the port any more.
    serve({});
    const ApiSettings s = server->apiSettings({});
    server.reset();
    host.lines.clear();
    TopGamesDownload(games, counters, host, s).run();
    EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, offsetLine(0), msg::rscannotconnect, resultLine(12, 0)}));
}

// Through the proxy the service gets the very bytes of a direct download,
// over one tunnel per page; a host that no_proxy names is reached directly.
TEST_F(DownloadTest, aProxyCarriesThePagesUnchanged)
{
    struct Case {
        const char* what;
        bool proxied;  // the proxy is set at all
        std::string noProxy;
        bool tunnelled;
    };
    const Case cases[] = {
        {"no proxy", false, "", false},
        {"through the proxy", true, "", true},
        {"no_proxy names other hosts", true, "example.com, 127.0.0.1, 10.0.0.0/8", true},
        {"no_proxy names the host", true, "example.com, .LOCALHOST", false},
    };
    std::vector<std::string> direct;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.conn.execute(games.transaction(), "delete from STREVOGDB");
        testsupport::ConnectProxy tunnels;
        proxy = c.proxied ? tunnels.address() : "";
        noProxy = c.noProxy;
        serve({{0, json(page(150, {"One"}))}, {100, json(page(150, {"Two"}))}});
        host.lines.clear();
        download();

        EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, newLine("One"), offsetLine(0), newLine("Two"),
                                                        offsetLine(100), resultLine(2, 2), recordsLine(2)}));
        EXPECT_EQ(stored(), (std::vector<std::string>{"One", "Two"}));
        if (direct.empty()) direct = server->requests();
        EXPECT_EQ(server->requests(), direct);
        std::vector<std::string> connectLines;
        for (const auto& head : tunnels.connects()) connectLines.push_back(head.substr(0, head.find("\r\n")));
        const std::string connect = "CONNECT localhost:" + std::to_string(server->port()) + " HTTP/1.1";
        EXPECT_EQ(connectLines, std::vector<std::string>(c.tunnelled ? 2 : 0, connect));
    }
}

// A proxy that cannot carry the page says so after the page's line, while a
// working one leaves the service's own failures as they are. A user and
// password in the proxy's address reach the proxy, never a line or a trace.
TEST_F(DownloadTest, aProxiedPageThatFailsSaysWhy)
{
    testsupport::ConnectProxy refusing(true), working;
    int closedPort = 0;
    {
        testsupport::ConnectProxy gone;
        closedPort = gone.port();
    }
    const std::string withLogin = "http://strevo:s%40cret@127.0.0.1:";  // the password is s@cret
    struct Case {
        const char* what;
        std::string proxy;
        bool otherHost;
        std::string reason;
    };
    const Case cases[] = {
        {"proxy refuses", refusing.address(), false, msg::rsproxyfailed},
        {"proxy refuses the user", withLogin + std::to_string(refusing.port()), false, msg::rsproxyfailed},
        {"nothing listens on the proxy's port", withLogin + std::to_string(closedPort), false, msg::rsproxyfailed},
        {"a password with an unencoded slash", "http://strevo:s/cret@127.0.0.1:" + std::to_string(closedPort), false,
         msg::rsproxyfailed},
        {"certificate for another host through the proxy", working.address(), true, msg::rscertificate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve({{0, json(page(500, {"Never"}))}}, c.otherHost);
        proxy = c.proxy;
        host.lines.clear();
        host.traces.clear();
        counters.TotalNames = 12;
        counters.NewNames = 5;
        download();

        EXPECT_EQ(host.lines, (std::vector<std::string>{msg::rsgetlist, offsetLine(0), c.reason, resultLine(12, 0)}));
        for (const auto& request : server->requests()) EXPECT_EQ(request, "") << "no request bytes reach the service";
        EXPECT_TRUE(stored().empty());
        for (const auto* said : {&host.lines, &host.traces})
            for (const auto& line : *said) EXPECT_EQ(line.find("cret"), std::string::npos) << line;
    }
    const auto heads = refusing.connects();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].find("Proxy-Authorization:"), std::string::npos);
    EXPECT_NE((heads[1] + "\r\n").find("\r\nProxy-Authorization: Basic c3RyZXZvOnNAY3JldA==\r\n"), std::string::npos)
        << heads[1];
    EXPECT_EQ(working.connects().size(), 1u);
}

// Two programs on one shared list, on a server of the test's own, download
// the same 3,000 titles at the same time: each title is stored once.
TEST(SharedListDownload, twoDownloadsAtOnceStoreEachTitleOnce)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    FakeTopGames api(FakeTopGames::list(3000, [](int i) { return "Title " + std::to_string(i); }));

    struct Program {
        store::Connection conn;
        store::GameStore games{conn};
        DownloadCounters counters;
        RecordingHost host;
    };
    Program programs[2];
    for (auto& p : programs) {
        fb.logIn(p.conn);
        store::OpenServerDatabase(p.conn, fb.database("shared.fdb"));
        p.conn.connect();
        p.host.games = &p.games;
    }
    const ApiSettings s = api.apiSettings(kClientId);
    programs[1].conn.release();  // the second program's thread takes it
    std::thread other([&] {
        programs[1].conn.adopt();
        TopGamesDownload(programs[1].games, programs[1].counters, programs[1].host, s).run();
        programs[1].conn.release();
    });
    TopGamesDownload(programs[0].games, programs[0].counters, programs[0].host, s).run();
    other.join();
    programs[1].conn.adopt();

    for (auto& p : programs) {
        std::string said;
        for (const auto& l : p.host.lines) said += l + "\n";
        EXPECT_EQ(p.host.lines.end()[-2], resultLine(3000, p.counters.NewNames)) << said.substr(0, 2000);
        EXPECT_EQ(p.host.lines.back(), recordsLine(3000));
    }
    EXPECT_EQ(programs[0].counters.NewNames + programs[1].counters.NewNames, 3000);
    auto& c = programs[0].conn;
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 3000);
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(distinct NAME) from STREVOGDB").rows[0][0]), 3000);
    EXPECT_EQ(programs[1].games.mainQuery().rowCount(), 3000);  // each list reopened with all of them
    // Each download keeps its own figures; a title's key is made once.
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOLIST_RUNS").rows[0][0]), 2);
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOLIST_VIEWER_RECORDS").rows[0][0]), 6000);
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOLIST_TITLES").rows[0][0]), 3000);
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOLIST_RUNS where COMPLETE = 1").rows[0][0]),
              2);
}

// On a shared list a page is stored whole by one statement: a stop ends the
// download after the page in hand, and every title stored is named.
TEST(SharedListDownload, aStopKeepsTheTitlesOfThePageInHand)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    FakeTopGames api(FakeTopGames::list(150, [](int i) { return "Title " + std::to_string(i); }));
    store::Connection conn;
    store::GameStore games{conn};
    DownloadCounters counters;
    RecordingHost host;
    fb.logIn(conn);
    store::OpenServerDatabase(conn, fb.database("stop.fdb"));
    conn.connect();
    host.games = &games;
    ApiSettings s = api.apiSettings(kClientId);
    // Asked for while the first page is read: stopped once its first title is counted.
    s.stopRequested = [&] { return counters.TotalNames >= 1; };
    TopGamesDownload(games, counters, host, s).run();
    std::vector<std::string> expected{msg::rsgetlist};
    for (int i = 0; i < 100; ++i) expected.push_back(newLine("Title " + std::to_string(i)));
    expected.push_back(msg::formatMessage(msg::rshttpoffset, 0));
    expected.push_back(msg::rsdownloadstopped);
    expected.push_back(resultLine(100, 100));
    expected.push_back(recordsLine(100));
    EXPECT_EQ(host.lines, expected);
    EXPECT_EQ(store::valueInt(conn.executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 100);
    // Its page's figures are kept, not as a complete download.
    EXPECT_EQ(store::valueText(conn.executeCommitted("select COMPLETE from STREVOLIST_RUNS").rows.at(0)[0]), "0");
}

// A PC whose link to the server goes silent in the middle of a download (its
// requests arrive, no answer comes back) holds up nobody: another PC saves,
// and downloads the same titles, meanwhile. Once the link is back, each title
// is stored once and both downloads end without a failure.
TEST(SharedListDownload, aDownloadWhoseLinkWentSilentHoldsUpNoOtherProgram)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    testsupport::TcpRelay relay(fb.port());
    FakeTopGames api(FakeTopGames::list(300, [](int i) { return "Title " + std::to_string(i); }));
    const ApiSettings s = api.apiSettings(kClientId);

    struct Program {
        store::Connection conn;
        store::GameStore games{conn};
        DownloadCounters counters;
        RecordingHost host;
    };
    Program away, here;  // away's link goes through the relay
    for (Program* p : {&here, &away}) {
        fb.logIn(p->conn);
        p->host.games = &p->games;
    }
    store::OpenServerDatabase(here.conn, fb.database("silent.fdb"));
    here.conn.connect();
    here.conn.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Chess', '체스')");
    store::OpenServerDatabase(away.conn,
                              fb.databaseVia(relay.port(), "silent.fdb"));
    away.conn.connect();

    // The first page is held back until away has read the stored names.
    api.hold(0);
    away.conn.release();
    std::thread awayRun([&] {
        away.conn.adopt();
        TopGamesDownload(away.games, away.counters, away.host, s).run();
        away.conn.release();
    });
    struct Resume {
        testsupport::TcpRelay& relay;
        FakeTopGames& api;
        std::thread& run;
        ~Resume()
        {
            if (!run.joinable()) return;
            relay.resume();
            api.release();
            run.join();
        }
    } resumeAtEnd{relay, api, awayRun};
    while (!api.holding()) std::this_thread::yield();
    relay.holdToClient();
    const size_t before = relay.bytesToTarget();
    api.release();
    // Away's page has reached the server; its answer does not come back.
    ASSERT_TRUE(relay.waitForBytesToTarget(before + 1, std::chrono::seconds(30)));

    here.games.OpenGameList();
    here.games.BeginEditGame();
    here.games.mainQuery().setDesc("서양 장기");
    EXPECT_NO_THROW(here.games.PostGame());
    EXPECT_EQ(here.games.mainQuery().state(), store::QueryState::Browse);
    TopGamesDownload(here.games, here.counters, here.host, s).run();
    EXPECT_EQ(here.host.lines.end()[-2], resultLine(300, here.counters.NewNames));
    EXPECT_EQ(here.host.lines.back(), recordsLine(300));
    for (const auto& l : here.host.lines) EXPECT_EQ(l.rfind(msg::rserror, 0), std::string::npos) << l;

    relay.resume();
    awayRun.join();
    away.conn.adopt();
    EXPECT_EQ(away.host.lines.end()[-2], resultLine(300, away.counters.NewNames));
    EXPECT_EQ(away.host.lines.back(), recordsLine(300));
    for (const auto& l : away.host.lines) EXPECT_EQ(l.rfind(msg::rserror, 0), std::string::npos) << l;
    EXPECT_EQ(here.counters.NewNames + away.counters.NewNames, 300);
    auto& c = here.conn;
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 301);
    EXPECT_EQ(store::valueInt(c.executeCommitted("select count(distinct NAME) from STREVOGDB").rows[0][0]), 301);
    EXPECT_EQ(store::valueText(c.executeCommitted("select DESC from STREVOGDB where NAME = 'Chess'").rows[0][0]),
              "서양 장기");
}

// A download whose turn does not come within its limit (another PC's page
// holds it) ends with a sentence of its own, and the engine's text under it.
TEST(SharedListDownload, aTurnThatDoesNotComeSaysAnotherPCIsChangingTheList)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    FakeTopGames api(FakeTopGames::list(2, [](int i) { return "Title " + std::to_string(i); }));
    store::Connection conn, other;
    store::GameStore games{conn}, otherGames{other};
    for (store::Connection* c : {&conn, &other}) {
        fb.logIn(*c);
        store::OpenServerDatabase(*c, fb.database("busy.fdb"));
        c->connect();
    }
    otherGames.merge().mergePage({"Chess"});
    store::TransactionOptions write;
    write.readCommitted = true;
    store::Transaction held(other, write);
    other.execute(held, "update STREVOLIST_MERGE set N = N + 1 where ID = 1");

    DownloadCounters counters;
    RecordingHost host;
    host.games = &games;
    TopGamesDownload(games, counters, host, api.apiSettings(kClientId)).run();
    ASSERT_GE(host.lines.size(), 3u);
    const auto end = host.lines.end();
    EXPECT_EQ(end[-3], std::string(msg::rserror) + msg::rslistbusy);
    EXPECT_NE(end[-2].find("concurrent"), std::string::npos) << end[-2];
    EXPECT_EQ(end[-1], resultLine(2, 0));
}

// A PC that logs in as a user the figures' tables do not admit (an
// administrator granted that user the list alone) still stores the titles;
// it only keeps no figures.
TEST(SharedListDownload, aUserTheFiguresRefuseStillStoresTheTitles)
{
    if (!testsupport::FbServer::available()) GTEST_SKIP() << "no Firebird server program here";
    testsupport::FbServer fb;
    FakeTopGames api(FakeTopGames::list(150, [](int i) { return "Title " + std::to_string(i); }));
    store::Connection owner;
    fb.logIn(owner);
    store::OpenServerDatabase(owner, fb.database("grants.fdb"));
    owner.connect();
    for (const char* sql : {"create user STREAMER password 'streamer-pw'", "grant all on STREVOGDB to STREAMER",
                            "grant usage on generator STrevoDB_GEN to STREAMER",
                            "grant usage on generator STrevoDB_GEN to trigger \"StrevoDB_id_gen\"",
                            "grant all on STREVOLIST_MERGE to STREAMER"})
        owner.executeCommitted(sql);

    store::Connection conn;
    fb.logIn(conn);
    conn.setUser("STREAMER");
    conn.setPassword("streamer-pw");
    conn.setDatabase(fb.database("grants.fdb"));
    conn.connect();
    store::GameStore games{conn};
    DownloadCounters counters;
    RecordingHost host;
    host.games = &games;
    TopGamesDownload(games, counters, host, api.apiSettings(kClientId)).run();
    EXPECT_EQ(host.lines.back(), resultLine(150, 150)) << "no figures line";
    for (const auto& l : host.lines) EXPECT_EQ(l.rfind(msg::rserror, 0), std::string::npos) << l;
    EXPECT_FALSE(host.traces.empty());
    EXPECT_EQ(store::valueInt(owner.executeCommitted("select count(*) from STREVOGDB").rows[0][0]), 150);
    EXPECT_EQ(store::valueInt(owner.executeCommitted("select count(*) from STREVOLIST_VIEWERS").rows[0][0]), 0);
}
