#pragma once

// Every row of the game table holding Hangul, for the searches the engine's
// LIKE cannot do (initial consonants, Hangul in either normal form).

#include "game_table.h"

#include <unordered_set>

namespace store {

class HangulIndex {
public:
    HangulIndex(StoreSession& session, GameTable& table) : session_(session), table_(table) {}

    // Taken on the way when the whole list is read (pointing into its
    // texts), in the view stamp tells.
    void keepFrom(const GameRows& list, ViewStamp stamp);
    // Let go; read again by the next search that needs them.
    void drop() { rows_ = {}; }
    // Whether the kept rows are those of the connection's view now.
    bool current();
    // After one change of the store's own, when current() told wereCurrent
    // just before it: the row saved (or none) and the key gone.
    void changed(bool wereCurrent, const GameRow* saved, int64_t goneId);

    // The rows a consonant search finds, ordered by name.
    GameRows consonantSearch(const std::string& text);
    // The engine's rows for a text with Hangul, with the rows that match it
    // once both are composed merged in.
    void addComposedMatches(GameRows& rows, const std::string& text);

    // Memory they hold, for benchmarks.
    size_t bytes() const { return rows_.rows.bytes(); }

private:
    struct Rows {
        bool built = false;
        ViewStamp stamp;  // the view they were taken in
        GameRows rows;
        // Keys of the rows holding conjoining letters that composition joins.
        std::unordered_set<int64_t> conjoining;

        void keep(const GameRow& row);
        void erase(int64_t id);
    };
    // Current, or read again.
    const Rows& keptRows();

    StoreSession& session_;
    GameTable& table_;
    Rows rows_;
};

}  // namespace store
