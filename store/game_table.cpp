/*
 * Reads, looks up, inserts and changes rows of the game table. Reads run in the session's
 * transaction, writes in the mode's write transaction; on a local file these are the same, while
 * on a server a lookup sees an insert once it is committed. Column and parameter names, not
 * positions, tie the SQL to a GameRow's fields. A change runs through runUpdate, with
 * runChangeReleasingOnFailure to let go of locks when it is refused, and commitOrDrop then makes
 * it durable or undoes it.
 */
#include "game_table.h"

#include "name_order.h"
#include "sql_text.h"

namespace store {

namespace {

// Compared bare, the parameter would take the column's own type, and a title longer than the
// column would raise an error instead of finding nothing.
const char* const kLookupSql = "select * from STREVOGDB where NAME=cast(? as varchar(32765))";
const char* const kInsertNameSql = "Insert into STREVOGDB (NAME) values (?)";
const char* const kInsertWithDescSql = "Insert into STREVOGDB (NAME,DESC) values (?,?)";

}  // namespace

// Works byte by byte without the locale, so UTF-8 bytes outside a to z pass unchanged.
std::string upperAsciiLetters(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Trailing blanks are dropped here and in add, as the engine's = ignores them: "Doom  " is found
// when "Doom" is held.
bool HeldNames::holds(const std::string& title) const
{
    return on_ && names_.count(withoutTrailingBlanks(title)) > 0;
}

// Does nothing while no names are held, so begin must be given the names stored up to then.
void HeldNames::add(const std::string& title)
{
    if (on_) names_.insert(withoutTrailingBlanks(title));
}

void HeldNames::begin(std::unordered_set<std::string> names)
{
    names_ = std::move(names);
    on_ = true;
}

void HeldNames::end()
{
    on_ = false;
    names_.clear();
}

void GameTable::forEachGame(const std::string& sql, const std::vector<Value>& params,
                            const std::function<void(GameRow&)>& onGame)
{
    Connection& conn = session_.connection();
    Transaction& tr = session_.transaction();
    auto statement = conn.prepare(tr, sql);
    std::vector<std::string> columns;
    int name = -1, desc = -1, id = -1;
    bool mapped = false;
    statement->forEachRow(
        tr, params,
        [&](Row& row) {
            // The column names are there once the statement has run, so the first row maps them
            // for the rest. A column the query lacks keeps -1, and its field stays as GameRow
            // starts it.
            if (!mapped) {
                mapped = true;
                for (size_t i = 0; i < columns.size(); ++i) {
                    const std::string c = upperAsciiLetters(columns[i]);
                    if (c == "NAME") name = static_cast<int>(i);
                    else if (c == "DESC") desc = static_cast<int>(i);
                    else if (c == "ID") id = static_cast<int>(i);
                }
            }
            // Built afresh for each row, so onGame may move out of it, as storedRow does.
            GameRow g;
            if (name >= 0) g.name = std::move(row[static_cast<size_t>(name)]);
            if (desc >= 0) g.desc = std::move(row[static_cast<size_t>(desc)]);
            if (id >= 0) g.id = std::move(row[static_cast<size_t>(id)]);
            onGame(g);
        },
        &columns);
}

GameRows GameTable::fetchGames(const std::string& sql, const std::vector<Value>& params)
{
    GameRows rows;
    forEachGame(sql, params, [&](GameRow& g) { rows.push_back(g); });
    return rows;
}

std::optional<GameRow> GameTable::storedRow(int64_t id)
{
    std::optional<GameRow> row;
    forEachGame("select * from STREVOGDB where ID = ?", {Value(id)}, [&](GameRow& g) { row = std::move(g); });
    return row;
}

// The SQL counts only when the slot is empty; afterwards the kept statement comes back whatever is
// passed. A slot must therefore stay with one SQL text.
Connection::Statement& GameTable::scratch(std::unique_ptr<Connection::Statement>& slot, const char* sql,
                                          Transaction& tr)
{
    if (!slot) slot = session_.connection().prepare(tr, sql);
    return *slot;
}

bool GameTable::FindGameByName(const std::string& title)
{
    // The held names are every stored name, so they answer alone.
    if (held_.on()) return held_.holds(title);
    Transaction& tr = session_.transaction();
    return !scratch(lookup_, kLookupSql, tr).execute(tr, {title}).rows.empty();
}

void GameTable::InsertGameName(const std::string& title)
{
    Transaction& tr = session_.mode().writeTransaction();
    scratch(insertName_, kInsertNameSql, tr).execute(tr, {title});
    // Added after the insert has run, so a refused title is not held.
    held_.add(title);
}

void GameTable::InsertGameWithDesc(const std::string& title, const std::string& desc)
{
    insertRow(Value(title), Value(desc));
    held_.add(title);
}

// Leaves the held names alone; InsertGameWithDesc adds the title itself. Taking Values lets a
// caller store a null.
void GameTable::insertRow(const Value& title, const Value& desc)
{
    Transaction& tr = session_.mode().writeTransaction();
    scratch(insertWithDesc_, kInsertWithDescSql, tr).execute(tr, {title, desc});
}

// Turns named parameters into values in the order parseParams lists them: OLD_ takes the row as
// read, NEW_ or no prefix the row as it is to be. For ":NAME, :DESC, :OLD_ID" that gives now.name,
// now.desc, old.id.
Connection::Result GameTable::runUpdate(const char* sqlWithNames, const GameRow& now, const GameRow& old,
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
        // An unknown name still gets a value, which keeps the later ones in their places.
        if (name == "NAME") values.push_back(from->name);
        else if (name == "DESC") values.push_back(from->desc);
        else if (name == "ID") values.push_back(from->id);
        else values.emplace_back();
    }
    Connection::Result result;
    try {
        result = session_.connection().execute(session_.mode().writeTransaction(), parsed.sql, values);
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

// Reads the row again in the session's transaction, which on a server sees what others have
// committed. A missing row, a differing one or a failed read gives false, so the caller's Conflict
// stands.
bool GameTable::heldUnchanged(const GameRow& old)
{
    if (!std::holds_alternative<int64_t>(old.id)) return false;
    try {
        const std::optional<GameRow> now = storedRow(valueInt(old.id));
        return now && now->name == old.name && now->desc == old.desc;
    } catch (const DbError&) {
        return false;  // the failure to tell is the write's own
    }
}

// On a server the refused change's transaction is rolled back, freeing its locks; on a local file
// nothing is undone, and earlier uncommitted work stays.
Connection::Result GameTable::runChangeReleasingOnFailure(const std::function<Connection::Result()>& change)
{
    try {
        return change();
    } catch (const DbError&) {
        session_.mode().afterRefusedChange();
        throw;
    }
}

void GameTable::commitOrDrop()
{
    try {
        session_.mode().commit();
    } catch (...) {
        // dropChange swallows its own database errors, so the caller gets the commit's failure.
        session_.mode().dropChange();
        throw;
    }
}

// The next lookup or insert prepares its statement again.
void GameTable::closeScratch()
{
    lookup_.reset();
    insertName_.reset();
    insertWithDesc_.reset();
}

}  // namespace store
