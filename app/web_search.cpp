/*
 * Builds the web search address for a title and hands it to the browser. The four-argument
 * searchAddress looks the engine up in a fixed table and puts the percent-encoded title wherever
 * that engine's address holds %s; without an address it falls back to the two-argument form on the
 * given host. It runs neither isUsableAddress nor withScheme, so a custom address is used as
 * passed in. open sends the result through one shared opener, which setOpener replaces.
 */
#include "web_search.h"

#include <QDesktopServices>
#include <QUrl>

#include <cctype>

namespace websearch {

namespace {

bool passesUnchanged(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case '-': case '.': case '_': case '~':
        return true;
    default:
        return false;
    }
}

Opener& opener()
{
    static Opener o = [](const std::string& address) {
        // The address is already encoded; hand it over as it is.
        QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)));
    };
    return o;
}

}  // namespace

std::string encodeUrlElement(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Unsigned, so that a byte above 127 can't turn negative and index outside hex: 0xEA gives
        // 14 and 10, written "%EA".
        const auto c = static_cast<unsigned char>(ch);
        if (passesUnchanged(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string searchAddress(const std::string& host, const std::string& title)
{
    return "https://" + host + "/search?q=" + encodeUrlElement(title);
}

const std::vector<Engine>& engines()
{
    static const std::vector<Engine> all{
        {"google", "Google", ""},
        {"naver", "네이버", "https://search.naver.com/search.naver?query=%s"},
        {"daum", "다음", "https://search.daum.net/search?q=%s"},
        {"namuwiki", "나무위키", "https://namu.wiki/Search?q=%s"},
        {kCustomEngine, "직접 입력", ""},
    };
    return all;
}

// The pointer leads into the static table, so it stays valid; an unknown id gives null.
const Engine* findEngine(const std::string& id)
{
    for (const Engine& e : engines())
        if (id == e.id) return &e;
    return nullptr;
}

bool isUsableAddress(const std::string& address)
{
    const bool web = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
    return web && address.find("%s") != std::string::npos;
}

std::string withScheme(const std::string& address)
{
    if (address.empty()) return address;
    // A scheme is letters (and + - .) before "://"; anything else is a host.
    const size_t end = address.find("://");
    if (end != std::string::npos && end > 0) {
        bool scheme = true;
        for (size_t i = 0; i < end; ++i) {
            const auto c = static_cast<unsigned char>(address[i]);
            scheme = scheme && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        }
        if (scheme) return address;
    }
    return "https://" + address;
}

std::string searchAddress(const std::string& engine, const std::string& customAddress, const std::string& host,
                          const std::string& title)
{
    const Engine* e = findEngine(engine);
    // An unknown engine and a custom one left blank both end up empty here, and so use the host.
    const std::string address = !e ? std::string() : engine == kCustomEngine ? customAddress : e->address;
    if (address.empty()) return searchAddress(host, title);
    const std::string encoded = encodeUrlElement(title);
    std::string out;
    for (size_t i = 0; i < address.size(); ++i) {
        // At the last character compare sees just one, so a trailing % is copied as it is.
        if (address.compare(i, 2, "%s") == 0) {
            out += encoded;
            ++i;
        } else {
            out += address[i];
        }
    }
    return out;
}

void setOpener(Opener o) { opener() = std::move(o); }

void open(const std::string& address)
{
    if (address.empty()) return;
    opener()(address);
}

}  // namespace websearch
