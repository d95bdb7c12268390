#include "game_store.h"

#include "hangul_search.h"
#include "name_order.h"

#include <algorithm>
#include <unordered_set>

namespace store {

// The search pattern gets room far beyond the 200-byte columns so that a long
// search text simply finds nothing.
constexpr size_t kPatternRoom = 32765;

namespace {

const char* const kFullListSql = "Select * from STREVOGDB order by Name";
// The full list is sorted here rather than by the engine, whose sort would
// hold every whole row a second time in memory.
const char* const kFullListUnsortedSql = "Select * from STREVOGDB";
// The search box's backslashes arrive doubled; with the backslash as escape
// character each pair matches one stored backslash.
const char* const kSearchSql =
    "select * from STREVOGDB where upper(NAME) like cast(? as varchar(32765)) escape '\\'"
    " or upper(DESC) like cast(? as varchar(32765)) escape '\\' order by NAME";
const char* const kLastKeySql = "select * from GETVALID_ID(NULL)";
const char* const kUpdateInsertSql =
    "INSERT INTO STREVOGDB\n  (NAME, DESC)\nVALUES\n  (:NAME, :DESC)\nRETURNING ID";
const char* const kUpdateInsertWithKeySql =
    "INSERT INTO STREVOGDB\n  (ID, NAME, DESC)\nVALUES\n  (:ID, :NAME, :DESC)\nRETURNING ID";

// Runs of "%" match the same as one; collapsing them keeps a pattern short.
std::string collapsePercents(const std::string& p)
{
    std::string out;
    for (char c : p)
        if (!(c == '%' && !out.empty() && out.back() == '%')) out += c;
    return out;
}

}  // namespace

// --- GameStore -------------------------------------------------------------

GameStore::GameStore(Connection& conn)
    : session_(conn),
      table_(session_, held_),
      tables_(session_),
      hangul_(session_, table_),
      hidden_(session_, table_, tables_, hangul_),
      figures_(session_, tables_),
      merge_(session_, table_, held_, tables_, hidden_, figures_),
      exchange_(session_, table_, tables_, hangul_)
{
    figures_.writeWholePagesWith(merge_);
}
GameStore::~GameStore() = default;

GameStore::Shown GameStore::shownFor(const std::string& text)
{
    if (text.empty()) return {kFullListSql, {}, {}};
    const std::string pattern = collapsePercents("%" + upperAsciiLetters(text) + "%");
    return {kSearchSql, {pattern, pattern}, text};
}

void GameStore::openMain(Shown shown)
{
    shown_ = std::move(shown);
    query_.reset({}, false);
    session_.mode().read([this] {
        refreshView();
        query_.reset(fetchShown(shown_), true);
    });
}

GameRows GameStore::searchRows(const std::string& text)
{
    GameRows rows;
    session_.mode().read([&] {
        refreshView();
        rows = fetchShown(shownFor(text));
    });
    return rows;
}

int GameStore::showSearchRows(const std::string& text, GameRows rows)
{
    shown_ = shownFor(text);
    query_.reset(std::move(rows), true);
    return query_.rowCount();
}

// The rows of a statement or search, as the list would show them now.
GameRows GameStore::fetchShown(const Shown& shown)
{
    const std::string& text = shown.search;
    if (!text.empty() && hangul::isInitialConsonantSearch(text)) return hangul_.consonantSearch(text);

    GameRows rows;
    const auto* pattern = shown.params.empty() ? nullptr : std::get_if<std::string>(&shown.params[0]);
    if (shown.sql == kSearchSql && pattern && pattern->size() > kPatternRoom) {
        // More single-character places than any column has bytes: no row can match.
    } else if (shown.sql == kFullListSql) {
        // The whole table passes by here, so the rows a consonant search
        // needs are kept on the way (the ones kept so far let go first, so as
        // not to hold two tables' texts). They are taken before the sort, in
        // their texts' order, so that going through them reads memory in order.
        ViewStamp stamp = session_.mode().stamp();
        hangul_.drop();
        rows = table_.fetchGames(kFullListUnsortedSql, shown.params);
        hangul_.keepFrom(rows, std::move(stamp));
        sortByName(rows);
    } else {
        rows = table_.fetchGames(shown.sql, shown.params);
    }
    // Hangul stored as conjoining letters is the same text to the user.
    if (!text.empty() && hangul::hasHangulSyllableOrLetter(text)) hangul_.addComposedMatches(rows, text);
    return rows;
}

void GameStore::refreshView() { session_.mode().refreshView(); }

void GameStore::OpenGameList() { openMain(shownFor({})); }

int GameStore::CountGameRows()
{
    if (!query_.isOpen()) throw DbError("Operation cannot be performed on a closed dataset");
    // The whole result is held already, so the count is exact.
    query_.last();
    const int n = query_.rowCount();
    query_.first();
    return n;
}

GameStore::SearchResult GameStore::SearchGames(const std::string& text)
{
    SearchResult result;
    try {
        openMain(shownFor(text));
        result.rows = query_.rowCount();
    } catch (const DbError& e) {
        result.failed = true;
        result.error = e.what();
        result.kind = e.kind();
    } catch (const std::exception& e) {
        result.failed = true;
        result.error = e.what();
    }
    return result;
}

bool GameStore::FindGameByName(const std::string& title) { return table_.FindGameByName(title); }

void GameStore::InsertGameName(const std::string& title) { table_.InsertGameName(title); }

void GameStore::InsertGameWithDesc(const std::string& title, const std::string& desc)
{
    table_.InsertGameWithDesc(title, desc);
}

void GameStore::CommitChanges() { session_.mode().commit(); }

void GameStore::closeScratch()
{
    table_.closeScratch();
    figures_.closeStatements();
    merge_.closeStatements();
    if (StoreMode* mode = session_.chosenMode()) mode->closeStatements();
}

void GameStore::BeginAppendGame()
{
    if (!query_.isOpen()) throw DbError("Operation cannot be performed on a closed dataset");
    if (query_.isEditing()) return;
    query_.beginInsert();
}

void GameStore::BeginEditGame()
{
    if (!query_.isOpen()) throw DbError("Operation cannot be performed on a closed dataset");
    if (query_.isEditing()) return;
    if (query_.rowCount() == 0) {
        BeginAppendGame();
        return;
    }
    query_.beginEdit();
}

void GameStore::commitChange(const Unsure& change)
{
    try {
        CommitChanges();
    } catch (...) {
        // Whether a commit that got no answer was made is not known: the
        // next try of the same command looks before it writes again.
        session_.mode().dropChange();
        unsure_ = change;
        throw;
    }
    unsure_.reset();
}

void GameStore::PostGame()
{
    if (!query_.isEditing()) return;
    StoreMode& mode = session_.mode();
    mode.prepareCommand();
    const bool inserting = query_.state() == QueryState::Insert;
    const GameRow saved = query_.current();
    GameRow original = query_.original();
    bool asUpdate = !inserting;
    bool sameKey = false;  // a new row stored under the key the last try was given
    int64_t id = inserting ? 0 : valueInt(saved.id);
    bool done = false;
    // The last try's commit may have been made: the row then holds what was
    // typed (saved), or what was typed then (changed from there on).
    const auto lookBack = [&] {
        const std::optional<GameRow> now = table_.storedRow(unsure_->id);
        if (!now) return false;
        const bool sameText = now->name == saved.name && now->desc == saved.desc;
        const bool thenText = now->name == unsure_->row.name && now->desc == unsure_->row.desc;
        if (!sameText && !thenText) return false;
        id = unsure_->id;
        done = sameText;
        asUpdate = true;
        sameKey = false;
        original = *now;
        return true;
    };
    if (unsure_ && !unsure_->deleting && !lookBack() && unsure_->inserted) {
        // Not there, or not yet: a commit still under way on the server
        // holds that key, so the insert waits for it, and fails once it is made.
        sameKey = true;
        id = unsure_->id;
    }
    if (!done) {
        GameRow row = saved;
        row.id = asUpdate || sameKey ? Value(id) : saved.id;
        const bool keptCurrent = mode.followsOwnChanges() && hangul_.current();
        const char* sql = asUpdate ? mode.modifySql() : sameKey ? kUpdateInsertWithKeySql : kUpdateInsertSql;
        Connection::Result result;
        try {
            result = table_.runChangeReleasingOnFailure(
                [&] { return table_.runUpdate(sql, row, original, mode.noRowChanged()); });
        } catch (const DbError&) {
            // Made meanwhile after all.
            if (!sameKey || !lookBack() || !done) throw;
        }
        if (!done) {
            // A new row's key comes from the trigger, and the insert returns it.
            if (!asUpdate && !sameKey) id = result.rows.empty() ? 0 : valueInt(result.rows[0][0]);
            GameRow stored = saved;
            stored.id = id;
            hangul_.changed(keptCurrent && !(!asUpdate && result.rows.empty()), &stored,
                              asUpdate ? valueInt(original.id) : id);
            commitChange({false, !asUpdate, id, stored});
        }
    }
    unsure_.reset();
    // Shown as saved only now that it is.
    query_.endEdit();

    GameRows rows = fetchShown(shown_);
    int at = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == saved) {
            at = static_cast<int>(i);
            break;
        }
    query_.reset(std::move(rows), true);
    query_.moveTo(at);

