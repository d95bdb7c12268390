/*
 * Holds rows as fixed-length records in one byte buffer and reads and writes them as a binary file
 * with markers between its parts. layoutFor turns the definitions into cell offsets and a record
 * length, createTable installs them, and readText and setFieldText reach the cells through them.
 * open creates the table when needed and makes the current row usable; definitions change only
 * while the table is closed. append starts a separate edit row that joins the buffer in post, so
 * the buffer holds rowCount_ times recordLength_ bytes. An observer, when set, hears of resets,
 * inserts, removals and moves.
 */
#include "mem_table.h"

#include "file_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace listfiles {

namespace {

constexpr int kBookkeepingBytes = 8;
// Smallest possible definition in a file: name length, size, type, required.
constexpr int64_t kMinDefinitionBytes = 16;

// Replaces the first %s only; the inserted text is not scanned, so a percent sign in a file or
// field name does no harm.
std::string format(const char* fmt, const std::string& s)
{
    std::string out(fmt);
    auto at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, s);
    return out;
}

[[noreturn]] void fail(const std::string& message) { throw MemTableError(message); }

[[noreturn]] void streamReadError() { fail("Stream read error"); }

bool isTextType(int32_t type)
{
    return type == ftString || type == ftFixedChar || type == ftGuid;
}

// Lowest byte first whatever the machine's own order: 611 (0x263) is written as 63 02 00 00, which
// tryInt32 puts together again.
void appendInt32(std::vector<uint8_t>& out, int32_t v)
{
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Reads the file front to back, never trusting a count beyond what is left.
class Reader {
public:
    explicit Reader(InputFile& f) : f_(f), size_(f.size()) {}

    int64_t position() const { return pos_; }
    int64_t remaining() const { return size_ - pos_; }

    // False, with nothing consumed, when fewer than 4 bytes are left, so that marker can word its
    // own error; a failing read still throws.
    bool tryInt32(int32_t& v)
    {
        if (remaining() < 4) return false;
        uint8_t b[4];
        bytes(b, 4);
        v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                 uint32_t(b[3]) << 24);
        return true;
    }

    int32_t int32()
    {
        int32_t v;
        if (!tryInt32(v)) streamReadError();
        return v;
    }

    // The count is checked before the file is touched, and pos_ moves only after a read that
    // succeeded.
    void bytes(void* dst, int64_t n)
    {
        if (n < 0 || n > remaining()) streamReadError();
        if (n > 0 && !f_.read(dst, static_cast<size_t>(n))) streamReadError();
        pos_ += n;
    }

    void skip(int64_t n)
    {
        if (n < 0 || n > remaining()) streamReadError();
        if (n > 0 && !f_.seek(pos_ + n)) streamReadError();
        pos_ += n;
    }

    void marker(int32_t expected)
    {
        // Taken before the read, so the message gives where the marker starts, not where it ends.
        const int64_t p = pos_;
        int32_t got;
        if (!tryInt32(got))
            fail("Error in data stream at position " + std::to_string(p));
        if (got != expected)
            fail("Wrong data stream marker at position " + std::to_string(p) + ". Got " +
                 std::to_string(got) + ", expected " + std::to_string(expected));
    }

private:
    InputFile& f_;
    int64_t size_;
    int64_t pos_ = 0;
};

}  // namespace

// Bytes one value takes in a row. Text has one byte more than its size, so 300 gives 301; wide
// text counts two bytes a character, so 10 gives 22. No value means a type the table cannot hold,
// which layoutFor turns into an error.
std::optional<int64_t> cellWidth(int32_t type, int32_t size)
{
    const int64_t s = size;
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
        return s + 1;
    case ftSmallint:
    case ftBoolean:
        return 2;
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBlob:
    case ftMemo:
    case ftLargeint:
    case ftWideMemo:
        return 8;
    case ftBytes:
        return s;
    case ftVarBytes:
        return s + 2;
    case ftWideString:
    case ftFixedWideChar:
        return (s + 1) * 2;
    case ftFMTBcd:
        return 34;
    default:
        return std::nullopt;
    }
}

MemTable::MemTable(std::vector<FieldDef> defs) : defs_(std::move(defs)) {}

