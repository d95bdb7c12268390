#pragma once

// The game table's rows as every object of the store reads and writes them,
// over the session's connection and mode.

#include "game_rows.h"
#include "game_store_mode.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace store {

// NAME and DESC hold at most this many bytes of UTF-8.
inline constexpr size_t kTextColumnBytes = 200;

// Letters a to z raised to A to Z; every other byte unchanged.
std::string upperAsciiLetters(const std::string& text);

// For a run of many lookups (a download): every stored name held in memory,
// with the engine's own equality (trailing blanks do not count).
class HeldNames {
public:
    bool on() const { return on_; }
    // Whether the title is among them (false while they are not held).
    bool holds(const std::string& title) const;
    // Adds one just stored, while they are held.
    void add(const std::string& title);
    void begin(std::unordered_set<std::string> names);
    void end();

private:
    bool on_ = false;
    std::unordered_set<std::string> names_;  // trailing blanks dropped
};

class GameTable {
public:
    GameTable(StoreSession& session, HeldNames& held) : session_(session), held_(held) {}

    // Each row a statement gives, by its columns NAME, DESC and ID.
    void forEachGame(const std::string& sql, const std::vector<Value>& params,
                     const std::function<void(GameRow&)>& onGame);
    GameRows fetchGames(const std::string& sql, const std::vector<Value>& params);
    std::optional<GameRow> storedRow(int64_t id);

    // While the names are held they answer alone; inserts are held too.
    bool FindGameByName(const std::string& title);
    void InsertGameName(const std::string& title);
    void InsertGameWithDesc(const std::string& title, const std::string& desc);
    // A row as given, NULLs kept; the title not held.
    void insertRow(const Value& title, const Value& desc);
    // A title another statement stored, held while the names are.
    void noteStored(const std::string& title) { held_.add(title); }

    // A save's or delete's statement with named values taken from now, and
    // from old for OLD_ ones; noRow: the failure when it changed no row.
    Connection::Result runUpdate(const char* sqlWithNames, const GameRow& now, const GameRow& old, DbFailure noRow);
    // Whether the row still holds what was read as old, as others committed it.
    bool heldUnchanged(const GameRow& old);
    // A change that the engine refuses leaves nothing held (on a server, its locks).
    Connection::Result runChangeReleasingOnFailure(const std::function<Connection::Result()>& change);
    // A commit that fails undoes the change, so that nothing half-done stays.
    void commitOrDrop();

    // Releases the statements kept for repeated lookups and inserts.
    void closeScratch();

private:
    Connection::Statement& scratch(std::unique_ptr<Connection::Statement>& slot, const char* sql, Transaction& tr);

    StoreSession& session_;
    HeldNames& held_;
    std::unique_ptr<Connection::Statement> lookup_;
    std::unique_ptr<Connection::Statement> insertName_;
    std::unique_ptr<Connection::Statement> insertWithDesc_;
};

}  // namespace store
