#include "http_client.h"
#include "temp_dir.h"
#include "test_certs.h"
#include "tls_server.h"
#include "wine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using download::HttpAnswer;
using download::parseHttpAnswer;
using testsupport::TlsServer;

TEST(HttpAnswer, readsTheAnswerAsTheDownloadExpects)
{
    using O = HttpAnswer::Outcome;
    struct Case {
        const char* what;
        std::string raw;
        bool closed;
        O outcome;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"length-delimited", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}extra", true, O::Answered, 200, "{}"},
        {"close-delimited", "HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", true, O::Answered, 200, "{\"a\":1}"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3;x=y\r\n{\"a\r\n3\r\n\":1\r\n1\r\n}\r\n0\r\nT: v\r\n\r\n",
         true, O::Answered, 200, "{\"a\":1}"},
        {"header names in any case", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\n7tail", true, O::Answered, 200, "7"},
        {"interim 100 skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 1\r\n\r\nx", true,
         O::Answered, 201, "x"},
        {"empty lines before the status line", "\r\n\nhttp/1.0 200 OK\n\nbody", true, O::Answered, 200, "body"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\n\r\nignored", true, O::Answered, 204, ""},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", true, O::Answered, 304, ""},
        {"3xx is an answer", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 6\r\n\r\n<html>", true,
         O::Answered, 301, "<html>"},
        {"400 or more is refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", true, O::Refused, 404, "no"},
        {"status word not a number", "HTTP/1.1 2x0 Odd\r\n\r\n{}", true, O::Answered, 0, "{}"},
        {"no status line: all is body", "{\"_total\": 1}\r\nmore", true, O::Answered, 0, "{\"_total\": 1}\r\nmore"},
        {"no status line, no line break", "{\"a\":1}", true, O::Answered, 0, "{\"a\":1}"},
        {"no status line: a long first line is body", std::string(20000, 'x'), true, O::Answered, 0,
         std::string(20000, 'x')},
        {"closed before the status line", "", true, O::NoAnswer, 0, ""},
        {"closed before the status line ends", "HTTP/1.1 200", true, O::NoAnswer, 0, ""},
        {"closed inside the header", "HTTP/1.1 200 OK\r\nContent-Len", true, O::NoAnswer, 0, ""},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}", true, O::NoAnswer, 0, ""},
        {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, O::NoAnswer, 0, ""},
        {"stalled before the body's end", "HTTP/1.1 200 OK\r\n\r\n{\"a\":", false, O::NoAnswer, 0, ""},
        {"refusal not read whole", "HTTP/1.1 500 Oops\r\nContent-Length: 9\r\n\r\nab", false, O::NoAnswer, 0, ""},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = parseHttpAnswer(c.raw, c.closed);
        EXPECT_EQ(a.outcome, c.outcome) << c.what;
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body, c.body) << c.what;
    }
}

// Every limit ends the exchange with no answer and says which one was passed;
// answers just within the limits are read.
TEST(HttpAnswer, limitsEndTheExchange)
{
    const size_t maxLine = 8192, maxBody = 16 * 1024 * 1024;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string fullBody(maxBody, 'b');
    const auto hex = [](size_t n) {
        char s[20];
        std::snprintf(s, sizeof s, "%zx", n);
        return std::string(s);
    };
    const auto repeat = [](const std::string& part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += part;
        return out;
    };
    struct Case {
        const char* what;
        std::string raw;
        bool closed;
        const char* error;  // nullptr: answered
        size_t bodySize;
    };
    const Case cases[] = {
        {"status line at the limit", "HTTP/1.1 200 " + std::string(maxLine - 13, 'r') + "\r\n\r\n{}", true, nullptr, 2},
        {"status line over", "HTTP/1.1 200 " + std::string(maxLine - 12, 'r') + "\r\n\r\n{}", true, "line longer", 0},
        {"header line at the limit", ok + "X: " + std::string(maxLine - 3, 'v') + "\n\n{}", true, nullptr, 2},
        {"header line over", ok + "X: " + std::string(maxLine - 2, 'v') + "\r\n\r\n{}", true, "line longer", 0},
        {"header line without end", ok + "X: " + std::string(maxLine, 'v'), false, "line longer", 0},
        {"chunk-size line over", chunkedHead + "2;" + std::string(maxLine, 'e') + "\r\n{}\r\n0\r\n\r\n", true,
         "line longer", 0},
        {"trailer line over", chunkedHead + "2\r\n{}\r\n0\r\nT: " + std::string(maxLine, 't') + "\r\n\r\n", true,
         "line longer", 0},
        {"header lines without end", ok + repeat("X: y\r\n", 2000), false, "lines", 0},
        {"interim answers without end", repeat("HTTP/1.1 100 Continue\r\n\r\n", 1000), false, "lines", 0},
        {"empty lines without end", repeat("\r\n", 2000), false, "lines", 0},
        {"trailer lines without end", chunkedHead + "0\r\n" + repeat("T: v\r\n", 2000), false, "lines", 0},
        {"length at the limit", ok + "Content-Length: " + std::to_string(maxBody) + "\r\n\r\n" + fullBody, true,
         nullptr, maxBody},
        {"length over, refused before reading", ok + "Content-Length: " + std::to_string(maxBody + 1) + "\r\n\r\n",
         false, "body larger", 0},
        {"close-delimited at the limit", ok + "\r\n" + fullBody, true, nullptr, maxBody},
        {"close-delimited over", ok + "\r\n" + fullBody + "b", true, "body larger", 0},
        {"no status line, over", fullBody + "b", true, "body larger", 0},
        {"chunks at the limit",
         chunkedHead + hex(maxBody - 1) + "\r\n" + fullBody.substr(1) + "\r\n1\r\nb\r\n0\r\n\r\n", true, nullptr, maxBody},
        {"chunks over, refused before reading",
         chunkedHead + hex(maxBody - 1) + "\r\n" + fullBody.substr(1) + "\r\n2\r\n", false, "body larger", 0},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = parseHttpAnswer(c.raw, c.closed);
        if (c.error) {
            EXPECT_EQ(a.outcome, HttpAnswer::Outcome::NoAnswer) << c.what;
            EXPECT_NE(a.error.find(c.error), std::string::npos) << c.what << ": " << a.error;
        } else {
            EXPECT_EQ(a.outcome, HttpAnswer::Outcome::Answered) << c.what << ": " << a.error;
            EXPECT_EQ(a.body.size(), c.bodySize) << c.what;
        }
    }
}

