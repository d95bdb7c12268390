/*
 * Stores each row as a length header and two texts in blocks of bytes, with a small entry saying
 * where they start. write() adds a row through room(), and readers decode the header to find the
 * texts again. live_ and unused_ count this list's bytes: forget() moves a row's bytes from one to
 * the other, and pack() copies what is still in use to new blocks. Written bytes are not altered
 * in place, so one list's changes leave the rows of lists sharing its blocks intact.
 */
#include "game_rows.h"

#include <cstring>
#include <stdexcept>

namespace store {

namespace {

constexpr size_t kMaxBlocks = size_t(1) << 29;  // what an entry can name

size_t putLength(char* out, size_t n)
{
    size_t i = 0;
    do {
        // The low seven bits go first: 300 is stored as the hex bytes AC 02. The loop body runs
        // once even for 0, so a length takes at least one byte.
        out[i] = static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        n >>= 7;
        ++i;
    } while (n);
    return i;
}

bool sameText(const std::optional<std::string_view>& v, const Value& x)
{
    // NULL matches NULL alone; an empty text is a value and differs from it.
    if (isNull(x)) return !v;
    if (!v) return false;
    if (const auto* s = std::get_if<std::string>(&x)) return *v == *s;
    return *v == valueText(x);
}

std::optional<std::string_view> textOf(const Value& v, std::string& scratch)
{
    if (isNull(v)) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&v)) return std::string_view(*s);
    // A value that isn't a string has no text to point at, so the caller's scratch holds it and
    // must outlive the view.
    scratch = valueText(v);
    return std::string_view(scratch);
}

}  // namespace

GameRow GameRowView::toRow() const
{
    GameRow r;
    if (name) r.name = std::string(*name);
    if (desc) r.desc = std::string(*desc);
    if (id) r.id = *id;
    return r;
}

bool GameRowView::operator==(const GameRow& r) const
{
    const bool sameId = isNull(r.id) ? !id : id && *id == valueInt(r.id);
    return sameId && sameText(name, r.name) && sameText(desc, r.desc);
}

uint32_t GameRows::Text::room(size_t n)
{
    // Just the last block is tried; space left at the end of earlier ones stays unused.
    if (!blocks.empty() && blocks.back().size - blocks.back().used >= n)
        return static_cast<uint32_t>(blocks.size() - 1);
    if (n > UINT32_MAX || blocks.size() >= kMaxBlocks) throw std::length_error("The game list is too large.");
    // Blocks double up to kLastBlock, so 4096 is followed by 8192. A row bigger than that gets a
    // block of exactly its size, as a row is never split.
    const uint32_t next = blocks.empty() ? firstBlock : std::min(Text::kLastBlock, blocks.back().size * 2);
    const auto size = static_cast<uint32_t>(std::max<size_t>(next, n));
    blocks.push_back(Block{std::unique_ptr<char[]>(new char[size]), size, 0});
    capacity += size;
    return static_cast<uint32_t>(blocks.size() - 1);
}

GameRows::Entry GameRows::write(const std::optional<std::string_view>& name,
                                const std::optional<std::string_view>& desc, std::optional<int64_t> id)
{
    if (!text_) text_ = std::make_shared<Text>();
    const std::string_view n = name.value_or(std::string_view());
    const std::string_view d = desc.value_or(std::string_view());
    // Room for two lengths of ten bytes each, the most a 64-bit number needs at seven bits a byte.
    char header[20];
    size_t h = putLength(header, n.size());
    h += putLength(header + h, d.size());
    const size_t total = h + n.size() + d.size();
    const uint32_t at = text_->room(total);
    Text::Block& b = text_->blocks[at];
    char* p = b.data.get() + b.used;
    std::memcpy(p, header, h);
    if (!n.empty()) std::memcpy(p + h, n.data(), n.size());
    if (!d.empty()) std::memcpy(p + h + n.size(), d.data(), d.size());

    Entry e{};
    e.id = id.value_or(0);
    e.block = at;
    e.idNull = !id;
    e.nameNull = !name;
    e.descNull = !desc;
    e.offset = b.used;
    b.used += static_cast<uint32_t>(total);
    text_->used += total;
    live_ += total;
    return e;
}

