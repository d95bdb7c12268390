/*
 * Accepts clients on a loopback port and gives each a thread that reads the request head, records
 * it, dials the named target and copies bytes both ways through two relay loops. The mutex covers
 * the stopping flag, the recorded heads and additions to the tunnel list. A tunnel's sockets stay
 * open until destruction, which interrupts them, joins the threads and only then closes.
 */
#include "connect_proxy.h"

#include "loopback.h"
#include "sockets.h"

#include <stdexcept>

namespace testsupport {

namespace {

bool sendAll(Socket fd, const char* data, size_t size)
{
    // One send may take only part of the data, so the rest is offered again. Empty data succeeds
    // without a send.
    while (size > 0) {
        const ssize_t n = sendSome(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendAll(Socket fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

// One direction of the tunnel; the other side learns of the close by a
// half-close, so that the opposite direction may still finish.
void relay(Socket from, Socket to)
{
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0 || !sendAll(to, buf, static_cast<size_t>(n))) break;
    }
    ::shutdown(to, kShutWrite);
}

// A connection to "host:port" (brackets around an IPv6 host allowed); kNoSocket when none.
Socket connectTo(const std::string& target)
{
    // The last colon splits off the port, since an IPv6 host has its own: "[::1]:3050" gives
    // "[::1]", then "::1" without brackets.
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) return kNoSocket;
    std::string host = target.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), target.c_str() + colon + 1, &hints, &found) != 0) return kNoSocket;
    Socket fd = kNoSocket;
    // Addresses are tried in the resolver's order until one connects.
    for (addrinfo* a = found; a && fd == kNoSocket; a = a->ai_next) {
        fd = openSocket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd != kNoSocket && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            closeSocket(fd);
            fd = kNoSocket;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

}  // namespace

ConnectProxy::ConnectProxy(bool refuse) : refuse_(refuse)
{
    // Listening comes before the thread, so port_ is set once the constructor returns.
    listenFd_ = listenOnLoopback(port_, "proxy");
    thread_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy()
{
    {
        // Every blocked receive returns, so each tunnel's thread ends.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (auto& t : tunnels_)
            for (Socket fd : {t.client, t.upstream})
                if (fd != kNoSocket) interruptSocket(fd);
    }
    // Outside the lock, because serve() needs the mutex to see stopping_ and end; joining it while
    // holding the mutex would deadlock.
    wakeAccept(port_);
    thread_.join();
    // With serve() ended nothing adds tunnels, so the list is walked unlocked.
    for (auto& t : tunnels_) {
        t.thread.join();
        for (Socket fd : {t.client, t.upstream}) closeSocket(fd);
    }
    closeSocket(listenFd_);
}

std::vector<std::string> ConnectProxy::connects() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

void ConnectProxy::serve()
{
    for (;;) {
        const Socket fd = acceptConnection(listenFd_);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            closeSocket(fd);
            return;
        }
        if (fd == kNoSocket) continue;
        // A std::list keeps its elements in place as it grows, so the thread's reference to t
        // stays valid.
        Tunnel& t = tunnels_.emplace_back();
        t.client = fd;
        t.thread = std::thread([this, &t] { handle(t); });
    }
}

// Takes fd as the tunnel's unless the proxy is being stopped.
bool ConnectProxy::keep(Socket fd, Socket& slot)
{
    // Checking and storing under one lock means the destructor either finds the socket to
    // interrupt or it is closed here.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        closeSocket(fd);
        return false;
    }
    slot = fd;
    return true;
}

void ConnectProxy::handle(Tunnel& t)
{
    std::string head;
    size_t end;
    char buf[4096];
    // The whole head is searched each time, so an end mark split across two receives is found.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(t.client, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    const std::string early = head.substr(end + 4);  // bytes for the far side sent right after the head
    head.resize(end);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connects_.push_back(head);
    }
    if (refuse_) {
        sendAll(t.client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        ::shutdown(t.client, kShutWrite);
        return;
    }
    // "CONNECT host:port HTTP/1.1"
    const size_t first = head.find(' ');
    // For "CONNECT db:3050 HTTP/1.1" the spaces are at 7 and 15, giving "db:3050".
    const size_t second = head.find(' ', first + 1);
    const Socket upstream = head.compare(0, first, "CONNECT") == 0 && second != std::string::npos
                                ? connectTo(head.substr(first + 1, second - first - 1))
                                : kNoSocket;
    if (upstream == kNoSocket) {
        sendAll(t.client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        ::shutdown(t.client, kShutWrite);
        return;
    }
    if (!keep(upstream, t.upstream)) return;
    // Early bytes go upstream before the relays start, which keeps them ahead of later ones.
    if (!sendAll(t.client, "HTTP/1.1 200 Connection established\r\n\r\n") || !sendAll(t.upstream, early)) return;
    std::thread back([&t] { relay(t.upstream, t.client); });
    relay(t.client, t.upstream);
    back.join();
}

}  // namespace testsupport
