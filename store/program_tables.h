#pragma once

// The program's own tables beside STREVOGDB (the figures', the hidden
// titles'), made when missing, all in one statement, once per attachment.
// The features that keep data in them ask here first.

#include "game_store_mode.h"

#include <string>
#include <utility>
#include <vector>

namespace store {

// The statements that make them, in order, by the name each makes (a
// column as TABLE.COLUMN).
std::vector<std::pair<const char*, std::string>> programTablesSql();
// One statement that makes those missing and answers how many it made and
// how many are still missing.
std::string makeProgramTablesSql();

class ProgramTables {
public:
    explicit ProgramTables(StoreSession& session) : session_(session) {}

    // Made when missing, once per attachment. False when they are missing
    // and this user may not make them (on a shared list).
    bool make();
    // What a user who may not alter an older list goes without: the
    // downloads' read-every-page mark, and the table of each hidden row.
    // Known once make() answered true.
    bool runsMarked() const { return runsMarked_; }
    bool hiddenRowsThere() const { return hiddenRowsThere_; }

private:
    StoreSession& session_;
    uint64_t madeFor_ = 0;  // the attachment they were looked for in, plus one
    bool there_ = false;
    bool runsMarked_ = false;
    bool hiddenRowsThere_ = false;
};

}  // namespace store
