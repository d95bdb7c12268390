#include "viewer_records.h"

#include "game_store.h"
#include "game_store_mode.h"
#include "name_order.h"
#include "open_database.h"
#include "sql_text.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>

namespace store {

namespace {

const char* const kEpoch = "timestamp '1970-01-01 00:00'";

// The generators the records' keys come from.
const char* const kRunGenerator = "STREVOLIST_RUN_GEN";
const char* const kTitleGenerator = "STREVOLIST_TITLE_GEN";

std::string startedMsSql(const char* column)
{
    return std::string("cast(datediff(millisecond from ") + kEpoch + " to " + column + ") as bigint)";
}

// A column of the program's own tables, named as TABLE.COLUMN where a name
// of programTablesSql() is expected.
const std::string kRunCompleteName = std::string(kRecordRunsTable) + "." + kRunCompleteColumn;

// Whether a download counts as having read every page; every one does in
// a table without the mark (a user who may not add it to an older one).
std::string completeSql(const char* run, bool marked)
{
    if (!marked) return "1 = 1";
    return std::string("coalesce(") + run + "." + kRunCompleteColumn + ", 1) = 1";
}

// What the list works without: the figures' read-every-page mark and the
// table of each hidden row, which a user who may not alter an older
// database's tables goes without.
bool optionalProgramObject(const std::string& name)
{
    return name == kRunCompleteName || name == kHiddenRowsTable;
}

// The titles of a download about to be removed that no other download's
// records name go with it, then its records and itself. Other downloads are
// looked through by the key (download, title), which finds a title's row in
// each; a title listed often is found at once.
std::string removeRunSql()
{
    const std::string runs = kRecordRunsTable, titles = kRecordTitlesTable, records = kRecordsTable;
    return "execute block (RUN integer = ?) as declare TID integer; begin"
           " for select TITLE_ID from " + records + " where RUN_ID = :RUN into :TID do"
           " if (not exists (select 1 from " + runs + " R where R.RUN_ID <> :RUN and exists (select 1 from " +
           records + " V where V.RUN_ID = R.RUN_ID and V.TITLE_ID = :TID))) then delete from " + titles +
           " where TITLE_ID = :TID;"
           " delete from " + records + " where RUN_ID = :RUN; delete from " + runs + " where RUN_ID = :RUN; end";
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

const Figures* LatestFigures::find(std::string_view title) const
{
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    const auto it = byTitle_.find(std::string(title));
    return it == byTitle_.end() ? nullptr : &it->second;
}

void LatestFigures::add(const std::string& title, const Figures& f)
{
    auto [it, added] = byTitle_.emplace(withoutTrailingBlanks(title), f);
    if (!added && f.rank < it->second.rank) it->second = f;
}

LocalDayOf systemLocalDay()
{
    return [](int64_t ms) -> int64_t {
        const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
        std::tm tm{};
#ifdef _WIN32
        localtime_s(&tm, &t);
#else
        localtime_r(&t, &tm);
#endif
        return int64_t{tm.tm_year} * 400 + tm.tm_yday;
    };
}

std::vector<int64_t> recordedTimes(const std::vector<std::pair<int64_t, int64_t>>& runsByKey, int64_t nowMs)
{
    std::vector<int64_t> times(runsByKey.size());
    // Only a date in the future moves: one behind (a clock late) says nothing
    // of the downloads recorded before it.
    int64_t later = nowMs;
    for (size_t i = runsByKey.size(); i-- > 0;)
        later = times[i] = runsByKey[i].second > nowMs ? later : runsByKey[i].second;
    return times;
}

std::vector<int64_t> runsToThin(std::vector<std::pair<int64_t, int64_t>> runs, int64_t newStartMs,
                                const LocalDayOf& dayOf)
{
    std::sort(runs.begin(), runs.end());
    const std::vector<int64_t> times = recordedTimes(runs, newStartMs);
    for (size_t i = 0; i < runs.size(); ++i) runs[i].second = times[i];
    std::vector<int64_t> gone;
    // A clock far ahead (a wrong date on this PC) must not age the others:
    // they are measured from a week after the newest of them at most.
    std::optional<int64_t> newestBefore;
    for (const auto& run : runs)
        if (run.second < newStartMs && (!newestBefore || run.second > *newestBefore)) newestBefore = run.second;
    if (newestBefore) newStartMs = std::min(newStartMs, *newestBefore + kKeepAllMs);
    // Each day's last download, of those before the week kept whole.
    std::map<int64_t, std::pair<int64_t, int64_t>> lastOfDay;  // day -> (start, key)
    for (const auto& [id, started] : runs) {
        if (started >= newStartMs - kKeepAllMs) continue;
        if (started < newStartMs - kKeepDailyMs) {
            gone.push_back(id);
            continue;
        }
        auto [it, first] = lastOfDay.emplace(dayOf(started), std::make_pair(started, id));
        if (first) continue;
        if (std::make_pair(started, id) > it->second) {
            gone.push_back(it->second.second);
            it->second = {started, id};
        } else {
            gone.push_back(id);
        }
    }
    std::sort(gone.begin(), gone.end());
    return gone;
}

// --- the statements that write a page's records ---------------------------

RecordBlockSql recordBlockSql(size_t slots)
{
    RecordBlockSql s;
    s.params = "RUN integer = ?, RUN_STARTED bigint = ?";
    for (size_t i = 0; i < slots; ++i) {
        const std::string n = std::to_string(i);
        s.params += ", R" + n + " integer = ?, N" + n + " varchar(200) = ?, V" + n + " bigint = ?, C" + n +
                    " bigint = ?";
    }
    // One item: its title's key, made when the title is new, and its row;
    // a title met again in the same download keeps its first place.
    s.declarations = std::string(" declare RUN_NOW integer; declare ADDED_NOW integer = 0; declare ONE integer;") +
                     " declare procedure REC (RUN integer, R integer, N varchar(200), V bigint, C bigint)"
                     " returns (ADDED integer) as declare TID integer; begin ADDED = 0;"
                     " if (N is null) then exit;"
                     " select TITLE_ID from " + kRecordTitlesTable + " where NAME = :N into TID;"
                     " if (TID is null) then begin TID = gen_id(" + kTitleGenerator + ", 1);"
                     " insert into " + kRecordTitlesTable + " (TITLE_ID, NAME) values (:TID, :N); end"
                     " insert into " + kRecordsTable + " (RUN_ID, TITLE_ID, RANK, VIEWERS, CHANNELS)"
                     " values (:RUN, :TID, :R, :V, :C); ADDED = 1;"
                     " when gdscode unique_key_violation do ADDED = 0; end";
    // The download's row comes with its first page.
    s.body = std::string(" RUN_NOW = :RUN; if (RUN_NOW is null) then begin RUN_NOW = gen_id(") + kRunGenerator +
             ", 1); insert into " + kRecordRunsTable + " (RUN_ID, STARTED, " + kRunCompleteColumn +
             ") values (:RUN_NOW, dateadd(millisecond, :RUN_STARTED, " + kEpoch + "), 0); end";
    for (size_t i = 0; i < slots; ++i) {
        const std::string n = std::to_string(i);
        s.body += " execute procedure REC(:RUN_NOW, :R" + n + ", :N" + n + ", :V" + n + ", :C" + n +
                  ") returning_values :ONE; ADDED_NOW = ADDED_NOW + ONE;";
    }
    return s;
}

std::vector<Value> recordParams(const std::optional<int64_t>& run, int64_t startedMs, const TopItem* items,
                                size_t count, size_t slots)
{
    std::vector<Value> p;
    p.reserve(2 + 4 * slots);
    if (run) p.emplace_back(*run);
    else p.emplace_back(std::monostate{});
    p.emplace_back(startedMs);
    for (size_t i = 0; i < slots; ++i) {
        if (i < count) {
            p.emplace_back(int64_t{items[i].rank});
            p.emplace_back(items[i].title);
            p.emplace_back(items[i].viewers);
            p.emplace_back(items[i].channels);
        } else {
            for (int j = 0; j < 4; ++j) p.emplace_back(std::monostate{});
        }
    }
    return p;
}

// --- the game store's side -------------------------------------------------

namespace {

std::string localRecordSql()
{
    const RecordBlockSql s = recordBlockSql(kRecordSlots);
    return "execute block (" + s.params + ") returns (RUN_ID integer, ADDED integer) as" + s.declarations +
           " begin" + s.body + " RUN_ID = RUN_NOW; ADDED = ADDED_NOW; suspend; end";
}

}  // namespace

bool GameStore::makeProgramTables()
{
    if (programTablesFor_ == conn_.attachmentNumber() + 1) return programTablesThere_;
    Row answer;
    // Run again by itself after a server that restarted, as a read is: it
    // makes only what is missing.
    mode().read([&] {
        mode().prepareCommand();
        Transaction& tr = mode().writeTransaction();
        try {
            answer = conn_.execute(tr, makeProgramTablesSql()).rows.at(0);
            mode().commit();
        } catch (const DbError&) {
            mode().dropChange();
            throw;
        }
    });
    // A snapshot begun before they were made does not see them: the next
    // command begins a new one. Nothing is pending between commands.
    if (valueInt(answer[0]) > 0 && transaction_ && transaction_->isActive()) transaction_->commit();
    // Still missing: a user who may not make tables on a shared list.
    programTablesThere_ = valueInt(answer[1]) == 0;
    // What a user who may not alter an older list goes without.
    runsMarked_ = hiddenRowsThere_ = false;
    if (programTablesThere_) {
        const Row optional =
            conn_.execute(transaction(),
                          "select (select count(*) from rdb$relation_fields where rdb$relation_name = ?"
                          " and rdb$field_name = ?), (select count(*) from rdb$relations where rdb$relation_name = ?)"
                          " from rdb$database",
                          {Value(std::string(kRecordRunsTable)), Value(std::string(kRunCompleteColumn)),
                           Value(std::string(kHiddenRowsTable))})
                .rows.at(0);
        runsMarked_ = valueInt(optional[0]) > 0;
        hiddenRowsThere_ = valueInt(optional[1]) > 0;
    }
    programTablesFor_ = conn_.attachmentNumber() + 1;
    return programTablesThere_;
}

void GameStore::beginRecording(int64_t startedMs)
{
    recording_.on = false;
    recording_.run.reset();
    recording_.items = 0;
    recording_.failure.clear();
    recording_.complete = false;
    recording_.startedMs = startedMs;
    if (!makeProgramTables()) throw DbError("The tables of the viewer figures are missing and could not be made.");
    recording_.on = true;
}

void GameStore::recordPage(const std::vector<TopItem>& items)
{
    if (!recording_.on || items.empty()) return;
    if (mode().mergesWholePages()) {
        mergePage({}, items);
        return;
    }
    Transaction& tr = mode().writeTransaction();
    for (size_t from = 0; from < items.size(); from += kRecordSlots) {
        const size_t n = std::min(kRecordSlots, items.size() - from);
        if (!recording_.statement) recording_.statement = conn_.prepare(tr, localRecordSql());
        // Committed with the next page that stores a title, or at the
        // download's end: a commit a page would cost a repeated download
        // most of its time.
        recorded(recording_.statement->execute(
            tr, recordParams(recording_.run, recording_.startedMs, items.data() + from, n, kRecordSlots)));
    }
}

void GameStore::recorded(const Connection::Result& result)
{
    // The download's key and the rows added are the answer's last two values.
    if (result.rows.empty() || result.rows[0].size() < 2) return;
    const Row& r = result.rows[0];
    if (!isNull(r[r.size() - 2])) recording_.run = valueInt(r[r.size() - 2]);
    recording_.items += static_cast<int>(valueInt(r.back()));
}

void GameStore::recordingComplete() { recording_.complete = true; }

int GameStore::endRecording(std::string* failure)
{
    const int items = recording_.items;
    const std::optional<int64_t> run = recording_.run;
    const int64_t startedMs = recording_.startedMs;
    // Pages the figures' tables refused are missing from it.
    const bool complete = recording_.complete && recording_.on && recording_.failure.empty();
    if (failure) *failure = recording_.failure;
    recording_.on = false;
    recording_.run.reset();
    recording_.items = 0;
    recording_.failure.clear();
    recording_.complete = false;
    if (!run) return items;
    // The mark and the thinning go with what the pages wrote, made durable
    // at once; a failed thinning leaves the rest to be committed.
    try {
        if (complete)
            conn_.execute(mode().writeTransaction(),
                          std::string("update ") + kRecordRunsTable + " set " + kRunCompleteColumn +
                              " = 1 where RUN_ID = ?",
                          {Value(*run)});
        thinRecords(startedMs, localDay_ ? localDay_ : systemLocalDay(), false);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
    }
    try {
        mode().commit();
    } catch (const std::exception& e) {
        // The download still ends in order; what was not made durable is
        // undone, and the next download records anew.
        mode().dropChange();
        if (failure) *failure = e.what();
    }
    return items;
}

void GameStore::thinRecords(int64_t newStartMs, const LocalDayOf& dayOf, bool commit)
{
    if (!makeProgramTables()) return;
    std::vector<std::pair<int64_t, int64_t>> runs;
    mode().read([&] {
        runs.clear();
        Transaction& tr = transaction();
        for (const Row& r : conn_.execute(tr, std::string("select RUN_ID, ") + startedMsSql("STARTED") + " from " +
                                                  kRecordRunsTable)
                                .rows)
            runs.emplace_back(valueInt(r[0]), valueInt(r[1]));
    });
    const std::vector<int64_t> gone = runsToThin(std::move(runs), newStartMs, dayOf);
    if (gone.empty()) return;
    Transaction& tr = mode().writeTransaction();
    try {
        // On a shared list the downloads' turn, until the commit: a page
        // statement that finds a title's key while its last records go
        // would name a title no longer there.
        if (mode().mergesWholePages())
            conn_.execute(tr, std::string("update ") + kMergeTurnTable + " set N = N + 1 where ID = 1");
        auto remove = conn_.prepare(tr, removeRunSql());
        for (int64_t id : gone) remove->execute(tr, {Value(id)});
    } catch (const DbError&) {
        // Each download went whole or not at all; with the caller's commit
        // the pages' rows and the removals done stay.
        if (commit) mode().dropChange();
        throw;
    }
    if (commit) mode().commit();
}

LatestFigures GameStore::latestFigures()
{
    LatestFigures figures;
    if (!makeProgramTables()) return figures;
    mode().read([&] {
        figures = {};
        refreshView();
        Transaction& tr = transaction();
        const std::string records = kRecordsTable;
        // The latest recorded, by key, that read every page; else the latest.
        const std::string runs = kRecordRunsTable;
        const std::string sql =
            "select T.NAME, V.RANK, V.VIEWERS, V.CHANNELS from " + records + " V join " + kRecordTitlesTable +
            " T on T.TITLE_ID = V.TITLE_ID where V.RUN_ID = coalesce((select max(R.RUN_ID) from " + runs +
            " R where " + completeSql("R", runsMarked_) + "), (select max(R.RUN_ID) from " + runs + " R))";
        conn_.prepare(tr, sql)->forEachRow(tr, {}, [&](Row& r) {
            figures.add(valueText(r[0]), {static_cast<int32_t>(valueInt(r[1])), valueInt(r[2]), valueInt(r[3])});
        });
    });
    return figures;
}

std::vector<RecordPoint> GameStore::titleHistory(const std::string& title)
{
    std::vector<RecordPoint> points;
    if (title.size() > kTextColumnBytes || !makeProgramTables()) return points;  // never recorded
    mode().read([&] {
        points.clear();
        refreshView();
        Transaction& tr = transaction();
        const auto key = conn_.execute(tr, std::string("select TITLE_ID from ") + kRecordTitlesTable + " where NAME = ?",
                                       {Value(title)});
        if (key.rows.empty()) return;
        // Every download in the order of recording, then the title's row in
        // each, found by the key.
        std::vector<std::pair<int64_t, int64_t>> runs;
        std::vector<bool> complete;
        const std::string runsSql = std::string("select R.RUN_ID, ") + startedMsSql("R.STARTED") + ", case when " +
                                    completeSql("R", runsMarked_) + " then 1 else 0 end from " + kRecordRunsTable +
                                    " R order by R.RUN_ID";
        conn_.prepare(tr, runsSql)->forEachRow(tr, {}, [&](Row& r) {
            runs.emplace_back(valueInt(r[0]), valueInt(r[1]));
            complete.push_back(valueInt(r[2]) == 1);
        });
        std::map<int64_t, Figures> byRun;
        const std::string sql = std::string("select R.RUN_ID, V.RANK, V.VIEWERS, V.CHANNELS from ") +
                                kRecordRunsTable + " R join " + kRecordsTable +
                                " V on V.RUN_ID = R.RUN_ID and V.TITLE_ID = ?";
        conn_.prepare(tr, sql)->forEachRow(tr, {key.rows[0][0]}, [&](Row& r) {
            byRun[valueInt(r[0])] = {static_cast<int32_t>(valueInt(r[1])), valueInt(r[2]), valueInt(r[3])};
        });
        const int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const std::vector<int64_t> times = recordedTimes(runs, nowMs);
        // A download that read every page without the title breaks the line.
        bool gap = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto it = byRun.find(runs[i].first);
            if (it == byRun.end()) {
                gap = gap || complete[i];
                continue;
            }
            points.push_back({times[i], it->second, gap && !points.empty()});
            gap = false;
        }
    });
    return points;
}

}  // namespace store
