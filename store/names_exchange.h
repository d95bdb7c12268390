#pragma once

// The list's titles and local names given out as rows, and taken in from
// rows another list gave out (the list's CSV file holds such rows, and its
// reader converts them).

#include "hangul_index.h"
#include "program_tables.h"

#include <optional>
#include <string>
#include <vector>

namespace store {

// A row as the list holds it: either field may be missing (NULL), which is
// not the same as empty.
struct NamesRow {
    std::optional<std::string> title;
    std::optional<std::string> localName;
};

// What an import took in.
struct NamesImport {
    int added = 0, filled = 0, differing = 0, skipped = 0;
    size_t rows = 0;  // of the file, taken in whole
    // What is worth a line, in the file's order.
    struct Note {
        enum Kind { TooLong, Cut, Differs } kind;
        std::string title, listName, fileName;
    };
    std::vector<Note> notes;
};

class NamesExchange {
public:
    NamesExchange(StoreSession& session, GameTable& table, ProgramTables& tables, HangulIndex& hangul)
        : session_(session), table_(table), tables_(tables), hangul_(hangul)
    {
    }

    // Every row of the table, ordered by title.
    std::vector<NamesRow> allNames();
    // Takes rows in, in one transaction (on a server, one per piece of the
    // file, each under the downloads' turn): a title the list lacks is added
    // (a hidden one stays out, skipped); one whose local name is empty gets
    // the file's; one whose local name differs keeps its own and is named.
    // A title over the column's size is skipped, a local name over it cut. A
    // row without a title (missing or blank) is added unless the list has
    // such a row, not matched yet, with the same local name. When it fails,
    // committed (if given) holds what the pieces committed before took in
    // (rows: how many of the file's rows).
    NamesImport importNames(const std::vector<NamesRow>& rows, NamesImport* committed = nullptr);

private:
    void closeStatements();

    StoreSession& session_;
    GameTable& table_;
    ProgramTables& tables_;
    HangulIndex& hangul_;
};

}  // namespace store
