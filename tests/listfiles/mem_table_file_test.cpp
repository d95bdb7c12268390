/*
 * Checks how MemTable writes itself to disk and reads itself back. Expected files are laid down by
 * hand with Bytes, then compared with saveToFile's output or fed to loadFromFile, so the two
 * directions do not merely confirm each other. A file runs: marker 1, field count and definitions,
 * marker 2, byte count and raw rows, marker 0. Loading leaves the table closed, so tests call open
 * before they read rows.
 */
#include "error_of.h"
#include "list_tables.h"
#include "mem_table.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace listfiles;
using testsupport::readBytes;
using testsupport::TempDir;
using testsupport::writeBytes;

namespace {

// Lays a list file down from the format, independent of the writer.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& i32(int32_t v)
    {
        // The low byte goes first, so 611 (0x263) becomes 63 02 00 00. The cast to unsigned makes
        // negative values shift like any other bit pattern.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes& def(const std::string& name, int32_t size, int32_t type = 1, int32_t required = 0)
    {
        // The size comes before the type here, whereas a FieldDef takes the type first. A
        // definition is 16 bytes plus its name, so 33 for MemDataset2Field1.
        return i32(static_cast<int32_t>(name.size())).raw(name).i32(size).i32(type).i32(required);
    }
    // A text cell of width size+1 holding text.
    Bytes& cell(const std::string& text, size_t size)
    {
        raw(text);
        // The text must not be longer than size, or the unsigned subtraction could wrap to a huge
        // count. Chess in a 300-byte field gives 5 + 296 = 301 bytes.
        return zeros(size + 1 - text.size());
    }
};

Bytes favouritesHeader()
{
    Bytes f;
    // Marker and count take 8 bytes and the two definitions 33 each, so the rows marker belongs at
    // position 74, as the failure messages below say.
    f.i32(1).i32(2).def("MemDataset2Field1", 300).def("MemDataset2Field2", 300);
    return f;
}

// One favourites row as an earlier version wrote it, with bookkeeping bytes.
Bytes& favouriteRow(Bytes& f, const std::string& name, const std::string& local, uint8_t bits = 3)
{
    // Bit 0 stands for the name and bit 1 for the local name: 3 marks both present, 1 only the
    // name. The row is 1 + 301 + 301 + 8 = 611 bytes.
    f.b.push_back(bits);
    f.cell(name, 300).cell(local, 300);
    f.raw("\x11\x22\x33\x44\x55\x66\x77\x88");
    return f;
}

std::vector<std::string> column(MemTable& t, int field)
{
    std::vector<std::string> out;
    for (int r = 0; r < t.recordCount(); ++r) out.push_back(t.fieldTextAt(r, field));
    return out;
}

}  // namespace

