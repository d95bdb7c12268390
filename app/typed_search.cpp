#include "typed_search.h"

#include "cross_thread.h"
#include "sql_text.h"
#include "trace.h"

#include <memory>

TypedSearch::TypedSearch(store::GameStore& games, QLineEdit* box, std::function<bool()> mayRun)
    : games_(games), box_(box), mayRun_(std::move(mayRun))
{
    pause_.setSingleShot(true);
    pause_.setInterval(kPauseMs);
    pause_.setTimerType(Qt::PreciseTimer);  // a coarse one may end the pause 10 ms late
    connect(&pause_, &QTimer::timeout, this, [this] { paused(); });
    // Only what the user types: a text set by the program starts nothing.
    connect(box_, &QLineEdit::textEdited, this, [this] {
        ++generation_;
        ready_.reset();
        pause_.start();
        // Searched at once, so that the result is there when the pause ends.
        start();
    });
}

TypedSearch::~TypedSearch() { settle(); }

void TypedSearch::settle()
{
    pause_.stop();
    again_ = false;
    ready_.reset();
    ++generation_;
    takeBack();
}

// The connection back on the window's thread once the search has ended.
void TypedSearch::takeBack()
{
    if (!running_) return;
    worker_.join();
    running_ = false;
    games_.connection().adopt();
}

void TypedSearch::start()
{
    if (running_) {
        again_ = true;  // the text searched is out of date: searched again once it ends
        return;
    }
    if (!mayRun_()) return;
    const uint64_t generation = generation_;
    const uint64_t serial = ++serial_;
    // As Enter searches: the box's backslashes doubled.
    const std::string text = store::EscapeBackslashes(box_->text().toStdString());
    games_.connection().release();
    running_ = true;
    worker_ = std::thread([this, serial, generation, text, before = beforeSearch_] {
        auto rows = std::make_shared<store::GameRows>();
        bool ok = true;
        if (before) before();
        try {
            games_.connection().adopt();
            *rows = games_.searchRows(text);
        } catch (const std::exception& e) {
            ok = false;
            qCWarning(lcStrevo, "search as typed failed: %s", e.what());
        }
        games_.connection().release();
        invokeThere(
            this,
            [this, serial, generation, text, rows, ok] { finished(serial, generation, text, std::move(*rows), ok); },
            false);
    });
}

void TypedSearch::finished(uint64_t serial, uint64_t generation, const std::string& text, store::GameRows rows,
                           bool ok)
{
    // Settled meanwhile: dropped, and a search begun since is left to run.
    if (!running_ || serial != serial_) return;
    takeBack();
    if (ok && generation == generation_) {
        ready_ = Ready{text, std::move(rows)};
        if (!pause_.isActive()) show();  // typing paused already
    }
    if (std::exchange(again_, false)) start();
}

// Typing has paused: the result is shown, once it is there.
void TypedSearch::paused()
{
    if (ready_) show();
    else if (!running_) start();  // none under way (one was refused or failed)
}

void TypedSearch::show()
{
    Ready ready = std::move(*ready_);
    ready_.reset();
    if (mayRun_()) games_.showSearchRows(ready.text, std::move(ready.rows));
}
