/*
 * Turns an answer's text into JSON and takes a total and titles out of it. The result of readBody
 * goes as it is to readTotal, which refuses an absent value just as it does a non-object, while
 * nameText works on single scalars found inside. Both readers report bad input as JsonError, the
 * parser's own exceptions included, so callers need not know the library's types.
 */
#include "json_reading.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <sstream>

namespace download {

std::optional<Json> readBody(const std::string& body)
{
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    std::istringstream in(body);
    Json value;
    try {
        // The stream form reads one value and leaves the rest unread.
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(e.what());
    }
    return value;
}

int32_t readTotal(const std::optional<Json>& value)
{
    if (!value || !value->is_object()) throw JsonError("The answer is not a JSON object with \"_total\"");
    const auto it = value->find("_total");
    if (it == value->end()) throw JsonError("The answer has no \"_total\"");
    const Json& t = *it;
    long long n = 0;
    // is_number_integer is true for unsigned values too, hence the second test.
    if (t.is_number_integer() && !t.is_number_unsigned()) {
        n = t.get<long long>();
    } else if (t.is_number_unsigned()) {
        const auto u = t.get<unsigned long long>();
        // Clamped, since a plain cast could turn a huge value negative; the range check at the end
        // then rejects it.
        n = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? std::numeric_limits<long long>::max()
                : static_cast<long long>(u);
    } else if (t.is_number_float()) {
        const double d = t.get<double>();
        // 4e18 lies below 2^63, so the cast to long long stays defined.
        if (!std::isfinite(d) || std::fabs(d) > 4e18) throw JsonError("\"_total\" is out of range");
        // nearbyint obeys the thread's rounding mode: to nearest, 2.5 gives 2 and 3.5 gives 4.
        const int mode = std::fegetround();
        std::fesetround(FE_TONEAREST);
        n = static_cast<long long>(std::nearbyint(d));
        std::fesetround(mode);
    } else if (t.is_boolean()) {
        n = t.get<bool>() ? 1 : 0;
    } else if (t.is_string()) {
        const std::string& s = t.get_ref<const std::string&>();
        size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
        // Eighteen digits always fit a long long, so stoll cannot overflow.
        if (i == s.size() || s.size() - i > 18) throw JsonError("\"" + s + "\" is not a valid integer value");
        // stoll alone would read "12x" as 12.
        for (size_t k = i; k < s.size(); ++k)
            if (s[k] < '0' || s[k] > '9') throw JsonError("\"" + s + "\" is not a valid integer value");
        n = std::stoll(s);
    } else {
        throw JsonError("\"_total\" is not a whole number");
    }
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        throw JsonError("\"_total\" is out of range");
    return static_cast<int32_t>(n);
}

std::string nameText(const Json& value)
{
    std::string text;
    if (value.is_string())
        text = value.get_ref<const std::string&>();
    else if (value.is_boolean())
        text = value.get<bool>() ? "True" : "False";
    else
        text = value.dump();  // integers in decimal, fractions shortest round-trip
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace download
