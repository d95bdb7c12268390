#include "program_tables.h"

#include "hidden_titles.h"
#include "sql_text.h"
#include "viewer_records.h"

namespace store {

namespace {

// A column of the program's own tables, named as TABLE.COLUMN where a name
// of programTablesSql() is expected.
const std::string kRunCompleteName = std::string(kRecordRunsTable) + "." + kRunCompleteColumn;

// What the list works without: the figures' read-every-page mark and the
// table of each hidden row, which a user who may not alter an older
// database's tables goes without.
bool optionalProgramObject(const std::string& name)
{
    return name == kRunCompleteName || name == kHiddenRowsTable;
}

}  // namespace

std::vector<std::pair<const char*, std::string>> programTablesSql()
{
    const std::string runs = kRecordRunsTable, titles = kRecordTitlesTable, records = kRecordsTable;
    // One row per title and download: a title the service lists twice keeps
    // its first, better place. The key serves both ways of reading them: a
    // download's rows, and one title's row in each download.
    return {
        {kRecordRunsTable, "create table " + runs + " (RUN_ID integer not null primary key, STARTED timestamp not null, " +
                               kRunCompleteColumn + " smallint)"},
        // A table of before gains it; its downloads keep NULL.
        {kRunCompleteName.c_str(), "alter table " + runs + " add " + kRunCompleteColumn + " smallint"},
        {kRunGenerator, std::string("create sequence ") + kRunGenerator},
        {kRecordTitlesTable,
         "create table " + titles + " (TITLE_ID integer not null primary key, NAME varchar(200) not null unique)"},
        {kTitleGenerator, std::string("create sequence ") + kTitleGenerator},
        {kRecordsTable, "create table " + records +
                            " (RUN_ID integer not null, TITLE_ID integer not null, RANK integer not null,"
                            " VIEWERS bigint not null, CHANNELS bigint not null,"
                            " constraint " + kRecordsKey + " primary key (RUN_ID, TITLE_ID))"},
        {kHiddenTable, std::string("create table ") + kHiddenTable +
                           " (NAME varchar(200) not null primary key, DESC varchar(200))"},
        {kHiddenRowsTable, std::string("create table ") + kHiddenRowsTable +
                               " (NAME varchar(200) not null, ID bigint, DESC varchar(200))"},
        {kRecordsView, std::string("create view ") + kRecordsView +
                           " (STARTED, RANK, NAME, VIEWERS, CHANNELS) as select R.STARTED, V.RANK, T.NAME,"
                           " V.VIEWERS, V.CHANNELS from " + records + " V join " + runs +
                           " R on R.RUN_ID = V.RUN_ID join " + titles + " T on T.TITLE_ID = V.TITLE_ID"},
    };
}

std::string makeProgramTablesSql()
{
    // Each missing one is made in a transaction of its own, all in one
    // statement (one round trip to a server); one another program made
    // meanwhile fails here and is found made. Then, in a newer view, what
    // was made and what is still missing.
    const auto known = [](const std::string& name) {
        const size_t dot = name.find('.');
        if (dot != std::string::npos)
            return "exists (select 1 from rdb$relation_fields where rdb$relation_name = '" + name.substr(0, dot) +
                   "' and rdb$field_name = '" + name.substr(dot + 1) + "')";
        return "exists (select 1 from rdb$relations where rdb$relation_name = '" + name +
               "') or exists (select 1 from rdb$generators where rdb$generator_name = '" + name + "')";
    };
    std::string sql = "execute block returns (MADE integer, MISSING integer) as declare TRIED integer = 0; begin";
    for (const auto& [name, ddl] : programTablesSql())
        sql += " if (not (" + known(name) + ")) then begin TRIED = TRIED + 1;"
               " in autonomous transaction do execute statement " + QuoteSqlText(ddl) + ";"
               " when any do begin end end";
    sql += " MISSING = 0; in autonomous transaction do begin";
    for (const auto& [name, ddl] : programTablesSql())
        if (!optionalProgramObject(name)) sql += " if (not (" + known(name) + ")) then MISSING = MISSING + 1;";
    sql += " end MADE = TRIED - MISSING; suspend; end";
    return sql;
}

bool ProgramTables::make()
{
    Connection& conn = session_.connection();
    if (madeFor_ == conn.attachmentNumber() + 1) return there_;
    StoreMode& mode = session_.mode();
    Row answer;
    // Run again by itself after a server that restarted, as a read is: it
    // makes only what is missing.
    mode.read([&] {
        mode.prepareCommand();
        Transaction& tr = mode.writeTransaction();
        try {
            answer = conn.execute(tr, makeProgramTablesSql()).rows.at(0);
            mode.commit();
        } catch (const DbError&) {
            mode.dropChange();
            throw;
        }
    });
    // A snapshot begun before they were made does not see them: the next
    // command begins a new one. Nothing is pending between commands.
    if (valueInt(answer[0]) > 0) mode.endTransaction();
    // Still missing: a user who may not make tables on a shared list.
    there_ = valueInt(answer[1]) == 0;
    runsMarked_ = hiddenRowsThere_ = false;
    if (there_) {
        const Row optional =
            conn.execute(mode.transaction(),
                         "select (select count(*) from rdb$relation_fields where rdb$relation_name = ?"
                         " and rdb$field_name = ?), (select count(*) from rdb$relations where rdb$relation_name = ?)"
                         " from rdb$database",
                         {Value(std::string(kRecordRunsTable)), Value(std::string(kRunCompleteColumn)),
                          Value(std::string(kHiddenRowsTable))})
                .rows.at(0);
        runsMarked_ = valueInt(optional[0]) > 0;
        hiddenRowsThere_ = valueInt(optional[1]) > 0;
    }
    madeFor_ = conn.attachmentNumber() + 1;
    return there_;
}

}  // namespace store