// A row is the presence bits, the cells in definition order, then the bookkeeping bytes. Two
// ftString fields of 300 give 1 presence byte, cells at 1 and 302, and a record of 603 + 8 = 611
// bytes.
MemTable::Layout MemTable::layoutFor(const std::vector<FieldDef>& defs)
{
    Layout l;
    // One bit a field, rounded up to whole bytes: 8 fields take 1 byte, 9 take 2.
    l.presenceBytes = (static_cast<int64_t>(defs.size()) + 7) / 8;
    int64_t at = l.presenceBytes;
    for (const auto& d : defs) {
        auto w = cellWidth(d.type, d.size);
        if (!w) fail(format("Fieldtype of Field \"%s\" not supported.", d.name));
        // A negative size from a damaged file would give cells that overlap.
        if (*w < 0)
            fail("Size " + std::to_string(d.size) + format(" of Field \"%s\" not supported.", d.name));
        l.offsets.push_back(at);
        l.widths.push_back(*w);
        at += *w;
        if (at > std::numeric_limits<int32_t>::max())
            fail(format("Record of Field \"%s\" too long.", d.name));
    }
    l.recordLength = at + kBookkeepingBytes;
    if (l.recordLength > std::numeric_limits<int32_t>::max()) fail("Record too long.");
    return l;
}

void MemTable::requireActive() const
{
    if (!active_) fail("Operation cannot be performed on an inactive dataset");
}

void MemTable::requireInactive() const
{
    if (active_) fail("Operation cannot be performed on an active dataset");
}

void MemTable::setFieldDefs(std::vector<FieldDef> defs)
{
    requireInactive();
    defs_ = std::move(defs);
    created_ = false;
    clearRows();
}

void MemTable::clearRows()
{
    store_.clear();
    rowCount_ = 0;
    current_ = -1;
    eof_ = true;
    appending_ = false;
    editRow_.clear();
}

void MemTable::createTable()
{
    requireInactive();
    // Worked out in a local first: when a definition is refused, the earlier layout and rows are
    // still untouched.
    Layout l = layoutFor(defs_);
    layout_ = std::move(l);
    recordLength_ = layout_.recordLength;
    clearRows();
    created_ = true;
    if (observer_) observer_->rowsReset();
}

// Leaves the table closed; open must follow. How much survives a throw depends on where it
// happens: a file that cannot be opened changes nothing, a wrong first marker only closes the
// table, and later errors come after the old rows are gone.
void MemTable::loadFromFile(const std::string& fileName)
{
    InputFile file(fileName);
    if (!file.isOpen()) fail(format("Unable to open file \"%s\"", fileName));

    if (active_) close();
    Reader in(file);

    in.marker(1);
    defs_.clear();
    created_ = false;
    clearRows();

    std::vector<FieldDef> defs;
    try {
        const int32_t n = in.int32();
        // Bounds the count before memory is reserved for it: with 40 bytes left, at most 2
        // definitions can follow.
        if (n < 0 || n > in.remaining() / kMinDefinitionBytes) streamReadError();
        defs.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            FieldDef d;
            const int32_t len = in.int32();
            if (len < 0 || len > in.remaining()) streamReadError();
            d.name.resize(static_cast<size_t>(len));
            in.bytes(d.name.data(), len);
            d.size = in.int32();
            d.type = in.int32();
            d.required = in.int32() != 0;
            defs.push_back(std::move(d));
        }
    } catch (const MemTableError&) {
        // Leave a table that opens and holds no rows: keep the definitions
        // read whole if they make a valid layout, otherwise none.
        defs_ = std::move(defs);
        try {
            createTable();
        } catch (const MemTableError&) {
            defs_.clear();
            createTable();
        }
        throw;
    }

    defs_ = std::move(defs);
    createTable();

    in.marker(2);
    const int32_t byteCount = in.int32();
    if (byteCount < 0 || byteCount > in.remaining()) streamReadError();
    // The bookkeeping bytes keep recordLength_ above zero even without fields. With records of 611
    // bytes, a count of 1300 gives 2 rows, and the last 78 bytes are skipped.
    const int64_t rows = byteCount / recordLength_;
    std::vector<uint8_t> bytes(static_cast<size_t>(rows * recordLength_));
    in.bytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Bytes after the last whole row belong to no row; they are dropped.
    in.skip(byteCount - static_cast<int64_t>(bytes.size()));
    store_ = std::move(bytes);
    rowCount_ = static_cast<int>(rows);
    // createTable has already announced an empty table; this second reset tells the observer about
    // the rows.
    if (observer_) observer_->rowsReset();

    // Checked only once the rows are in place, so a file cut just here throws but keeps them.
    // Favourites::loadIfPresent relies on that to save the rows.
    in.marker(0);
}

