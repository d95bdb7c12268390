#include "web_search.h"

#include <QDesktopServices>
#include <QUrl>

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
    return "http://" + host + "/search?q=" + encodeUrlElement(title);
}

void setOpener(Opener o) { opener() = std::move(o); }

void open(const std::string& address)
{
    if (address.empty()) return;
    opener()(address);
}

}  // namespace websearch