TEST(MemTableFile, workedExampleIsByteExact)
{
    TempDir dir;
    MemTable t(favouritesFieldDefs());
    t.createTable();
    t.open();
    t.append();
    t.setFieldText(0, "Chess");
    t.setFieldText(1, "Janggi");
    t.post();
    t.saveToFile(dir.file("fav.db"));

    const auto got = readBytes(dir.file("fav.db"));
    ASSERT_EQ(got.size(), 697u);
    Bytes want = favouritesHeader();
    want.i32(2).i32(611);
    want.b.push_back(3);
    want.cell("Chess", 300).cell("Janggi", 300);
    // Bookkeeping bytes are ours to choose; compare everything else.
    std::vector<uint8_t> gotWithoutBookkeeping(got.begin(), got.begin() + 685);
    // The first row starts at 82; its presence byte and two 301-byte cells end at 685. The 8
    // bookkeeping bytes up to 693 are skipped, and the end marker is checked on its own.
    EXPECT_EQ(gotWithoutBookkeeping, want.b);
    EXPECT_EQ(std::vector<uint8_t>(got.end() - 4, got.end()), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(got[78], 0x63);
    EXPECT_EQ(got[79], 0x02);
}

TEST(MemTableFile, emptyFavouritesFileIs86Bytes)
{
    TempDir dir;
    MemTable t(favouritesFieldDefs());
    t.createTable();
    t.saveToFile(dir.file("fav.db"));  // a closed table saves too
    Bytes want = favouritesHeader();
    // Marker 2, a zero byte count and the end marker add 12 bytes to the 74 before them.
    want.i32(2).i32(0).i32(0);
    EXPECT_EQ(readBytes(dir.file("fav.db")), want.b);

    MemTable back;
    back.loadFromFile(dir.file("fav.db"));
    EXPECT_FALSE(back.isActive());
    EXPECT_EQ(back.fieldDefs(), favouritesFieldDefs());
    back.open();
    EXPECT_EQ(back.recordCount(), 0);
}

TEST(MemTableFile, systemTablesRoundTrip)
{
    struct Case {
        std::vector<FieldDef> defs;
        size_t headerBytes;
        size_t recordLength;
    };
    TempDir dir;
    for (const auto& c : {Case{favouritesFieldDefs(), 82, 611}, Case{oldListWFieldDefs(), 115, 712},
                          Case{oldListFieldDefs(), 86, 611}}) {
        MemTable t(c.defs);
        t.open();
        for (int r = 0; r < 3; ++r) {
            t.append();
            // Row 1 leaves field 1 unset, so one null travels through the file; the isNull check
            // below relies on it.
            for (int f = 0; f < t.fieldCount(); ++f)
                if (r != 1 || f != 1) t.setFieldText(f, "게임 " + std::to_string(r) + "/" + std::to_string(f));
            t.post();
        }
        const std::string file = dir.file(c.defs[0].name);
        t.saveToFile(file);
        EXPECT_EQ(readBytes(file).size(), c.headerBytes + 3 * c.recordLength + 4);

        MemTable back(favouritesFieldDefs());
        back.loadFromFile(file);
        EXPECT_EQ(back.fieldDefs(), c.defs);
        back.open();
        ASSERT_EQ(back.recordCount(), 3);
        // Comparing the stores covers whole records, so presence bits and bookkeeping bytes must
        // come back too.
        EXPECT_EQ(back.store(), t.store());
        back.moveTo(1);
        EXPECT_TRUE(back.isNull(1));
        EXPECT_EQ(back.fieldText(0), "게임 1/0");
    }
}

TEST(MemTableFile, handLaidFileFromAnEarlierVersionLoads)
{
    TempDir dir;
    Bytes f = favouritesHeader();
    f.i32(2).i32(3 * 611);
    favouriteRow(f, "Chess", "Janggi");
    favouriteRow(f, "스타크래프트", "", 1);  // local name without value
    favouriteRow(f, "Go", "바둑");
    f.i32(0);
    writeBytes(dir.file("strevogamefav.db"), f.b);

    MemTable t(oldListWFieldDefs());  // the file's definitions win
    t.loadFromFile(dir.file("strevogamefav.db"));
    t.open();
    EXPECT_EQ(t.fieldDefs(), favouritesFieldDefs());
    EXPECT_EQ(column(t, 0), (std::vector<std::string>{"Chess", "스타크래프트", "Go"}));
    EXPECT_EQ(column(t, 1), (std::vector<std::string>{"Janggi", "", "바둑"}));
    EXPECT_EQ(t.lookup("MemDataset2Field1", "Go", "MemDataset2Field2"), "바둑");
    EXPECT_EQ(t.currentRow(), 0);

    // Saving writes the rows back as they lay in the file, bookkeeping included.
    t.saveToFile(dir.file("again.db"));
    EXPECT_EQ(readBytes(dir.file("again.db")), f.b);
}

TEST(MemTableFile, partialRowAtTheEndIsNotARow)
{
    TempDir dir;
    Bytes f = favouritesHeader();
    // The count of 711 agrees with the bytes present, so the load succeeds; it holds one whole row
    // of 611 and 100 bytes over.
    f.i32(2).i32(611 + 100);
    favouriteRow(f, "Whole", "row");
    f.zeros(100).i32(0);
    writeBytes(dir.file("f.db"), f.b);

    MemTable t;
    t.loadFromFile(dir.file("f.db"));
    t.open();
    EXPECT_EQ(column(t, 0), std::vector<std::string>{"Whole"});
}

// Each row of the failure table: the message and what the table holds after.
TEST(MemTableFile, failedLoadsLeaveTheTableAsDescribed)
{
    const auto oneRow = [] {
        Bytes f = favouritesHeader();
        f.i32(2).i32(611);
        // favouriteRow returns a reference to f, but the lambda's deduced return type is a plain
        // Bytes, so the caller gets a copy.
        return favouriteRow(f, "Chess", "Janggi");
    };
    const auto withMarker = [](Bytes f, int32_t v) { return f.i32(v); };
    const auto cut = [](Bytes f, size_t n) {
        f.b.resize(n);
        return f;
    };
    const std::vector<FieldDef> previous{{"Prev", ftString, 10, false}};
    const std::vector<FieldDef> oddDefs{{"Odd", 18, 4, false}};

    // What is left depends on how far the load got. A bad first marker changes nothing;
    // definitions, once read, replace the old ones and the old rows go; a bad end marker is
    // noticed only after the rows are in.
    enum class After { Unchanged, FileDefsNoRows, FileDefsNotCreated, FileDefsAllRows };
    struct Case {
        const char* what;
        Bytes file;
        std::string message;
        After after;
    };
    // The first definition ends at 8 + 33 = 41, so a cut at 50 falls in the second one's name. A
    // cut at 400 leaves 318 of the row's 611 bytes, and the end marker is due at 82 + 611 = 693.
    const Case cases[] = {
        {"shorter than the first marker", cut(Bytes().i32(1), 3), "Error in data stream at position 0",
         After::Unchanged},
        {"first marker not 1", Bytes().i32(7).i32(0), "Wrong data stream marker at position 0. Got 7, expected 1",
         After::Unchanged},
        {"ends inside the definitions", cut(favouritesHeader(), 50), "Stream read error", After::FileDefsNoRows},
        {"unsupported type", Bytes().i32(1).i32(1).def("Odd", 4, 18).i32(2).i32(0).i32(0),
         "Fieldtype of Field \"Odd\" not supported.", After::FileDefsNotCreated},
        {"rows marker missing", favouritesHeader(), "Error in data stream at position 74", After::FileDefsNoRows},
        {"rows marker wrong", withMarker(favouritesHeader(), 3),
         "Wrong data stream marker at position 74. Got 3, expected 2", After::FileDefsNoRows},
        {"ends inside the rows", cut(oneRow(), 400), "Stream read error", After::FileDefsNoRows},
        {"end marker missing", oneRow(), "Error in data stream at position 693", After::FileDefsAllRows},
        {"end marker wrong", withMarker(oneRow(), 9),
         "Wrong data stream marker at position 693. Got 9, expected 0", After::FileDefsAllRows},
    };

    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("bad.db"), c.file.b);
        MemTable t(previous);
        t.open();
        t.append();
        t.setFieldText(0, "old");
        t.post();

        EXPECT_EQ(errorOf([&] { t.loadFromFile(dir.file("bad.db")); }), c.message);
        // A failed load closes the table even where it leaves definitions and rows as they were.
        EXPECT_FALSE(t.isActive());
        switch (c.after) {
        case After::Unchanged:
            EXPECT_EQ(t.fieldDefs(), previous);
            t.open();
            EXPECT_EQ(column(t, 0), std::vector<std::string>{"old"});
            break;
        case After::FileDefsNoRows:
            // Cut inside the second definition: the first one, read whole, stays.
            EXPECT_EQ(t.fieldDefs().size(), std::string(c.what) == "ends inside the definitions" ? 1u : 2u);
            EXPECT_EQ(t.fieldDefs()[0], favouritesFieldDefs()[0]);
            t.open();
            EXPECT_EQ(t.recordCount(), 0);
            break;
        case After::FileDefsNotCreated:
            EXPECT_EQ(t.fieldDefs(), oddDefs);
            // open tries to create the table first, so it meets the same unsupported field and
            // reports it in the same words.
            EXPECT_EQ(errorOf([&] { t.open(); }), c.message);
            break;
        case After::FileDefsAllRows:
            t.open();
            EXPECT_EQ(column(t, 1), std::vector<std::string>{"Janggi"});
            break;
        }
    }

    MemTable t(previous);
    EXPECT_NE(errorOf([&] { t.loadFromFile(dir.file("missing.db")); }), "(no error)");
    EXPECT_EQ(t.fieldDefs(), previous);
}

