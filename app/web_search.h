#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace websearch {

// Each UTF-8 byte outside letters, digits and ! $ ' ( ) * , - . _ ~ becomes
// "%" and two upper-case hex digits; a blank is "%20".
std::string encodeUrlElement(const std::string& text);

// "https://" + host + "/search?q=" + the encoded title.
std::string searchAddress(const std::string& host, const std::string& title);

// The engines the settings window offers. An address holds %s where the
// encoded title goes; the first engine's is built on SearchHost instead.
struct Engine {
    const char* id;       // as the settings file keeps it
    const char* caption;  // as the settings window shows it
    const char* address;  // empty: SearchHost's, or the user's own
};
inline constexpr const char* kCustomEngine = "custom";
const std::vector<Engine>& engines();
const Engine* findEngine(const std::string& id);

// An address of the user's own: holds %s and is http:// or https://.
bool isUsableAddress(const std::string& address);
// An address typed without a scheme ("find.example/?q=%s") is taken as https://.
std::string withScheme(const std::string& address);

// The engine's address for the title; customAddress is the custom engine's.
std::string searchAddress(const std::string& engine, const std::string& customAddress, const std::string& host,
                          const std::string& title);

// Hands an address to the default browser without waiting; tests replace it
// to record the address.
using Opener = std::function<void(const std::string& address)>;
void setOpener(Opener opener);
void open(const std::string& address);

}  // namespace websearch
