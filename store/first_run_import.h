#pragma once

#include "game_store.h"
#include "mem_table.h"

#include <functional>

namespace store {

inline constexpr const char* kOldListWFileName = "strevogamelistw.db";  // three fields
inline constexpr const char* kOldListFileName = "strevogamelist.db";    // two fields

// Takes the titles and local names of an older list file, already loaded into
// table, over into the game table: the first field of each row is the title,
// the second the local name; a title stored already is skipped. One commit at
// the end. showNotice and hideNotice frame the run; hideNotice runs whatever
// happens. Failures go to the caller, with the rows inserted so far pending
// in the still connected connection.
void importOlderList(listfiles::MemTable& table, GameStore& games, const std::function<void()>& showNotice,
                     const std::function<void()>& hideNotice);

}  // namespace store
