#pragma once

// The order the engine gives text without a character set, kept by the
// lists the program sorts itself.

#include "game_list.h"

#include <string>
#include <vector>

namespace store {

// NULL first, then bytes, the shorter text padded with blanks.
bool nameBefore(const Value& a, const Value& b);

// By name as the engine orders it, equal names by key.
void sortByName(std::vector<GameRow>& rows);

// The text as the engine compares it for equality: trailing blanks do not count.
std::string withoutTrailingBlanks(const std::string& s);

}  // namespace store
