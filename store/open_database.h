#pragma once

#include "fb_client.h"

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

// The same for a database on a server, named in Firebird's own form
// (host:path, host/port:path). When the server has no such database it is
// created there with the same page size, schema and first rows; a failed
// attempt drops what it made, so the next start tries
// again. A database another program made at the same moment is used as it
// is. The connection is left disconnected.
void OpenServerDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill = {});

// Either of the two, as the name says: a database on a server in Firebird's
// own form, else a file (a relative path counts from the current folder).
void OpenNamedDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill = {});

}  // namespace store
