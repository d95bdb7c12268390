#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <poll.h>
#endif

namespace download {

namespace {

struct NoAnswer : std::runtime_error {
    explicit NoAnswer(const std::string& what, HttpAnswer::Failure why = HttpAnswer::Failure::Other,
                      std::chrono::milliseconds limit = {})
        : std::runtime_error(what), failure(why), limitPassed(limit)
    {
    }
    HttpAnswer::Failure failure;
    std::chrono::milliseconds limitPassed;
};

using Clock = std::chrono::steady_clock;

// Pulls bytes on demand: returns false once the peer has closed.
using Pull = std::function<bool(std::string& into)>;

// Limits on what a server may send, so that no answer can keep the reader
// busy or growing without end. Each ends the exchange with no answer.
constexpr size_t kMaxLine = 8192;               // bytes, without the line break
constexpr size_t kMaxBody = 16 * 1024 * 1024;   // bytes, however the body is framed
constexpr int kMaxLines = 1000;                 // outside the body, interim answers included

class AnswerReader {
public:
    explicit AnswerReader(Pull pull) : pull_(std::move(pull)) {}

    HttpAnswer read()
    {
        HttpAnswer a;
        std::string line;
        for (;;) {
            // Empty lines before the status line are skipped. Whether one
            // follows is told by its first bytes, so a body without it is
            // not held to the line limit.
            for (;;) {
                pullUntil(5);
                if (pos_ == buf_.size()) throw NoAnswer("connection closed before the status line");
                if (!startsWithBreak()) break;
                readLine(line);
            }
            if (!startsWithHttp()) {
                // No status line: everything up to the close is the body.
                a.status = 0;
                a.body = restUntilClose();
                break;
            }
            if (!readLine(line)) throw NoAnswer("connection closed before the status line");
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
            if (chunked) {
                a.body = chunkedBody();
            } else if (length >= 0) {
                if (static_cast<unsigned long long>(length) > kMaxBody) throw bodyTooLarge();
                a.body = exactly(static_cast<size_t>(length));
            } else {
                a.body = restUntilClose();
            }
            break;
        }
        a.outcome = a.status >= 400 ? HttpAnswer::Outcome::Refused : HttpAnswer::Outcome::Answered;
        return a;
    }

private:
    bool startsWithHttp() const
    {
        return buf_.size() - pos_ >= 5 && upperCase(buf_.substr(pos_, 5)) == "HTTP/";
    }

    bool startsWithBreak() const
    {
        return buf_[pos_] == '\n' || (buf_[pos_] == '\r' && pos_ + 1 < buf_.size() && buf_[pos_ + 1] == '\n');
    }

    // Pulls until n bytes are unread or the peer has closed.
    void pullUntil(size_t n)
    {
        while (buf_.size() - pos_ < n && !closed_)
            if (!pull_(buf_)) closed_ = true;
    }

    static NoAnswer lineTooLong()
    {
        return NoAnswer("a line longer than " + std::to_string(kMaxLine) + " bytes in the answer");
    }

