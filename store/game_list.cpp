/*
 * Tracks which row is current and which is being edited, and tells observers of changes. While a
 * row is edited, its typed values live apart from the row container and row() shows them in place
 * of the stored ones, so cancelling an edit has no values to restore. An edit starts with
 * beginInsert or beginEdit and ends with endEdit, cancelEdit or a reset; in between, moves are
 * ignored and reordering throws. Rows and positions are updated before observers are called, as
 * these may read the list back.
 */
#include "game_list.h"

#include "fb_client.h"

#include <algorithm>
#include <stdexcept>

namespace store {

namespace {

[[noreturn]] void notEditing()
{
    throw DbError("Operation not allowed, dataset is not in an edit or insert state.");
}

}  // namespace

GameRowView GameQuery::row(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= rows_.size()) throw std::out_of_range("GameQuery::row");
    if (i != editedRow_) return rows_[static_cast<size_t>(i)];
    // Built from edited_ on each call. The views point into edited_, so the next setName or
    // setDesc may end them.
    GameRowView typed;
    if (const auto* s = std::get_if<std::string>(&edited_.name)) typed.name = *s;
    if (const auto* s = std::get_if<std::string>(&edited_.desc)) typed.desc = *s;
    if (!isNull(edited_.id)) typed.id = valueInt(edited_.id);
    return typed;
}

GameRow GameQuery::current() const
{
    return current_ == editedRow_ ? edited_ : row(current_).toRow();
}

std::string GameQuery::nameText() const
{
    return current_ < 0 ? std::string() : std::string(row(current_).name.value_or(std::string_view()));
}

std::string GameQuery::descText() const
{
    return current_ < 0 ? std::string() : std::string(row(current_).desc.value_or(std::string_view()));
}

int64_t GameQuery::idValue() const { return current_ < 0 ? 0 : row(current_).id.value_or(0); }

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
    edited_.name = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::setDesc(const std::string& text)
{
    if (!isEditing() || current_ < 0) notEditing();
    edited_.desc = text;
    notify([&](Observer& o) { o.rowChanged(current_); });
}

void GameQuery::removeObserver(Observer* o)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void GameQuery::reset(GameRows rows, bool open)
{
    rows_ = std::move(rows);
    editedRow_ = -1;
    open_ = open;
    current_ = rows_.empty() ? -1 : 0;
    // Noted before state_ is overwritten, so that observers hear stateChanged just when an edit
    // was cut short, and after the new rows are in place.
    const bool stateChanged = state_ != QueryState::Browse;
    state_ = QueryState::Browse;
    notify([](Observer& o) { o.reloaded(); });
    notify([](Observer& o) { o.rowsReset(); });
    if (stateChanged) notify([](Observer& o) { o.stateChanged(QueryState::Browse); });
}

void GameQuery::reorder(const std::vector<size_t>& order)
{
    if (state_ != QueryState::Browse) throw std::logic_error("the list is being edited");
    rows_.permute(order);
    // Finds the row's new place: with order {2, 0, 1}, current row 0 is found at index 1. No
    // currentMoved is sent, since the same row stays current.
    if (current_ >= 0) current_ = static_cast<int>(std::find(order.begin(), order.end(), static_cast<size_t>(current_)) - order.begin());
    notify([](Observer& o) { o.rowsReset(); });
}

void GameQuery::beginInsert()
{
    original_ = GameRow{};
    edited_ = GameRow{};
    // cancelEdit() goes back to this row; it is -1 if the list was empty.
    beforeInsert_ = current_;
    rows_.push_back(GameRow{});
    current_ = editedRow_ = rowCount() - 1;
    notify([](Observer& o) { o.rowsReset(); });
    setState(QueryState::Insert);
}

void GameQuery::beginEdit()
{
    original_ = rows_[static_cast<size_t>(current_)].toRow();
    edited_ = original_;
    editedRow_ = current_;
    setState(QueryState::Edit);
}

void GameQuery::endEdit()
{
    rows_.replace(static_cast<size_t>(current_), edited_);
    editedRow_ = -1;
    setState(QueryState::Browse);
}

void GameQuery::cancelEdit()
{
    // Cleared first, so that an observer calling row() gets the stored values and not the typed
    // ones.
    editedRow_ = -1;
    if (state_ == QueryState::Insert) {
        rows_.erase(static_cast<size_t>(current_));
        current_ = rows_.empty() ? -1 : std::clamp(beforeInsert_, 0, rowCount() - 1);
        notify([](Observer& o) { o.rowsReset(); });
    } else if (state_ == QueryState::Edit) {
        // The list still holds the row as read.
        const int row = current_;
        notify([&](Observer& o) { o.rowChanged(row); });
    }
    setState(QueryState::Browse);
}

void GameQuery::removeCurrent()
{
    const int gone = current_;
    rows_.erase(static_cast<size_t>(gone));
    // The following row slides into the gap and becomes current. Removing row 4 of five leaves
    // four, so min(4, 3) picks the new last row.
    current_ = rows_.empty() ? -1 : std::min(gone, rowCount() - 1);
    notify([](Observer& o) { o.rowsReset(); });
}

int GameQuery::rowWithId(int64_t id) const
{
    const size_t at = rows_.indexOfId(id);
    return at == rows_.size() ? -1 : static_cast<int>(at);
}

void GameQuery::setState(QueryState s)
{
    if (s == state_) return;
    state_ = s;
    notify([&](Observer& o) { o.stateChanged(s); });
}

}  // namespace store
