#include "names_exchange.h"

#include "hidden_titles.h"
#include "name_order.h"
#include "sql_text.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <unordered_map>
#include <unordered_set>

namespace store {

namespace {

// A piece's writes, on a server, go as one statement: the turn is then held
// for a few round trips, as a page's is, however slow the link. Each slot
// adds a row (K = 1), fills an empty local name (K = 2) or does nothing;
// two statements a slot, and the engine takes 256 tables a statement.
constexpr size_t kWriteSlots = 50;

std::string pieceWritesSql(size_t slots)
{
    std::string params, body;
    for (size_t i = 0; i < slots; ++i) {
        const std::string n = std::to_string(i);
        params += (i ? ", T" : "T") + n + " varchar(200) = ?, D" + n + " varchar(200) = ?, K" + n + " smallint = ?";
        body += " if (K" + n + " = 1) then insert into STREVOGDB (NAME, DESC) values (:T" + n + ", :D" + n + ");"
                " else if (K" + n + " = 2) then update STREVOGDB set DESC = :D" + n + " where NAME = :T" + n +
                " and (DESC is null or DESC = '');";
    }
    return "execute block (" + params + ") as begin" + body + " end";
}

}  // namespace

std::vector<NamesRow> NamesExchange::allNames()
{
    GameRows rows;
    StoreMode& mode = session_.mode();
    mode.read([&] {
        mode.refreshView();
        rows = table_.fetchGames("select * from STREVOGDB", {});
    });
    sortByName(rows);
    std::vector<NamesRow> out;
    out.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const GameRowView r = rows[i];
        NamesRow row;
        if (r.name) row.title.emplace(*r.name);
        if (r.desc) row.localName.emplace(*r.desc);
        out.push_back(std::move(row));
    }
    return out;
}

void NamesExchange::closeStatements()
{
    table_.closeScratch();
    session_.mode().closeStatements();
}