// Works on a closed table too. A row still being appended is not written, as it is not in store_
// before post. The whole image is built in memory and handed over in one replace, so a failed save
// leaves the old file.
void MemTable::saveToFile(const std::string& fileName) const
{
    if (fileName.empty()) fail("Filename must not be empty.");

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(64 + store_.size()));
    appendInt32(out, 1);
    appendInt32(out, static_cast<int32_t>(defs_.size()));
    for (const auto& d : defs_) {
        appendInt32(out, static_cast<int32_t>(d.name.size()));
        out.insert(out.end(), d.name.begin(), d.name.end());
        appendInt32(out, d.size);
        appendInt32(out, d.type);
        appendInt32(out, d.required ? 1 : 0);
    }
    appendInt32(out, 2);
    appendInt32(out, static_cast<int32_t>(store_.size()));
    out.insert(out.end(), store_.begin(), store_.end());
    appendInt32(out, 0);

    std::string error;
    if (!replaceFileAtomically(fileName, out.data(), out.size(), error)) fail(error);
}

void MemTable::open()
{
    if (active_) return;
    if (!created_) createTable();
    active_ = true;
    current_ = rowCount_ > 0 ? 0 : -1;
    eof_ = rowCount_ == 0;
    if (observer_) observer_->rowsReset();
}

// Rows and definitions stay, and open shows them again from the first row. An append not yet
// posted is lost here, whereas first, next and append post it.
void MemTable::close()
{
    if (!active_) return;
    active_ = false;
    appending_ = false;
    editRow_.clear();
    current_ = -1;
    eof_ = true;
    if (observer_) observer_->rowsReset();
}

int MemTable::recordCount() const
{
    requireActive();
    return rowCount_;
}

void MemTable::first()
{
    requireActive();
    if (appending_) post();
    current_ = rowCount_ > 0 ? 0 : -1;
    eof_ = rowCount_ == 0;
    if (observer_) observer_->currentMoved(current_);
}

void MemTable::next()
{
    requireActive();
    if (appending_) post();
    if (current_ + 1 < rowCount_) {
        ++current_;
        if (observer_) observer_->currentMoved(current_);
    } else {
        // The current row stays on the last one. With 3 rows, next goes from 0 to 1 to 2, and the
        // call after that only sets eof_.
        eof_ = true;
    }
}

bool MemTable::eof() const
{
    requireActive();
    return eof_;
}

void MemTable::moveTo(int row)
{
    requireActive();
    if (rowCount_ == 0) return;
    // A row out of range goes to the nearest end: 9 in a table of 3 rows becomes 2.
    current_ = std::clamp(row, 0, rowCount_ - 1);
    eof_ = false;
    if (observer_) observer_->currentMoved(current_);
}

int MemTable::fieldIndex(const std::string& name) const
{
    for (size_t i = 0; i < defs_.size(); ++i)
        if (defs_[i].name == name) return static_cast<int>(i);
    fail(format("Field not found : \"%s\"", name));
}

bool MemTable::isTextField(int index) const
{
    return index >= 0 && index < fieldCount() && isTextType(defs_[static_cast<size_t>(index)].type);
}

// The common check for text access by index: a bad index or a field of another type throws before
// any cell is touched.
const FieldDef& MemTable::textDef(int index) const
{
    if (index < 0 || index >= fieldCount())
        fail("Field index out of range: " + std::to_string(index));
    const FieldDef& d = defs_[static_cast<size_t>(index)];
    if (!isTextType(d.type)) fail(format("Field \"%s\" is not a text field.", d.name));
    return d;
}

// A null field and an empty text both read as empty; isNull tells them apart.
std::string MemTable::readText(const uint8_t* row, int index) const
{
    const FieldDef& d = textDef(index);
    const auto i = static_cast<size_t>(index);
    if (!(row[i / 8] & (1u << (i % 8)))) return {};
    const auto* cell = reinterpret_cast<const char*>(row + layout_.offsets[i]);
    // The search for the zero stops at the field's size, so a text that fills it is returned
    // whole. A size of -1 passes layoutFor with a cell of no bytes, hence the floor at 0.
    const auto max = static_cast<size_t>(std::max<int32_t>(d.size, 0));
    const void* zero = std::memchr(cell, 0, max);
    return std::string(cell, zero ? static_cast<const char*>(zero) - cell : max);
}

