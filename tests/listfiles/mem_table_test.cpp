/*
 * Tests MemTable in memory: record layout, text cells, rows, and the open and closed states. The
 * table works as a cursor: append, setFieldText and post add a row, while moveTo, first and next
 * choose the row that fieldText and deleteCurrent act on. Results are read back by field, by row
 * number or straight from the bytes of store(), and errors are compared by their message.
 */
#include "error_of.h"
#include "list_tables.h"
#include "mem_table.h"

#include <gtest/gtest.h>

using namespace listfiles;

namespace {

MemTable openFavourites()
{
    MemTable t(favouritesFieldDefs());
    t.createTable();
    t.open();
    return t;
}

// Field 1 is set even when b is left out, so it is present and empty, not null. Tests that need a
// null field append the row themselves.
void addRow(MemTable& t, const std::string& a, const std::string& b = {})
{
    t.append();
    t.setFieldText(0, a);
    t.setFieldText(1, b);
    t.post();
}

std::vector<std::string> names(const MemTable& t)
{
    std::vector<std::string> out;
    for (int r = 0; r < t.recordCount(); ++r) out.push_back(t.fieldTextAt(r, 0));
    return out;
}

}  // namespace

TEST(MemTableLayout, cellWidthsFollowTypeAndSize)
{
    struct Case {
        int32_t type;
        int64_t width;  // for size 10
    };
    // Type 1 gives size + 1 = 11 and type 12 the bare 10, while type 3 gives 4, less than the size
    // asked for.
    const Case cases[] = {{1, 11},  {2, 2},  {3, 4},  {4, 4},  {5, 2},  {6, 8},  {7, 8},  {8, 8},
                          {9, 8},   {10, 8}, {11, 8}, {12, 10}, {13, 12}, {14, 4}, {15, 8}, {16, 8},
                          {23, 11}, {24, 22}, {25, 8}, {35, 11}, {37, 34}, {38, 22}, {39, 8}};
    for (const auto& c : cases) {
        ASSERT_TRUE(cellWidth(c.type, 10).has_value()) << c.type;
        EXPECT_EQ(*cellWidth(c.type, 10), c.width) << "type " << c.type;
    }
    for (int32_t unsupported : {0, 17, 18, 22, 26, 30, 34, 36, 40, -1})
        EXPECT_FALSE(cellWidth(unsupported, 10).has_value()) << unsupported;
}

TEST(MemTableLayout, systemTablesHaveTheirRecordLengths)
{
    struct Case {
        std::vector<FieldDef> defs;
        int length;
    };
    for (const auto& c : {Case{favouritesFieldDefs(), 611}, Case{oldListWFieldDefs(), 712},
                          Case{oldListFieldDefs(), 611}}) {
        MemTable t(c.defs);
        t.createTable();
        EXPECT_EQ(t.recordLength(), c.length);
    }
    // Presence bits take one byte per eight fields: nine one-byte cells.
    std::vector<FieldDef> nine(9, FieldDef{"f", ftBytes, 1, false});
    MemTable t(nine);
    t.createTable();
    // Nine fields need nine bits and so two presence bytes; nine one-byte cells and 8 trailing
    // bytes bring the record to 19.
    EXPECT_EQ(t.recordLength(), 2 + 9 + 8);
}

TEST(MemTableLayout, unsupportedTypeFailsCreateAndOpen)
{
    MemTable t({{"Ok", ftString, 5, false}, {"Odd", 17, 5, false}});
    EXPECT_EQ(errorOf([&] { t.createTable(); }), "Fieldtype of Field \"Odd\" not supported.");
    // open creates a table that is not created yet, so it fails in the same way and the table
    // stays closed.
    EXPECT_EQ(errorOf([&] { t.open(); }), "Fieldtype of Field \"Odd\" not supported.");
    EXPECT_FALSE(t.isActive());
}

TEST(MemTableText, cutAtSizeBytesAndReadToFirstZero)
{
    MemTable t = openFavourites();
    const std::string exact(300, 'x');
    const std::string longer = exact + "y";
    // 101 Hangul syllables are 303 bytes: the cut falls inside a character.
    std::string hangul;
    for (int i = 0; i < 101; ++i) hangul += "\xEA\xB0\x80";

    addRow(t, exact, longer);
    EXPECT_EQ(t.fieldText(0), exact);
    EXPECT_EQ(t.fieldText(1), exact);
    // Byte 0 holds the presence bits, bytes 1 to 300 the text and byte 301 the closing zero. The
    // pointer is used before the next addRow, which may move the store.
    const uint8_t* row = t.store().data();
    EXPECT_EQ(std::count(row + 1, row + 301, 0), 0) << "300 bytes stored whole";
    EXPECT_EQ(row[301], 0) << "the cell's last byte is zero";

    addRow(t, hangul, "a\0b");
    EXPECT_EQ(t.fieldText(0), hangul.substr(0, 300));
    EXPECT_EQ(t.fieldText(1), "a");
}