NamesImport NamesExchange::importNames(const std::vector<NamesRow>& rows, NamesImport* committed)
{
    if (committed) *committed = {};
    const bool hiddenTable = tables_.make();
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    mode.prepareCommand();
    // What the list holds now: each title's first local name that is not
    // empty; the rows without a title, counted by local name, as nothing
    // else tells them apart; and the hidden titles.
    std::unordered_map<std::string, std::string> held;
    std::unordered_map<std::string, int> untitled;
    std::unordered_set<std::string> hidden;
    mode.read([&] {
        held.clear();
        untitled.clear();
        hidden.clear();
        mode.refreshView();
        Transaction& tr = session_.transaction();
        conn.prepare(tr, "select NAME, DESC from STREVOGDB")->forEachRow(tr, {}, [&](Row& r) {
            const std::string key = withoutTrailingBlanks(valueText(r[0]));
            if (key.empty()) {
                ++untitled[valueText(r[1])];
                return;
            }
            std::string& desc = held[key];
            if (desc.empty()) desc = valueText(r[1]);
        });
        if (hiddenTable)
            conn.prepare(tr, std::string("select NAME from ") + kHiddenTable)->forEachRow(tr, {}, [&](Row& r) {
                hidden.insert(withoutTrailingBlanks(valueText(r[0])));
            });
    });

    NamesImport result;
    // On a shared list the file goes in pieces, each under the downloads'
    // turn and committed, its titles looked up again inside it: no download
    // stores one of them meanwhile, and none waits longer than for a page.
    const size_t piece = mode.importPieceRows();
    if (piece) mode.takeTurn();
    Transaction& tr = mode.writeTransaction();
    try {
        // In pieces, the piece's statement fills them instead.
        std::unique_ptr<Connection::Statement> fill;
        if (!piece) fill = conn.prepare(tr, "update STREVOGDB set DESC = ? where NAME = ? and (DESC is null or DESC = '')");
        const auto lookAgain = [&](size_t from) {
            std::string in;
            std::vector<Value> titles;
            for (size_t i = from; i < std::min(rows.size(), from + piece); ++i) {
                const std::string t = rows[i].title.value_or(std::string());
                if (t.empty() || t.size() > kTextColumnBytes) continue;
                in += in.empty() ? "?" : ", ?";
                titles.push_back(t);
                held.erase(withoutTrailingBlanks(t));
                hidden.erase(withoutTrailingBlanks(t));
            }
            if (titles.empty()) return;
            conn.prepare(tr, "select NAME, DESC from STREVOGDB where NAME in (" + in + ")")->forEachRow(tr, titles, [&](Row& r) {
                std::string& desc = held[withoutTrailingBlanks(valueText(r[0]))];
                if (desc.empty()) desc = valueText(r[1]);
            });
            if (hiddenTable)
                conn.prepare(tr, std::string("select NAME from ") + kHiddenTable + " where NAME in (" + in + ")")
                    ->forEachRow(tr, titles, [&](Row& r) { hidden.insert(withoutTrailingBlanks(valueText(r[0]))); });
        };
        if (piece) lookAgain(0);
        std::unique_ptr<Connection::Statement> pieceWrites;
        std::vector<Value> writes;  // the piece's slots, three values each
        const auto flush = [&] {
            if (writes.empty()) return;
            writes.resize(kWriteSlots * 3);  // the slots left do nothing
            if (!pieceWrites) pieceWrites = conn.prepare(tr, pieceWritesSql(kWriteSlots));
            pieceWrites->execute(tr, writes);
            writes.clear();
        };
        const auto write = [&](int kind, const Value& title, const Value& desc) {
            writes.push_back(title);
            writes.push_back(desc);
            writes.emplace_back(int64_t{kind});
            if (writes.size() == kWriteSlots * 3) flush();
        };
        for (const NamesRow& row : rows) {
            if (const size_t at = static_cast<size_t>(&row - rows.data()); piece && at > 0 && at % piece == 0) {
                flush();
                mode.commit();
                result.rows = at;
                if (committed) *committed = result;
                mode.takeTurn();
                lookAgain(at);
            }
            const std::string title = row.title.value_or(std::string());
            if (title.size() > kTextColumnBytes) {
                ++result.skipped;
                result.notes.push_back({NamesImport::Note::TooLong, title, {}, {}});
                continue;
            }
            const std::string key = withoutTrailingBlanks(title);
            if (row.title && hidden.count(key)) {
                ++result.skipped;
                continue;
            }
            std::optional<std::string> desc = row.localName;
            if (desc && desc->size() > kTextColumnBytes) {
                desc = cutUtf8(*desc, kTextColumnBytes);
                result.notes.push_back({NamesImport::Note::Cut, title, {}, {}});
            }
            const std::string descText = desc.value_or(std::string());
            if (key.empty()) {
                // Without a title: the same local name on such a row of the
                // list is this row, each of the list's rows taken once.
                const auto it = untitled.find(descText);
                if (it != untitled.end() && it->second > 0) {
                    --it->second;
                    continue;
                }
                const Value t = row.title ? Value(*row.title) : Value(), d = desc ? Value(*desc) : Value();
                if (piece) write(1, t, d);
                else table_.insertRow(t, d);
                ++result.added;
                continue;
            }
            const auto it = held.find(key);
            if (it == held.end()) {
                if (piece) {
                    write(1, Value(title), desc ? Value(*desc) : Value());
                    table_.noteStored(title);
                } else if (desc) {
                    table_.InsertGameWithDesc(title, *desc);
                } else {
                    table_.InsertGameName(title);
                }
                held.emplace(key, descText);
                ++result.added;
            } else if (descText.empty() || it->second == descText) {
                // Nothing to take: the list's own name stands.
            } else if (it->second.empty()) {
                if (piece) write(2, Value(title), Value(descText));
                else fill->execute(tr, {Value(descText), Value(title)});
                it->second = descText;
                ++result.filled;
            } else {
                ++result.differing;
                result.notes.push_back({NamesImport::Note::Differs, title, it->second, descText});
            }
        }
        flush();
        result.rows = rows.size();
        mode.commit();
    } catch (...) {
        mode.dropChange();
        closeStatements();
        throw;
    }
    closeStatements();
    hangul_.drop();
    return result;
}

}  // namespace store
