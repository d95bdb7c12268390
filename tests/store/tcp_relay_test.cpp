// The relay the tests put between a PC and the server, checked on its own:
// an echo over loopback for the bytes, a Firebird server for what the tests
// use it for.
#include "server_suite.h"
#include "loopback.h"
#include "open_database.h"
#include "sockets.h"
#include "tcp_relay.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using testsupport::Socket;

// Many small chunks in flight on a delayed link come back whole and in order;
// a cut then ends the client's stream.
TEST(TcpRelay, aDelayedLinkKeepsEveryByteInOrder)
{
    int echoPort = 0;
    const Socket listenFd = testsupport::listenOnLoopback(echoPort, "echo");
    std::thread echo([&] {
        const Socket fd = testsupport::acceptConnection(listenFd);
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            if (testsupport::sendSome(fd, buf, static_cast<size_t>(n)) != n) break;
        testsupport::closeSocket(fd);
    });

    testsupport::TcpRelay relay(echoPort, 3ms);
    const Socket fd = testsupport::connectToLoopback(relay.port());
    ASSERT_NE(fd, testsupport::kNoSocket);
    int one = 1;
    testsupport::setOption(fd, IPPROTO_TCP, TCP_NODELAY, one);  // each send its own chunk
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        const std::string chunk = std::to_string(i) + ",";
        ASSERT_EQ(testsupport::sendSome(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        sent += chunk;
    }
    std::string back;
    char buf[4096];
    while (back.size() < sent.size()) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        back.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(back, sent);

    relay.cutAll();
    EXPECT_LE(::recv(fd, buf, sizeof buf, 0), 0);  // a reset or a close, never more bytes
    EXPECT_EQ(relay.bytesToTarget(), sent.size());
    EXPECT_EQ(relay.bytesToClient(), sent.size());
    testsupport::closeSocket(fd);
    echo.join();
    testsupport::closeSocket(listenFd);
}

namespace {

class TcpRelayServer : public testsupport::ServerSuite<TcpRelayServer> {};

}  // namespace

TEST_F(TcpRelayServer, aConnectionWorksOverALongLinkUntilItIsCut)
{
    testsupport::TcpRelay relay(server->port(), 5ms);
    store::Connection c;
    server->logIn(c);
    store::OpenServerDatabase(c, server->databaseVia(relay.port(), "long.fdb"));
    c.connect();
    c.executeCommitted("insert into STREVOGDB (NAME, DESC) values ('Go', '바둑')");
    EXPECT_EQ(store::valueText(c.executeCommitted("select NAME from STREVOGDB").rows.at(0).at(0)), "Go");

    relay.cutAll();
    try {
        c.executeCommitted("select count(*) from STREVOGDB");
        ADD_FAILURE() << "a statement ran over a cut link";
    } catch (const store::DbError& e) {
        EXPECT_EQ(e.kind(), store::DbFailure::ServerLost) << e.what();
    }
    EXPECT_TRUE(c.isLost());
}

// While held a statement does not finish, whichever way is held; after
// resume it finishes with what was kept.
TEST_F(TcpRelayServer, aHeldLinkHoldsTheStatementUntilResumed)
{
    struct Case {
        const char* name;
        void (testsupport::TcpRelay::*hold)();
        bool requestPasses;
    };
    for (const Case& k : {Case{"both ways", &testsupport::TcpRelay::hold, false},
                          Case{"answers only", &testsupport::TcpRelay::holdToClient, true}}) {
        SCOPED_TRACE(k.name);
        testsupport::TcpRelay relay(server->port());
        store::Connection c;
        server->logIn(c);
        store::OpenServerDatabase(c, server->databaseVia(relay.port(), "held.fdb"));
        c.connect();

        (relay.*k.hold)();
        const size_t before = relay.bytesToTarget();
        c.release();
        auto counted = std::async(std::launch::async, [&] {
            c.adopt();
            std::string n = store::valueText(c.executeCommitted("select count(*) from rdb$database").rows.at(0).at(0));
            c.release();
            return n;
        });
        // The request reaches the server or, held both ways, nothing does;
        // either way no answer comes back.
        EXPECT_EQ(relay.waitForBytesToTarget(before + 1, k.requestPasses ? 10s : 300ms), k.requestPasses);
        EXPECT_EQ(counted.wait_for(200ms), std::future_status::timeout);
        relay.resume();
        EXPECT_EQ(counted.get(), "1");
        c.adopt();
        c.disconnect();
    }
}
