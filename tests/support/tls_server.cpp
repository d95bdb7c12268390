/*
 * Runs one background thread that takes TLS connections in turn, records the request on each and
 * sends back what the handler returns, if asked in single bytes, with a stall or ended by a reset.
 * The handler runs on that thread, and a connection is finished from handshake to close before the
 * next is accepted. The destructor sets stop_, which the loops and pauses check, and joins the
 * thread.
 */
#include "tls_server.h"

#include "loopback.h"
#include "sockets.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace testsupport {

TlsServer::TlsServer(const std::string& certFile, const std::string& keyFile, Handler handler)
    : handler_(std::move(handler))
{
    ignoreBrokenPipe();  // a client that hung up must not end the test
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("TLS server set-up failed");
    ctx_ = ctx;

    listenFd_ = listenOnLoopback(port_, "TLS server");
    thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer()
{
    stop_ = true;
    wake_.notify_all();
    // Joined before the socket and context go, since the thread uses both.
    thread_.join();
    closeSocket(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<std::string> TlsServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Each line in extraHeaders must bring its own \r\n, as Content-Length follows directly.
std::string TlsServer::answer(int status, const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 " + std::to_string(status) + " Whatever\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void TlsServer::serve()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit lets an idle server notice stop_ soon.
        if (pollSockets(&p, 1, 50) <= 0) continue;
        const Socket fd = acceptConnection(listenFd_);
        if (fd == kNoSocket) continue;
        // Without a limit, a silent client would hold up every later connection and the
        // destructor's join.
        setReceiveTimeout(fd, std::chrono::seconds(5));
        handle(fd);
        closeSocket(fd);
    }
}

void TlsServer::handle(Socket fd)
{
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, static_cast<int>(fd));  // OpenSSL takes a SOCKET as int on Windows
    if (SSL_accept(ssl) != 1) {
        // A client that refused our certificate: nothing to answer.
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }
    std::string request;
    char buf[4096];
    // Stops at the blank line after the headers; body bytes are included only if they came with
    // the same reads.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the answer goes out, so a client that has its answer finds its request
        // in requests().
        requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    size_t sent = 0;
    while (sent < reply.bytes.size() && !stop_) {
        // With a trickle of 100 ms, 10 bytes take ten writes and about one second.
        const size_t piece = reply.trickle.count() > 0 ? 1 : reply.bytes.size() - sent;
        const int n = SSL_write(ssl, reply.bytes.data() + sent, static_cast<int>(piece));
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        if (reply.trickle.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, reply.trickle, [this] { return stop_.load(); });
        }
    }
    if (reply.stall.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, reply.stall, [this] { return stop_.load(); });
    }
    if (reply.reset) {
        // Bytes not yet on the wire would be dropped by the reset.
        waitUntilSent(fd, std::chrono::seconds(5));
        resetOnClose(fd);  // and no TLS goodbye goes first
    } else {
        SSL_shutdown(ssl);
    }
    // Leaves the socket open; serve closes it, and only then does a reset asked for above go out.
    SSL_free(ssl);
}

}  // namespace testsupport
