#pragma once

#include "game_list_model.h"
#include "settings.h"
#include "top_games_download.h"
#include "window_states.h"

#include <atomic>
#include <functional>
#include <string>

// The download's window side. The download runs on a thread of its own, so
// that the window paints and takes input all the while; every step that
// touches the window (the fetch button, the grid let go and taken back, the
// status log, the progress, the list reopened) is carried out on the
// window's thread, in order, before the download goes on. The counters live
// as long as the program.
class DownloadSide : private download::DownloadHost {
public:
    DownloadSide(store::GameStore& games, WindowStates& states, GameListModel& model,
                 std::function<void(const std::string&)> log)
        : games_(games), states_(states), model_(model), log_(std::move(log))
    {
    }

    // One whole download; returns when it has ended, the window alive
    // meanwhile. stop is asked on the download's thread, before each title
    // and page and while waiting for the service.
    void run(const Settings& settings, std::function<bool()> stop);
    bool isRunning() const { return running_; }
    // The user's stop: after the title in hand.
    void cancel() { cancelled_ = true; }
    const download::DownloadCounters& counters() const { return counters_; }
    // How the list is reopened at the end, on the window's thread (the
    // store's full list unless set).
    void setReopen(std::function<void()> reopen) { reopen_ = std::move(reopen); }

private:
    void setFetchEnabled(bool enabled) override;
    void detachList() override;
    void attachList() override;
    void processEvents() override {}  // the window's thread is never held
    void log(const std::string& line) override;
    void trace(const std::string& line) override;
    void progress(int done, int expected) override;
    void reopenList() override;

    // Runs f on the window's thread and waits for it; its failure comes back here.
    void onWindowThread(const std::function<void()>& f);

    store::GameStore& games_;
    WindowStates& states_;
    GameListModel& model_;
    std::function<void(const std::string&)> log_;
    std::function<void()> reopen_;
    download::DownloadCounters counters_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
};
