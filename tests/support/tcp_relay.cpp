#include "tcp_relay.h"

#include "loopback.h"
#include "sockets.h"

#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Clock = std::chrono::steady_clock;

struct TcpRelay::Link {
    Socket client = kNoSocket;
    Socket upstream = kNoSocket;
    Wakeup wake;        // hold, resume, cut and the end break its thread's wait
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
    Socket from;
    Socket to;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool eof = false;
    bool shut = false;
};

// Small chunks go out as they fall due, not when the loopback's delayed ack
// lets Nagle send them. Reads and writes never block: one thread serves both
// ways.
void prepare(Socket fd)
{
    int one = 1;
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, one);
    setNonBlocking(fd);
}

// A reset rather than an orderly close when abort is set.
void closeSide(Socket& fd, bool abort)
{
    if (fd == kNoSocket) return;
    if (abort) resetOnClose(fd);
    closeSocket(fd);
    fd = kNoSocket;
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
    wakeAccept(port_);
    thread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        links.splice(links.end(), links_);
    }
    for (Link& l : links) {
        l.thread.join();
        closeSide(l.client, false);
        closeSide(l.upstream, false);
    }
    closeSocket(listenFd_);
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
        closeSide(l.client, true);
        closeSide(l.upstream, true);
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
    for (Link& l : links_) l.wake.signal();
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
    for (Link& l : ended) l.thread.join();
}

void TcpRelay::serve()
{
    for (;;) {
        const Socket client = acceptConnection(listenFd_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                closeSocket(client);
                return;
            }
        }
        if (client == kNoSocket) continue;
        reap();
        const Socket upstream = connectToLoopback(targetPort_);
        Wakeup wake;
        if (upstream == kNoSocket || !wake.open()) {  // nothing to relay to: the client sees the refusal as a close
            closeSocket(client);
            closeSocket(upstream);
            continue;
        }
        prepare(client);
        prepare(upstream);
        std::lock_guard<std::mutex> lock(mutex_);
        Link& l = links_.emplace_back();
        l.client = client;
        l.upstream = upstream;
        l.wake = std::move(wake);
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
                ::shutdown(w.to, kShutWrite);  // the end of the stream is passed on as late as its last byte
                w.shut = true;
            }
        }
        if (broken || (ways[0].shut && ways[1].shut)) break;

        // pollfd 0 is the client's socket, 1 the target's, 2 the wake-up.
        pollfd fds[3] = {{link.client, 0, 0}, {link.upstream, 0, 0}, {link.wake.fd(), POLLIN, 0}};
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
            if (fds[k].events == 0) fds[k].fd = kNoSocket;
        int waitMs = -1;  // rounded up, so that no chunk is passed on before it falls due
        if (next) waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
        if (pollSockets(fds, 3, waitMs) < 0) {
            if (interrupted(lastSocketError())) continue;
            broken = true;
            continue;
        }
        if (fds[2].revents) link.wake.drain();

        for (int i = 0; i < 2; ++i) {
            Way& w = ways[i];
            if (!canRead[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(w.from, buf.data(), buf.size(), 0);
            const int error = n < 0 ? lastSocketError() : 0;
            if (n > 0) {
                w.queue.push_back({Clock::now() + delay_, std::string(buf.data(), static_cast<size_t>(n))});
                w.queued += static_cast<size_t>(n);
            } else if (n == 0 || (!wouldBlock(error) && !interrupted(error))) {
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
                const ssize_t n = sendSome(w.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent);
                if (n < 0) {
                    const int error = lastSocketError();
                    if (!wouldBlock(error) && !interrupted(error)) broken = true;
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
    closeSide(link.client, broken);
    closeSide(link.upstream, broken);
    std::lock_guard<std::mutex> lock(mutex_);
    link.done = true;
}

}  // namespace testsupport
