#include "game_store.h"

#include "sql_text.h"

#include <algorithm>
#include <cstring>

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
const char* const GameStore::kUpdateModifySql =
    "UPDATE STREVOGDB SET\n  NAME = :NAME,\n  DESC = :DESC\nWHERE\n  STREVOGDB.ID = :OLD_ID";
const char* const GameStore::kUpdateDeleteSql = "DELETE FROM STREVOGDB\nWHERE\n  STREVOGDB.ID = :OLD_ID";

namespace {

// The engine's order for text without a character set: NULL first, then
// bytes, the shorter text padded with blanks.
bool nameBefore(const Value& a, const Value& b)
{
    const auto* x = std::get_if<std::string>(&a);
    const auto* y = std::get_if<std::string>(&b);
    if (!x || !y) return !x && y;
    const size_t n = std::min(x->size(), y->size());
    if (int c = std::memcmp(x->data(), y->data(), n)) return c < 0;
    const std::string& longer = x->size() > y->size() ? *x : *y;
    for (size_t i = n; i < longer.size(); ++i) {
        const auto ch = static_cast<unsigned char>(longer[i]);
        if (ch != ' ') return (ch < ' ') == (&longer == x);
    }
    return false;
}

// Runs of "%" match the same as one; collapsing them keeps a pattern short.
std::string collapsePercents(const std::string& p)
{
    std::string out;
    for (char c : p)
        if (!(c == '%' && !out.empty() && out.back() == '%')) out += c;
    return out;
}

[[noreturn]] void notEditing()
{
    throw DbError("Operation not allowed, dataset is not in an edit or insert state.");
}

}  // namespace

std::string upperAsciiLetters(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// --- GameQuery -------------------------------------------------------------

std::string GameQuery::nameText() const { return current_ < 0 ? std::string() : valueText(rows_[current_].name); }
std::string GameQuery::descText() const { return current_ < 0 ? std::string() : valueText(rows_[current_].desc); }
int64_t GameQuery::idValue() const { return current_ < 0 ? 0 : valueInt(rows_[current_].id); }

void GameQuery::moveTo(int row)
{
    // The row being edited stays current until it is saved or cancelled.
    if (isEditing() || rows_.empty()) return;
    row = std::clamp(row, 0, rowCount() - 1);
    if (row == current_) return;
    current_ = row;
    notify([&](Observer& o) { o.currentMoved(current_); });
}

void GameQuery::setName(const std::string& text)
{
    if (!isEditing() || current_ < 0) notEditing();
    rows_[current_].name = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::setDesc(const std::string& text)
{
    if (!isEditing() || current_ < 0) notEditing();
    rows_[current_].desc = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::removeObserver(Observer* o)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void GameQuery::reset(std::vector<GameRow> rows, bool open)
{
    rows_ = std::move(rows);
    open_ = open;
    current_ = rows_.empty() ? -1 : 0;
    const bool stateChanged = state_ != QueryState::Browse;
    state_ = QueryState::Browse;
    notify([](Observer& o) { o.rowsReset(); });
    if (stateChanged) notify([](Observer& o) { o.stateChanged(QueryState::Browse); });
}

void GameQuery::setState(QueryState s)
{
    if (s == state_) return;
    state_ = s;
    notify([&](Observer& o) { o.stateChanged(s); });
}

// --- GameStore -------------------------------------------------------------

GameStore::GameStore(Connection& conn) : conn_(conn) {}
GameStore::~GameStore() = default;

void GameStore::openMain(const std::string& sql, std::vector<Value> params)
{
    query_.sql_ = sql;
    query_.params_ = std::move(params);
    query_.reset({}, false);

    std::vector<GameRow> rows;
    const auto* pattern = query_.params_.empty() ? nullptr : std::get_if<std::string>(&query_.params_[0]);
    if (sql == kSearchSql && pattern && pattern->size() > kPatternRoom) {
        // More single-character places than any column has bytes: no row can match.
    } else {
        rows = fetchGames(sql, query_.params_);
    }
    query_.reset(std::move(rows), true);
}

std::vector<GameRow> GameStore::fetchGames(const std::string& sql, const std::vector<Value>& params)
{
    const bool fullList = sql == kFullListSql;
    auto statement = conn_.prepare(fullList ? kFullListUnsortedSql : sql);
    std::vector<std::string> columns;
    std::vector<GameRow> rows;
    int name = -1, desc = -1, id = -1;
    bool mapped = false;
    statement->forEachRow(
        params,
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
            rows.push_back(std::move(g));
        },
        &columns);
    if (fullList)
        std::sort(rows.begin(), rows.end(), [](const GameRow& a, const GameRow& b) {
            if (nameBefore(a.name, b.name)) return true;
            if (nameBefore(b.name, a.name)) return false;
            return valueInt(a.id) < valueInt(b.id);  // equal names in key order
        });
    return rows;
}

void GameStore::OpenGameList() { openMain(kFullListSql, {}); }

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
        if (text.empty()) {
            openMain(kFullListSql, {});
        } else {
            const std::string pattern = collapsePercents("%" + upperAsciiLetters(text) + "%");
            openMain(kSearchSql, {pattern, pattern});
        }
        result.rows = query_.rowCount();
    } catch (const std::exception& e) {
        result.failed = true;
        result.error = e.what();
    }
    return result;
}

Connection::Statement& GameStore::scratch(std::unique_ptr<Connection::Statement>& slot, const char* sql)
{
    if (!slot) slot = conn_.prepare(sql);
    return *slot;
}

