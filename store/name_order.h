#pragma once

// The order the engine gives text without a character set, kept by the
// lists the program sorts itself.

#include "game_rows.h"

#include <optional>
#include <string>
#include <string_view>

namespace store {

// NULL (no value) first, then bytes, the shorter text padded with blanks.
bool nameBefore(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b);

// By name as the engine orders it, equal names by key.
void sortByName(GameRows& rows);

// The text as the engine compares it for equality: trailing blanks do not count.
std::string withoutTrailingBlanks(const std::string& s);

}  // namespace store
