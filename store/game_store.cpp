#include "game_store.h"

#include "game_store_mode.h"
#include "hangul_search.h"
#include "name_order.h"
#include "sql_text.h"

#include <algorithm>
#include <unordered_set>

namespace store {

// The search pattern gets room far beyond the 200-byte columns so that a long
// search text simply finds nothing.
constexpr size_t kPatternRoom = 32765;

const char* const GameStore::kFullListSql = "Select * from STREVOGDB order by Name";
// The full list is sorted here rather than by the engine, whose sort would
// hold every whole row a second time in memory.
static const char* const kFullListUnsortedSql = "Select * from STREVOGDB";
// The search box's backslashes arrive doubled; with the backslash as escape
// character each pair matches one stored backslash.
const char* const GameStore::kSearchSql =
    "select * from STREVOGDB where upper(NAME) like cast(? as varchar(32765)) escape '\\'"
    " or upper(DESC) like cast(? as varchar(32765)) escape '\\' order by NAME";
const char* const GameStore::kLookupSql =
    "select * from STREVOGDB where NAME=cast(? as varchar(32765))";
const char* const GameStore::kInsertNameSql = "Insert into STREVOGDB (NAME) values (?)";
const char* const GameStore::kInsertWithDescSql = "Insert into STREVOGDB (NAME,DESC) values (?,?)";
const char* const GameStore::kLastKeySql = "select * from GETVALID_ID(NULL)";
const char* const GameStore::kUpdateInsertSql =
    "INSERT INTO STREVOGDB\n  (NAME, DESC)\nVALUES\n  (:NAME, :DESC)\nRETURNING ID";
const char* const GameStore::kUpdateInsertWithKeySql =
    "INSERT INTO STREVOGDB\n  (ID, NAME, DESC)\nVALUES\n  (:ID, :NAME, :DESC)\nRETURNING ID";
const char* const GameStore::kUpdateModifySql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID";
const char* const GameStore::kUpdateDeleteSql = "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID";
// Rows with a byte that can begin Hangul in UTF-8 (E1 to ED); the program
// keeps those that really hold it.
const char* const GameStore::kHangulRowsSql =
    "select * from STREVOGDB where NAME similar to cast(? as varchar(20))"
    " or DESC similar to cast(? as varchar(20))";

namespace {

// Runs of "%" match the same as one; collapsing them keeps a pattern short.
std::string collapsePercents(const std::string& p)
{
    std::string out;
    for (char c : p)
        if (!(c == '%' && !out.empty() && out.back() == '%')) out += c;
    return out;
}

}  // namespace

std::string upperAsciiLetters(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// --- GameStore -------------------------------------------------------------

GameStore::GameStore(Connection& conn) : conn_(conn) {}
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
    mode().read([this] {
        refreshView();
        query_.reset(fetchShown(shown_), true);
    });
}

GameRows GameStore::searchRows(const std::string& text)
{
    GameRows rows;
    mode().read([&] {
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
    if (!text.empty() && hangul::isInitialConsonantSearch(text)) return consonantSearch(text);

    GameRows rows;
    const auto* pattern = shown.params.empty() ? nullptr : std::get_if<std::string>(&shown.params[0]);
    if (shown.sql == kSearchSql && pattern && pattern->size() > kPatternRoom) {
        // More single-character places than any column has bytes: no row can match.
    } else if (shown.sql == kFullListSql) {
        // The whole table passes by here, so the rows a consonant search
        // needs are kept on the way (the ones kept so far let go first, so as
        // not to hold two tables' texts). They are taken before the sort, in
        // their texts' order, so that going through them reads memory in order.
        ViewStamp stamp = mode().stamp();
        hangulRows_ = {};
        rows = fetchGames(kFullListUnsortedSql, shown.params);
        keepHangulRows(rows, std::move(stamp));
        sortByName(rows);
    } else {
        rows = fetchGames(shown.sql, shown.params);
    }
    // Hangul stored as conjoining letters is the same text to the user.
    if (!text.empty() && hangul::hasHangulSyllableOrLetter(text)) addComposedMatches(rows, text);
    return rows;
}

GameStore::Mode& GameStore::mode()
{
    // The connection names its database before the first command; should it
    // name another kind later, the mode follows.
    if (!mode_ || !mode_->fitsDatabaseOf(conn_)) {
        transaction_.reset();  // of the other database, and ended with its attachment
        mode_ = Mode::forDatabaseOf(*this);
    }
    return *mode_;
}

Transaction& GameStore::transaction()
{
    Mode& m = mode();
    if (!transaction_) transaction_ = std::make_unique<Transaction>(conn_, m.transactionOptions());
    else if (!transaction_->isActive()) transaction_->begin();  // a new attachment
    return *transaction_;
}

Connection::Result GameStore::runChangeReleasingOnFailure(const std::function<Connection::Result()>& change)
{
    try {
        return change();
    } catch (const DbError&) {
        mode().afterRefusedChange();
        throw;
    }
}

void GameStore::refreshView() { mode().refreshView(); }

void GameStore::forEachGame(const std::string& sql, const std::vector<Value>& params,
                            const std::function<void(GameRow&)>& onGame)
{
    Transaction& tr = transaction();
    auto statement = conn_.prepare(tr, sql);
    std::vector<std::string> columns;
    int name = -1, desc = -1, id = -1;
    bool mapped = false;
    statement->forEachRow(
        tr, params,
        [&](Row& row) {
            if (!mapped) {
                mapped = true;
                for (size_t i = 0; i < columns.size(); ++i) {
                    const std::string c = upperAsciiLetters(columns[i]);
                    if (c == "NAME") name = static_cast<int>(i);
                    else if (c == "DESC") desc = static_cast<int>(i);
                    else if (c == "ID") id = static_cast<int>(i);
                }
            }
            GameRow g;
            if (name >= 0) g.name = std::move(row[static_cast<size_t>(name)]);
            if (desc >= 0) g.desc = std::move(row[static_cast<size_t>(desc)]);
            if (id >= 0) g.id = std::move(row[static_cast<size_t>(id)]);
            onGame(g);
        },
        &columns);
}

GameRows GameStore::fetchGames(const std::string& sql, const std::vector<Value>& params)
{
    GameRows rows;
    forEachGame(sql, params, [&](GameRow& g) { rows.push_back(g); });
    return rows;
}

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

Connection::Statement& GameStore::scratch(std::unique_ptr<Connection::Statement>& slot, const char* sql,
                                          Transaction& tr)
{
    if (!slot) slot = conn_.prepare(tr, sql);
    return *slot;
}

bool GameStore::nameHeld(const std::string& title) const
{
    return nameCacheOn_ && nameCache_.count(withoutTrailingBlanks(title)) > 0;
}

void GameStore::holdName(const std::string& title)
{
    if (nameCacheOn_) nameCache_.insert(withoutTrailingBlanks(title));
}

bool GameStore::FindGameByName(const std::string& title)
{
    // The cache holds every stored name, so it answers alone.
    if (nameCacheOn_) return nameHeld(title);
    Transaction& tr = transaction();
    return !scratch(lookup_, kLookupSql, tr).execute(tr, {title}).rows.empty();
}

void GameStore::InsertGameName(const std::string& title)
{
    Transaction& tr = mode().writeTransaction();
    scratch(insertName_, kInsertNameSql, tr).execute(tr, {title});
    holdName(title);
}

void GameStore::InsertGameWithDesc(const std::string& title, const std::string& desc)
{
    Transaction& tr = mode().writeTransaction();
    scratch(insertWithDesc_, kInsertWithDescSql, tr).execute(tr, {title, desc});
    holdName(title);
}

bool GameStore::insertIfMissing(const std::string& title) { return mode().insertIfMissing(title); }

std::vector<std::string> GameStore::mergePage(const std::vector<std::string>& titles,
                                              const std::vector<TopItem>& items)
{
    return mode().mergePage(titles, recording_.on ? items : std::vector<TopItem>{});
}

void GameStore::beginNameCache()
{
    // The hidden titles count as held: a download adds none of them.
    const bool hidden = makeProgramTables();
    mode().read([this, hidden] {
        refreshView();
        nameCache_.clear();
        Transaction& tr = transaction();
        const auto hold = [&](Row& row) { nameCache_.insert(withoutTrailingBlanks(valueText(row[0]))); };
        conn_.prepare(tr, "select NAME from STREVOGDB where NAME is not null")->forEachRow(tr, {}, hold);
        if (hidden) conn_.prepare(tr, std::string("select NAME from ") + kHiddenTable)->forEachRow(tr, {}, hold);
    });
    nameCacheOn_ = true;
}

void GameStore::endNameCache()
{
    nameCacheOn_ = false;
    nameCache_.clear();
    if (mode_) mode_->endMerges();
}

void GameStore::CommitChanges() { mode().commit(); }

void GameStore::commitOrDrop()
{
    try {
        CommitChanges();
    } catch (...) {
        mode().dropChange();
        throw;
    }
}

void GameStore::closeScratch()
{
    lookup_.reset();
    insertName_.reset();
    insertWithDesc_.reset();
    recording_.statement.reset();
    if (mode_) mode_->closeStatements();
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

Connection::Result GameStore::runUpdate(const char* sqlWithNames, const GameRow& now, const GameRow& old,
                                        DbFailure noRow)
{
    const ParsedStatement parsed = parseParams(sqlWithNames);
    std::vector<Value> values;
    for (const std::string& param : parsed.params) {
        std::string name = upperAsciiLetters(param);
        const GameRow* from = &now;
        if (name.rfind("OLD_", 0) == 0) {
            from = &old;
            name = name.substr(4);
        } else if (name.rfind("NEW_", 0) == 0) {
            name = name.substr(4);
        }
        if (name == "NAME") values.push_back(from->name);
        else if (name == "DESC") values.push_back(from->desc);
        else if (name == "ID") values.push_back(from->id);
        else values.emplace_back();
    }
    Connection::Result result;
    try {
        result = conn_.execute(mode().writeTransaction(), parsed.sql, values);
    } catch (const DbError& e) {
        // The wait on another program's lock ran out. Unless that program
        // changed the row meanwhile, it only holds it: a busy list, not a conflict.
        if (e.kind() == DbFailure::Conflict && heldUnchanged(old)) throw DbError(e.what(), DbFailure::Busy);
        throw;
    }
    if (result.affected != 1)
        // On a server the row was changed or deleted by another program.
        throw DbError(std::to_string(result.affected) + " record(s) updated. Only one record should have been updated.",
                      noRow);
    return result;
}

bool GameStore::heldUnchanged(const GameRow& old)
{
    if (!std::holds_alternative<int64_t>(old.id)) return false;
    try {
        const std::optional<GameRow> now = storedRow(valueInt(old.id));
        return now && now->name == old.name && now->desc == old.desc;
    } catch (const DbError&) {
        return false;  // the failure to tell is the write's own
    }
}

std::optional<GameRow> GameStore::storedRow(int64_t id)
{
    std::optional<GameRow> row;
    forEachGame("select * from STREVOGDB where ID = ?", {Value(id)}, [&](GameRow& g) { row = std::move(g); });
    return row;
}

void GameStore::commitChange(const Unsure& change)
{
    try {
        CommitChanges();
    } catch (...) {
        // Whether a commit that got no answer was made is not known: the
        // next try of the same command looks before it writes again.
        mode().dropChange();
        unsure_ = change;
        throw;
    }
    unsure_.reset();
}

void GameStore::PostGame()
{
    if (!query_.isEditing()) return;
    mode().prepareCommand();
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
        const std::optional<GameRow> now = storedRow(unsure_->id);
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
        const bool keptCurrent = mode().followsOwnChanges() && hangulRowsCurrent();
        const char* sql = asUpdate ? mode().modifySql() : sameKey ? kUpdateInsertWithKeySql : kUpdateInsertSql;
        Connection::Result result;
        try {
            result = runChangeReleasingOnFailure(
                [&] { return runUpdate(sql, row, original, mode().noRowChanged()); });
        } catch (const DbError&) {
            // Made meanwhile after all.
            if (!sameKey || !lookBack() || !done) throw;
        }
        if (!done) {
            // A new row's key comes from the trigger, and the insert returns it.
            if (!asUpdate && !sameKey) id = result.rows.empty() ? 0 : valueInt(result.rows[0][0]);
            GameRow stored = saved;
            stored.id = id;
            hangulRowsChanged(keptCurrent && !(!asUpdate && result.rows.empty()), &stored,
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
        const auto last = conn_.execute(transaction(), kLastKeySql);
        if (!last.rows.empty()) found = query_.rowWithId(valueInt(last.rows[0][0]));
    }
    if (found >= 0) query_.moveTo(found);
}

void GameStore::CancelGame()
{
    unsure_.reset();
    query_.cancelEdit();
    if (mode().cancelCommits()) CommitChanges();
}

void GameStore::DeleteGame()
{
    if (!query_.isOpen() || query_.rowCount() == 0 || query_.isEditing()) return;
    mode().prepareCommand();
    const GameRow row = query_.current();
    const int64_t id = valueInt(row.id);
    // The last try's commit may have been made: the row is gone then.
    const bool done = unsure_ && unsure_->deleting && unsure_->id == id && !storedRow(id);
    if (!done) {
        const bool keptCurrent = mode().followsOwnChanges() && hangulRowsCurrent();
        runChangeReleasingOnFailure([&] {
            try {
                return runUpdate(mode().deleteSql(), row, row, mode().noRowDeleted());
            } catch (const DbError& e) {
                // A row another program holds locked is a conflict for the delete too.
                if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::DeleteConflict);
                throw;
            }
        });
        hangulRowsChanged(keptCurrent, nullptr, id);
        commitChange({true, false, id, row});
    }
    unsure_.reset();
    query_.removeCurrent();
}

}  // namespace store
