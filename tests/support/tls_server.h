#pragma once

#include "socket_handle.h"
#include "test_certs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TLS server on 127.0.0.1 standing in for the web API: one request per
// connection, answered with whatever bytes the test's handler gives.
class TlsServer {
public:
    struct Reply {
        std::string bytes;
        std::chrono::milliseconds stall{0};  // keep the connection open this long after the bytes
        bool reset = false;                  // end with a TCP reset instead of the TLS close
        std::chrono::milliseconds trickle{0};  // when set, one byte at a time with this pause between
    };
    using Handler = std::function<Reply(const std::string& request)>;

    TlsServer(const std::string& certFile, const std::string& keyFile, Handler handler);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int port() const { return port_; }
    std::vector<std::string> requests() const;  // raw bytes, in order received

    // A whole HTTP answer with a Content-Length.
    static std::string answer(int status, const std::string& body, const std::string& extraHeaders = {});

private:
    void serve();
    void handle(Socket fd);

    Handler handler_;
    void* ctx_ = nullptr;
    Socket listenFd_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace testsupport
