#pragma once

#include "fb_client.h"
#include "game_list.h"
#include "names_csv.h"
#include "viewer_records.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace store {

// NAME and DESC hold at most this many bytes of UTF-8.
inline constexpr size_t kTextColumnBytes = 200;

// A page's merge that the engine refused at one title: the titles before it
// are stored and committed.
class PageRefused : public DbError {
public:
    PageRefused(const DbError& cause, std::vector<std::string> stored, size_t at)
        : DbError(cause), stored_(std::move(stored)), at_(at)
    {
    }
    // Those stored, in the page's order, and the refused title's place among
    // the page's titles.
    const std::vector<std::string>& stored() const { return stored_; }
    size_t refusedAt() const { return at_; }

private:
    std::vector<std::string> stored_;
    size_t at_;
};

// The named operations on the game table. Titles, local names and search
// patterns reach the engine as bound parameters.
class GameStore {
public:
    explicit GameStore(Connection& conn);
    ~GameStore();

    Connection& connection() { return conn_; }
    // The transaction the store's commands read and write in, begun on first
    // use in each attachment. Anything run in it is seen by the list's next
    // read, as the store's own statements are.
    Transaction& transaction();
    GameQuery& mainQuery() { return query_; }
    const GameQuery& mainQuery() const { return query_; }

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
    // The download's merge of one title: looked up and inserted when missing,
    // then committed. On a server the lookup and the insert hold the table
    // against other writers, so two downloads store a title once.
    bool insertIfMissing(const std::string& title);
    // A download's page: its titles merged at once with its figures, giving
    // the titles stored now in the page's order. On a shared list the page
    // is stored whole or not at all; on a file of the program's own its new
    // titles are committed together, and a title the engine refuses ends the
    // merge with PageRefused, the titles before it committed.
    std::vector<std::string> mergePage(const std::vector<std::string>& titles,
                                       const std::vector<TopItem>& items = {});
    void BeginAppendGame();
    void BeginEditGame();
    void PostGame();
    void CancelGame();
    void DeleteGame();
    // Hides the current row's title: every row of it leaves the table and
    // the list, each kept with its own local name, and the title, shown with
    // the current row's local name (another row's when it has none), is
    // kept as hidden, so that no download adds it again. The current row is
    // checked as a delete checks it. Gives the title.
    std::string HideGame();
    // The hidden titles (NAME, DESC) matching a search text as the list's
    // search matches it (all of them for an empty text), ordered by title.
    GameRows hiddenGames(const std::string& searchText);
    // Puts hidden titles back into the table, each row that was hidden with
    // its own local name, in one transaction; gives those put back (a title
    // no longer hidden is skipped).
    std::vector<std::string> showAgain(const std::vector<std::string>& titles);
    bool isHidden(const std::string& title);
    // Every row of the table, ordered by title, as a file of names holds them.
    std::vector<listfiles::NamesRow> allNames();
    // Takes rows of such a file in, in one transaction (on a server, one per
    // piece of the file, each under the downloads' turn): a title the list
    // lacks is added (a hidden one stays out, skipped); one whose local name
    // is empty gets the file's; one whose local name differs keeps its own
    // and is named. A title over the column's size is skipped, a local name
    // over it cut. A row without a title (missing or blank) is added unless
    // the list has such a row, not matched yet, with the same local name.
    // When it fails, committed (if given) holds what the pieces committed
    // before took in (rows: how many of the file's rows).
    struct NamesImport {
        int added = 0, filled = 0, differing = 0, skipped = 0;
        size_t rows = 0;  // of the file, taken in whole
        // What is worth a line, in the file's order.
        struct Note {
            enum Kind { TooLong, Cut, Differs } kind;
            std::string title, listName, fileName;
        };
        std::vector<Note> notes;
    };
    NamesImport importNames(const std::vector<listfiles::NamesRow>& rows, NamesImport* committed = nullptr);
    // The list read again as it is shown (the same search), its current row
    // kept in place where it can be.
    void reopenShown();

    // The service's figures (viewer_records.h). Their tables are made when
    // missing, once per attachment. A download's recording is begun at its
    // start; each page's items are written with the page (a shared list's
    // whole page by mergePage, else by recordPage, committed); its end
    // thins the older records when anything was recorded, and gives the
    // items recorded.
    // False when they are missing and this user may not make them: then
    // nothing is recorded and nothing read.
    bool makeProgramTables();
    void beginRecording(int64_t startedMs);
    void recordPage(const std::vector<TopItem>& items);
    // The download read every page: its end marks it complete.
    void recordingComplete();
    // Never fails: a failure to thin or to commit is told in failure; the
    // records stay until the next download thins them.
    int endRecording(std::string* failure = nullptr);
    // Older records thinned against a download started at newStartMs, with
    // the titles no record names any more, and committed unless the caller
    // commits.
    void thinRecords(int64_t newStartMs, const LocalDayOf& dayOf, bool commit = true);
    // The calendar a download's thinning counts days by; the system's local
    // days unless set.
    void setLocalDay(LocalDayOf dayOf) { localDay_ = std::move(dayOf); }
    LatestFigures latestFigures();
    // Every kept record of the title in the order of recording, each at its
    // recorded time (recordedTimes).
    std::vector<RecordPoint> titleHistory(const std::string& title);

