/*
 * Orders and trims names by the engine's rule of padding the shorter text with blanks, for rows
 * sorted in memory.
 */
#include "name_order.h"

#include <algorithm>
#include <cstring>

namespace store {

bool nameBefore(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b)
{
    if (!a || !b) return !a && b;
    const std::string_view x = *a, y = *b;
    const size_t n = std::min(x.size(), y.size());
    if (n != 0)
        if (int c = std::memcmp(x.data(), y.data(), n)) return c < 0;
    const bool xLonger = x.size() > y.size();
    const std::string_view longer = xLonger ? x : y;
    // The first non-blank in the longer text's tail decides: "ab" precedes "abc", but "ab" plus a
    // tab precedes "ab", since a tab sorts below a blank.
    for (size_t i = n; i < longer.size(); ++i) {
        const auto ch = static_cast<unsigned char>(longer[i]);
        if (ch != ' ') return (ch < ' ') == xLonger;
    }
    return false;
}

void sortByName(GameRows& rows)
{
    rows.sort([](const GameRowView& a, const GameRowView& b) {
        // Neither name before the other means a tie, such as two NULLs; a missing key counts as 0.
        if (nameBefore(a.name, b.name)) return true;
        if (nameBefore(b.name, a.name)) return false;
        return a.id.value_or(0) < b.id.value_or(0);
    });
}

std::string withoutTrailingBlanks(const std::string& s)
{
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace store
