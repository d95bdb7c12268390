#pragma once

// The game list the window shows (the main query's rows), held in memory with
// a current row and the row being edited or inserted. It knows nothing of
// the database: the game store fills it and carries its changes out.

#include "game_rows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace store {

enum class QueryState { Browse, Edit, Insert };

class GameQuery {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void rowsReset() {}
        // The rows were read anew (before rowsReset): the list's own order.
        virtual void reloaded() {}
        virtual void rowChanged(int /*row*/) {}
        virtual void currentMoved(int /*row*/) {}
        virtual void stateChanged(QueryState) {}
    };

    bool isOpen() const { return open_; }
    QueryState state() const { return state_; }
    bool isEditing() const { return state_ != QueryState::Browse; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    int currentRow() const { return current_; }  // -1 when there is no row
    // Row i; the row being edited or inserted as typed. Its texts stay valid
    // until the list changes.
    GameRowView row(int i) const;

    // The current row's values; NULL reads as empty text or 0.
    std::string nameText() const;
    std::string descText() const;
    int64_t idValue() const;

    // Shows the rows in another order (row i is the one that was at
    // order[i]); the current row stays the same row. Only while browsing.
    void reorder(const std::vector<size_t>& order);

    void moveTo(int row);
    void first() { moveTo(0); }
    void last() { moveTo(rowCount() - 1); }

    // Only while editing or inserting; the data-bound boxes hand their text here.
    void setName(const std::string& text);
    void setDesc(const std::string& text);

    void addObserver(Observer* o) { observers_.push_back(o); }
    void removeObserver(Observer* o);

private:
    // The game store's side: it fills the list and carries out its edits.
    friend class GameStore;
    void reset(GameRows rows, bool open);
    void beginInsert();  // an empty row at the end, current
    void beginEdit();    // the current row, as read, kept for cancel
    void endEdit();      // saved: the row stays as typed
    void cancelEdit();   // the row as it was, or the new one gone
    void removeCurrent();
    GameRow current() const;  // as typed while editing
    const GameRow& original() const { return original_; }
    int rowWithId(int64_t id) const;  // -1 when no row has it
    void setState(QueryState s);
    template <class F>
    void notify(F f)
    {
        for (auto* o : observers_) f(*o);
    }

    bool open_ = false;
    GameRows rows_;  // the edited row as read until it is saved
    int current_ = -1;
    QueryState state_ = QueryState::Browse;
    GameRow original_;  // the edited row as read, for OLD_ values
    // The edited or inserted row as typed, and its place (-1: none); the
    // list gets it when it is saved.
    GameRow edited_;
    int editedRow_ = -1;
    int beforeInsert_ = -1;
    std::vector<Observer*> observers_;
};

}  // namespace store
