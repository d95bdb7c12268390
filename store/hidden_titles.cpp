#include "hidden_titles.h"

#include "hangul_search.h"
#include "name_order.h"

namespace store {

namespace {

const std::string kHidden = kHiddenTable;
// Every hidden row of a title with its own name and local name (NULL kept),
// under the key it had, so that it comes back as it was. The titles' table
// beside it keeps its shape (one row per title, as older databases have it),
// and a title it holds without rows here comes back as one row.
const std::string kHiddenRows = kHiddenRowsTable;

// The rows of title T moved from the list to the hidden rows. A title hidden
// anew drops rows an older program left there when it showed the title
// again; one hidden before keeps its rows, and the local name an older
// program kept for it becomes its first. The current row (CUR_ID), deleted
// already, goes with them.
const std::string kMoveRowsSql =
    "execute block (T varchar(200) = ?, FRESH integer = ?, CUR_ID bigint = ?, CUR_NAME varchar(200) = ?,"
    " CUR_DESC varchar(200) = ?) as declare I bigint; declare N varchar(200); declare D varchar(200); begin"
    " if (FRESH = 1) then delete from " + kHiddenRows + " where NAME = :T;"
    " else if (not exists (select 1 from " + kHiddenRows + " where NAME = :T)) then"
    " insert into " + kHiddenRows + " (NAME, ID, DESC) select NAME, null, DESC from " + kHidden + " where NAME = :T;"
    " if (CUR_ID is not null) then insert into " + kHiddenRows + " (NAME, ID, DESC) values (:CUR_NAME, :CUR_ID, :CUR_DESC);"
    " for select ID, NAME, DESC from STREVOGDB where NAME = :T into :I, :N, :D do begin"
    " delete from STREVOGDB where ID = :I;"
    " if (row_count > 0) then insert into " + kHiddenRows + " (NAME, ID, DESC) values (:N, :I, :D); end end";

}  // namespace

std::string HiddenTitles::hide(const GameRow& row)
{
    if (!tables_.make()) throw DbError("The table of hidden titles is missing and could not be made.");
    // Without it (a user who may not make it on a shared list) one local name is kept.
    const bool eachRow = tables_.hiddenRowsThere();
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    mode.prepareCommand();
    const std::string title = valueText(row.name);
    Transaction& tr = mode.writeTransaction();
    table_.runChangeReleasingOnFailure([&] {
        // The row as read, checked as a delete checks it; then the title's
        // other rows. A try whose commit was lost finds the row gone and the
        // title hidden: nothing is left to do but the rest.
        const bool hiddenBefore = !conn.execute(tr, "select 1 from " + kHidden + " where NAME = ?", {row.name}).rows.empty();
        bool deleted = false;
        if (!hiddenBefore || table_.storedRow(valueInt(row.id))) {
            deleted = true;
            try {
                table_.runUpdate(mode.deleteSql(), row, row, mode.noRowDeleted());
            } catch (const DbError& e) {
                if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::DeleteConflict);
                throw;
            }
        }
        Value desc = row.desc;
        if (valueText(desc).empty()) {
            const auto other = conn.execute(
                tr, "select first 1 DESC from STREVOGDB where NAME = ? and DESC is not null and DESC <> ''", {row.name});
            if (!other.rows.empty()) desc = other.rows[0][0];
        }
        if (eachRow)
            conn.execute(tr, kMoveRowsSql,
                          {row.name, Value(int64_t{hiddenBefore ? 0 : 1}), deleted ? row.id : Value(), row.name, row.desc});
        else
            conn.execute(tr, "delete from STREVOGDB where NAME = ?", {row.name});
        // A title hidden before keeps the local name it was hidden with.
        if (!hiddenBefore || !valueText(desc).empty())
            conn.execute(tr, "update or insert into " + kHidden + " (NAME, DESC) values (?, ?) matching (NAME)",
                          {row.name, desc});
        return Connection::Result{};
    });
    table_.commitOrDrop();
    hangul_.drop();
    return title;
}

bool HiddenTitles::isHidden(const std::string& title)
{
    if (title.size() > kTextColumnBytes || !tables_.make()) return false;
    bool hidden = false;
    Connection& conn = session_.connection();
    session_.mode().read([&] {
        hidden = !conn.execute(session_.transaction(), "select 1 from " + kHidden + " where NAME = ?", {Value(title)}).rows.empty();
    });
    return hidden;
}

GameRows HiddenTitles::hiddenGames(const std::string& searchText)
{
    GameRows all;
    if (!tables_.make()) return all;
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    mode.read([&] {
        all = GameRows();
        mode.refreshView();
        Transaction& tr = session_.transaction();
        conn.prepare(tr, "select NAME, DESC from " + kHidden)->forEachRow(tr, {}, [&](Row& r) {
            all.push_back(GameRow{r[0], r[1], Value()});
        });
    });
    sortByName(all);
    if (searchText.empty()) return all;
    // The list's search rules, on the few rows there are.
    GameRows found;
    if (hangul::isInitialConsonantSearch(searchText)) {
        const hangul::ConsonantPattern pattern(searchText);
        for (size_t i = 0; i < all.size(); ++i) {
            const GameRowView r = all[i];
            if ((r.name && pattern.matches(*r.name)) || (r.desc && pattern.matches(*r.desc))) found.push_back(r);
        }
    } else {
        const hangul::ComposedLikePattern pattern(searchText);
        for (size_t i = 0; i < all.size(); ++i) {
            const GameRowView r = all[i];
            if ((r.name && pattern.matches(*r.name)) || (r.desc && pattern.matches(*r.desc))) found.push_back(r);
        }
    }
    return found;
}

std::vector<std::string> HiddenTitles::showAgain(const std::vector<std::string>& titles)
{
    std::vector<std::string> shown;
    if (titles.empty() || !tables_.make()) return shown;
    const bool eachRow = tables_.hiddenRowsThere();
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    mode.prepareCommand();
    // The rows come back under the downloads' turn, so that no download's
    // page, looking between the list and the hidden titles, adds one again.
    mode.takeTurn();
    Transaction& tr = mode.writeTransaction();
    table_.runChangeReleasingOnFailure([&] {
        shown.clear();
        for (const std::string& title : titles) {
            // Taken out of the hidden ones first: another PC that shows the
            // same title at the same moment waits here, then finds it gone.
            const auto row = conn.execute(tr, "select DESC from " + kHidden + " where NAME = ?", {Value(title)});
            if (row.rows.empty()) continue;
            if (conn.execute(tr, "delete from " + kHidden + " where NAME = ?", {Value(title)}).affected != 1) continue;
            // Each hidden row with its own local name; a title hidden by an
            // older program, as the one row it kept.
            const auto rows = eachRow ? conn.execute(tr, "select NAME, DESC from " + kHiddenRows +
                                                              " where NAME = ? order by ID nulls first",
                                                      {Value(title)})
                                      : Connection::Result{};
            if (rows.rows.empty())
                conn.execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {Value(title), row.rows[0][0]});
            for (const Row& r : rows.rows) conn.execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {r[0], r[1]});
            if (!rows.rows.empty()) conn.execute(tr, "delete from " + kHiddenRows + " where NAME = ?", {Value(title)});
            shown.push_back(title);
        }
        return Connection::Result{};
    });
    table_.commitOrDrop();
    hangul_.drop();
    return shown;
}

}  // namespace store