// Counts in a damaged file are never trusted: each fails before anything is
// allocated for it and leaves a table that opens empty.
TEST(MemTableFile, hostileCountsFailCleanly)
{
    const auto header = [](int32_t count) { return Bytes().i32(1).i32(count); };
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each count is negative or larger than what follows it. The -611 is a whole number of
    // records, so only its sign gives it away.
    const Case cases[] = {
        {"negative definition count", header(-1)},
        {"huge definition count", header(0x7fffffff).zeros(64)},
        {"negative name length", header(1).i32(-5).zeros(32)},
        {"name longer than the file", header(1).i32(0x7ffffff0).zeros(32)},
        {"negative byte count", favouritesHeader().i32(2).i32(-611).i32(0)},
        {"byte count beyond the file", favouritesHeader().i32(2).i32(0x7fffffff).zeros(611).i32(0)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir.file("hostile.db"), c.file.b);
        MemTable t(favouritesFieldDefs());
        EXPECT_EQ(errorOf([&] { t.loadFromFile(dir.file("hostile.db")); }), "Stream read error");
        t.open();
        EXPECT_EQ(t.recordCount(), 0);
    }

    // A negative size would make cells overlap: refused like an unknown type.
    writeBytes(dir.file("neg.db"), header(1).def("Neg", -100).i32(2).i32(0).i32(0).b);
    MemTable t;
    // A text cell is one byte wider than its size, so -100 would mean a width of -99.
    EXPECT_EQ(errorOf([&] { t.loadFromFile(dir.file("neg.db")); }), "Size -100 of Field \"Neg\" not supported.");
    EXPECT_FALSE(t.isCreated());
}

