#include "open_database.h"

#include "file_io.h"
#include "sql_text.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace store {

std::string databasePath(const std::string& programDir, const std::string& fileName)
{
    std::string dir = programDir;
#ifdef _WIN32
    const char sep = '\\';
#else
    const char sep = '/';
#endif
    if (dir.empty() || (dir.back() != sep && dir.back() != '/')) dir += sep;
    return dir + fileName;
}

const std::string& schemaScript()
{
    static const std::string script = [] {
        static const char* const lines[] = {
            "Create Table STREVOGDB (",
            "NAME Varchar(200), DESC Varchar(200) , ID Bigint, PRIMARY KEY (ID))^",
            "Create Generator STrevoDB_GEN^",
            "CREATE TRIGGER \"StrevoDB_id_gen\" FOR STREVOGDB",
            "ACTIVE BEFORE INSERT POSITION 0",
            "AS BEGIN",
            "IF (NEW.id IS NULL OR NEW.id = 0) THEN",
            "NEW.id = GEN_ID(STrevoDB_GEN, 1);",
            "END ^",
            "CREATE PROCEDURE \"GETVALID_ID\"",
            "(",
            "  \"ID\" BIGINT",
            ")",
            "RETURNS",
            "(",
            "  \"RETID\" BIGINT,",
            "  \"NAME\" VARCHAR(200),",
            "  \"DESC\" VARCHAR(200)",
            ")",
            "AS",
            "begin",
            "  if (ID is null) then",
            "    RETID=GEN_ID(STrevoDB_GEN,0);",
            "    else",
            "      RETID=ID;",
            "  select ID,NAME,DESC from STREVOGDB where ID=::RETID",
            "  into ::RETID, ::NAME, ::DESC;",
            "  suspend;",
            "end ^",
            "COMMIT WORK ^",
        };
        std::string s;
        for (const char* line : lines) {
            if (!s.empty()) s += "\r\n";
            s += line;
        }
        return s;
    }();
    return script;
}

void runScript(Transaction& tr, const std::string& script, const std::string& terminator)
{
    Connection& conn = tr.connection();
    for (const std::string& statement : splitScript(script, terminator)) {
        const ParsedStatement parsed = parseParams(statement);
        // Nothing is bound by the caller: every parameter goes as NULL.
        conn.execute(tr, parsed.sql, std::vector<Value>(parsed.params.size()));
    }
}

static void makeSchema(Connection& conn)
{
    Transaction tr(conn);
    runScript(tr, schemaScript(), "^");
    tr.commit();
}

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

void OpenServerDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill)
{
    conn.setDatabase(database);
    std::optional<DbError> missing;
    try {
        conn.connect();
        conn.disconnect();
        return;
    } catch (const DbError& e) {
        if (e.kind() != DbFailure::Missing) throw;
        missing = e;
    }
    try {
        conn.createDatabase(database, kDatabasePageSize, conn.user(), conn.password());
    } catch (const DbError&) {
        // Made by another program meanwhile: that one stands. Otherwise the
        // server's own reason for not opening it is the one to tell.
        try {
            conn.connect();
        } catch (const DbError&) {
            throw *missing;
        }
        conn.disconnect();
        return;
    }
    conn.connect();
    try {
        makeSchema(conn);
        if (fill) fill();
        conn.disconnect();
    } catch (...) {
        try {
            conn.dropDatabase();
        } catch (...) {
            // A half-made database that cannot be dropped is reported by the next start.
        }
        throw;
    }
}

void OpenNamedDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill)
{
    if (isServerDatabase(database)) {
        OpenServerDatabase(conn, database, fill);
        return;
    }
    const fs::path file = fs::absolute(fs::u8path(database));
    OpenDatabase(conn, file.parent_path().u8string(), file.filename().u8string(), fill);
}

}  // namespace store
