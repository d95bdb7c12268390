#pragma once

// The titles the user hid: out of the list and out of every later download,
// until they are shown again.

#include "hangul_index.h"
#include "program_tables.h"

#include <string>
#include <vector>

namespace store {

// The titles the user hid, each once with its local name: no download
// brings them back.
inline constexpr const char* kHiddenTable = "STREVOLIST_HIDDEN";
// Every hidden row with its own local name, beside the hidden titles.
inline constexpr const char* kHiddenRowsTable = "STREVOLIST_HIDDEN_ROWS";

class HiddenTitles {
public:
    HiddenTitles(StoreSession& session, GameTable& table, ProgramTables& tables, HangulIndex& hangul)
        : session_(session), table_(table), tables_(tables), hangul_(hangul)
    {
    }

    // Hides the row's title: every row of it leaves the table, each kept
    // with its own local name, and the title, with the row's local name
    // (another row's when it has none), is kept as hidden, so that no
    // download adds it again. The row is checked as a delete checks it.
    // Gives the title.
    std::string hide(const GameRow& row);
    // The hidden titles (NAME, DESC) matching a search text as the list's
    // search matches it (all of them for an empty text), ordered by title.
    GameRows hiddenGames(const std::string& searchText);
    // Puts hidden titles back into the table, each row that was hidden with
    // its own local name, in one transaction; gives those put back (a title
    // no longer hidden is skipped).
    std::vector<std::string> showAgain(const std::vector<std::string>& titles);
    bool isHidden(const std::string& title);

private:
    StoreSession& session_;
    GameTable& table_;
    ProgramTables& tables_;
    HangulIndex& hangul_;
};

}  // namespace store
