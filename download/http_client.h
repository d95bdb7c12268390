#pragma once

// One HTTPS GET over a fresh TLS connection, with the request written byte
// for byte by us and the answer read by the rules the download relies on.
// libcurl does the connection, TLS, server name indication and certificate
// checks; the HTTP text is ours so that nothing is added or interpreted.

#include <chrono>
#include <functional>
#include <string>

namespace download {

struct HttpSettings {
    std::string host;   // name used for the connection, SNI and the certificate check
    int port = 443;
    std::string caFile; // the only trusted roots (PEM); empty: the system store
    // The proxy as https_proxy names it ([scheme://][user:password@]host[:port]);
    // empty: always direct. It may hold a password, so it is never shown.
    std::string proxy;
    std::string noProxy;  // hosts reached directly, as no_proxy lists them
    std::chrono::milliseconds waitLimit{90000};      // any single wait for data; a whole exchange gets twice that
    std::chrono::milliseconds connectLimit{30000};   // TCP connect plus TLS handshake
    // Asked while waiting; true gives up the exchange at once (no answer).
    std::function<bool()> cancelled;
};

struct HttpAnswer {
    enum class Outcome { NoAnswer, Refused, Answered };
    // What kept the answer away, as far as a user can act on it.
    enum class Failure { None, CannotConnect, TimedOut, Certificate, Cancelled, Proxy, Other };
    Outcome outcome = Outcome::NoAnswer;
    Failure failure = Failure::None;
    int status = 0;
    std::string body;
    std::string error;  // why there was no answer
    std::chrono::milliseconds limitPassed{0};  // with TimedOut: the limit that ran out
};

// Sends request (complete, with its empty last line) and reads the answer.
HttpAnswer httpsExchange(const HttpSettings& settings, const std::string& request);

// Whether host is to be reached without the proxy by the no_proxy list, read
// as curl reads it: entries parted by commas or blanks, "*" alone for every host, names
// matching themselves and their subdomains, addresses and CIDR ranges for IP
// literals.
bool bypassesProxy(const std::string& host, const std::string& noProxy);

// Reads an answer from raw bytes as received up to the server's close;
// closed tells whether the connection ended (false: it stalled).
HttpAnswer parseHttpAnswer(const std::string& raw, bool closed);

}  // namespace download
