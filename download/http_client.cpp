#include "http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace download {

namespace {

struct NoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Pulls bytes on demand: returns false once the peer has closed.
using Pull = std::function<bool(std::string& into)>;

class AnswerReader {
public:
    explicit AnswerReader(Pull pull) : pull_(std::move(pull)) {}

    HttpAnswer read()
    {
        HttpAnswer a;
        std::string line;
        for (;;) {
            do {
                if (!readLine(line)) throw NoAnswer("connection closed before the status line");
            } while (line.empty());
            if (!startsWithHttp(line)) {
                // No status line: everything up to the close is the body.
                a.status = 0;
                a.body = line + lastBreak_ + restUntilClose();
                break;
            }
            a.status = statusCode(line);
            bool chunked = false;
            long long length = -1;
            for (;;) {
                if (!readLine(line)) throw NoAnswer("connection closed inside the header");
                if (line.empty()) break;
                const std::string upper = upperCase(line);
                if (upper.rfind("TRANSFER-ENCODING:", 0) == 0 && upper.find("CHUNKED") != std::string::npos)
                    chunked = true;
                else if (upper.rfind("CONTENT-LENGTH:", 0) == 0)
                    length = std::strtoll(line.c_str() + 15, nullptr, 10);
            }
            if (a.status == 100) continue;  // interim answer: the real one follows
            if (a.status == 204 || a.status == 304) break;
            if (chunked)
                a.body = chunkedBody();
            else if (length >= 0)
                a.body = exactly(static_cast<size_t>(length));
            else
                a.body = restUntilClose();
            break;
        }
        a.outcome = a.status >= 400 ? HttpAnswer::Outcome::Refused : HttpAnswer::Outcome::Answered;
        return a;
    }

private:
    static bool startsWithHttp(const std::string& line)
    {
        return line.size() >= 5 && upperCase(line.substr(0, 5)) == "HTTP/";
    }

    static int statusCode(const std::string& line)
    {
        const size_t first = line.find(' ');
        if (first == std::string::npos) return 0;
        const size_t second = line.find(' ', first + 1);
        const std::string word = line.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                     : second - first - 1);
        if (word.empty() || word.size() > 9) return 0;
        for (char c : word)
            if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
        return std::atoi(word.c_str());
    }

    static std::string upperCase(std::string s)
    {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // A line without its break (CR LF or LF); false when the peer closed first.
    bool readLine(std::string& line)
    {
        for (;;) {
            const size_t nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                size_t end = nl;
                lastBreak_ = "\n";
                if (end > pos_ && buf_[end - 1] == '\r') {
                    --end;
                    lastBreak_ = "\r\n";
                }
                line = buf_.substr(pos_, end - pos_);
                pos_ = nl + 1;
                return true;
            }
            if (closed_ || !pull_(buf_)) {
                closed_ = true;
                if (pos_ == buf_.size()) return false;
                // The peer closed after a last line without a break.
                line = buf_.substr(pos_);
                pos_ = buf_.size();
                lastBreak_.clear();
                return true;
            }
        }
    }

    std::string exactly(size_t n)
    {
        while (buf_.size() - pos_ < n) {
            if (closed_ || !pull_(buf_)) throw NoAnswer("connection closed inside the body");
        }
        std::string out = buf_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    std::string restUntilClose()
    {
        while (!closed_ && pull_(buf_)) {
        }
        closed_ = true;
        std::string out = buf_.substr(pos_);
        pos_ = buf_.size();
        return out;
    }

    std::string chunkedBody()
    {
        std::string out;
        std::string line;
        for (;;) {
            if (!readLine(line)) throw NoAnswer("connection closed inside the body");
            const unsigned long long size = std::strtoull(line.c_str(), nullptr, 16);
            if (size == 0) break;
            if (size > (1ull << 31)) throw NoAnswer("chunk too large");
            out += exactly(static_cast<size_t>(size));
            if (!readLine(line)) throw NoAnswer("connection closed inside the body");
        }
        // Trailer lines up to the empty line; a close here loses nothing.
        while (readLine(line) && !line.empty()) {
        }
        return out;
    }

    Pull pull_;
    std::string buf_;
    size_t pos_ = 0;
    bool closed_ = false;
    std::string lastBreak_;
};

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
    CURL* h = curl_easy_init();
    ~Easy() { curl_easy_cleanup(h); }
};

