#include "viewer_records.h"

#include "name_order.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>

namespace store {

namespace {

const char* const kEpoch = "timestamp '1970-01-01 00:00'";

}  // namespace

const LatestFigures::Entry* LatestFigures::entry(std::string_view title) const
{
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    const auto it = byTitle_.find(std::string(title));
    return it == byTitle_.end() ? nullptr : &it->second;
}

const Figures* LatestFigures::find(std::string_view title) const
{
    const Entry* e = entry(title);
    return e ? &e->figures : nullptr;
}

void LatestFigures::add(const std::string& title, const Figures& f)
{
    auto [it, added] = byTitle_.emplace(withoutTrailingBlanks(title), Entry{f, {}});
    if (!added && f.rank < it->second.figures.rank) it->second.figures = f;
}

void LatestFigures::addEarlier(std::string_view title, int64_t viewers)
{
    while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
    const auto it = byTitle_.find(std::string(title));
    if (it != byTitle_.end() && !it->second.earlierViewers) it->second.earlierViewers = viewers;
}

std::pair<int, int> latestAndEarlier(const std::vector<std::pair<int64_t, int64_t>>& runsByKey,
                                     const std::vector<bool>& complete, int64_t nowMs)
{
    const int n = static_cast<int>(runsByKey.size());
    // The last of those that fit that read every page, else the last of them.
    const auto lastOf = [&](int before, const std::function<bool(int)>& fits) {
        int found = -1, anyFound = -1;
        for (int i = 0; i < before; ++i) {
            if (!fits(i)) continue;
            anyFound = i;
            if (complete[static_cast<size_t>(i)]) found = i;
        }
        return found >= 0 ? found : anyFound;
    };
    const int latest = lastOf(n, [](int) { return true; });
    if (latest < 0) return {-1, -1};
    const std::vector<int64_t> times = recordedTimes(runsByKey, nowMs);
    const int64_t upTo = times[static_cast<size_t>(latest)] - kChangeSpanMs;
    // Recorded before the latest, at least the span before it; one that
    // missed pages only when none ever read them all, since every title of
    // a page it missed would count as new.
    const bool anyComplete = std::find(complete.begin(), complete.end(), true) != complete.end();
    int earlier = -1;
    for (int i = 0; i < latest; ++i)
        if (times[static_cast<size_t>(i)] <= upTo && (complete[static_cast<size_t>(i)] || !anyComplete)) earlier = i;
    return {latest, earlier};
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

}  // namespace store
