#pragma once

#include "fb_client.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace store {

inline constexpr const char* kDatabaseFileName = "strevogamelistn.fdb";
inline constexpr int kDatabasePageSize = 4096;

// The program's folder with its trailing separator, followed by fileName.
std::string databasePath(const std::string& programDir, const std::string& fileName);

// The 30-line schema script, lines joined by CR LF.
const std::string& schemaScript();

// Runs every statement of a script in the given transaction; the first
// failure stops the run.
void runScript(Transaction& tr, const std::string& script, const std::string& terminator);
// The schema script run on a connected, new database, and committed.
void makeSchema(Connection& conn);

// Where a new database is made before it is renamed into place.
std::string creationPath(const std::string& databasePath);

// Makes sure the database file exists beside the program. A missing one is
// made whole or not at all: created with its schema under a temporary name in
// the same folder, given its first rows by fill (called connected, inside the
// open transaction), committed, and only then renamed into place. A leftover
// of an attempt that never finished is removed first; a failed attempt leaves
// nothing behind, so the next start tries again. The connection is left
// disconnected. The file is created with the connection's user and password.
void OpenDatabase(Connection& conn, const std::string& programDir,
                  const std::string& fileName = kDatabaseFileName, const std::function<void()>& fill = {});

// The table whose being there says a database on a server was made whole:
// it is made last, once the schema and the first rows are committed.
inline constexpr const char* kMadeMarkTable = "STREVOLIST_MADE";
// The table a server's database holds from the first statement after its
// creation until it is made whole: only such a database, or one holding
// nothing but this program's objects and an empty game list, is made again.
inline constexpr const char* kMakingMarkTable = "STREVOLIST_MAKING";
// On a server: the row downloads on several PCs take turns on, one page at a
// time. Made with a new database, and by the first download that misses it
// in an older one.
inline constexpr const char* kMergeTurnTable = "STREVOLIST_MERGE";
std::string mergeTurnTableSql();
// Whether the attached database has a table of that name, as tr sees it.
bool hasTable(Connection& conn, Transaction& tr, const char* table);

// The failure for a database of another program (DbFailure::NotAList).
DbError notAList(const std::string& database);
// Fails with it when the attached database has no game table: nothing is
// added to another program's database.
void requireGameList(Connection& conn);

// How long a start waits for another program that is making the database.
inline constexpr std::chrono::milliseconds kMakingWaitLimit{15000};

struct MakingWait {
    std::chrono::milliseconds limit = kMakingWaitLimit;
    // Called before each short wait for the other program.
    std::function<void()> waiting;
};

// The same for a database on a server, named in Firebird's own form
// (host:path, host/port:path). When the server has no such database it is
// created there with the same page size, schema, the downloads' turn table,
// the figures' tables and first rows, and counts
// as made once its mark is committed last; a failed attempt drops what it
// made, so the next start tries again. A database found without the mark is
// a list of an older version when its game table holds rows: it is marked
// and used as it is. Otherwise it is half made when it holds the making mark
// or nothing but this program's objects: dropped and made again when
// nobody else is attached to it; while another program is (making it, most
// likely), the start waits for the mark up to wait.limit, then fails with
// DbFailure::Busy. Any other database is not a game list: neither dropped
// nor changed, it fails with DbFailure::NotAList. The connection is left
// disconnected.
void OpenServerDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill = {},
                        const MakingWait& wait = {});

// Either of the two, as the name says: a database on a server in Firebird's
// own form, else a file (a relative path counts from the current folder).
void OpenNamedDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill = {});

}  // namespace store
