// The game store's searches the engine's LIKE cannot do (initial consonants,
// Hangul in either normal form), and the rows holding Hangul they work on.
#include "game_store.h"

#include "game_store_mode.h"
#include "hangul_search.h"
#include "name_order.h"

#include <algorithm>

namespace store {

// Rows with a byte that can begin Hangul in UTF-8 (E1 to ED).
static const char* const kHangulLeadBytes = "%[\xE1-\xED]%";

// The bytes a row takes in the kept text, or -1 when it holds no Hangul.
static long hangulRowSize(const GameRow& r)
{
    const auto* n = std::get_if<std::string>(&r.name);
    const auto* d = std::get_if<std::string>(&r.desc);
    if (!(n && hangul::hasHangul(*n)) && !(d && hangul::hasHangul(*d))) return -1;
    return static_cast<long>((n ? n->size() : 0) + (d ? d->size() : 0));
}

void GameStore::HangulRows::keep(const GameRow& r)
{
    if (hangulRowSize(r) < 0) return;
    const auto* n = std::get_if<std::string>(&r.name);
    const auto* d = std::get_if<std::string>(&r.desc);
    Entry e{valueInt(r.id), static_cast<uint32_t>(text.size()), 0, 0, !n, !d, false};
    if (n) text += *n;
    if (d) text += *d;
    e.nameLength = n ? static_cast<uint32_t>(n->size()) : 0;
    e.descLength = d ? static_cast<uint32_t>(d->size()) : 0;
    e.conjoining = (n && hangul::hasConjoiningHangul(*n)) || (d && hangul::hasConjoiningHangul(*d));
    conjoiningRows += e.conjoining;
    rows.push_back(e);
}

void GameStore::HangulRows::erase(int64_t id)
{
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const Entry& e) { return e.id == id; });
    if (at == rows.end()) return;
    unused += at->nameLength + at->descLength;
    conjoiningRows -= at->conjoining;
    rows.erase(at);
    // Changed rows are written anew at the end; the text is packed again
    // once half of it is left over.
    if (unused > text.size() / 2) {
        std::string packed;
        packed.reserve(text.size() - unused);
        for (Entry& e : rows) {
            const std::string_view both(text.data() + e.name, e.nameLength + e.descLength);
            e.name = static_cast<uint32_t>(packed.size());
            packed += both;
        }
        text = std::move(packed);
        unused = 0;
    }
}

GameRow GameStore::HangulRows::row(const Entry& e) const
{
    GameRow r;
    if (!e.nameNull) r.name = std::string(name(e));
    if (!e.descNull) r.desc = std::string(desc(e));
    r.id = e.id;
    return r;
}

void GameStore::keepHangulRows(const std::vector<GameRow>& rows, ViewStamp stamp)
{
    hangulRows_ = {};
    try {
        // Sized first, so the whole table's pass holds no spare room.
        size_t count = 0, bytes = 0;
        for (const GameRow& r : rows)
            if (const long size = hangulRowSize(r); size >= 0) {
                ++count;
                bytes += static_cast<size_t>(size);
            }
        hangulRows_.rows.reserve(count);
        hangulRows_.text.reserve(bytes);
        for (const GameRow& r : rows) hangulRows_.keep(r);
        hangulRows_.stamp = std::move(stamp);
        hangulRows_.built = true;
    } catch (const std::bad_alloc&) {
        // The list itself is there; a Hangul search reads the rows again.
        hangulRows_ = {};
    }
}

const GameStore::HangulRows& GameStore::hangulRows()
{
    if (hangulRowsCurrent()) return hangulRows_;
    hangulRows_ = {};
    ViewStamp stamp = mode().stamp();
    const std::string lead = kHangulLeadBytes;
    forEachGame(kHangulRowsSql, {lead, lead}, [&](GameRow& g) { hangulRows_.keep(g); });
    hangulRows_.text.shrink_to_fit();
    hangulRows_.rows.shrink_to_fit();
    hangulRows_.stamp = std::move(stamp);
    hangulRows_.built = true;
    return hangulRows_;
}

bool GameStore::hangulRowsCurrent()
{
    return hangulRows_.built && mode().sameView(hangulRows_.stamp);
}

void GameStore::hangulRowsChanged(bool wereCurrent, const GameRow* saved, int64_t goneId)
{
    // Exactly the one statement of this change ran since they were current;
    // where others write, the next search asks.
    if (!mode().followsOwnChanges()) return;
    if (!wereCurrent || conn_.viewVersion() != hangulRows_.stamp.version + 1) {
        hangulRows_.built = false;
        return;
    }
    hangulRows_.erase(goneId);
    if (saved) hangulRows_.keep(*saved);
    hangulRows_.stamp.version = conn_.viewVersion();
}

std::vector<GameRow> GameStore::consonantSearch(const std::string& text)
{
    const hangul::ConsonantPattern pattern(text);
    // A consonant letter matches only Hangul, so only rows holding it can match.
    const HangulRows& kept = hangulRows();
    std::vector<GameRow> rows;
    for (const auto& e : kept.rows)
        if ((!e.nameNull && pattern.matches(kept.name(e))) || (!e.descNull && pattern.matches(kept.desc(e))))
            rows.push_back(kept.row(e));
    sortByName(rows);
    return rows;
}

void GameStore::addComposedMatches(std::vector<GameRow>& rows, const std::string& text)
{
    // The engine compared the text as typed. A text written with conjoining
    // letters may match any row once both are composed; a precomposed one
    // only rows holding conjoining letters.
    const bool anyRow = hangul::hasConjoiningHangul(text);
    if (!anyRow && mode().followsOwnChanges() && hangulRowsCurrent() && hangulRows_.conjoiningRows == 0) return;
    const HangulRows& kept = hangulRows();
    if (!anyRow && kept.conjoiningRows == 0) return;

    const hangul::ComposedLikePattern pattern(text);
    std::unordered_set<int64_t> shown;
    for (const GameRow& r : rows) shown.insert(valueInt(r.id));
    std::vector<GameRow> more;
    for (const auto& e : kept.rows) {
        if (!(anyRow || e.conjoining) || shown.count(e.id)) continue;
        if ((!e.nameNull && pattern.matches(kept.name(e))) || (!e.descNull && pattern.matches(kept.desc(e))))
            more.push_back(kept.row(e));
    }
    if (more.empty()) return;
    // After the engine's rows with the same name, which keep their order.
    sortByName(more);
    const auto middle = static_cast<std::ptrdiff_t>(rows.size());
    rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    std::inplace_merge(rows.begin(), rows.begin() + middle, rows.end(),
                       [](const GameRow& a, const GameRow& b) { return nameBefore(a.name, b.name); });
}

}  // namespace store