GameRows::Entry GameRows::write(const GameRow& row)
{
    std::string nameScratch, descScratch;
    std::optional<int64_t> id;
    if (!isNull(row.id)) id = valueInt(row.id);
    return write(textOf(row.name, nameScratch), textOf(row.desc, descScratch), id);
}

size_t GameRows::rowBytes(const Entry& e) const
{
    const char* start = text_->blocks[e.block].data.get() + e.offset;
    const char* p = start;
    const uint32_t n = readLength(p);
    const uint32_t d = readLength(p);
    return static_cast<size_t>(p - start) + n + d;
}

void GameRows::forget(const Entry& e)
{
    const size_t n = rowBytes(e);
    live_ -= n;
    unused_ += n;
}

size_t GameRows::indexOfId(int64_t id) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].idNull && entries_[i].id == id) return i;
    return entries_.size();
}

void GameRows::push_back(const GameRow& row) { entries_.push_back(write(row)); }

void GameRows::push_back(const GameRowView& row) { entries_.push_back(write(row.name, row.desc, row.id)); }

void GameRows::replace(size_t i, const GameRow& row)
{
    // Written before the old texts are given up: if this throws, the entry still points to them.
    const Entry e = write(row);
    forget(entries_.at(i));
    entries_[i] = e;
    // With a single row of 10 bytes, the first same-sized replacement leaves 10 unused against 10
    // live and nothing happens; the second makes it 20 against 10 and packs.
    if (unused_ > live_) pack();
}

void GameRows::permute(const std::vector<size_t>& order)
{
    std::deque<Entry> moved;
    for (size_t i : order) moved.push_back(entries_.at(i));
    if (moved.size() != entries_.size()) throw std::logic_error("not a permutation of the rows");
    entries_ = std::move(moved);
}

void GameRows::erase(size_t i)
{
    forget(entries_.at(i));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing the last remaining row brings live_ to 0, so this packs and lets go of the old
    // blocks.
    if (unused_ > live_) pack();
}

GameRows GameRows::sharingTextOf(const GameRows& other)
{
    GameRows rows;
    rows.text_ = other.text_;
    return rows;
}

void GameRows::pushFrom(const GameRows& other, size_t i)
{
    // Once either list has packed, the blocks differ and the texts must be copied.
    if (text_ != other.text_) {
        push_back(other[i]);
        return;
    }
    entries_.push_back(other.entries_[i]);
    live_ += rowBytes(entries_.back());
}

void GameRows::trim()
{
    // While blocks are shared, packing would add a second copy and free nothing. Alone, 1000 bytes
    // used with 400 live packs, since 1000 > 800.
    if (text_ && text_.use_count() == 1 && text_->used > 2 * live_) pack();
}

void GameRows::pack()
{
    // Keeps the old blocks alive while the entries are copied out of them; other lists sharing
    // them hold on to them afterwards.
    const std::shared_ptr<Text> old = std::move(text_);
    text_ = std::make_shared<Text>();
    text_->firstBlock = static_cast<uint32_t>(std::clamp<size_t>(live_, Text::kFirstBlock, Text::kLastBlock));
    for (Entry& e : entries_) {
        const char* from = old->blocks[e.block].data.get() + e.offset;
        const char* p = from;
        const uint32_t n = readLength(p);
        const uint32_t d = readLength(p);
        const size_t total = static_cast<size_t>(p - from) + n + d;
        const uint32_t at = text_->room(total);
        Text::Block& b = text_->blocks[at];
        std::memcpy(b.data.get() + b.used, from, total);
        e.block = at;
        e.offset = b.used;
        b.used += static_cast<uint32_t>(total);
        text_->used += total;
    }
    // live_ stands as it is, since the same bytes were copied, headers included.
    unused_ = 0;
}

size_t GameRows::bytes() const
{
    return entries_.size() * sizeof(Entry) + (text_ ? text_->capacity : 0);
}

}  // namespace store
