#pragma once

#include "game_store.h"

#include <QLineEdit>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// Results as the user types: once typing in the search box pauses, the list
// shows what Enter would show for the text so far, without log lines. The
// search runs on a thread of its own, the connection handed over to it, so
// that no key waits for it; it starts at each key (one at a time, the latest
// text next), so that its result is there when the pause ends. A result a
// later key made out of date is dropped.
class TypedSearch : public QObject {
public:
    static constexpr int kPauseMs = 200;

    // mayRun: whether a search may run now (the list is browsed, nothing else
    // holds the database).
    TypedSearch(store::GameStore& games, QLineEdit* box, std::function<bool()> mayRun);
    ~TypedSearch() override;
    TypedSearch(const TypedSearch&) = delete;
    TypedSearch& operator=(const TypedSearch&) = delete;

    // Before anything else uses the database or the list on the window's
    // thread: a search under way is waited for and its result dropped, and
    // one not begun yet is forgotten.
    void settle();
    // Something other than the typing moved on (a row chosen by hand): a
    // result under way is no longer shown.
    void outdate() { ++generation_; }
    bool running() const { return running_; }
    // Run on the search's thread before each search: a test holds one there.
    void setBeforeSearch(std::function<void()> f) { beforeSearch_ = std::move(f); }

private:
    void start();
    void finished(uint64_t serial, uint64_t generation, const std::string& text, store::GameRows rows, bool ok);
    void paused();
    void show();
    void takeBack();

    // A result for the text in the box, kept until typing pauses.
    struct Ready {
        std::string text;
        store::GameRows rows;
    };
    std::optional<Ready> ready_;

    store::GameStore& games_;
    QLineEdit* box_;
    std::function<bool()> mayRun_;
    QTimer pause_;
    uint64_t generation_ = 0;
    uint64_t serial_ = 0;  // of the search begun last: the end of one settled before is not its end
    bool running_ = false;
    bool again_ = false;  // typed on while a search ran
    std::thread worker_;
    std::function<void()> beforeSearch_;
};
