#pragma once

// The top-games download: pages of 100 titles from the web API, every title
// found under a "name" member merged into the game table.

#include "game_store.h"
#include "http_client.h"
#include "json_reading.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace download {

inline constexpr int32_t kPageSize = 100;

struct ApiSettings {
    HttpSettings http;     // host is ApiHost
    std::string clientId;  // ApiClientId
    // Asked before each title and each page, on the download's thread: true
    // ends the download there. While waiting for the service http.cancelled
    // is asked instead, when given (it may be asked from another thread).
    std::function<bool()> stopRequested;
    // The time a download starts, in milliseconds since 1970 UTC; the
    // system's clock when not given.
    std::function<int64_t()> clockMs;
};

// The window's side of a download.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;
    virtual void setFetchEnabled(bool enabled) = 0;  // BtnGetList
    virtual void detachList() = 0;                   // the grid stops following the list
    virtual void attachList() = 0;
    virtual void processEvents() = 0;                // the message queue, once
    virtual void log(const std::string& line) = 0;   // one line of the status log
    virtual void reopenList() = 0;                   // the full list, ordered by name
    virtual void trace(const std::string& /*line*/) {}  // a failure dropped on purpose
    // Pages done out of pages expected; expected 0 while no total is known.
    virtual void progress(int /*done*/, int /*expected*/) {}
    // One page's exchange; a window may run it off its own thread.
    virtual HttpAnswer exchange(const HttpSettings& settings, const std::string& request)
    {
        return httpsExchange(settings, request);
    }
};

// Live as long as the program; a download changes them as it goes.
struct DownloadCounters {
    int32_t TotalNames = 0;
    int32_t NewNames = 0;
};

// The request for one page, every line as the service expects it.
std::string topGamesRequest(const std::string& apiHost, const std::string& clientId, int32_t offset);

// The items of a page's "top" list whose figures are whole numbers and whose
// game has a text name, ranked from offset + 1 by their place in it.
std::vector<store::TopItem> topItems(const Json* value, int32_t offset);

class TopGamesDownload {
public:
    TopGamesDownload(store::GameStore& games, DownloadCounters& counters, DownloadHost& host,
                     ApiSettings settings);

    // A whole download, from disabling the fetch button to the closing line.
    void run();

    // Walks a value depth first in document order; a scalar counts as a title
    // when it stands directly under a member named exactly "name".
    void CollectGameNames(const Json* value, bool nameFlag);

private:
    struct Stopped {};
    bool stopping() const;
    void merge(const std::string& title);
    void tellNew(const std::string& title);
    // A page's names, merged at once when it is read whole, then told in the
    // page's order; one the list cannot hold is told where it stood.
    struct PageName {
        std::string title;
        bool tooLong = false;
    };
    bool wholePage_ = false;
    std::vector<PageName> pageNames_;
    void mergeWholePage(const std::vector<store::TopItem>& items, int32_t namesBefore);

    store::GameStore& games_;
    DownloadCounters& counters_;
    DownloadHost& host_;
    ApiSettings settings_;
};

}  // namespace download
