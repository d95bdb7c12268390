#include "hangul_index.h"

#include "hangul_search.h"
#include "name_order.h"

#include <optional>
#include <unordered_set>
#include <string_view>

namespace store {

// Rows with a byte that can begin Hangul in UTF-8 (E1 to ED); the program
// keeps those that really hold it.
static const char* const kHangulLeadBytes = "%[\xE1-\xED]%";
static const char* const kHangulRowsSql =
    "select * from STREVOGDB where NAME similar to cast(? as varchar(20))"
    " or DESC similar to cast(? as varchar(20))";

namespace {

bool holdsHangul(const std::optional<std::string_view>& name, const std::optional<std::string_view>& desc)
{
    return (name && hangul::hasHangul(*name)) || (desc && hangul::hasHangul(*desc));
}

bool holdsConjoining(const GameRowView& r)
{
    return (r.name && hangul::hasConjoiningHangul(*r.name)) || (r.desc && hangul::hasConjoiningHangul(*r.desc));
}

std::optional<std::string_view> textOf(const Value& v)
{
    const auto* s = std::get_if<std::string>(&v);
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

void HangulIndex::Rows::keep(const GameRow& r)
{
    if (!holdsHangul(textOf(r.name), textOf(r.desc))) return;
    rows.push_back(r);
    if (const GameRowView kept = rows[rows.size() - 1]; holdsConjoining(kept)) conjoining.insert(kept.id.value_or(0));
}

void HangulIndex::Rows::erase(int64_t id)
{
    const size_t at = rows.indexOfId(id);
    if (at == rows.size()) return;
    rows.erase(at);
    conjoining.erase(id);
}

void HangulIndex::keepFrom(const GameRows& list, ViewStamp stamp)
{
    rows_ = {};
    try {
        // Pointing into the list's texts, so that they are not held twice.
        rows_.rows = GameRows::sharingTextOf(list);
        for (size_t i = 0; i < list.size(); ++i) {
            const GameRowView r = list[i];
            if (!holdsHangul(r.name, r.desc)) continue;
            rows_.rows.pushFrom(list, i);
            if (holdsConjoining(r)) rows_.conjoining.insert(r.id.value_or(0));
        }
        rows_.stamp = std::move(stamp);
        rows_.built = true;
    } catch (const std::bad_alloc&) {
        // The list itself is there; a Hangul search reads the rows again.
        rows_ = {};
    }
}

const HangulIndex::Rows& HangulIndex::keptRows()
{
    if (current()) {
        // Once the whole list they point into is gone, they keep only their own texts.
        rows_.rows.trim();
        return rows_;
    }
    rows_ = {};
    ViewStamp stamp = session_.mode().stamp();
    const std::string lead = kHangulLeadBytes;
    table_.forEachGame(kHangulRowsSql, {lead, lead}, [&](GameRow& g) { rows_.keep(g); });
    rows_.stamp = std::move(stamp);
    rows_.built = true;
    return rows_;
}

bool HangulIndex::current()
{
    return rows_.built && session_.mode().sameView(rows_.stamp);
}

void HangulIndex::changed(bool wereCurrent, const GameRow* saved, int64_t goneId)
{
    // Exactly the one statement of this change ran since they were current;
    // where others write, the next search asks.
    if (!session_.mode().followsOwnChanges()) return;
    if (!wereCurrent || session_.connection().viewVersion() != rows_.stamp.version + 1) {
        rows_.built = false;
        return;
    }
    rows_.erase(goneId);
    if (saved) rows_.keep(*saved);
    rows_.stamp.version = session_.connection().viewVersion();
}

GameRows HangulIndex::consonantSearch(const std::string& text)
{
    const hangul::ConsonantPattern pattern(text);
    // A consonant letter matches only Hangul, so only rows holding it can match.
    const GameRows& kept = keptRows().rows;
    GameRows rows;
    for (size_t i = 0; i < kept.size(); ++i) {
        const GameRowView r = kept[i];
        if ((r.name && pattern.matches(*r.name)) || (r.desc && pattern.matches(*r.desc))) rows.push_back(r);
    }
    sortByName(rows);
    return rows;
}

void HangulIndex::addComposedMatches(GameRows& rows, const std::string& text)
{
    // The engine compared the text as typed. A text written with conjoining
    // letters may match any row once both are composed; a precomposed one
    // only rows holding conjoining letters.
    const bool anyRow = hangul::hasConjoiningHangul(text);
    if (!anyRow && session_.mode().followsOwnChanges() && current() && rows_.conjoining.empty()) return;
    const Rows& kept = keptRows();
    if (!anyRow && kept.conjoining.empty()) return;

    const hangul::ComposedLikePattern pattern(text);
    std::unordered_set<int64_t> shown;
    for (size_t i = 0; i < rows.size(); ++i) shown.insert(rows[i].id.value_or(0));
    GameRows more;
    for (size_t i = 0; i < kept.rows.size(); ++i) {
        const GameRowView r = kept.rows[i];
        const int64_t id = r.id.value_or(0);
        if (!(anyRow || kept.conjoining.count(id)) || shown.count(id)) continue;
        if ((r.name && pattern.matches(*r.name)) || (r.desc && pattern.matches(*r.desc))) more.push_back(r);
    }
    if (more.empty()) return;
    // After the engine's rows with the same name, which keep their order.
    sortByName(more);
    GameRows merged;
    size_t a = 0, b = 0;
    while (a < rows.size() || b < more.size()) {
        if (b == more.size() || (a < rows.size() && !nameBefore(more[b].name, rows[a].name))) merged.push_back(rows[a++]);
        else merged.push_back(more[b++]);
    }
    rows = std::move(merged);
}

}  // namespace store
