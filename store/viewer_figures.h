#pragma once

// The service's figures kept per download (viewer_records.h): a download's
// recording, the thinning of older records, and their reading.

#include "game_store_mode.h"
#include "program_tables.h"
#include "viewer_records.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

class DownloadMerge;

class ViewerFigures {
public:
    ViewerFigures(StoreSession& session, ProgramTables& tables) : session_(session), tables_(tables) {}

    // On a shared list a page's items go in the page's one statement: the
    // merge writes them (set by the owner of both).
    void writeWholePagesWith(DownloadMerge& merge) { wholePages_ = &merge; }

    // A download's recording is begun at its start; each page's items are
    // written with the page (a shared list's whole page by the merge, else
    // here, committed with the page's titles); its end thins the older
    // records when anything was recorded, and gives the items recorded.
    // Throws when their tables are missing and this user may not make them:
    // then nothing is recorded.
    void beginRecording(int64_t startedMs);
    void recordPage(const std::vector<TopItem>& items);
    // The download read every page: its end marks it complete.
    void recordingComplete() { recording_.complete = true; }
    // Never fails: a failure to thin or to commit is told in failure; the
    // records stay until the next download thins them.
    int endRecording(std::string* failure = nullptr);
    // Older records thinned against a download started at newStartMs, with
    // the titles no record names any more, and committed unless the caller
    // commits.
    void thinRecords(int64_t newStartMs, const LocalDayOf& dayOf, bool commit = true);
    // The calendar a download's thinning counts days by; the system's local
    // days unless set.
    void setLocalDay(LocalDayOf dayOf) { localDay_ = std::move(dayOf); }
    // nowMs: the clock recordedTimes counts by; the system's unless given.
    LatestFigures latestFigures(std::optional<int64_t> nowMs = {});
    // Every kept record of the title in the order of recording, each at its
    // recorded time (recordedTimes).
    std::vector<RecordPoint> titleHistory(const std::string& title);

    // For a page statement that records items as well: whether a recording
    // runs, the statement's values for count items in slots, its answer
    // taken in (the download's key, the rows added), and a recording that
    // stops here because the tables refused it.
    bool recording() const { return recording_.on; }
    std::vector<Value> pageValues(const TopItem* items, size_t count, size_t slots) const;
    void takePageAnswer(const Connection::Result& result);
    void stopRecording(const std::string& why);
    // What was written so far is committed; or it was undone, and the items
    // counted since the last commit go with it.
    void recordsCommitted();
    void recordsDropped();

    void closeStatements() { recording_.statement.reset(); }

private:
    StoreSession& session_;
    ProgramTables& tables_;
    DownloadMerge* wholePages_ = nullptr;

    struct Recording {
        bool on = false;
        int64_t startedMs = 0;
        std::optional<int64_t> run;  // the download's key, once its first page is written
        int items = 0;
        // As they were at the last commit.
        std::optional<int64_t> committedRun;
        int committedItems = 0;
        std::unique_ptr<Connection::Statement> statement;
        std::string failure;  // why it stopped recording before the end
        bool complete = false;  // every page was read
    } recording_;
    LocalDayOf localDay_;  // empty: the system's local days
};

}  // namespace store