    int found = query_.rowWithId(id);
    // An edited row the search no longer shows: the newest row, if it is shown.
    if (found < 0 && !inserting) {
        const auto last = session_.connection().execute(transaction(), kLastKeySql);
        if (!last.rows.empty()) found = query_.rowWithId(valueInt(last.rows[0][0]));
    }
    if (found >= 0) query_.moveTo(found);
}

void GameStore::CancelGame()
{
    unsure_.reset();
    query_.cancelEdit();
    if (session_.mode().cancelCommits()) CommitChanges();
}

void GameStore::DeleteGame()
{
    if (!query_.isOpen() || query_.rowCount() == 0 || query_.isEditing()) return;
    StoreMode& mode = session_.mode();
    mode.prepareCommand();
    const GameRow row = query_.current();
    const int64_t id = valueInt(row.id);
    // The last try's commit may have been made: the row is gone then.
    const bool done = unsure_ && unsure_->deleting && unsure_->id == id && !table_.storedRow(id);
    if (!done) {
        const bool keptCurrent = mode.followsOwnChanges() && hangul_.current();
        table_.runChangeReleasingOnFailure([&] {
            try {
                return table_.runUpdate(mode.deleteSql(), row, row, mode.noRowDeleted());
            } catch (const DbError& e) {
                // A row another program holds locked is a conflict for the delete too.
                if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::DeleteConflict);
                throw;
            }
        });
        hangul_.changed(keptCurrent, nullptr, id);
        commitChange({true, false, id, row});
    }
    unsure_.reset();
    query_.removeCurrent();
}

std::string GameStore::HideGame()
{
    if (!query_.isOpen() || query_.rowCount() == 0 || query_.isEditing()) return {};
    const std::string title = hidden_.hide(query_.current());
    // Every row of the title goes, wherever it stood: the list is read again.
    reopenShown();
    return title;
}

void GameStore::reopenShown()
{
    const int at = query_.currentRow();
    openMain(shown_);
    if (query_.rowCount() > 0 && at >= 0) query_.moveTo(std::min(at, query_.rowCount() - 1));
}

}  // namespace store
