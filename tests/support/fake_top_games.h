#pragma once

#include "temp_dir.h"
#include "test_certs.h"
#include "tls_server.h"
#include "top_games_download.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The service's top-games list on the local TLS server, with certificates of
// its own: every request is answered by the offset it asks for.
class FakeTopGames {
public:
    using Reply = TlsServer::Reply;
    using Pages = std::map<int, Reply>;               // by offset; one not there is answered 404
    using Answer = std::function<Reply(int offset)>;  // -1: the request named no offset

    // The certificates go into certFolder, else into a folder of the fake's
    // own; otherHost serves the one made for another host name.
    explicit FakeTopGames(Pages pages, bool otherHost = false, const std::string& certFolder = {},
                          CertKeys keys = CertKeys::Ec);
    explicit FakeTopGames(Answer answer, bool otherHost = false, const std::string& certFolder = {},
                          CertKeys keys = CertKeys::Ec);
    ~FakeTopGames();  // lets a held answer go, or the server could not stop
    FakeTopGames(const FakeTopGames&) = delete;
    FakeTopGames& operator=(const FakeTopGames&) = delete;

    // The answer for this offset waits for release(): a page the service holds back.
    void hold(int offset);
    void release();
    bool holding() const;  // the held offset has been asked for

    int port() const { return server_.port(); }
    const std::string& caFile() const { return certs_.caFile; }
    std::vector<std::string> requests() const { return server_.requests(); }  // raw bytes, in order
    std::vector<int> offsets() const;                                        // of those requests
    // A download's settings that reach this server.
    download::ApiSettings apiSettings(const std::string& clientId) const;

    static Reply json(const std::string& body);  // 200 with this body
    // A page as the service sends it: these titles under the total it
    // claims, with the figures of their places from offset on.
    static std::string page(int total, const std::vector<std::string>& names, int offset = 0);
    // The figures the item at a place of the list (from 0) is sent with.
    static store::Figures figures(int index);
    // A list of total titles, 100 a page; name(i) is the i-th, from 0.
    static Pages list(int total, const std::function<std::string(int)>& name);

private:
    Reply reply(const std::string& request);

    std::optional<TempDir> folder_;  // when no folder is given
    TestCerts certs_;
    Answer answer_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::optional<int> held_;
    bool asked_ = false, open_ = false;
    TlsServer server_;  // last: stops before what it answers from goes
};

}  // namespace testsupport
