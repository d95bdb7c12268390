#pragma once

// What each download read of the service's figures: for every title of its
// list, the rank, viewers and channels, kept beside the game table in tables
// of the program's own.

#include "value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

// One download (its start, UTC, as a TIMESTAMP, and whether it read every
// page), the titles its records name (each once), and one row per title per
// download. A view joins them into the rows as a user reads them. The
// downloads' keys come in the order they were recorded: the last one is the
// latest, whatever its clock said.
inline constexpr const char* kRecordRunsTable = "STREVOLIST_RUNS";
inline constexpr const char* kRecordTitlesTable = "STREVOLIST_TITLES";
inline constexpr const char* kRecordsTable = "STREVOLIST_VIEWERS";
inline constexpr const char* kRecordsView = "STREVOLIST_VIEWER_RECORDS";
inline constexpr const char* kRecordsKey = "STREVOLIST_VIEWERS_KEY";
// 0 while a download runs and after one that stopped or failed, 1 once it
// read every page; NULL for one recorded before the column existed, which
// counts as complete (the columns showed it as the latest then).
inline constexpr const char* kRunCompleteColumn = "COMPLETE";
// The generators the records' keys come from.
inline constexpr const char* kRunGenerator = "STREVOLIST_RUN_GEN";
inline constexpr const char* kTitleGenerator = "STREVOLIST_TITLE_GEN";

// One item of the service's list as it was read.
struct TopItem {
    int32_t rank = 0;  // its place in the whole list, from 1
    std::string title;
    int64_t viewers = 0;
    int64_t channels = 0;
};

// Where a title stood in a download.
struct Figures {
    int32_t rank = 0;
    int64_t viewers = 0;
    int64_t channels = 0;
};

// One kept record of a title.
struct RecordPoint {
    int64_t startedMs = 0;  // the download's time (recordedTimes), milliseconds since 1970 UTC
    Figures figures;
    // The first record after downloads that read every page and did not list
    // the title: the line does not join it to the one before.
    bool afterGap = false;
    bool operator==(const RecordPoint& o) const
    {
        return startedMs == o.startedMs && figures.rank == o.figures.rank && figures.viewers == o.figures.viewers &&
               figures.channels == o.figures.channels && afterGap == o.afterGap;
    }
};

// The figures of the latest download that read every page (of the latest
// one when none did) by title (trailing blanks do not
// count, as for the engine); a title listed twice keeps its better rank.
class LatestFigures {
public:
    const Figures* find(std::string_view title) const;
    void add(const std::string& title, const Figures& f);
    // A title's figures and its viewers in the download they are compared
    // with, when that one listed the title.
    struct Entry {
        Figures figures;
        std::optional<int64_t> earlierViewers;
    };
    const Entry* entry(std::string_view title) const;
    // Whether there is a download to compare with: the latest one recorded at
    // least kChangeSpanMs before the latest (of those that read every page,
    // when any download did).
    bool hasEarlier() const { return hasEarlier_; }
    void setHasEarlier(bool there) { hasEarlier_ = there; }
    void addEarlier(std::string_view title, int64_t viewers);
    size_t size() const { return byTitle_.size(); }
    template <class F>
    void forEach(F f) const
    {
        for (const auto& [title, e] : byTitle_) f(e);
    }
    bool empty() const { return byTitle_.empty(); }

private:
    std::unordered_map<std::string, Entry> byTitle_;
    bool hasEarlier_ = false;
};

// How far back the download lies that the latest figures are compared with.
inline constexpr int64_t kChangeSpanMs = int64_t{20} * 3600 * 1000;

// The latest download and the one it is compared with, of downloads (key,
// start) in the order of their keys with each one's mark of reading every
// page: indexes into them, -1 for none. nowMs as recordedTimes takes it.
std::pair<int, int> latestAndEarlier(const std::vector<std::pair<int64_t, int64_t>>& runsByKey,
                                     const std::vector<bool>& complete, int64_t nowMs);

// A local calendar day as a number: equal for two times on the same day.
using LocalDayOf = std::function<int64_t(int64_t ms)>;
LocalDayOf systemLocalDay();

// How long records are kept whole, and at all.
inline constexpr int64_t kKeepAllMs = int64_t{7} * 24 * 3600 * 1000;
inline constexpr int64_t kKeepDailyMs = int64_t{365} * 24 * 3600 * 1000;

// Each download's time as the records count it, for downloads (key, start)
// in the order of their keys: its start; for one dated after nowMs (by a
// clock ahead), the time of the next download recorded after it, or nowMs.
std::vector<int64_t> recordedTimes(const std::vector<std::pair<int64_t, int64_t>>& runsByKey, int64_t nowMs);

// The downloads (key, start) to remove once a download started at newStartMs,
// each at its recorded time (up to newStartMs): those within the last 7 days
// stay; of the older ones back to 365 days each local day keeps its last;
// older ones go. The others' age is measured from a week after the newest of
// them at most, so that a clock far ahead removes no more than the rule
// would then.
std::vector<int64_t> runsToThin(std::vector<std::pair<int64_t, int64_t>> runs, int64_t newStartMs,
                                const LocalDayOf& dayOf);

// The parts of a page statement that record up to slots items: its
// parameters (the download's key, NULL before its first page, and its start;
// then rank, title, viewers and channels per item, NULL for a slot left
// empty), its declarations, and its body, which leaves the key in RUN_NOW.
struct RecordBlockSql {
    std::string params;
    std::string declarations;
    std::string body;
};
RecordBlockSql recordBlockSql(size_t slots);
// A page's items as one statement takes them; the service's page has 100.
inline constexpr size_t kRecordSlots = 100;
std::vector<Value> recordParams(const std::optional<int64_t>& run, int64_t startedMs, const TopItem* items,
                                size_t count, size_t slots);

}  // namespace store
