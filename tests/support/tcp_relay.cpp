#include "tcp_relay.h"

#include "loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

using Clock = std::chrono::steady_clock;

struct TcpRelay::Link {
    int client = -1;
    int upstream = -1;
    int wake = -1;      // an eventfd: hold, resume, cut and the end break its thread's wait
    bool cut = false;   // under mutex_
    bool done = false;  // under mutex_: ended by itself, its sockets closed
    std::thread thread;
};

namespace {

// Beyond this much read and not yet passed on, a side is not read further,
// so that a sender that never stops is slowed as by a full link.
constexpr size_t kMaxInFlight = 8 << 20;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

struct Way {
    int from;
    int to;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool eof = false;
    bool shut = false;
};

int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Small chunks go out as they fall due, not when the loopback's delayed ack
// lets Nagle send them.
void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A reset rather than an orderly close when abort is set.
void closeSocket(int& fd, bool abort)
{
    if (fd < 0) return;
    if (abort) {
        linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(fd);
    fd = -1;
}

void wake(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace

TcpRelay::TcpRelay(int targetPort, std::chrono::milliseconds delayEachWay)
    : targetPort_(targetPort), delay_(delayEachWay)
{
    listenFd_ = listenOnLoopback(port_, "relay");
    thread_ = std::thread([this] { serve(); });
}

TcpRelay::~TcpRelay()
{
    std::list<Link> links;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wakeAll();
    }
    ::shutdown(listenFd_, SHUT_RDWR);  // ends the waiting accept
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        links.splice(links.end(), links_);
    }
    for (Link& l : links) {
        l.thread.join();
        closeSocket(l.client, false);
        closeSocket(l.upstream, false);
        ::close(l.wake);
    }
    ::close(listenFd_);
}

void TcpRelay::hold()
{
    std::lock_guard<std::mutex> lock(mutex_);
    heldToTarget_ = heldToClient_ = true;
    wakeAll();
}

void TcpRelay::holdToClient()
{
    std::lock_guard<std::mutex> lock(mutex_);
    heldToClient_ = true;
    wakeAll();
}

void TcpRelay::resume()
{
    std::lock_guard<std::mutex> lock(mutex_);
    heldToTarget_ = heldToClient_ = false;
    wakeAll();
}

void TcpRelay::cutAll()
{
    std::list<Link> links;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Link& l : links_) l.cut = true;
        wakeAll();
        links.splice(links.end(), links_);
    }
    // Closed only once their threads are out of poll, so no descriptor is
    // closed under a thread still using it.
    for (Link& l : links) {
        l.thread.join();
        closeSocket(l.client, true);
        closeSocket(l.upstream, true);
        ::close(l.wake);
    }
}

size_t TcpRelay::bytesToTarget() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return toTarget_;
}

size_t TcpRelay::bytesToClient() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return toClient_;
}

bool TcpRelay::waitForBytesToTarget(size_t atLeast, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return delivered_.wait_for(lock, limit, [&] { return toTarget_ >= atLeast; });
}

void TcpRelay::wakeAll()
{
    for (Link& l : links_) wake(l.wake);
}

// Joins the links that ended by themselves, so that a long test does not
// gather threads.
void TcpRelay::reap()
{
    std::list<Link> ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            auto next = std::next(it);
            if (it->done) ended.splice(ended.end(), links_, it);
            it = next;
        }
    }
    for (Link& l : ended) {
        l.thread.join();
        ::close(l.wake);
    }
}

void TcpRelay::serve()
{
    for (;;) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                if (client >= 0) ::close(client);
                return;
            }
        }
        if (client < 0) continue;
        reap();
        const int upstream = connectToLoopback(targetPort_);
        const int wakeFd = upstream >= 0 ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
        if (wakeFd < 0) {  // nothing to relay to: the client sees the refusal as a close
            ::close(client);
            if (upstream >= 0) ::close(upstream);
            continue;
        }
        noDelay(client);
        noDelay(upstream);
        std::lock_guard<std::mutex> lock(mutex_);
        Link& l = links_.emplace_back();
        l.client = client;
        l.upstream = upstream;
        l.wake = wakeFd;
        l.thread = std::thread([this, &l] { run(l); });
    }
}

// One thread per connection moves both ways: it reads whatever comes, keeps
// each chunk with the time it falls due, and writes due chunks while their
// way is not held. Writes happen under mutex_, so that once hold() returns
// not another byte passes.
void TcpRelay::run(Link& link)
{
    Way ways[2] = {{link.client, link.upstream, {}, 0, false, false},
                   {link.upstream, link.client, {}, 0, false, false}};
    std::vector<char> buf(1 << 16);
    bool broken = false;
    for (;;) {
        bool held[2];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || link.cut) return;  // the sockets are closed by whoever joins
            held[0] = heldToTarget_;
            held[1] = heldToClient_;
        }
        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (!held[i] && w.eof && w.queue.empty() && !w.shut) {
                ::shutdown(w.to, SHUT_WR);  // the end of the stream is passed on as late as its last byte
                w.shut = true;
            }
        }
        if (broken || (ways[0].shut && ways[1].shut)) break;

        // pollfd 0 is the client's socket, 1 the target's, 2 the wake-up.
        pollfd fds[3] = {{link.client, 0, 0}, {link.upstream, 0, 0}, {link.wake, POLLIN, 0}};
        bool canRead[2] = {false, false};
        std::optional<Clock::time_point> next;
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (held[i]) continue;
            if (!w.eof && w.queued < kMaxInFlight) {
                canRead[i] = true;
                fds[i].events |= POLLIN;
            }
            if (w.queue.empty()) continue;
            if (w.queue.front().due <= now)
                fds[1 - i].events |= POLLOUT;
            else if (!next || w.queue.front().due < *next)
                next = w.queue.front().due;
        }
        // A socket with nothing asked of it is left out: it would still
        // report a hang-up at once, again and again.
        for (int k = 0; k < 2; ++k)
            if (fds[k].events == 0) fds[k].fd = -1;
        timespec wait{};
        if (next) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count();
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
        }
        if (::ppoll(fds, 3, next ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            broken = true;
            continue;
        }
        if (fds[2].revents) {
            uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(link.wake, &count, sizeof count);
        }

        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (!canRead[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(w.from, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n > 0) {
                w.queue.push_back({Clock::now() + delay_, std::string(buf.data(), static_cast<size_t>(n))});
                w.queued += static_cast<size_t>(n);
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                w.eof = true;  // a reset from that side ends its stream like a close
            }
        }

        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (!(fds[1 - i].revents & (POLLOUT | POLLHUP | POLLERR))) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || link.cut || (i == 0 ? heldToTarget_ : heldToClient_)) continue;
            size_t passed = 0;
            const Clock::time_point at = Clock::now();
            while (!w.queue.empty() && w.queue.front().due <= at) {
                Chunk& c = w.queue.front();
                const ssize_t n = ::send(w.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent,
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) broken = true;
                    break;
                }
                c.sent += static_cast<size_t>(n);
                passed += static_cast<size_t>(n);
                w.queued -= static_cast<size_t>(n);
                if (c.sent == c.bytes.size()) w.queue.pop_front();
            }
            if (passed > 0) {
                (i == 0 ? toTarget_ : toClient_) += passed;
                delivered_.notify_all();
            }
        }
    }
    // A side that cannot take more bytes breaks the whole connection, as a
    // reset would; otherwise both ways ended and it closes in order.
    closeSocket(link.client, broken);
    closeSocket(link.upstream, broken);
    std::lock_guard<std::mutex> lock(mutex_);
    link.done = true;
}

}  // namespace testsupport
