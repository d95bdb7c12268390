#include "game_list.h"

#include "fb_client.h"

#include <algorithm>

namespace store {

namespace {

[[noreturn]] void notEditing()
{
    throw DbError("Operation not allowed, dataset is not in an edit or insert state.");
}

}  // namespace

std::string GameQuery::nameText() const { return current_ < 0 ? std::string() : valueText(rows_[current_].name); }
std::string GameQuery::descText() const { return current_ < 0 ? std::string() : valueText(rows_[current_].desc); }
int64_t GameQuery::idValue() const { return current_ < 0 ? 0 : valueInt(rows_[current_].id); }

void GameQuery::moveTo(int row)
{
    // The row being edited stays current until it is saved or cancelled.
    if (isEditing() || rows_.empty()) return;
    row = std::clamp(row, 0, rowCount() - 1);
    if (row == current_) return;
    current_ = row;
    notify([&](Observer& o) { o.currentMoved(current_); });
}

void GameQuery::setName(const std::string& text)
{
    if (!isEditing() || current_ < 0) notEditing();
    rows_[current_].name = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::setDesc(const std::string& text)
{
    if (!isEditing() || current_ < 0) notEditing();
    rows_[current_].desc = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::removeObserver(Observer* o)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void GameQuery::reset(std::vector<GameRow> rows, bool open)
{
    rows_ = std::move(rows);
    open_ = open;
    current_ = rows_.empty() ? -1 : 0;
    const bool stateChanged = state_ != QueryState::Browse;
    state_ = QueryState::Browse;
    notify([](Observer& o) { o.rowsReset(); });
    if (stateChanged) notify([](Observer& o) { o.stateChanged(QueryState::Browse); });
}

void GameQuery::beginInsert()
{
    original_ = GameRow{};
    beforeInsert_ = current_;
    rows_.push_back(GameRow{});
    current_ = rowCount() - 1;
    notify([](Observer& o) { o.rowsReset(); });
    setState(QueryState::Insert);
}

void GameQuery::beginEdit()
{
    original_ = rows_[current_];
    setState(QueryState::Edit);
}

void GameQuery::cancelEdit()
{
    if (state_ == QueryState::Insert) {
        rows_.erase(rows_.begin() + current_);
        current_ = rows_.empty() ? -1 : std::clamp(beforeInsert_, 0, rowCount() - 1);
        notify([](Observer& o) { o.rowsReset(); });
    } else if (state_ == QueryState::Edit) {
        rows_[current_] = original_;
        const int row = current_;
        notify([&](Observer& o) { o.rowChanged(row); });
    }
    setState(QueryState::Browse);
}

void GameQuery::removeCurrent()
{
    const int gone = current_;
    rows_.erase(rows_.begin() + gone);
    current_ = rows_.empty() ? -1 : std::min(gone, rowCount() - 1);
    notify([](Observer& o) { o.rowsReset(); });
}

int GameQuery::rowWithId(int64_t id) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (!isNull(rows_[i].id) && valueInt(rows_[i].id) == id) return i;
    return -1;
}

void GameQuery::setState(QueryState s)
{
    if (s == state_) return;
    state_ = s;
    notify([&](Observer& o) { o.stateChanged(s); });
}

}  // namespace store
