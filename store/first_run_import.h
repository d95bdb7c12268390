#pragma once

#include "game_store.h"
#include "mem_table.h"

#include <functional>
#include <string>

namespace store {

inline constexpr const char* kOldListWFileName = "strevogamelistw.db";  // three fields
inline constexpr const char* kOldListFileName = "strevogamelist.db";    // two fields

// What the import tells its caller as it goes.
struct ImportEvents {
    std::function<void(const std::string& title)> skipped;  // title too long to store
    std::function<void(const std::string& title)> cut;      // local name shortened to fit
    std::function<void()> working;                         // called every few hundred rows
};

// True when the table has the two text fields the import reads.
bool isImportable(const listfiles::MemTable& table);

// Takes the titles and local names of an older list file, already loaded into
// table, over into the game table of a connected database: the first field of
// each row is the title, the second the local name; a title stored already is
// skipped. A title longer than its column is left out and a local name cut to
// fit, each told through events. Committed once all rows are in; a failure
// leaves the rows it inserted uncommitted in the game store's transaction.
void importOlderList(listfiles::MemTable& table, GameStore& games, const ImportEvents& events = {});

}  // namespace store
