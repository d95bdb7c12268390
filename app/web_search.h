#pragma once

#include <QString>

#include <functional>
#include <string>

namespace websearch {

// Each UTF-8 byte outside letters, digits and ! $ ' ( ) * , - . _ ~ becomes
// "%" and two upper-case hex digits; a blank is "%20".
std::string encodeUrlElement(const std::string& text);

// "http://" + host + "/search?q=" + the encoded title.
std::string searchAddress(const std::string& host, const std::string& title);

// Hands an address to the default browser without waiting; tests replace it
// to record the address.
using Opener = std::function<void(const std::string& address)>;
void setOpener(Opener opener);
void open(const std::string& address);

}  // namespace websearch
