#pragma once

// A value of a database column as the program holds it, engine aside.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace store {

// NULL, a whole number or text (UTF-8 bytes, passed unchanged).
using Value = std::variant<std::monostate, int64_t, std::string>;
using Row = std::vector<Value>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }
std::string valueText(const Value& v);      // NULL reads as empty text
int64_t valueInt(const Value& v);           // NULL reads as 0

}  // namespace store