std::string MemTable::fieldText(int index) const
{
    requireActive();
    if (appending_) return readText(editRow_.data(), index);
    // Called for its check alone, so that a wrong index throws even when there is no current row.
    textDef(index);
    if (current_ < 0) return {};
    return readText(rowPtr(current_), index);
}

bool MemTable::isNull(int index) const
{
    requireActive();
    textDef(index);
    // A pending append comes before the current row, as in fieldText; with neither, the field
    // counts as null.
    const uint8_t* row = appending_ ? editRow_.data() : current_ >= 0 ? rowPtr(current_) : nullptr;
    if (!row) return true;
    const auto i = static_cast<size_t>(index);
    return !(row[i / 8] & (1u << (i % 8)));
}

std::string MemTable::fieldTextAt(int row, int index) const
{
    if (row < 0 || row >= rowCount_) fail("Row index out of range: " + std::to_string(row));
    return readText(rowPtr(row), index);
}

void MemTable::append()
{
    requireActive();
    if (appending_) post();
    // All zero means every presence bit is clear, so fields not set before post are stored as
    // null.
    editRow_.assign(static_cast<size_t>(recordLength_), 0);
    appending_ = true;
}

void MemTable::setFieldText(int index, const std::string& text)
{
    requireActive();
    if (!appending_) fail("Operation not allowed, dataset is not in an edit or insert state.");
    const FieldDef& d = textDef(index);
    const auto i = static_cast<size_t>(index);
    uint8_t* cell = editRow_.data() + layout_.offsets[i];
    const auto width = static_cast<size_t>(layout_.widths[i]);
    // Cut at size bytes, even inside a multi-byte character.
    const size_t n = std::min(text.size(), static_cast<size_t>(std::max<int32_t>(d.size, 0)));
    // Clears the whole cell first, or a shorter text set after a longer one would keep the old
    // tail.
    std::memset(cell, 0, width);
    std::memcpy(cell, text.data(), n);
    // Set for an empty text as well, which makes it a value and not null.
    editRow_[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

void MemTable::post()
{
    requireActive();
    if (!appending_) return;
    store_.insert(store_.end(), editRow_.begin(), editRow_.end());
    editRow_.clear();
    appending_ = false;
    ++rowCount_;
    current_ = rowCount_ - 1;
    eof_ = false;
    if (observer_) {
        // The insert is told before the move, so the observer knows the row by the time it becomes
        // current.
        observer_->rowInserted(current_);
        observer_->currentMoved(current_);
    }
}

void MemTable::cancel()
{
    appending_ = false;
    editRow_.clear();
}

void MemTable::deleteCurrent()
{
    requireActive();
    // The pending row was never stored, so dropping it is the whole deletion and the current row
    // stays.
    if (appending_) {
        cancel();
        return;
    }
    if (rowCount_ == 0 || current_ < 0) fail("The dataset is empty");
    const int gone = current_;
    const auto begin = store_.begin() + static_cast<std::ptrdiff_t>(gone * recordLength_);
    store_.erase(begin, begin + static_cast<std::ptrdiff_t>(recordLength_));
    --rowCount_;
    // The index stays, so the row after the deleted one becomes current. Of 5 rows, deleting row 2
    // leaves 2 current, while deleting row 4 steps back to 3.
    if (rowCount_ == 0)
        current_ = -1;
    else if (current_ >= rowCount_)
        current_ = rowCount_ - 1;
    eof_ = rowCount_ == 0;
    if (observer_) {
        observer_->rowRemoved(gone);
        observer_->currentMoved(current_);
    }
}

// Scans the posted rows from the first and stops at the first whose key has the same bytes. A null
// key reads as empty and so matches an empty keyValue.
std::optional<std::string> MemTable::lookup(const std::string& keyField, const std::string& keyValue,
                                            const std::string& resultField) const
{
    requireActive();
    // Both fields are resolved before the scan, so a wrong name throws even in an empty table.
    const int key = fieldIndex(keyField);
    const int result = fieldIndex(resultField);
    textDef(key);
    textDef(result);
    for (int r = 0; r < rowCount_; ++r) {
        const uint8_t* row = rowPtr(r);
        if (readText(row, key) != keyValue) continue;
        const auto i = static_cast<size_t>(result);
        // A null result ends the search; later rows with the same key are not tried.
        if (!(row[i / 8] & (1u << (i % 8)))) return std::nullopt;
        return readText(row, result);
    }
    return std::nullopt;
}

}  // namespace listfiles
