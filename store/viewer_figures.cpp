#include "viewer_figures.h"

#include "download_merge.h"
#include "game_table.h"
#include "open_database.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

namespace store {

namespace {

const char* const kEpoch = "timestamp '1970-01-01 00:00'";

std::string startedMsSql(const char* column)
{
    return std::string("cast(datediff(millisecond from ") + kEpoch + " to " + column + ") as bigint)";
}

// Whether a download counts as having read every page; every one does in
// a table without the mark (a user who may not add it to an older one).
std::string completeSql(const char* run, bool marked)
{
    if (!marked) return "1 = 1";
    return std::string("coalesce(") + run + "." + kRunCompleteColumn + ", 1) = 1";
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

std::string localRecordSql()
{
    const RecordBlockSql s = recordBlockSql(kRecordSlots);
    return "execute block (" + s.params + ") returns (RUN_ID integer, ADDED integer) as" + s.declarations +
           " begin" + s.body + " RUN_ID = RUN_NOW; ADDED = ADDED_NOW; suspend; end";
}

}  // namespace

void ViewerFigures::beginRecording(int64_t startedMs)
{
    recording_.on = false;
    recording_.run.reset();
    recording_.items = 0;
    recording_.committedRun.reset();
    recording_.committedItems = 0;
    recording_.failure.clear();
    recording_.complete = false;
    recording_.startedMs = startedMs;
    if (!tables_.make()) throw DbError("The tables of the viewer figures are missing and could not be made.");
    recording_.on = true;
}

void ViewerFigures::recordPage(const std::vector<TopItem>& items)
{
    if (!recording_.on || items.empty()) return;
    StoreMode& mode = session_.mode();
    if (mode.mergesWholePages() && wholePages_) {
        wholePages_->mergePage({}, items);
        return;
    }
    Connection& conn = session_.connection();
    Transaction& tr = mode.writeTransaction();
    for (size_t from = 0; from < items.size(); from += kRecordSlots) {
        const size_t n = std::min(kRecordSlots, items.size() - from);
        if (!recording_.statement) recording_.statement = conn.prepare(tr, localRecordSql());
        // Committed with the next page that stores a title, or at the
        // download's end: a commit a page would cost a repeated download
        // most of its time.
        takePageAnswer(recording_.statement->execute(
            tr, recordParams(recording_.run, recording_.startedMs, items.data() + from, n, kRecordSlots)));
    }
}

void ViewerFigures::takePageAnswer(const Connection::Result& result)
{
    // The download's key and the rows added are the answer's last two values.
    if (result.rows.empty() || result.rows[0].size() < 2) return;
    const Row& r = result.rows[0];
    if (!isNull(r[r.size() - 2])) recording_.run = valueInt(r[r.size() - 2]);
    recording_.items += static_cast<int>(valueInt(r.back()));
}

std::vector<Value> ViewerFigures::pageValues(const TopItem* items, size_t count, size_t slots) const
{
    return recordParams(recording_.run, recording_.startedMs, items, count, slots);
}

void ViewerFigures::recordsCommitted()
{
    recording_.committedRun = recording_.run;
    recording_.committedItems = recording_.items;
}

void ViewerFigures::recordsDropped()
{
    recording_.run = recording_.committedRun;
    recording_.items = recording_.committedItems;
}

void ViewerFigures::stopRecording(const std::string& why)
{
    recording_.on = false;
    recording_.failure = why;
}

int ViewerFigures::endRecording(std::string* failure)
{
    int items = recording_.items;
    const int committedItems = recording_.committedItems;
    const std::optional<int64_t> run = recording_.run;
    const int64_t startedMs = recording_.startedMs;
    // Pages the figures' tables refused are missing from it.
    const bool complete = recording_.complete && recording_.on && recording_.failure.empty();
    if (failure) *failure = recording_.failure;
    recording_.on = false;
    recording_.run.reset();
    recording_.items = 0;
    recording_.committedRun.reset();
    recording_.committedItems = 0;
    recording_.failure.clear();
    recording_.complete = false;
    if (!run) return items;
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    // The mark and the thinning go with what the pages wrote, made durable
    // at once; a failed thinning leaves the rest to be committed.
    try {
        if (complete)
            conn.execute(mode.writeTransaction(),
                          std::string("update ") + kRecordRunsTable + " set " + kRunCompleteColumn +
                              " = 1 where RUN_ID = ?",
                          {Value(*run)});
        thinRecords(startedMs, localDay_ ? localDay_ : systemLocalDay(), false);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
    }
    try {
        mode.commit();
    } catch (const std::exception& e) {
        // The download still ends in order; what was not made durable is
        // undone, and the next download records anew.
        mode.dropChange();
        if (failure) *failure = e.what();
        items = committedItems;
    }
    return items;
}

void ViewerFigures::thinRecords(int64_t newStartMs, const LocalDayOf& dayOf, bool commit)
{
    if (!tables_.make()) return;
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    std::vector<std::pair<int64_t, int64_t>> runs;
    mode.read([&] {
        runs.clear();
        Transaction& tr = session_.transaction();
        for (const Row& r : conn.execute(tr, std::string("select RUN_ID, ") + startedMsSql("STARTED") + " from " +
                                                  kRecordRunsTable)
                                .rows)
            runs.emplace_back(valueInt(r[0]), valueInt(r[1]));
    });
    const std::vector<int64_t> gone = runsToThin(std::move(runs), newStartMs, dayOf);
    if (gone.empty()) return;
    Transaction& tr = mode.writeTransaction();
    try {
        // On a shared list the downloads' turn, until the commit: a page
        // statement that finds a title's key while its last records go
        // would name a title no longer there.
        if (mode.mergesWholePages())
            conn.execute(tr, std::string("update ") + kMergeTurnTable + " set N = N + 1 where ID = 1");
        auto remove = conn.prepare(tr, removeRunSql());
        for (int64_t id : gone) remove->execute(tr, {Value(id)});
    } catch (const DbError&) {
        // Each download went whole or not at all; with the caller's commit
        // the pages' rows and the removals done stay.
        if (commit) mode.dropChange();
        throw;
    }
    if (commit) mode.commit();
}

LatestFigures ViewerFigures::latestFigures(std::optional<int64_t> nowMs)
{
    LatestFigures figures;
    if (!tables_.make()) return figures;
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    const int64_t now = nowMs ? *nowMs
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    mode.read([&] {
        figures = {};
        mode.refreshView();
        Transaction& tr = session_.transaction();
        std::vector<std::pair<int64_t, int64_t>> runs;
        std::vector<bool> complete;
        conn.prepare(tr, std::string("select R.RUN_ID, ") + startedMsSql("R.STARTED") + ", case when " +
                             completeSql("R", tables_.runsMarked()) + " then 1 else 0 end from " + kRecordRunsTable +
                             " R order by R.RUN_ID")
            ->forEachRow(tr, {}, [&](Row& r) {
                runs.emplace_back(valueInt(r[0]), valueInt(r[1]));
                complete.push_back(valueInt(r[2]) == 1);
            });
        // The latest that read every page, else the latest; and the one it is compared with.
        const auto [latest, earlier] = latestAndEarlier(runs, complete, now);
        if (latest < 0) return;
        // The titles of the latest by their keys, so that the earlier one's
        // rows are matched without a second join over the titles.
        std::unordered_map<int64_t, std::string> titleOf;
        conn.prepare(tr, std::string("select T.NAME, V.RANK, V.VIEWERS, V.CHANNELS, V.TITLE_ID from ") +
                             kRecordsTable + " V join " + kRecordTitlesTable +
                             " T on T.TITLE_ID = V.TITLE_ID where V.RUN_ID = ?")
            ->forEachRow(tr, {Value(runs[static_cast<size_t>(latest)].first)}, [&](Row& r) {
                std::string title = valueText(r[0]);
                figures.add(title, {static_cast<int32_t>(valueInt(r[1])), valueInt(r[2]), valueInt(r[3])});
                titleOf.emplace(valueInt(r[4]), std::move(title));
            });
        if (earlier < 0) return;
        figures.setHasEarlier(true);
        conn.prepare(tr, std::string("select TITLE_ID, VIEWERS from ") + kRecordsTable + " where RUN_ID = ?")
            ->forEachRow(tr, {Value(runs[static_cast<size_t>(earlier)].first)}, [&](Row& r) {
                const auto it = titleOf.find(valueInt(r[0]));
                if (it != titleOf.end()) figures.addEarlier(it->second, valueInt(r[1]));
            });
    });
    return figures;
}

std::vector<RecordPoint> ViewerFigures::titleHistory(const std::string& title)
{
    std::vector<RecordPoint> points;
    if (title.size() > kTextColumnBytes || !tables_.make()) return points;  // never recorded
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    mode.read([&] {
        points.clear();
        mode.refreshView();
        Transaction& tr = session_.transaction();
        const auto key = conn.execute(tr, std::string("select TITLE_ID from ") + kRecordTitlesTable + " where NAME = ?",
                                       {Value(title)});
        if (key.rows.empty()) return;
        // Every download in the order of recording, then the title's row in
        // each, found by the key.
        std::vector<std::pair<int64_t, int64_t>> runs;
        std::vector<bool> complete;
        const std::string runsSql = std::string("select R.RUN_ID, ") + startedMsSql("R.STARTED") + ", case when " +
                                    completeSql("R", tables_.runsMarked()) + " then 1 else 0 end from " + kRecordRunsTable +
                                    " R order by R.RUN_ID";
        conn.prepare(tr, runsSql)->forEachRow(tr, {}, [&](Row& r) {
            runs.emplace_back(valueInt(r[0]), valueInt(r[1]));
            complete.push_back(valueInt(r[2]) == 1);
        });
        std::map<int64_t, Figures> byRun;
        const std::string sql = std::string("select R.RUN_ID, V.RANK, V.VIEWERS, V.CHANNELS from ") +
                                kRecordRunsTable + " R join " + kRecordsTable +
                                " V on V.RUN_ID = R.RUN_ID and V.TITLE_ID = ?";
        conn.prepare(tr, sql)->forEachRow(tr, {key.rows[0][0]}, [&](Row& r) {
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
