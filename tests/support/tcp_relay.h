#pragma once

#include "socket_handle.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace testsupport {

// A TCP relay on 127.0.0.1 in front of a port on 127.0.0.1: each connection
// accepted gets its own connection to the target and bytes pass both ways.
// It stands for the network between a PC and the server: a long link (every
// chunk is passed on a fixed delay after it was read, in order, with many in
// flight at once), a link gone silent with nothing closed, or one that breaks
// with a reset.
class TcpRelay {
public:
    explicit TcpRelay(int targetPort, std::chrono::milliseconds delayEachWay = {});
    ~TcpRelay();  // closes everything, also while held
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }

    // No byte passes either way on any connection, old or new, until
    // resume(); nothing is closed and what was read already is kept.
    void hold();
    // As hold(), only for the answers: requests still reach the target.
    void holdToClient();
    // Passes bytes again, the kept ones first.
    void resume();
    // Closes every connection relayed so far with a reset, both sides.
    void cutAll();

    // Bytes delivered so far.
    size_t bytesToTarget() const;
    size_t bytesToClient() const;
    // Whether at least that many bytes reached the target within the limit.
    bool waitForBytesToTarget(size_t atLeast, std::chrono::milliseconds limit) const;

private:
    struct Link;
    void serve();
    void run(Link& link);
    void wakeAll();  // with mutex_ held
    void reap();

    int targetPort_;
    std::chrono::steady_clock::duration delay_;
    Socket listenFd_ = kNoSocket;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable delivered_;
    bool stopping_ = false;
    bool heldToTarget_ = false;
    bool heldToClient_ = false;
    size_t toTarget_ = 0;
    size_t toClient_ = 0;
    std::list<Link> links_;
    std::thread thread_;
};

}  // namespace testsupport
