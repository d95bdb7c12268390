#pragma once

#include "game_list_model.h"
#include "settings.h"
#include "top_games_download.h"
#include "window_states.h"

#include <functional>
#include <string>

// The download's window side: the fetch button, the grid let go for the run,
// the message queue between pages, and the counters, which live as long as
// the program.
class DownloadSide : private download::DownloadHost {
public:
    DownloadSide(store::GameStore& games, WindowStates& states, GameListModel& model,
                 std::function<void(const std::string&)> log)
        : games_(games), states_(states), model_(model), log_(std::move(log))
    {
    }

    // One whole download; stop is asked before each title and while waiting.
    void run(const Settings& settings, std::function<bool()> stop);
    bool isRunning() const { return running_; }
    const download::DownloadCounters& counters() const { return counters_; }

private:
    void setFetchEnabled(bool enabled) override { states_.setFetchEnabled(enabled); }
    void detachList() override { model_.setDetached(true); }
    void attachList() override { model_.setDetached(false); }
    void processEvents() override;
    void log(const std::string& line) override { log_(line); }
    void trace(const std::string& line) override;
    void reopenList() override { games_.OpenGameList(); }

    store::GameStore& games_;
    WindowStates& states_;
    GameListModel& model_;
    std::function<void(const std::string&)> log_;
    download::DownloadCounters counters_;
    bool running_ = false;
};
