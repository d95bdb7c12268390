#pragma once

// The list's titles and local names as a spreadsheet file: CSV (RFC 4180)
// in UTF-8 with a byte-order mark, so that spreadsheet programs read the
// Korean text as such.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listfiles {

// A row as the list holds it: either field may be missing (NULL), which is
// not the same as empty.
struct NamesRow {
    std::optional<std::string> title;
    std::optional<std::string> localName;
};

// Rows of another type with the same two fields (the store's rows), taken
// field by field, and back.
template <class Row>
std::vector<NamesRow> namesRowsOf(const std::vector<Row>& rows)
{
    std::vector<NamesRow> out;
    out.reserve(rows.size());
    for (const Row& r : rows) out.push_back({r.title, r.localName});
    return out;
}
template <class Row>
std::vector<Row> rowsFromNames(const std::vector<NamesRow>& rows)
{
    std::vector<Row> out;
    out.reserve(rows.size());
    for (const NamesRow& r : rows) out.push_back({r.title, r.localName});
    return out;
}

// The file's first line, as written.
inline constexpr const char* kNamesCsvHeader = "게임,한국어 이름";
// A file larger than this is not read.
inline constexpr int64_t kNamesCsvMaxBytes = int64_t{64} * 1024 * 1024;

// The whole file: the mark, the header, then a line per row; a field holding
// a comma, a double quote or a line break is quoted, its quotes doubled;
// CR LF ends every line. A missing field is written empty, an empty one as
// "" (quoted). A field a spreadsheet would take for a formula (beginning
// with = + - @, a tab or a CR, after any apostrophes) gets a leading '.
std::string namesCsv(const std::vector<NamesRow>& rows);

// What a file held, or where it stopped being such a list: its line (from
// 1; where a quoted field began for a field never closed).
struct NamesCsvRead {
    std::vector<NamesRow> rows;
    int errorLine = -1;  // -1: read whole
    bool readAsCp949 = false;  // not UTF-8, read as Korean Windows text
    bool ok() const { return errorLine < 0; }
};

// Reads such a file: with or without the mark; comma- or tab-separated, as
// its first line shows; lines ended by CR LF or LF. The first line is passed
// over when it is the header the export writes (letter case and blanks
// around the fields aside); otherwise it is a row. An empty field not quoted
// is missing; a row of one field has no local name; blank lines are passed
// over; one ' is taken off a field that namesCsv guarded. Text without the
// mark that is not UTF-8 is read as CP949. Text that is neither, a quote
// never closed or followed by anything but the field's end, a row of more
// than two fields and a file of no rows make it not such a list.
NamesCsvRead readNamesCsv(std::string_view bytes);

}  // namespace listfiles