// The engine compares text padded with blanks, so trailing blanks never
// tell two names apart.
static std::string withoutTrailingBlanks(const std::string& s)
{
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

bool GameStore::FindGameByName(const std::string& title)
{
    // The cache holds every stored name, so it answers alone.
    if (nameCacheOn_) return nameCache_.count(withoutTrailingBlanks(title)) > 0;
    return !scratch(lookup_, kLookupSql).execute({title}).rows.empty();
}

void GameStore::InsertGameName(const std::string& title)
{
    scratch(insertName_, kInsertNameSql).execute({title});
    if (nameCacheOn_) nameCache_.insert(withoutTrailingBlanks(title));
}

void GameStore::InsertGameWithDesc(const std::string& title, const std::string& desc)
{
    scratch(insertWithDesc_, kInsertWithDescSql).execute({title, desc});
    if (nameCacheOn_) nameCache_.insert(withoutTrailingBlanks(title));
}

void GameStore::beginNameCache()
{
    nameCache_.clear();
    conn_.prepare("select NAME from STREVOGDB where NAME is not null")
        ->forEachRow({}, [&](Row& row) { nameCache_.insert(withoutTrailingBlanks(valueText(row[0]))); });
    nameCacheOn_ = true;
}

void GameStore::endNameCache()
{
    nameCacheOn_ = false;
    nameCache_.clear();
}

void GameStore::CommitChanges() { conn_.commitRetaining(); }

void GameStore::closeScratch()
{
    lookup_.reset();
    insertName_.reset();
    insertWithDesc_.reset();
}

void GameStore::BeginAppendGame()
{
    if (!query_.isOpen()) throw DbError("Operation cannot be performed on a closed dataset");
    if (query_.isEditing()) return;
    query_.original_ = GameRow{};
    query_.beforeInsert_ = query_.current_;
    query_.rows_.push_back(GameRow{});
    query_.current_ = query_.rowCount() - 1;
    query_.notify([](GameQuery::Observer& o) { o.rowsReset(); });
    query_.setState(QueryState::Insert);
}

void GameStore::BeginEditGame()
{
    if (!query_.isOpen()) throw DbError("Operation cannot be performed on a closed dataset");
    if (query_.isEditing()) return;
    if (query_.rowCount() == 0) {
        BeginAppendGame();
        return;
    }
    query_.original_ = query_.rows_[query_.current_];
    query_.setState(QueryState::Edit);
}

Connection::Result GameStore::runUpdate(const char* sqlWithNames, const GameRow& now, const GameRow& old)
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
    Connection::Result result = conn_.execute(parsed.sql, values);
    if (result.affected != 1)
        throw DbError(std::to_string(result.affected) +
                      " record(s) updated. Only one record should have been updated.");
    return result;
}

void GameStore::PostGame()
{
    if (!query_.isEditing()) return;
    const bool inserting = query_.state() == QueryState::Insert;
    const GameRow saved = query_.rows_[query_.current_];
    const Connection::Result result =
        runUpdate(inserting ? kUpdateInsertSql : kUpdateModifySql, saved, query_.original_);
    query_.setState(QueryState::Browse);
    CommitChanges();

    // A new row's key comes from the trigger, and the insert returns it.
    const int64_t id = inserting ? (result.rows.empty() ? 0 : valueInt(result.rows[0][0])) : valueInt(saved.id);

    std::vector<GameRow> rows = fetchGames(query_.sql_, query_.params_);
    const auto same = std::find(rows.begin(), rows.end(), saved);
    const int at = same == rows.end() ? 0 : static_cast<int>(same - rows.begin());
    query_.reset(std::move(rows), true);
    query_.moveTo(at);

    auto byId = [&](int64_t key) {
        for (int i = 0; i < query_.rowCount(); ++i)
            if (!isNull(query_.rows_[i].id) && valueInt(query_.rows_[i].id) == key) return i;
        return -1;
    };
    int found = byId(id);
    // An edited row the search no longer shows: the newest row, if it is shown.
    if (found < 0 && !inserting) {
        const auto last = conn_.execute(kLastKeySql);
        if (!last.rows.empty()) found = byId(valueInt(last.rows[0][0]));
    }
    if (found >= 0) query_.moveTo(found);
}

void GameStore::CancelGame()
{
    if (query_.state() == QueryState::Insert) {
        query_.rows_.erase(query_.rows_.begin() + query_.current_);
        query_.current_ = query_.rows_.empty() ? -1 : std::clamp(query_.beforeInsert_, 0, query_.rowCount() - 1);
        query_.notify([](GameQuery::Observer& o) { o.rowsReset(); });
    } else if (query_.state() == QueryState::Edit) {
        query_.rows_[query_.current_] = query_.original_;
        const int row = query_.current_;
        query_.notify([&](GameQuery::Observer& o) { o.rowChanged(row); });
    }
    query_.setState(QueryState::Browse);
    CommitChanges();
}

void GameStore::DeleteGame()
{
    if (!query_.isOpen() || query_.rowCount() == 0 || query_.isEditing()) return;
    const GameRow row = query_.rows_[query_.current_];
    runUpdate(kUpdateDeleteSql, row, row);
    const int gone = query_.current_;
    query_.rows_.erase(query_.rows_.begin() + gone);
    query_.current_ = query_.rows_.empty() ? -1 : std::min(gone, query_.rowCount() - 1);
    query_.notify([](GameQuery::Observer& o) { o.rowsReset(); });
    CommitChanges();
}

}  // namespace store