// Waits until the socket is readable or writable, at most limit.
bool waitFor(curl_socket_t s, bool forRead, std::chrono::milliseconds limit)
{
#ifdef _WIN32
    WSAPOLLFD p{s, static_cast<SHORT>(forRead ? POLLRDNORM : POLLWRNORM), 0};
    return WSAPoll(&p, 1, static_cast<INT>(limit.count())) > 0;
#else
    pollfd p{s, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
#endif
}

}  // namespace

HttpAnswer parseHttpAnswer(const std::string& raw, bool closed)
{
    bool given = false;
    AnswerReader reader([&](std::string& into) {
        if (given) {
            if (!closed) throw NoAnswer("timed out waiting for data");
            return false;
        }
        given = true;
        into += raw;
        return true;
    });
    try {
        return reader.read();
    } catch (const NoAnswer& e) {
        HttpAnswer a;
        a.error = e.what();
        return a;
    }
}

HttpAnswer httpsExchange(const HttpSettings& settings, const std::string& request)
{
    initCurlOnce();
    HttpAnswer none;
    Easy easy;
    if (!easy.h) {
        none.error = "cannot start the HTTP client";
        return none;
    }
    char curlError[CURL_ERROR_SIZE] = {};
    const std::string url = "https://" + settings.host + ":" + std::to_string(settings.port) + "/";
    curl_easy_setopt(easy.h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.h, CURLOPT_PROXY, "");  // talk to the service itself
    curl_easy_setopt(easy.h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy.h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(easy.h, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(easy.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectLimit.count()));
    curl_easy_setopt(easy.h, CURLOPT_ERRORBUFFER, curlError);

    CURLcode rc = curl_easy_perform(easy.h);
    if (rc != CURLE_OK) {
        none.error = curlError[0] ? curlError : curl_easy_strerror(rc);
        return none;
    }
    curl_socket_t sock = CURL_SOCKET_BAD;
    curl_easy_getinfo(easy.h, CURLINFO_ACTIVESOCKET, &sock);
    if (sock == CURL_SOCKET_BAD) {
        none.error = "no connection";
        return none;
    }

    size_t sent = 0;
    while (sent < request.size()) {
        size_t n = 0;
        rc = curl_easy_send(easy.h, request.data() + sent, request.size() - sent, &n);
        if (rc == CURLE_AGAIN) {
            if (!waitFor(sock, false, settings.waitLimit)) {
                none.error = "timed out sending the request";
                return none;
            }
            continue;
        }
        if (rc != CURLE_OK) {
            none.error = curl_easy_strerror(rc);
            return none;
        }
        sent += n;
    }

    AnswerReader reader([&](std::string& into) {
        char chunk[16384];
        for (;;) {
            size_t n = 0;
            const CURLcode r = curl_easy_recv(easy.h, chunk, sizeof chunk, &n);
            if (r == CURLE_AGAIN) {
                if (!waitFor(sock, true, settings.waitLimit)) throw NoAnswer("timed out waiting for data");
                continue;
            }
            if (r == CURLE_OK && n == 0) return false;  // closed
            // A peer that drops the connection without a TLS goodbye has still closed it.
            if (r == CURLE_RECV_ERROR) return false;
            if (r != CURLE_OK) throw NoAnswer(curl_easy_strerror(r));
            into.append(chunk, n);
            return true;
        }
    });
    try {
        return reader.read();
    } catch (const NoAnswer& e) {
        none.error = e.what();
        return none;
    }
}

}  // namespace download
