// The titles the user hid: out of the list and out of every later download,
// until they are shown again.
#include "game_store.h"
#include "game_store_mode.h"
#include "hangul_search.h"
#include "name_order.h"

namespace store {

namespace {

const std::string kHidden = kHiddenTable;

}  // namespace

std::string GameStore::HideGame()
{
    if (!query_.isOpen() || query_.rowCount() == 0 || query_.isEditing()) return {};
    if (!makeProgramTables()) throw DbError("The table of hidden titles is missing and could not be made.");
    mode().prepareCommand();
    const GameRow row = query_.current();
    const std::string title = valueText(row.name);
    Transaction& tr = mode().writeTransaction();
    runChangeReleasingOnFailure([&] {
        // The row as read, checked as a delete checks it; then the title's
        // other rows. A try whose commit was lost finds the row gone and the
        // title hidden: nothing is left to do but the rest.
        const bool hiddenBefore = !conn_.execute(tr, "select 1 from " + kHidden + " where NAME = ?", {row.name}).rows.empty();
        if (!hiddenBefore || storedRow(valueInt(row.id))) {
            try {
                runUpdate(mode().deleteSql(), row, row, mode().noRowDeleted());
            } catch (const DbError& e) {
                if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::DeleteConflict);
                throw;
            }
        }
        Value desc = row.desc;
        if (valueText(desc).empty()) {
            const auto other = conn_.execute(
                tr, "select first 1 DESC from STREVOGDB where NAME = ? and DESC is not null and DESC <> ''", {row.name});
            if (!other.rows.empty()) desc = other.rows[0][0];
        }
        conn_.execute(tr, "delete from STREVOGDB where NAME = ?", {row.name});
        // A title hidden before keeps the local name it was hidden with.
        if (!hiddenBefore || !valueText(desc).empty())
            conn_.execute(tr, "update or insert into " + kHidden + " (NAME, DESC) values (?, ?) matching (NAME)",
                          {row.name, desc});
        return Connection::Result{};
    });
    commitOrDrop();
    // Every row of the title goes, wherever it stood: the list is read again.
    hangulRows_ = {};
    reopenShown();
    return title;
}

void GameStore::reopenShown()
{
    const int at = query_.currentRow();
    openMain(shown_);
    if (query_.rowCount() > 0 && at >= 0) query_.moveTo(std::min(at, query_.rowCount() - 1));
}

bool GameStore::isHidden(const std::string& title)
{
    if (title.size() > kTextColumnBytes || !makeProgramTables()) return false;
    bool hidden = false;
    mode().read([&] {
        hidden = !conn_.execute(transaction(), "select 1 from " + kHidden + " where NAME = ?", {Value(title)}).rows.empty();
    });
    return hidden;
}

GameRows GameStore::hiddenGames(const std::string& searchText)
{
    GameRows all;
    if (!makeProgramTables()) return all;
    mode().read([&] {
        all = GameRows();
        refreshView();
        Transaction& tr = transaction();
        conn_.prepare(tr, "select NAME, DESC from " + kHidden)->forEachRow(tr, {}, [&](Row& r) {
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

std::vector<std::string> GameStore::showAgain(const std::vector<std::string>& titles)
{
    std::vector<std::string> shown;
    if (titles.empty() || !makeProgramTables()) return shown;
    mode().prepareCommand();
    Transaction& tr = mode().writeTransaction();
    runChangeReleasingOnFailure([&] {
        shown.clear();
        for (const std::string& title : titles) {
            // Taken out of the hidden ones first: another PC that shows the
            // same title at the same moment waits here, then finds it gone.
            const auto row = conn_.execute(tr, "select DESC from " + kHidden + " where NAME = ?", {Value(title)});
            if (row.rows.empty()) continue;
            if (conn_.execute(tr, "delete from " + kHidden + " where NAME = ?", {Value(title)}).affected != 1) continue;
            conn_.execute(tr, "insert into STREVOGDB (NAME, DESC) values (?, ?)", {Value(title), row.rows[0][0]});
            shown.push_back(title);
        }
        return Connection::Result{};
    });
    commitOrDrop();
    hangulRows_ = {};
    return shown;
}

}  // namespace store
