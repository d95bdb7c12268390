#pragma once

// A download's side of the store: the stored names held for its run, and
// each page's titles merged into the list with the page's figures.

#include "game_table.h"
#include "hidden_titles.h"
#include "program_tables.h"
#include "viewer_figures.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace store {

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

class DownloadMerge {
public:
    DownloadMerge(StoreSession& session, GameTable& table, HeldNames& held, ProgramTables& tables,
                  HiddenTitles& hidden, ViewerFigures& figures)
        : session_(session), table_(table), held_(held), tables_(tables), hidden_(hidden), figures_(figures)
    {
    }

    // For a download's run of lookups: holds every stored name (and the
    // hidden ones, which count as stored) so that a lookup needs no query.
    // The caller keeps other writers away while it is held. Its end also
    // ends the download's merges.
    void beginNameCache();
    void endNameCache();

    // The merge of one title: looked up and inserted when missing, then
    // committed. On a server the lookup and the insert hold the table
    // against other writers, so two downloads store a title once.
    bool insertIfMissing(const std::string& title);
    // A download's page: its titles merged at once with its figures (while a
    // recording runs), giving the titles stored now in the page's order. On
    // a shared list the page is stored whole or not at all; on a file of the
    // program's own its new titles are committed together with its figures,
    // and a title the engine refuses ends the merge with PageRefused, the
    // titles before it committed.
    std::vector<std::string> mergePage(const std::vector<std::string>& titles,
                                       const std::vector<TopItem>& items = {});

    void closeStatements() { pageStatements_.clear(); }

private:
    std::vector<std::string> localPage(const std::vector<std::string>& titles, const std::vector<TopItem>& items);
    std::vector<std::string> serverPage(const std::vector<std::string>& titles, const std::vector<TopItem>& items);
    std::unique_ptr<Connection::Statement> preparePageMerge(size_t titles, size_t records);
    bool hiddenReadable();

    StoreSession& session_;
    GameTable& table_;
    HeldNames& held_;
    ProgramTables& tables_;
    HiddenTitles& hidden_;
    ViewerFigures& figures_;

    // On a server.
    std::unique_ptr<Transaction> merge_;  // a download's, for its pages' statements
    uint64_t hiddenReadableFor_ = 0;  // the attachment it was asked in, plus one
    bool hiddenReadable_ = false;
    // By number of titles and of record slots.
    std::map<std::pair<size_t, size_t>, std::unique_ptr<Connection::Statement>> pageStatements_;
};

}  // namespace store
