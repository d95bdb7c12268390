// The list's titles and local names given out as rows, and taken in from
// rows another list gave out.
#include "game_store.h"
#include "game_store_mode.h"
#include "name_order.h"
#include "sql_text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace store {

std::vector<listfiles::NamesRow> GameStore::allNames()
{
    GameRows rows;
    mode().read([&] {
        refreshView();
        rows = fetchGames("select * from STREVOGDB", {});
    });
    sortByName(rows);
    std::vector<listfiles::NamesRow> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const GameRowView r = rows[i];
        out.push_back({std::string(r.name.value_or(std::string_view())), std::string(r.desc.value_or(std::string_view()))});
    }
    return out;
}

GameStore::NamesImport GameStore::importNames(const std::vector<listfiles::NamesRow>& rows, NamesImport* committed)
{
    if (committed) *committed = {};
    const bool hiddenTable = makeProgramTables();
    mode().prepareCommand();
    // What the list holds now: each title's first local name that is not
    // empty, and the hidden titles.
    std::unordered_map<std::string, std::string> held;
    std::unordered_set<std::string> hidden;
    mode().read([&] {
        held.clear();
        hidden.clear();
        refreshView();
        Transaction& tr = transaction();
        conn_.prepare(tr, "select NAME, DESC from STREVOGDB where NAME is not null")->forEachRow(tr, {}, [&](Row& r) {
            std::string& desc = held[withoutTrailingBlanks(valueText(r[0]))];
            if (desc.empty()) desc = valueText(r[1]);
        });
        if (hiddenTable)
            conn_.prepare(tr, std::string("select NAME from ") + kHiddenTable)->forEachRow(tr, {}, [&](Row& r) {
                hidden.insert(withoutTrailingBlanks(valueText(r[0])));
            });
    });

    NamesImport result;
    // On a shared list the file goes in pieces, each under the downloads'
    // turn and committed, its titles looked up again inside it: no download
    // stores one of them meanwhile, and none waits longer than for a page.
    const size_t piece = mode().importPieceRows();
    if (piece) mode().takeTurn();
    Transaction& tr = mode().writeTransaction();
    try {
        auto fill = conn_.prepare(tr, "update STREVOGDB set DESC = ? where NAME = ? and (DESC is null or DESC = '')");
        const auto lookAgain = [&](size_t from) {
            std::string in;
            std::vector<Value> titles;
            for (size_t i = from; i < std::min(rows.size(), from + piece); ++i) {
                const std::string& t = rows[i].title;
                if (t.empty() || t.size() > kTextColumnBytes) continue;
                in += in.empty() ? "?" : ", ?";
                titles.push_back(t);
                held.erase(withoutTrailingBlanks(t));
                hidden.erase(withoutTrailingBlanks(t));
            }
            if (titles.empty()) return;
            conn_.prepare(tr, "select NAME, DESC from STREVOGDB where NAME in (" + in + ")")->forEachRow(tr, titles, [&](Row& r) {
                std::string& desc = held[withoutTrailingBlanks(valueText(r[0]))];
                if (desc.empty()) desc = valueText(r[1]);
            });
            if (hiddenTable)
                conn_.prepare(tr, std::string("select NAME from ") + kHiddenTable + " where NAME in (" + in + ")")
                    ->forEachRow(tr, titles, [&](Row& r) { hidden.insert(withoutTrailingBlanks(valueText(r[0]))); });
        };
        if (piece) lookAgain(0);
        for (const listfiles::NamesRow& row : rows) {
            if (const size_t at = static_cast<size_t>(&row - rows.data()); piece && at > 0 && at % piece == 0) {
                CommitChanges();
                result.rows = at;
                if (committed) *committed = result;
                mode().takeTurn();
                lookAgain(at);
            }
            if (row.title.size() > kTextColumnBytes) {
                ++result.skipped;
                result.notes.push_back({NamesImport::Note::TooLong, row.title, {}, {}});
                continue;
            }
            const std::string key = withoutTrailingBlanks(row.title);
            if (hidden.count(key)) {
                ++result.skipped;
                continue;
            }
            std::string desc = row.localName;
            if (desc.size() > kTextColumnBytes) {
                desc = cutUtf8(desc, kTextColumnBytes);
                result.notes.push_back({NamesImport::Note::Cut, row.title, {}, {}});
            }
            const auto it = held.find(key);
            if (it == held.end()) {
                if (desc.empty()) InsertGameName(row.title);
                else InsertGameWithDesc(row.title, desc);
                held.emplace(key, desc);
                ++result.added;
            } else if (desc.empty() || it->second == desc) {
                // Nothing to take: the list's own name stands.
            } else if (it->second.empty()) {
                fill->execute(tr, {Value(desc), Value(row.title)});
                it->second = desc;
                ++result.filled;
            } else {
                ++result.differing;
                result.notes.push_back({NamesImport::Note::Differs, row.title, it->second, desc});
            }
        }
        result.rows = rows.size();
        CommitChanges();
    } catch (...) {
        mode().dropChange();
        closeScratch();
        throw;
    }
    closeScratch();
    hangulRows_ = {};
    return result;
}

}  // namespace store