TEST(MemTableText, presenceBitsTellNullFromEmpty)
{
    MemTable t = openFavourites();
    t.append();
    t.setFieldText(1, "");
    t.post();
    EXPECT_TRUE(t.isNull(0));
    EXPECT_FALSE(t.isNull(1));
    EXPECT_EQ(t.fieldText(0), "");
    // Field 1 has bit 1, so the byte is 1 << 1 = 2. Both fields read as empty text; only the clear
    // bit 0 shows that field 0 is null.
    EXPECT_EQ(t.store()[0], 0x02);
    EXPECT_EQ(t.fieldText("MemDataset2Field2"), "");
    EXPECT_EQ(errorOf([&] { t.fieldText("Nope"); }), "Field not found : \"Nope\"");
}

TEST(MemTableRows, deleteKeepsOrderAndMovesCurrentToFollower)
{
    MemTable t = openFavourites();
    addRow(t, "A");
    addRow(t, "B");
    addRow(t, "C");
    t.moveTo(1);
    // Deleting B moves C up to row 1 and makes it current. Deleting C, the last row, falls back to
    // A, and deleting A leaves no current row, shown as -1.
    t.deleteCurrent();
    EXPECT_EQ(names(t), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(t.fieldText(0), "C");
    t.deleteCurrent();
    EXPECT_EQ(t.fieldText(0), "A");
    t.deleteCurrent();
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.currentRow(), -1);
    EXPECT_TRUE(t.store().empty());
    EXPECT_EQ(errorOf([&] { t.deleteCurrent(); }), "The dataset is empty");
}

TEST(MemTableRows, walkVisitsRowsInStoreOrder)
{
    MemTable t = openFavourites();
    for (const char* n : {"one", "two", "three"}) addRow(t, n);
    std::vector<std::string> seen;
    for (t.first(); !t.eof(); t.next()) seen.push_back(t.fieldText(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));

    MemTable empty = openFavourites();
    empty.first();
    EXPECT_TRUE(empty.eof());
}

TEST(MemTableRows, lookupIsExactAndLeavesCurrentRow)
{
    MemTable t = openFavourites();
    addRow(t, "Chess", "Janggi");
    // Appended by hand, because addRow would give the other field an empty but present text.
    t.append();
    t.setFieldText(0, "NoLocal");
    t.post();
    t.append();
    t.setFieldText(1, "keyless");
    t.post();
    t.moveTo(0);

    struct Case {
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Chess", std::string("Janggi")},
        {"chess", std::nullopt},    // case counts
        {"Chess ", std::nullopt},   // no trimming
        {"Ches", std::nullopt},     // no partial match
        {"NoLocal", std::nullopt},  // result field without value
        {"", std::string("keyless")},  // a key without value compares as empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.lookup("MemDataset2Field1", c.key, "MemDataset2Field2"), c.expected) << c.key;
    EXPECT_EQ(t.lookup("MemDataset2Field1", "Chess", "MemDataset2Field1"), "Chess");
    EXPECT_EQ(t.currentRow(), 0);

    // A stored copy cut at 300 bytes never equals the longer original.
    const std::string longName(301, 'n');
    // The stored text has 300 bytes while the key keeps all 301, so not even the row made from
    // this name matches.
    addRow(t, longName);
    EXPECT_EQ(t.lookup("MemDataset2Field1", longName, "MemDataset2Field1"), std::nullopt);
}

// Takes one table through its states. Counting rows is refused before open and createTable while
// open; close and open keep the rows, whereas createTable on the closed table drops them.
TEST(MemTableState, misuseIsReportedByTheDataSetLayer)
{
    MemTable t(favouritesFieldDefs());
    EXPECT_EQ(errorOf([&] { t.recordCount(); }), "Operation cannot be performed on an inactive dataset");
    t.open();  // creates the table first
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(errorOf([&] { t.createTable(); }), "Operation cannot be performed on an active dataset");
    addRow(t, "kept");
    t.close();
    t.open();
    EXPECT_EQ(names(t), std::vector<std::string>{"kept"}) << "closing keeps the rows";
    t.close();
    t.createTable();
    t.open();
    EXPECT_EQ(t.recordCount(), 0) << "CreateTable empties the table";
}
