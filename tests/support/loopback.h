#pragma once

#include "sockets.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace testsupport {

// A listening TCP socket on 127.0.0.1 at a port the system picks; port is
// set to it. Throws, naming who, when the system refuses.
inline Socket listenOnLoopback(int& port, const std::string& who)
{
    const Socket fd = openSocket(AF_INET, SOCK_STREAM);
    int one = 1;
    if (fd != kNoSocket) setOption(fd, SOL_SOCKET, SO_REUSEADDR, one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd == kNoSocket || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        closeSocket(fd);
        throw std::runtime_error(who + " cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A connection to that port on 127.0.0.1; kNoSocket when refused.
inline Socket connectToLoopback(int port)
{
    const Socket fd = openSocket(AF_INET, SOCK_STREAM);
    if (fd == kNoSocket) return kNoSocket;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        closeSocket(fd);
        return kNoSocket;
    }
    return fd;
}

// Ends the accept that a thread waits in on this port with a connection of
// our own: shutting the listening socket down does that on Linux only.
inline void wakeAccept(int port) { closeSocket(connectToLoopback(port)); }

}  // namespace testsupport
