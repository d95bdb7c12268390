/*
 * Converts a column value to text or a whole number according to the type it holds.
 */
#include "value.h"

#include <cstdlib>

namespace store {

std::string valueText(const Value& v)
{
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    return {};
}

int64_t valueInt(const Value& v)
{
    if (auto i = std::get_if<int64_t>(&v)) return *i;
    // Only a leading number counts: "12ab" gives 12, "ab" gives 0.
    if (auto s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

}  // namespace store