TEST(MemTableFile, saveRefusesAnEmptyName)
{
    MemTable t(favouritesFieldDefs());
    EXPECT_EQ(errorOf([&] { t.saveToFile(""); }), "Filename must not be empty.");
}

// A save that fails part way (here: the file size limit standing in for a
// full disk) must leave the user's old file whole and no stray file behind.
TEST(MemTableFile, failedSaveKeepsTheOldFile)
{
    TempDir dir;
    const std::string file = dir.file("strevogamefav.db");
    MemTable small(favouritesFieldDefs());
    small.open();
    small.append();
    small.setFieldText(0, "keep me");
    small.post();
    small.saveToFile(file);
    const auto before = readBytes(file);

    MemTable big(favouritesFieldDefs());
    big.open();
    // Fifty rows make 82 + 50 * 611 + 4 = 30636 bytes, so the 4096-byte limit below falls inside
    // the seventh row.
    for (int i = 0; i < 50; ++i) {
        big.append();
        big.setFieldText(0, "row " + std::to_string(i));
        big.post();
    }

    EXPECT_NE(errorOf([&] { big.saveToFile(dir.file("no/such/folder/f.db")); }), "(no error)");

#ifdef _WIN32
    GTEST_SKIP() << "skipped on Windows: no file size limit there to make a write fail half way";
#else
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that saveToFile can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard limit
    // again.
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = errorOf([&] { big.saveToFile(file); });
    // The limit applies to the whole process, so it is lifted before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(error, "(no error)");
    EXPECT_EQ(readBytes(file), before);
    // The one entry is the old file, so anything the failed save wrote beside it must be gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
#endif
}
