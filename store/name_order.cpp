#include "name_order.h"

#include <algorithm>
#include <cstring>

namespace store {

bool nameBefore(const Value& a, const Value& b)
{
    const auto* x = std::get_if<std::string>(&a);
    const auto* y = std::get_if<std::string>(&b);
    if (!x || !y) return !x && y;
    const size_t n = std::min(x->size(), y->size());
    if (int c = std::memcmp(x->data(), y->data(), n)) return c < 0;
    const std::string& longer = x->size() > y->size() ? *x : *y;
    for (size_t i = n; i < longer.size(); ++i) {
        const auto ch = static_cast<unsigned char>(longer[i]);
        if (ch != ' ') return (ch < ' ') == (&longer == x);
    }
    return false;
}

void sortByName(std::vector<GameRow>& rows)
{
    std::sort(rows.begin(), rows.end(), [](const GameRow& a, const GameRow& b) {
        if (nameBefore(a.name, b.name)) return true;
        if (nameBefore(b.name, a.name)) return false;
        return valueInt(a.id) < valueInt(b.id);
    });
}

std::string withoutTrailingBlanks(const std::string& s)
{
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

}  // namespace store
