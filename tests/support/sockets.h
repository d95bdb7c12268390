#pragma once

// What Winsock and POSIX sockets do differently, for the tests' servers and
// relays; everything else is written once against the calls both have.
#include "socket_handle.h"

#include <chrono>
#include <cstddef>
#include <sys/types.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace testsupport {

#ifdef _WIN32
inline constexpr int kShutWrite = SD_SEND;
#else
inline constexpr int kShutWrite = SHUT_WR;
#endif

// A new socket that programs the test starts do not inherit; the first one
// also starts Winsock.
Socket openSocket(int family, int type, int protocol = 0);
// The next connection on a listening socket, likewise not inherited;
// kNoSocket when none.
Socket acceptConnection(Socket listening);
void closeSocket(Socket s);  // kNoSocket: nothing
// The close that follows sends a reset (SO_LINGER 0), unsent bytes dropped.
void resetOnClose(Socket s);
void setNonBlocking(Socket s);
// Shuts s down both ways, ending also a receive or send that another
// thread is blocked in on it.
void interruptSocket(Socket s);
void setReceiveTimeout(Socket s, std::chrono::milliseconds limit);
// Waits, up to limit, until every byte written to s has left for the peer.
void waitUntilSent(Socket s, std::chrono::milliseconds limit);

// -1 as timeout waits for ever.
int pollSockets(pollfd* fds, size_t count, int timeoutMs);
// Fails, rather than raising SIGPIPE, once the peer has gone.
ssize_t sendSome(Socket s, const char* data, size_t size);
// For the libraries that write to a socket without that care (OpenSSL).
void ignoreBrokenPipe();

// The error of the socket call that just failed.
int lastSocketError();
bool wouldBlock(int error);
bool interrupted(int error);

// setsockopt with a value of any type; Winsock takes it as char*.
template <class T>
int setOption(Socket s, int level, int name, const T& value)
{
    return ::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Ends another thread's wait in pollSockets: that thread polls fd() for
// reading and drains it once woken, any thread signals. An eventfd on
// Linux; a connected loopback pair on Windows, where poll takes sockets only.
class Wakeup {
public:
    Wakeup() = default;  // none yet: open() makes it
    ~Wakeup();
    Wakeup(Wakeup&& other) noexcept;
    Wakeup& operator=(Wakeup&& other) noexcept;

    bool open();  // false when the system refuses
    Socket fd() const { return read_; }
    void signal() const;
    void drain() const;

private:
    void close();

    Socket read_ = kNoSocket;
    Socket write_ = kNoSocket;  // on Linux read_'s eventfd again
};

}  // namespace testsupport