    static NoAnswer bodyTooLarge()
    {
        return NoAnswer("a body larger than " + std::to_string(kMaxBody) + " bytes in the answer");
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
    // Chunk framing lines are not counted: the body limit bounds them.
    bool readLine(std::string& line, bool counted = true)
    {
        size_t searched = pos_;
        for (;;) {
            const size_t nl = buf_.find('\n', searched);
            if (nl != std::string::npos) {
                size_t end = nl;
                if (end > pos_ && buf_[end - 1] == '\r') --end;
                if (end - pos_ > kMaxLine) throw lineTooLong();
                if (counted) countLine();
                line = buf_.substr(pos_, end - pos_);
                pos_ = nl + 1;
                return true;
            }
            // Room for a CR that may still be followed by its LF.
            if (buf_.size() - pos_ > kMaxLine + 1) throw lineTooLong();
            searched = buf_.size();
            if (closed_ || !pull_(buf_)) {
                closed_ = true;
                if (pos_ == buf_.size()) return false;
                // The peer closed after a last line without a break.
                if (buf_.size() - pos_ > kMaxLine) throw lineTooLong();
                if (counted) countLine();
                line = buf_.substr(pos_);
                pos_ = buf_.size();
                return true;
            }
        }
    }

    void countLine()
    {
        if (++lines_ > kMaxLines)
            throw NoAnswer("more than " + std::to_string(kMaxLines) + " lines outside the body of the answer");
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
        while (buf_.size() - pos_ <= kMaxBody && !closed_)
            if (!pull_(buf_)) closed_ = true;
        if (buf_.size() - pos_ > kMaxBody) throw bodyTooLarge();
        std::string out = buf_.substr(pos_);
        pos_ = buf_.size();
        return out;
    }

    std::string chunkedBody()
    {
        std::string out;
        std::string line;
        for (;;) {
            if (!readLine(line, false)) throw NoAnswer("connection closed inside the body");
            const unsigned long long size = std::strtoull(line.c_str(), nullptr, 16);
            if (size == 0) break;
            if (size > kMaxBody - out.size()) throw bodyTooLarge();
            out += exactly(static_cast<size_t>(size));
            if (!readLine(line, false)) throw NoAnswer("connection closed inside the body");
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
    int lines_ = 0;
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

HttpAnswer noAnswer(const NoAnswer& e)
{
    HttpAnswer a;
    a.error = e.what();
    a.failure = e.failure;
    a.limitPassed = e.limitPassed;
    return a;
}

// A server that trickles bytes must not hold a page for ever.
std::chrono::milliseconds exchangeLimit(const HttpSettings& settings) { return 2 * settings.waitLimit; }

bool isCancelled(const HttpSettings& settings) { return settings.cancelled && settings.cancelled(); }

// Waits until the socket is readable or writable, at most the wait limit and
// never past the exchange's own end; throws when the time runs out or the
// caller gives up meanwhile.
void waitFor(curl_socket_t s, bool forRead, const HttpSettings& settings, Clock::time_point exchangeEnd)
{
    using namespace std::chrono;
    // Short slices, so that giving up does not wait for the whole limit.
    const bool wholeExchange = exchangeEnd < Clock::now() + settings.waitLimit;
    const auto deadline = wholeExchange ? exchangeEnd : Clock::now() + settings.waitLimit;
    for (;;) {
        if (isCancelled(settings)) throw NoAnswer("cancelled", HttpAnswer::Failure::Cancelled);
        const auto left = duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw NoAnswer(forRead ? "timed out waiting for data" : "timed out sending the request",
                           HttpAnswer::Failure::TimedOut, wholeExchange ? exchangeLimit(settings) : settings.waitLimit);
        const int slice = static_cast<int>(std::min<long long>(left.count(), 100));
#ifdef _WIN32
        WSAPOLLFD p{s, static_cast<SHORT>(forRead ? POLLRDNORM : POLLWRNORM), 0};
        const int rc = WSAPoll(&p, 1, slice);
#else
        pollfd p{s, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
        const int rc = ::poll(&p, 1, slice);
        if (rc < 0 && errno == EINTR) continue;
#endif
        if (rc > 0) return;
        if (rc < 0) throw NoAnswer("waiting for the connection failed");
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameNoCase(const std::string& a, size_t from, const std::string& b)
{
    return std::equal(b.begin(), b.end(), a.begin() + static_cast<std::ptrdiff_t>(from), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The bytes of an IP literal (4 or 16, brackets allowed); empty for a name.
std::string addressBytes(std::string text)
{
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    unsigned char b[16];
    if (inet_pton(AF_INET, text.c_str(), b) == 1) return std::string(reinterpret_cast<char*>(b), 4);
    if (inet_pton(AF_INET6, text.c_str(), b) == 1) return std::string(reinterpret_cast<char*>(b), 16);
    return {};
}

// An entry "address" or "address/bits" against an address of the same family.
bool inRange(const std::string& address, const std::string& entry)
{
    const size_t slash = entry.find('/');
    const std::string network = addressBytes(entry.substr(0, slash));
    if (network.size() != address.size()) return false;
    size_t bits = address.size() * 8;
    if (slash != std::string::npos) {
        const std::string digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        bits = static_cast<size_t>(std::stoi(digits));
        if (bits > address.size() * 8) return false;
    }
    for (size_t i = 0; i < address.size() && bits > 0; ++i) {
        const size_t here = std::min<size_t>(bits, 8);
        const unsigned mask = (0xFF00u >> here) & 0xFFu;
        if ((static_cast<unsigned char>(address[i]) ^ static_cast<unsigned char>(network[i])) & mask) return false;
        bits -= here;
    }
    return true;
}

// The proxy as libcurl gets it: the address without its user and password,
// which go in options of their own, so that no error text can carry them.
struct ProxyAddress {
    std::string url;
    std::string user;
    std::string password;
    bool connectTunnel = true;  // an HTTP(S) proxy, as opposed to SOCKS
};

std::string percentDecoded(CURL* h, const std::string& s)
{
    int n = 0;
    char* d = curl_easy_unescape(h, s.c_str(), static_cast<int>(s.size()), &n);
    if (!d) return s;
    std::string out(d, static_cast<size_t>(n));
    curl_free(d);
    return out;
}

ProxyAddress proxyAddress(CURL* h, const std::string& proxy)
{
    ProxyAddress p;
    const size_t schemeEnd = proxy.find("://");
    const size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    if (schemeEnd != std::string::npos) {
        std::string scheme = proxy.substr(0, schemeEnd);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        p.connectTunnel = scheme == "http" || scheme == "https";
    }
    // A proxy's address has no path: the last "@" ends the login, even when
    // the password holds an unencoded "/", "?" or "#".
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos || at < start) {
        p.url = proxy;
        return p;
    }
    const std::string userInfo = proxy.substr(start, at - start);
    const size_t colon = userInfo.find(':');
    p.user = percentDecoded(h, userInfo.substr(0, colon));
    if (colon != std::string::npos) p.password = percentDecoded(h, userInfo.substr(colon + 1));
    p.url = proxy.substr(0, start) + proxy.substr(at + 1);
    return p;
}

HttpAnswer::Failure connectFailure(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:  // only the connect is timed by libcurl
        return HttpAnswer::Failure::CannotConnect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpAnswer::Failure::Certificate;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpAnswer::Failure::Cancelled;
    default:
        return HttpAnswer::Failure::Other;
    }
}

// Through a proxy nothing reaches the service before the proxy has let the
// connection through; what failed before that is the proxy's.
HttpAnswer::Failure proxiedConnectFailure(CURL* h, CURLcode rc, const ProxyAddress& proxy)
{
    switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK: return HttpAnswer::Failure::Cancelled;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:  // only the proxy is connected to here
    case CURLE_PROXY:            // a SOCKS proxy's refusal
        return HttpAnswer::Failure::Proxy;
    default: break;
    }
    long connectCode = 0;  // the proxy's answer to CONNECT; 0: none came
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (proxy.connectTunnel && (connectCode < 200 || connectCode > 299)) return HttpAnswer::Failure::Proxy;
    return connectFailure(rc);
}

// Asked by libcurl while it connects: non-zero gives up.
int connectProgress(void* settings, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return isCancelled(*static_cast<const HttpSettings*>(settings)) ? 1 : 0;
}

}  // namespace

bool bypassesProxy(const std::string& host, const std::string& noProxy)
{
    // Entries are parted by commas or blanks, as curl parts them.
    std::vector<std::string> entries;
    std::string entry;
    for (const char c : noProxy + ",") {
        if (c == ',' || isBlank(c)) {
            if (!entry.empty()) entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (entries.size() == 1 && entries[0] == "*") return true;
    if (host.empty()) return false;

    const std::string address = addressBytes(host);
    if (!address.empty())
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& e) { return inRange(address, e); });

    std::string name = host;
    if (name.back() == '.') name.pop_back();  // "example.com." is example.com
    for (std::string e : entries) {
        if (e.back() == '.') e.pop_back();
        if (!e.empty() && e.front() == '.') e.erase(0, 1);
        if (e.empty() || e.size() > name.size()) continue;
        const size_t from = name.size() - e.size();
        if ((from == 0 || name[from - 1] == '.') && sameNoCase(name, from, e)) return true;
    }
    return false;
}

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
        return noAnswer(e);
    }
}

HttpAnswer httpsExchange(const HttpSettings& settings, const std::string& request)
{
    initCurlOnce();
    HttpAnswer none;
    none.failure = HttpAnswer::Failure::Other;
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
    // Our own no_proxy decision, not libcurl's reading of the environment.
    curl_easy_setopt(easy.h, CURLOPT_NOPROXY, "");
    const bool proxied = !settings.proxy.empty() && !bypassesProxy(settings.host, settings.noProxy);
    ProxyAddress proxy;
    if (proxied) {
        // CONNECT, then TLS with the service inside the tunnel: the request
        // still goes out byte for byte as written.
        proxy = proxyAddress(easy.h, settings.proxy);
        curl_easy_setopt(easy.h, CURLOPT_PROXY, proxy.url.c_str());
        curl_easy_setopt(easy.h, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxy.user.empty() || !proxy.password.empty()) {
            curl_easy_setopt(easy.h, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            curl_easy_setopt(easy.h, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    } else {
        curl_easy_setopt(easy.h, CURLOPT_PROXY, "");  // talk to the service itself
    }
    curl_easy_setopt(easy.h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy.h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) {
        curl_easy_setopt(easy.h, CURLOPT_CAINFO, settings.caFile.c_str());
        // Only the given roots: the compiled-in CA folder would be trusted too.
        curl_easy_setopt(easy.h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    curl_easy_setopt(easy.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectLimit.count()));
    curl_easy_setopt(easy.h, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(easy.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy.h, CURLOPT_XFERINFOFUNCTION, &connectProgress);
    curl_easy_setopt(easy.h, CURLOPT_XFERINFODATA, const_cast<HttpSettings*>(&settings));

    const Clock::time_point exchangeEnd = Clock::now() + exchangeLimit(settings);
    CURLcode rc = curl_easy_perform(easy.h);
    if (rc != CURLE_OK) {
        none.error = curlError[0] ? curlError : curl_easy_strerror(rc);
        none.failure = proxied ? proxiedConnectFailure(easy.h, rc, proxy) : connectFailure(rc);
        return none;
    }
    curlError[0] = '\0';  // from here on it explains a failed receive
    curl_socket_t sock = CURL_SOCKET_BAD;
    curl_easy_getinfo(easy.h, CURLINFO_ACTIVESOCKET, &sock);
    if (sock == CURL_SOCKET_BAD) {
        none.error = "no connection";
        return none;
    }

    AnswerReader reader([&](std::string& into) {
        char chunk[16384];
        for (;;) {
            size_t n = 0;
            const CURLcode r = curl_easy_recv(easy.h, chunk, sizeof chunk, &n);
            if (r == CURLE_AGAIN) {
                waitFor(sock, true, settings, exchangeEnd);
                continue;
            }
            if (r == CURLE_OK && n == 0) return false;  // closed cleanly
            // A reset or a TLS error may have cut a body that runs to the close.
            if (r != CURLE_OK) throw NoAnswer(curlError[0] ? curlError : curl_easy_strerror(r));
            into.append(chunk, n);
            return true;
        }
    });
    try {
        for (size_t sent = 0; sent < request.size();) {
            size_t n = 0;
            rc = curl_easy_send(easy.h, request.data() + sent, request.size() - sent, &n);
            if (rc == CURLE_AGAIN) {
                waitFor(sock, false, settings, exchangeEnd);
                continue;
            }
            if (rc != CURLE_OK) throw NoAnswer(curl_easy_strerror(rc));
            sent += n;
        }
        return reader.read();
    } catch (const NoAnswer& e) {
        return noAnswer(e);
    }
}

}  // namespace download