    // Releases the statements kept for repeated lookups and inserts.
    void closeScratch();

    // Memory held for the Hangul searches, for benchmarks.
    size_t hangulRowBytes() const { return hangulRows_.bytes(); }

    // For a run of many lookups (a download, an import): holds every stored
    // name in memory so that FindGameByName needs no query, with the engine's
    // own equality (trailing blanks do not count). The caller keeps other
    // writers away while it is held.
    // Its end also ends a download's merges.
    void beginNameCache();
    void endNameCache();

private:
    // Statement texts, as the engine receives them.
    static const char* const kFullListSql;
    static const char* const kSearchSql;
    static const char* const kLookupSql;
    static const char* const kInsertNameSql;
    static const char* const kInsertWithDescSql;
    static const char* const kLastKeySql;
    static const char* const kUpdateInsertSql;
    static const char* const kUpdateInsertWithKeySql;
    static const char* const kUpdateModifySql;
    static const char* const kUpdateDeleteSql;
    static const char* const kHangulRowsSql;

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
    GameRows consonantSearch(const std::string& text);
    void addComposedMatches(GameRows& rows, const std::string& text);
    GameRows fetchGames(const std::string& sql, const std::vector<Value>& params);
    void forEachGame(const std::string& sql, const std::vector<Value>& params,
                     const std::function<void(GameRow&)>& onGame);
    Connection::Statement& scratch(std::unique_ptr<Connection::Statement>& slot, const char* sql, Transaction& tr);
    // noRow: the failure when the statement changed no row.
    Connection::Result runUpdate(const char* sqlWithNames, const GameRow& now, const GameRow& old, DbFailure noRow);

    Connection& conn_;
    std::unique_ptr<Transaction> transaction_;
    GameQuery query_;
    Shown shown_;
    std::unique_ptr<Connection::Statement> lookup_;
    std::unique_ptr<Connection::Statement> insertName_;
    std::unique_ptr<Connection::Statement> insertWithDesc_;
    bool nameCacheOn_ = false;
    std::unordered_set<std::string> nameCache_;  // trailing blanks dropped
    // While the names are held: whether the title is among them, and adding
    // one just stored.
    bool nameHeld(const std::string& title) const;
    void holdName(const std::string& title);

    struct Recording {
        bool on = false;
        int64_t startedMs = 0;
        std::optional<int64_t> run;  // the download's key, once its first page is written
        int items = 0;
        std::unique_ptr<Connection::Statement> statement;
        std::string failure;  // why it stopped recording before the end
        bool complete = false;  // every page was read
    };
    Recording recording_;
    uint64_t programTablesFor_ = 0;  // the attachment they were looked for in, plus one
    bool programTablesThere_ = false;
    bool runsMarked_ = false;  // the downloads' table has the read-every-page mark
    bool hiddenRowsThere_ = false;  // the table of each hidden row is there
    LocalDayOf localDay_;  // empty: the system's local days
    // A page statement's answer: the download's key, and the rows it added.
    void recorded(const Connection::Result& result);

    // What differs between a file of the program's own and a database on a
    // server: chosen at the first command, once the connection names its
    // database (game_store_mode.*).
    class Mode;
    class LocalFileMode;
    class ServerMode;
    std::unique_ptr<Mode> mode_;
    Mode& mode();

    // What the connection saw of the table when something was read: its
    // view counter, and on a server the table's state.
    struct ViewStamp {
        uint64_t version = 0;
        Row token;
    };

    // Every row holding Hangul, for the searches the engine's LIKE cannot do.
    // Taken on the way when the whole list is opened (pointing into its
    // texts), read again when the view they were taken in has changed, and
    // kept up to date by this class's own saves and deletes where nobody else
    // writes.
    struct HangulRows {
        bool built = false;
        ViewStamp stamp;  // the view they were taken in
        GameRows rows;
        // Keys of the rows holding conjoining letters that composition joins.
        std::unordered_set<int64_t> conjoining;

        void keep(const GameRow& row);
        void erase(int64_t id);
        size_t bytes() const { return rows.bytes(); }
    } hangulRows_;
    const HangulRows& hangulRows();
    void keepHangulRows(const GameRows& rows, ViewStamp stamp);
    // After one change of this class's own: whether the kept rows were up to
    // date just before it, and then bringing them up to date with it.
    bool hangulRowsCurrent();
    void hangulRowsChanged(bool wereCurrent, const GameRow* saved, int64_t goneId);
    Connection::Result runChangeReleasingOnFailure(const std::function<Connection::Result()>& change);

    // A save or delete whose commit failed, perhaps only on the way back.
    struct Unsure {
        bool deleting = false;
        bool inserted = false;  // a new row, under the key id
        int64_t id = 0;
        GameRow row;  // as it was to be stored
    };
    std::optional<Unsure> unsure_;
    void commitChange(const Unsure& change);
    // A commit that fails undoes the change, so that nothing half-done stays.
    void commitOrDrop();
    std::optional<GameRow> storedRow(int64_t id);
    // Whether the row still holds what was read as old, as others committed it.
    bool heldUnchanged(const GameRow& old);
};

// Letters a to z raised to A to Z; every other byte unchanged.
std::string upperAsciiLetters(const std::string& text);

}  // namespace store
