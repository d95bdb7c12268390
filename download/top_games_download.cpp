#include "top_games_download.h"

#include "messages.h"

#include <chrono>
#include <limits>
#include <optional>
#include <vector>

namespace download {

namespace {

int32_t plusOne(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

}  // namespace

std::string topGamesRequest(const std::string& apiHost, const std::string& clientId, int32_t offset)
{
    return "GET /marlin/games/top?limit=100&offset=" + std::to_string(offset) + " HTTP/1.0\r\n" +
           "Host: " + apiHost + "\r\n" +
           "Keep-Alive: 300\r\n"
           "Connection: keep-alive\r\n"
           "User-Agent: Mozilla/4.0 (compatible; Synapse)\r\n"
           "Accept: application/vnd.strevotv.v5+json\r\n"
           "Client-ID: " + clientId + "\r\n"
           "\r\n";
}

bool TopGamesDownload::stopping() const { return settings_.stopRequested && settings_.stopRequested(); }

TopGamesDownload::TopGamesDownload(store::GameStore& games, DownloadCounters& counters, DownloadHost& host,
                                   ApiSettings settings)
    : games_(games), counters_(counters), host_(host), settings_(std::move(settings))
{
}

namespace {

// Pages the loop asks for with this total: always the first one.
int pagesFor(int32_t total) { return total <= kPageSize ? 1 : static_cast<int>((int64_t{total} + kPageSize - 1) / kPageSize); }

// The line that says why a page brought nothing, when a user can act on it.
std::string reasonLine(const HttpAnswer& a)
{
    switch (a.failure) {
    case HttpAnswer::Failure::CannotConnect: return msg::rscannotconnect;
    case HttpAnswer::Failure::TimedOut:
        return msg::formatMessage(msg::rsnoresponse, static_cast<int>(a.limitPassed.count() / 1000));
    case HttpAnswer::Failure::Certificate: return msg::rscertificate;
    case HttpAnswer::Failure::Proxy: return msg::rsproxyfailed;
    default: return {};
    }
}

// A whole number that fits the column, as the service writes one.
std::optional<int64_t> wholeNumber(const Json& item, const char* key)
{
    const auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_integer()) return it->get<int64_t>();
    return std::nullopt;
}

int64_t systemClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<store::TopItem> topItems(const Json* value, int32_t offset)
{
    std::vector<store::TopItem> items;
    if (!value || !value->is_object()) return items;
    const auto top = value->find("top");
    if (top == value->end() || !top->is_array()) return items;
    int64_t rank = int64_t{offset};
    for (const Json& item : *top) {
        ++rank;
        if (!item.is_object() || rank > std::numeric_limits<int32_t>::max()) continue;
        const auto viewers = wholeNumber(item, "viewers");
        const auto channels = wholeNumber(item, "channels");
        const auto game = item.find("game");
        if (!viewers || !channels || game == item.end() || !game->is_object()) continue;
        const auto name = game->find("name");
        if (name == game->end() || !name->is_string()) continue;
        std::string title = nameText(*name);
        // The list cannot hold it, so neither can the records.
        if (title.size() > store::kTextColumnBytes) continue;
        items.push_back({static_cast<int32_t>(rank), std::move(title), *viewers, *channels});
    }
    return items;
}

void TopGamesDownload::run()
{
    counters_.NewNames = 0;
    const int64_t startedMs = settings_.clockMs ? settings_.clockMs() : systemClockMs();
    int64_t offset = 0;  // wider than the 32-bit offset so the last step cannot overflow
    int32_t total = 1;
    int pagesDone = 0;
    bool stopped = false;
    bool everyPage = true;  // each page answered with a body
    host_.setFetchEnabled(false);
    host_.progress(0, 0);  // no total known yet
    try {
        host_.detachList();
        host_.log(msg::rsgetlist);
        // Titles seen before are then told without a query each. Without the
        // cache every lookup queries the table, and fails where it would.
        try {
            games_.merge().beginNameCache();
        } catch (const std::exception& e) {
            host_.trace(std::string("holding the stored names failed: ") + e.what());
        }
        // Without its tables (a user who may not make them on a shared
        // list) the download goes on without the figures.
        try {
            games_.figures().beginRecording(startedMs);
        } catch (const std::exception& e) {
            host_.trace(std::string("the figures cannot be recorded: ") + e.what());
        }
        while (offset < total) {
            if (stopping()) throw Stopped();
            const auto page = static_cast<int32_t>(offset);
            HttpSettings http = settings_.http;
            if (!http.cancelled) http.cancelled = settings_.stopRequested;
            const HttpAnswer answer = host_.exchange(http, topGamesRequest(http.host, settings_.clientId, page));
            if (stopping()) throw Stopped();  // what came in is not merged
            if (answer.outcome == HttpAnswer::Outcome::Refused) {
                host_.log(msg::rshttp);
                host_.log(msg::formatMessage(msg::rshttpstatus, answer.status));
                everyPage = false;
                break;
            }
            if (answer.outcome == HttpAnswer::Outcome::Answered) {
                const std::optional<Json> value = readBody(answer.body);
                if (!value) everyPage = false;
                if (page == 0) {
                    counters_.TotalNames = 0;
                    total = readTotal(value);
                }
                // A page is stored at once with its figures, and its lines
                // follow its commit, so that every title the log names is
                // stored: a stop ends the download after the page in hand.
                const int32_t namesBefore = counters_.TotalNames;
                pageNames_.clear();
                wholePage_ = true;
                CollectGameNames(value ? &*value : nullptr, true);
                wholePage_ = false;
                mergeWholePage(topItems(value ? &*value : nullptr, page), namesBefore);
            }
            // No answer: the page is lost and not asked for again.
            if (answer.outcome == HttpAnswer::Outcome::NoAnswer) {
                everyPage = false;
                host_.trace("no answer for offset " + std::to_string(page) + ": " + answer.error);
            }
            host_.progress(++pagesDone, pagesFor(total));
            host_.log(msg::formatMessage(msg::rshttpoffset, page));
            if (const std::string why = reasonLine(answer); !why.empty()) host_.log(why);
            offset += kPageSize;
            host_.processEvents();
        }
        // Only such a download's figures stand for the whole list.
        if (everyPage) games_.figures().recordingComplete();
    } catch (const Stopped&) {
        stopped = true;
    } catch (const store::DbError& e) {
        if (e.kind() == store::DbFailure::Busy) {
            host_.log(std::string(msg::rserror) + msg::rslistbusy);
            host_.log(e.what());
        } else {
            host_.log(std::string(msg::rserror) + e.what());
        }
    } catch (const JsonError& e) {
        // The technical text helps a bug report; it goes on a line of its own.
        host_.log(std::string(msg::rserror) + msg::rsanswerunreadable);
        host_.log(e.what());
    } catch (const std::exception& e) {
        host_.log(std::string(msg::rserror) + e.what());
    }
    games_.merge().endNameCache();
    std::string recordFailure;
    const int recorded = games_.figures().endRecording(&recordFailure);
    if (!recordFailure.empty()) host_.trace("ending the figures' records failed: " + recordFailure);
    host_.setFetchEnabled(true);
    host_.attachList();
    host_.reopenList();
    if (stopped) host_.log(msg::rsdownloadstopped);
    host_.log(msg::formatMessage(msg::rslistresult, counters_.TotalNames, counters_.NewNames));
    if (recorded > 0) host_.log(msg::formatMessage(msg::rsviewerrecords, recorded));
}

void TopGamesDownload::CollectGameNames(const Json* value, bool nameFlag)
{
    // An explicit stack instead of recursion: a deeply nested answer must not
    // exhaust the call stack. Children go on in reverse so they come off in
    // document order.
    std::vector<std::pair<const Json*, bool>> stack{{value, nameFlag}};
    while (!stack.empty()) {
        const auto [v, flag] = stack.back();
        stack.pop_back();
        if (!v || v->is_null()) continue;
        if (v->is_array()) {
            for (auto it = v->rbegin(); it != v->rend(); ++it) stack.emplace_back(&*it, false);
        } else if (v->is_object()) {
            std::vector<std::pair<const Json*, bool>> members;
            for (auto it = v->begin(); it != v->end(); ++it) members.emplace_back(&it.value(), it.key() == "name");
            stack.insert(stack.end(), members.rbegin(), members.rend());
        } else if (flag) {
            // Asked before each title: the title in hand is always merged whole.
            if (!wholePage_ && stopping()) throw Stopped();
            counters_.TotalNames = plusOne(counters_.TotalNames);
            merge(nameText(*v));
        }
    }
}

void TopGamesDownload::merge(const std::string& title)
{
    // The column cannot hold it; storing it would fail at this title on every download.
    const bool tooLong = title.size() > store::kTextColumnBytes;
    // Stored with the page, and told then.
    if (wholePage_) pageNames_.push_back({title, tooLong});
    else if (tooLong) host_.log(msg::formatMessage(msg::rslongtitleskipped, title));
    else if (games_.merge().insertIfMissing(title)) tellNew(title);
}

void TopGamesDownload::mergeWholePage(const std::vector<store::TopItem>& items, int32_t namesBefore)
{
    std::vector<std::string> titles;
    for (const PageName& n : pageNames_)
        if (!n.tooLong) titles.push_back(n.title);
    std::vector<std::string> stored;
    std::optional<store::DbError> refused;
    size_t told = titles.size();  // titles of the page the lines go up to
    try {
        stored = games_.merge().mergePage(titles, items);
    } catch (const store::PageRefused& e) {
        stored = e.stored();
        told = e.refusedAt();
        refused = e;
    }
    // The names in the page's order, up to a refused title, which counts as
    // met and ends the walk as a title refused on its own would.
    if (refused) counters_.TotalNames = namesBefore;
    size_t next = 0, title = 0;
    for (const PageName& n : pageNames_) {
        if (refused) counters_.TotalNames = plusOne(counters_.TotalNames);
        if (n.tooLong) {
            host_.log(msg::formatMessage(msg::rslongtitleskipped, n.title));
            continue;
        }
        if (title++ == told) break;
        // Those stored are a part of the titles, in their order.
        if (next < stored.size() && stored[next] == n.title) tellNew(stored[next++]);
    }
    if (refused) throw *refused;
}

void TopGamesDownload::tellNew(const std::string& title)
{
    counters_.NewNames = plusOne(counters_.NewNames);
    host_.log(std::string(msg::rsnewgametitle) + title);
}

}  // namespace download
