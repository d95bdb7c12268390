#pragma once

#include "fb_server.h"

#include <gtest/gtest.h>

namespace testsupport {

// A suite of cases sharing one Firebird server of the tests' own, made once
// for the suite and running at the start of each case; the cases are skipped
// where the machine has no server program.
template <class Suite>
class ServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (FbServer::available()) server = new FbServer();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server) GTEST_SKIP() << "no Firebird server program here";
        server->start();
    }

    static inline FbServer* server = nullptr;
};

}  // namespace testsupport
