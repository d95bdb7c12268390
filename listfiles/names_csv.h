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

struct NamesRow {
    std::string title;
    std::string localName;  // empty when it has none
};

// The file's first line, as written.
inline constexpr const char* kNamesCsvHeader = "게임,한국어 이름";
// A file larger than this is not read.
inline constexpr int64_t kNamesCsvMaxBytes = int64_t{64} * 1024 * 1024;

// The whole file: the mark, the header, then a line per row; a field holding
// a comma, a double quote or a line break is quoted, its quotes doubled;
// CR LF ends every line.
std::string namesCsv(const std::vector<NamesRow>& rows);

// What a file held, or where it stopped being such a list: its line (from
// 1, the header's; where a quoted field began for a field never closed).
struct NamesCsvRead {
    std::vector<NamesRow> rows;
    int errorLine = -1;  // -1: read whole
    bool ok() const { return errorLine < 0; }
};

// Reads such a file: with or without the mark; comma- or tab-separated, as
// its first line (a header of two fields) shows; lines ended by CR LF or LF.
// A row of one field has no local name; blank lines are passed over. Text
// that is not UTF-8, a quote never closed or followed by anything but the
// field's end, and a row of more than two fields make it not such a list.
NamesCsvRead readNamesCsv(std::string_view bytes);

}  // namespace listfiles