namespace {

HttpAnswer fetchFrom(const TlsServer& server, const std::string& caFile)
{
    download::HttpSettings s;
    s.host = "localhost";
    s.port = server.port();
    s.caFile = caFile;
    s.waitLimit = std::chrono::milliseconds(5000);
    s.connectLimit = std::chrono::milliseconds(5000);
    return download::httpsExchange(s, "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
}

TlsServer::Reply closeDelimited() { return {"HTTP/1.0 200 OK\r\n\r\n{\"_total\":1}"}; }

}  // namespace

// A body that runs to the close is whole only when the peer closed cleanly;
// a reset may have cut it anywhere.
TEST(HttpsExchange, aResetIsNoAnswer)
{
    testsupport::TempDir dir;
    const testsupport::TestCerts certs(dir.path().string());
    using O = HttpAnswer::Outcome;
    struct Case {
        const char* what;
        TlsServer::Reply reply;
        O outcome;
        std::string body;
    };
    const Case cases[] = {
        {"close-delimited, TLS close", closeDelimited(), O::Answered, "{\"_total\":1}"},
        {"no status line, TLS close", {"{\"_total\":1}"}, O::Answered, "{\"_total\":1}"},
        {"close-delimited, reset", {closeDelimited().bytes, {}, true}, O::NoAnswer, ""},
        {"no status line, reset", {"{\"_total\":1}", {}, true}, O::NoAnswer, ""},
        {"whole length-delimited body, then a reset", {TlsServer::answer(200, "{}"), {}, true}, O::Answered, "{}"},
    };
    for (const auto& c : cases) {
        if (testsupport::underWine() && std::string(c.what).find("TLS close") != std::string::npos) {
            std::printf("skipped under Wine: case \"%s\": its Schannel does not pass the server's TLS close on\n", c.what);
            continue;
        }
        TlsServer server(certs.serverCert, certs.serverKey, [&](const std::string&) { return c.reply; });
        const HttpAnswer a = fetchFrom(server, certs.caFile);
        EXPECT_EQ(a.outcome, c.outcome) << c.what << ": " << a.error;
        EXPECT_EQ(a.body, c.body) << c.what;
    }
}

TEST(HttpsExchange, aTricklingServerEndsWithinTwiceTheWaitLimit)
{
    testsupport::TempDir dir;
    const testsupport::TestCerts certs(dir.path().string());
    // Every byte comes well inside the wait limit, but the whole answer never would.
    TlsServer::Reply trickling{TlsServer::answer(200, std::string(200, 'x'))};
    trickling.trickle = std::chrono::milliseconds(20);
    TlsServer server(certs.serverCert, certs.serverKey, [&](const std::string&) { return trickling; });
    download::HttpSettings s;
    s.host = "localhost";
    s.port = server.port();
    s.caFile = certs.caFile;
    s.waitLimit = std::chrono::milliseconds(500);
    const HttpAnswer a = download::httpsExchange(s, "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(a.outcome, HttpAnswer::Outcome::NoAnswer);
    EXPECT_EQ(a.failure, HttpAnswer::Failure::TimedOut) << a.error;
}

TEST(HttpsExchange, aServerFromAnotherAuthorityIsRefused)
{
    testsupport::TempDir dir, otherDir;
    const testsupport::TestCerts certs(dir.path().string()), other(otherDir.path().string());
    TlsServer server(certs.serverCert, certs.serverKey,
                     [](const std::string&) { return TlsServer::Reply{TlsServer::answer(200, "{}")}; });
    EXPECT_EQ(fetchFrom(server, other.caFile).outcome, HttpAnswer::Outcome::NoAnswer);
    EXPECT_EQ(fetchFrom(server, certs.caFile).outcome, HttpAnswer::Outcome::Answered);
}

// Needs an authority that the system store trusts; system_roots_test.sh
// provides one in a mount namespace of its own and names the folder with the
// server certificate it signed.
TEST(HttpsExchange, givenRootsReplaceTheSystemStore)
{
    const char* signedDir = std::getenv("STREVOLIST_TEST_SYSTEM_ROOTS");
    if (!signedDir || !*signedDir)
        GTEST_SKIP() << "runs only through system_roots_test.sh, which puts a test authority in the system store";
    const std::string folder = signedDir;
    TlsServer server(folder + "/server.pem", folder + "/server.key",
                     [](const std::string&) { return closeDelimited(); });

    const HttpAnswer bySystem = fetchFrom(server, "");
    ASSERT_EQ(bySystem.outcome, HttpAnswer::Outcome::Answered)
        << "the system store should trust the server: " << bySystem.error;

    testsupport::TempDir dir;
    const testsupport::TestCerts given(dir.path().string());
    EXPECT_EQ(fetchFrom(server, given.caFile).outcome, HttpAnswer::Outcome::NoAnswer);
}
