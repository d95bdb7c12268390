// The first start on a file of the program's own: the database made whole
// under a temporary name and put in place once committed.
#include "open_database.h"

#include "file_io.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace store {

std::string creationPath(const std::string& databasePath) { return databasePath + ".tmp"; }

void OpenDatabase(Connection& conn, const std::string& programDir, const std::string& fileName,
                  const std::function<void()>& fill)
{
    const std::string path = databasePath(programDir, fileName);
    conn.setDatabase(path);
    std::error_code ec;
    if (fs::exists(fs::u8path(path), ec)) return;

    const std::string temp = creationPath(path);
    fs::remove(fs::u8path(temp), ec);  // an attempt that never finished
    if (ec) throw DbError("Cannot remove \"" + temp + "\": " + ec.message(), DbFailure::CannotCreate);
    try {
        conn.setDatabase(temp);
        conn.createDatabase(temp, kDatabasePageSize, conn.user(), conn.password());
        conn.connect();
        makeSchema(conn);
        if (fill) fill();
        conn.disconnect();

        std::string error;
        const listfiles::Placed placed = listfiles::placeFile(temp, path, error);
        if (placed == listfiles::Placed::Failed)
            throw DbError("Cannot rename \"" + temp + "\" to \"" + path + "\": " + error, DbFailure::CannotCreate);
        // Another start that ran at the same time got there first: its file stands.
        if (placed == listfiles::Placed::NameTaken) fs::remove(fs::u8path(temp), ec);
        conn.setDatabase(path);
    } catch (...) {
        try {
            conn.disconnect();
        } catch (...) {
        }
        conn.setDatabase(path);
        fs::remove(fs::u8path(temp), ec);
        throw;
    }
}

}  // namespace store
