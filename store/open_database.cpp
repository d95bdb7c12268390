/*
 * Holds the game list's schema, the checks that recognise such a database, and the choice between
 * a local file and a server. makeSchema passes schemaScript through runScript and then commits.
 * OpenNamedDatabase only looks at the form of the name and hands the work on.
 */
#include "open_database.h"

#include "sql_text.h"

#include <filesystem>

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
    // A forward slash also counts as an ending on Windows, so "C:/games/" gets no second
    // separator.
    if (dir.empty() || (dir.back() != sep && dir.back() != '/')) dir += sep;
    return dir + fileName;
}

const std::string& schemaScript()
{
    // Joined once, on the first call, so the returned reference stays valid afterwards. Statements
    // end in "^" because the trigger and procedure bodies contain semicolons of their own.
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

// Runs the statements in script order on the transaction's own connection and leaves the commit to
// the caller.
void runScript(Transaction& tr, const std::string& script, const std::string& terminator)
{
    Connection& conn = tr.connection();
    for (const std::string& statement : splitScript(script, terminator)) {
        const ParsedStatement parsed = parseParams(statement);
        // Nothing is bound by the caller: every parameter goes as NULL.
        conn.execute(tr, parsed.sql, std::vector<Value>(parsed.params.size()));
    }
}

void makeSchema(Connection& conn)
{
    Transaction tr(conn);
    // The terminator must match the one written in schemaScript; if a statement throws, the commit
    // below is not reached.
    runScript(tr, schemaScript(), "^");
    tr.commit();
}

std::string mergeTurnTableSql()
{
    return std::string("create table ") + kMergeTurnTable + " (ID integer not null primary key, N bigint)";
}

// The name is compared as stored, and Firebird stores unquoted names in upper case, so pass
// "STREVOGDB", not "strevogdb". A count gives one row even when nothing matches, so rows[0][0]
// exists.
bool hasTable(Connection& conn, Transaction& tr, const char* table)
{
    return valueInt(conn.execute(tr, "select count(*) from rdb$relations where rdb$relation_name = ?",
                                 {Value(std::string(table))})
                        .rows[0][0]) > 0;
}

DbError notAList(const std::string& database)
{
    return DbError("The database \"" + database + "\" holds no table STREVOGDB and was not made by this program",
                   DbFailure::NotAList);
}

// Needs an attached connection, and tests only that the table exists, not its columns or rows.
void requireGameList(Connection& conn)
{
    Transaction tr(conn);
    if (!hasTable(conn, tr, "STREVOGDB")) throw notAList(conn.database());
}

void OpenNamedDatabase(Connection& conn, const std::string& database, const std::function<void()>& fill)
{
    if (isServerDatabase(database)) {
        OpenServerDatabase(conn, database, fill);
        return;
    }
    // Made absolute before it is split: "list.fdb" alone has an empty parent, which databasePath
    // would turn into the root folder, giving "/list.fdb".
    const fs::path file = fs::absolute(fs::u8path(database));
    OpenDatabase(conn, file.parent_path().u8string(), file.filename().u8string(), fill);
}

}  // namespace store
