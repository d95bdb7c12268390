/*
 * Gives the test servers one set of socket calls over Winsock and POSIX; the build takes one half,
 * and the end of the file is common to both. Wakeup lets one thread rouse another that waits in a
 * poll: signal() makes its reading end readable, and drain() empties it for the next round. On
 * Windows it is a connected loopback pair, since WSAPoll takes only sockets; elsewhere it is one
 * eventfd serving as both ends.
 */
#include "sockets.h"

#include "loopback.h"

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace testsupport {

#ifdef _WIN32

// Socket is declared without the Winsock headers, so its match with the real type is checked here.
static_assert(std::is_same_v<Socket, SOCKET> && kNoSocket == INVALID_SOCKET);

namespace {

void startSockets()
{
    // A static's initializer runs once even when threads arrive together; if it throws, the next
    // call tries again.
    static const bool started = [] {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock does not start");
        return true;
    }();
    (void)started;
}

}  // namespace

Socket openSocket(int family, int type, int protocol)
{
    startSockets();
    return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

Socket acceptConnection(Socket listening)
{
    const Socket s = ::accept(listening, nullptr, nullptr);
    // accept takes no flag for this, so inheritance by child processes is turned off right after.
    if (s != kNoSocket) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

void closeSocket(Socket s)
{
    if (s != kNoSocket) ::closesocket(s);
}

void setNonBlocking(Socket s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

// A shut-down socket fails the calls made on it later, but one already
// waiting keeps waiting until its I/O is cancelled.
void interruptSocket(Socket s)
{
    ::shutdown(s, SD_BOTH);
    ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

void setReceiveTimeout(Socket s, std::chrono::milliseconds limit)
{
    // Winsock takes this timeout as a DWORD of milliseconds, not as a timeval.
    const DWORD ms = static_cast<DWORD>(limit.count());
    setOption(s, SOL_SOCKET, SO_RCVTIMEO, ms);
}

// Winsock cannot tell unsent bytes from sent ones; on loopback what send
// took has left by the time it returns, unless the peer's window is full.
void waitUntilSent(Socket, std::chrono::milliseconds) {}

int pollSockets(pollfd* fds, size_t count, int timeoutMs)
{
    return ::WSAPoll(fds, static_cast<ULONG>(count), timeoutMs);
}

ssize_t sendSome(Socket s, const char* data, size_t size) { return ::send(s, data, static_cast<int>(size), 0); }

void ignoreBrokenPipe() {}

int lastSocketError() { return ::WSAGetLastError(); }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool interrupted(int error) { return error == WSAEINTR; }

bool Wakeup::open()
{
    close();
    int port = 0;
    Socket listening = kNoSocket;
    try {
        listening = listenOnLoopback(port, "wake-up");
    } catch (const std::runtime_error&) {
        return false;
    }
    // One thread can do both ends: the connection completes in the listener's queue before it is
    // accepted.
    const Socket writer = connectToLoopback(port);
    const Socket reader = writer != kNoSocket ? acceptConnection(listening) : kNoSocket;
    closeSocket(listening);
    // The one accepted must be our own connection, not another program's.
    sockaddr_in mine{}, peer{};
    int mineLen = sizeof mine, peerLen = sizeof peer;
    const bool paired = reader != kNoSocket &&
                        ::getsockname(writer, reinterpret_cast<sockaddr*>(&mine), &mineLen) == 0 &&
                        ::getpeername(reader, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 &&
                        mine.sin_port == peer.sin_port && mine.sin_addr.s_addr == peer.sin_addr.s_addr;
    // On failure both members stay at kNoSocket, as close() left them.
    if (!paired) {
        closeSocket(writer);
        closeSocket(reader);
        return false;
    }
    setOption(writer, IPPROTO_TCP, TCP_NODELAY, 1);  // a one-byte signal goes at once
    setNonBlocking(writer);                          // a full pair is woken already
    setNonBlocking(reader);
    read_ = reader;
    write_ = writer;
    return true;
}

void Wakeup::close()
{
    closeSocket(read_);
    closeSocket(write_);
    read_ = write_ = kNoSocket;
}

void Wakeup::signal() const { sendSome(write_, "w", 1); }

void Wakeup::drain() const
{
    char buf[64];
    // Ends when nothing is left to read, which relies on the reader being non-blocking.
    while (::recv(read_, buf, sizeof buf, 0) > 0) {
    }
}

#else

// Closed on exec, so a program the test starts does not keep the port or connection open. Setting
// it at creation leaves no gap for a fork in another thread.
Socket openSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

Socket acceptConnection(Socket listening) { return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC); }

void closeSocket(Socket s)
{
    if (s != kNoSocket) ::close(s);
}

void setNonBlocking(Socket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }

// Wakes a thread blocked on the socket but keeps the descriptor, which still has to be closed.
void interruptSocket(Socket s) { ::shutdown(s, SHUT_RDWR); }

void setReceiveTimeout(Socket s, std::chrono::milliseconds limit)
{
    timeval tv{};
    // 1500 ms becomes 1 second and 500000 microseconds.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    setOption(s, SOL_SOCKET, SO_RCVTIMEO, tv);
}

// Writable once none is unsent.
void waitUntilSent(Socket s, std::chrono::milliseconds limit)
{
    setOption(s, IPPROTO_TCP, TCP_NOTSENT_LOWAT, 1);
    // The result is not looked at, so the caller cannot tell a passed limit from success.
    pollfd p{s, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(limit.count()));
}

int pollSockets(pollfd* fds, size_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

// A peer that has gone gives an error here instead of a SIGPIPE, which would end the process.
// Fewer bytes than asked may be taken, so callers loop.
ssize_t sendSome(Socket s, const char* data, size_t size) { return ::send(s, data, size, MSG_NOSIGNAL); }

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

int lastSocketError() { return errno; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool interrupted(int error) { return error == EINTR; }

bool Wakeup::open()
{
    close();
    read_ = write_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return read_ != kNoSocket;
}

void Wakeup::close()
{
    // Both members hold the same descriptor, so it is closed once; a second close could hit a
    // number already reused.
    closeSocket(read_);
    read_ = write_ = kNoSocket;
}

void Wakeup::signal() const
{
    // An eventfd takes 8-byte writes and adds them to a counter, so signals sent before a drain
    // merge into one wake-up.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(write_, &one, sizeof one);
}

void Wakeup::drain() const
{
    // One read returns the count and sets it to zero: after three signals it gets 3. With none
    // pending it fails at once instead of waiting.
    uint64_t count;
    [[maybe_unused]] const ssize_t n = ::read(read_, &count, sizeof count);
}

#endif

void resetOnClose(Socket s)
{
    // Lingering for zero seconds makes close drop unsent data and send a reset, so the peer sees a
    // broken connection, not a normal end.
    const linger now{1, 0};
    setOption(s, SOL_SOCKET, SO_LINGER, now);
}

Wakeup::~Wakeup() { close(); }

// The source is left with kNoSocket, so its destructor closes nothing.
Wakeup::Wakeup(Wakeup&& other) noexcept
    : read_(std::exchange(other.read_, kNoSocket)), write_(std::exchange(other.write_, kNoSocket))
{
}

Wakeup& Wakeup::operator=(Wakeup&& other) noexcept
{
    // Without this check, assigning an object to itself would close its own sockets.
    if (this != &other) {
        close();
        read_ = std::exchange(other.read_, kNoSocket);
        write_ = std::exchange(other.write_, kNoSocket);
    }
    return *this;
}

}  // namespace testsupport
