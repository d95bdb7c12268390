#include "download_merge.h"

#include "name_order.h"
#include "open_database.h"

#include <algorithm>
#include <unordered_set>

namespace store {

namespace {

// One page's titles looked up and the missing ones inserted by one statement,
// and its items recorded when there are any (records > 0: the slots).
// Its work runs in a transaction of its own on the server that commits when
// the block ends, so no lock outlives the statement, even when this PC's
// link drops before the answer. The turn is waited for again when the other
// download committed while this one waited (the engine then reports a
// conflict rather than waiting on).
// hidden: whether the titles hidden are looked at (a user the hidden
// titles' table does not admit stores the page without them). The list is
// looked at before them: a title hidden meanwhile is found in one or the
// other, as a hide removes it from the list and hides it in one commit.
std::string pageMergeSql(size_t titles, int retryMs, size_t records, bool hidden)
{
    std::string params;
    for (size_t i = 0; i < titles; ++i) params += (i ? ", T" : "T") + std::to_string(i) + " varchar(200) = ?";
    const RecordBlockSql rec = recordBlockSql(records);
    if (records) params += (params.empty() ? "" : ", ") + rec.params;
    std::string sql = "execute block (" + params + ")";
    const std::string flags = "varchar(" + std::to_string(std::max<size_t>(titles, 1)) + ")";
    sql += " returns (STORED " + flags + (records ? ", RUN_ID integer, ADDED integer" : "") + ") as declare F " + flags +
           " = ''; declare SEEN " + flags + " = '" + std::string(titles, '0') +
           "'; declare HELD varchar(200); declare TURN integer = 0;"
           " declare STARTED timestamp;" + (records ? rec.declarations : std::string()) + " begin"
           " in autonomous transaction do begin" + takeTurnSql(retryMs);
    // One pass over the table finds which titles it holds (it has no index
    // on the name), one over the hidden titles those hidden; then the
    // others are inserted.
    const auto markFound = [&](const std::string& table) {
        sql += " for select NAME from " + table + " where NAME in (";
        for (size_t i = 0; i < titles; ++i) sql += (i ? ", :T" : ":T") + std::to_string(i);
        sql += ") into :HELD do begin";
        for (size_t i = 0; i < titles; ++i)
            sql += " if (HELD = :T" + std::to_string(i) + ") then SEEN = overlay(SEEN placing '1' from " +
                   std::to_string(i + 1) + ");";
        sql += " end";
    };
    if (titles) markFound("STREVOGDB");
    if (titles && hidden) markFound(kHiddenTable);
    for (size_t i = 0; i < titles; ++i) {
        const std::string t = ":T" + std::to_string(i);
        sql += " if (substring(SEEN from " + std::to_string(i + 1) + " for 1) = '1') then F = F || '0';"
               " else begin insert into STREVOGDB (NAME) values (" + t + "); F = F || '1'; end";
    }
    if (records) sql += rec.body;
    sql += std::string(" end STORED = F;") + (records ? " RUN_ID = RUN_NOW; ADDED = ADDED_NOW;" : "") + " suspend; end";
    return sql;
}

// At most this many titles go in one statement (the engine's limit on a
// message is 64 KB; a page of the service has 100).
constexpr size_t kTitlesPerStatement = 100;

}  // namespace

void DownloadMerge::beginNameCache()
{
    // The hidden titles count as held: a download adds none of them.
    const bool hidden = tables_.make();
    StoreMode& mode = session_.mode();
    Connection& conn = session_.connection();
    std::unordered_set<std::string> names;
    mode.read([&] {
        mode.refreshView();
        names.clear();
        Transaction& tr = session_.transaction();
        const auto hold = [&](Row& row) { names.insert(withoutTrailingBlanks(valueText(row[0]))); };
        conn.prepare(tr, "select NAME from STREVOGDB where NAME is not null")->forEachRow(tr, {}, hold);
        if (hidden) conn.prepare(tr, std::string("select NAME from ") + kHiddenTable)->forEachRow(tr, {}, hold);
    });
    held_.begin(std::move(names));
}

void DownloadMerge::endNameCache()
{
    held_.end();
    // The download's transaction wrote nothing itself: each page committed
    // on the server.
    if (!merge_ || !merge_->isActive()) return;
    try {
        merge_->commit();
    } catch (const DbError&) {
        try {
            merge_->rollback();
        } catch (const DbError&) {
        }
    }
}

bool DownloadMerge::insertIfMissing(const std::string& title)
{
    StoreMode& mode = session_.mode();
    if (mode.mergesWholePages()) return !serverPage({title}, {}).empty();
    // Held names include the hidden ones; without them, they are asked for.
    if (table_.FindGameByName(title) || (!held_.on() && hidden_.isHidden(title))) return false;
    table_.InsertGameName(title);
    mode.commit();
    return true;
}

std::vector<std::string> DownloadMerge::mergePage(const std::vector<std::string>& titles,
                                                  const std::vector<TopItem>& items)
{
    // Without a recording the items go nowhere.
    static const std::vector<TopItem> none;
    const std::vector<TopItem>& recorded = figures_.recording() ? items : none;
    if (session_.mode().mergesWholePages()) return serverPage(titles, recorded);
    return localPage(titles, recorded);
}

std::vector<std::string> DownloadMerge::localPage(const std::vector<std::string>& titles,
                                                  const std::vector<TopItem>& items)
{
    StoreMode& mode = session_.mode();
    // One commit for the page's new titles and its figures: each commit costs
    // a few synchronous writes, which on a memory card take long. A page
    // without new titles leaves its figures to the next commit.
    const auto commitPage = [&mode, this] {
        try {
            mode.commit();
        } catch (...) {
            mode.dropChange();
            figures_.recordsDropped();
            throw;
        }
        figures_.recordsCommitted();
    };
    figures_.recordPage(items);
    std::vector<std::string> stored;
    for (size_t i = 0; i < titles.size(); ++i) {
        const std::string& t = titles[i];
        try {
            // Held names include the hidden ones; without them, they are asked for.
            if (table_.FindGameByName(t) || (!held_.on() && hidden_.isHidden(t))) continue;
            table_.InsertGameName(t);
        } catch (const DbError& e) {
            if (!stored.empty()) commitPage();
            throw PageRefused(e, std::move(stored), i);
        }
        stored.push_back(t);
    }
    if (!stored.empty()) commitPage();
    return stored;
}

std::vector<std::string> DownloadMerge::serverPage(const std::vector<std::string>& titles,
                                                  const std::vector<TopItem>& items)
{
    // Titles already held are stored; each other one goes once.
    std::vector<std::string> ask;
    std::unordered_set<std::string> asked;
    for (const std::string& t : titles)
        if (!held_.holds(t) && asked.insert(withoutTrailingBlanks(t)).second) ask.push_back(t);
    std::vector<std::string> stored;
    if (ask.empty() && items.empty()) return stored;
    Connection& conn = session_.connection();
    session_.mode().prepareCommand();
    if (!merge_) merge_ = std::make_unique<Transaction>(conn, changeOptions(kTurnWaitSeconds));
    else if (!merge_->isActive()) merge_->begin();
    for (size_t from = 0, fromItem = 0; from < ask.size() || fromItem < items.size();
         from += kTitlesPerStatement, fromItem += kRecordSlots) {
        const size_t n = from < ask.size() ? std::min(kTitlesPerStatement, ask.size() - from) : 0;
        const size_t k = fromItem < items.size() ? std::min(kRecordSlots, items.size() - fromItem) : 0;
        const size_t slots = k ? kRecordSlots : 0;
        std::vector<Value> params(ask.begin() + static_cast<std::ptrdiff_t>(from),
                                  ask.begin() + static_cast<std::ptrdiff_t>(from + n));
        if (k) {
            std::vector<Value> rec = figures_.pageValues(items.data() + fromItem, k, slots);
            params.insert(params.end(), std::make_move_iterator(rec.begin()), std::make_move_iterator(rec.end()));
        }
        Connection::Result result;
        try {
            auto& statement = pageStatements_[{n, slots}];
            if (!statement) statement = preparePageMerge(n, slots);
            result = statement->execute(*merge_, params);
        } catch (const DbError& e) {
            // Another download's turn did not end in time.
            if (e.kind() == DbFailure::Conflict) throw DbError(e.what(), DbFailure::Busy);
            // The figures' tables refused this user (made by another,
            // say): the titles go on being stored, without the figures.
            if (!k || e.kind() == DbFailure::ServerLost) throw;
            figures_.stopRecording(e.what());
            const std::vector<std::string> rest =
                serverPage(std::vector<std::string>(ask.begin() + static_cast<std::ptrdiff_t>(from), ask.end()), {});
            stored.insert(stored.end(), rest.begin(), rest.end());
            return stored;
        }
        const std::string flags = result.rows.empty() ? std::string() : valueText(result.rows[0][0]);
        for (size_t i = 0; i < n; ++i) {
            if (i < flags.size() && flags[i] == '1') stored.push_back(ask[from + i]);
            held_.add(ask[from + i]);
        }
        if (k) {
            // Its own transaction on the server committed it.
            figures_.takePageAnswer(result);
            figures_.recordsCommitted();
        }
    }
    return stored;
}

// The downloads' turn table is made when missing (an older database, or
// one made before it existed), by whichever program gets there first;
// looked for only when the statement that needs it cannot be prepared.
std::unique_ptr<Connection::Statement> DownloadMerge::preparePageMerge(size_t titles, size_t records)
{
    Connection& conn = session_.connection();
    const bool hidden = hiddenReadable();
    const std::string sql = pageMergeSql(titles, kTurnRetryMs, records, hidden);
    try {
        return conn.prepare(*merge_, sql);
    } catch (const DbError&) {
        if (!makeTurnTableIfMissing(conn, session_.transaction())) throw;
        // Begun again, so that it sees the table.
        merge_->rollback();
        merge_->begin();
        return conn.prepare(*merge_, sql);
    }
}

// Whether this user may read the hidden titles, once per attachment.
bool DownloadMerge::hiddenReadable()
{
    Connection& conn = session_.connection();
    if (hiddenReadableFor_ == conn.attachmentNumber() + 1) return hiddenReadable_;
    bool readable = tables_.make() || hasTable(conn, session_.transaction(), kHiddenTable);
    if (readable) {
        try {
            conn.execute(session_.transaction(), std::string("select first 1 NAME from ") + kHiddenTable);
        } catch (const DbError& e) {
            if (e.kind() == DbFailure::ServerLost) throw;
            readable = false;
        }
    }
    hiddenReadable_ = readable;
    hiddenReadableFor_ = conn.attachmentNumber() + 1;
    return readable;
}

}  // namespace store
