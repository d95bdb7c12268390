#pragma once

#include "socket_handle.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// An HTTP proxy on 127.0.0.1 that only tunnels: it answers CONNECT host:port
// with 200 and then relays bytes both ways until each side has closed, or,
// when told to refuse, answers every CONNECT with 403.
class ConnectProxy {
public:
    explicit ConnectProxy(bool refuse = false);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The head of every CONNECT request (its lines up to the empty one), in
    // the order they came.
    std::vector<std::string> connects() const;

private:
    struct Tunnel {
        Socket client = kNoSocket;
        Socket upstream = kNoSocket;
        std::thread thread;
    };
    void serve();
    void handle(Tunnel& t);
    bool keep(Socket fd, Socket& slot);

    bool refuse_;
    Socket listenFd_ = kNoSocket;
    int port_ = 0;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::list<Tunnel> tunnels_;
    std::vector<std::string> connects_;
    std::thread thread_;
};

}  // namespace testsupport
