#include "names_exchange.h"
#include "test_db.h"

#include <gtest/gtest.h>

using namespace store;

namespace {

// One list's objects for the exchange alone.
struct List {
    testsupport::TestDb db;
    StoreSession session{db.conn};
    HeldNames held;
    GameTable table{session, held};
    ProgramTables tables{session};
    HangulIndex hangul{session, table};
    NamesExchange exchange{session, table, tables, hangul};

    List() { db.conn.connect(); }
};

std::vector<std::string> shown(const std::vector<NamesRow>& rows)
{
    std::vector<std::string> out;
    for (const NamesRow& r : rows) out.push_back(r.title.value_or("(null)") + "=" + r.localName.value_or("(null)"));
    return out;
}

// Every row given out by one list, NULLs and rows without a title too, is
// taken in whole by another, and the second list gives out the same rows;
// taken in again, nothing is added.
TEST(NamesExchange, rowsGivenOutAreTakenInWhole)
{
    List from, to;
    for (const auto& [name, desc] : std::vector<std::pair<Value, Value>>{
             {Value("Go"), Value("바둑")}, {Value("Chess"), Value()}, {Value(), Value("이름만")}, {Value("Chess"), Value("체스")}})
        from.table.insertRow(name, desc);
    from.session.mode().commit();

    const std::vector<NamesRow> rows = from.exchange.allNames();
    EXPECT_EQ(shown(rows), (std::vector<std::string>{"(null)=이름만", "Chess=(null)", "Chess=체스", "Go=바둑"}));
    const NamesImport in = to.exchange.importNames(rows);
    EXPECT_EQ(in.added, 3);  // the second Chess fills the first's empty name
    EXPECT_EQ(in.filled, 1);
    EXPECT_EQ(in.rows, rows.size());
    EXPECT_EQ(shown(to.exchange.allNames()), (std::vector<std::string>{"(null)=이름만", "Chess=체스", "Go=바둑"}));
    EXPECT_EQ(to.exchange.importNames(rows).added, 0);
}

}  // namespace
