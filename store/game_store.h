#pragma once

#include "download_merge.h"
#include "fb_client.h"
#include "game_list.h"
#include "game_store_mode.h"
#include "game_table.h"
#include "hangul_index.h"
#include "hidden_titles.h"
#include "names_exchange.h"
#include "program_tables.h"
#include "viewer_figures.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

// The list the window shows and its edits, over the game table. It owns the
// store's other objects, each over the same session, and hands them out:
// the Hangul rows, the hidden titles, the figures, the file exchange, the
// program's own tables and a download's merge.
class GameStore {
public:
    explicit GameStore(Connection& conn);
    ~GameStore();

    Connection& connection() { return session_.connection(); }
    // The transaction the store's commands read and write in, begun on first
    // use in each attachment. Anything run in it is seen by the list's next
    // read, as the store's own statements are.
    Transaction& transaction() { return session_.transaction(); }
    GameQuery& mainQuery() { return query_; }
    const GameQuery& mainQuery() const { return query_; }

    StoreSession& session() { return session_; }
    GameTable& table() { return table_; }
    ProgramTables& programTables() { return tables_; }
    HangulIndex& hangul() { return hangul_; }
    HiddenTitles& hidden() { return hidden_; }
    ViewerFigures& figures() { return figures_; }
    NamesExchange& exchange() { return exchange_; }
    DownloadMerge& merge() { return merge_; }

    // What a search did: the list shows its rows, or the search failed and
    // the list is closed.
    struct SearchResult {
        int rows = 0;
        bool failed = false;
        std::string error;  // why it failed
        DbFailure kind = DbFailure::Other;
        bool found() const { return rows > 0; }
    };

    void OpenGameList();
    int CountGameRows();
    SearchResult SearchGames(const std::string& text);
    // A search run apart from the list, on whichever thread holds the
    // connection (as the user types): the rows and order SearchGames would
    // show for the text, read now; the list is not touched. Then, on the
    // list's thread, those rows shown as that search shows them.
    GameRows searchRows(const std::string& text);
    int showSearchRows(const std::string& text, GameRows rows);
    bool FindGameByName(const std::string& title);
    void InsertGameName(const std::string& title);
    void InsertGameWithDesc(const std::string& title, const std::string& desc);
    void CommitChanges();
    void BeginAppendGame();
    void BeginEditGame();
    void PostGame();
    void CancelGame();
    void DeleteGame();
    // Hides the current row's title (HiddenTitles::hide), checked as a
    // delete checks it, and reads the list again. Gives the title.
    std::string HideGame();
    // The list read again as it is shown (the same search), its current row
    // kept in place where it can be.
    void reopenShown();

    // Releases the statements every object keeps for repeated lookups,
    // inserts and pages.
    void closeScratch();

private:
    // On a server: attaches again when the server was lost, and starts a new
    // snapshot, which sees what other programs have committed.
    void refreshView();
    // What the list shows: its statement and values, and the search text
    // (empty for the full list).
    struct Shown {
        std::string sql;
        std::vector<Value> params;
        std::string search;
    };
    static Shown shownFor(const std::string& searchText);
    void openMain(Shown shown);
    GameRows fetchShown(const Shown& shown);

    StoreSession session_;
    HeldNames held_;
    GameTable table_;
    ProgramTables tables_;
    HangulIndex hangul_;
    HiddenTitles hidden_;
    ViewerFigures figures_;
    DownloadMerge merge_;
    NamesExchange exchange_;

    GameQuery query_;
    Shown shown_;

    // A save or delete whose commit failed, perhaps only on the way back.
    struct Unsure {
        bool deleting = false;
        bool inserted = false;  // a new row, under the key id
        int64_t id = 0;
        GameRow row;  // as it was to be stored
    };
    std::optional<Unsure> unsure_;
    void commitChange(const Unsure& change);
};

}  // namespace store
