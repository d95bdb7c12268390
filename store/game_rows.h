#pragma once

// Rows of the game table held compactly: a list of a million titles takes
// little more than its texts.

#include "value.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// One row of STREVOGDB as values of its own.
struct GameRow {
    Value name;
    Value desc;
    Value id;
    bool operator==(const GameRow& o) const { return name == o.name && desc == o.desc && id == o.id; }
};

// One row as a list holds it; a value left empty is NULL. The texts point
// into the list and stay valid until the list changes.
struct GameRowView {
    std::optional<std::string_view> name;
    std::optional<std::string_view> desc;
    std::optional<int64_t> id;

    GameRow toRow() const;
    bool operator==(const GameRow& r) const;
};

// The rows: each row's texts back to back in blocks of bytes, and a 16-byte
// entry per row in pieces of their own. Neither ever moves as the list grows,
// so growing copies nothing and holds nothing twice. A change writes the
// row's texts anew at the end; they are packed again once this list has left
// more bytes unused than it uses. Lists may share their blocks (the rows
// holding Hangul share the whole list's).
class GameRows {
public:
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    GameRowView operator[](size_t i) const { return view(entries_[i]); }
    size_t indexOfId(int64_t id) const;  // size() when no row has it

    void push_back(const GameRow& row);
    void push_back(const GameRowView& row);
    void replace(size_t i, const GameRow& row);
    void erase(size_t i);
    // The rows in another order: row i becomes the one that was at order[i]
    // (a permutation of 0..size()-1).
    void permute(const std::vector<size_t>& order);
    template <class Less>
    void sort(Less less)
    {
        std::sort(entries_.begin(), entries_.end(),
                  [&](const Entry& a, const Entry& b) { return less(view(a), view(b)); });
    }

    // An empty list that shares other's blocks, and adds other's rows by
    // pointing to their texts (copying them if the blocks are not shared).
    static GameRows sharingTextOf(const GameRows& other);
    void pushFrom(const GameRows& other, size_t i);
    // Packs the texts once no other list shares them and fewer than half of
    // them are this list's.
    void trim();

    // Bytes held: the entries and the blocks (shared ones whole).
    size_t bytes() const;

private:
    struct Entry {
        int64_t id;
        uint32_t block : 29;  // the texts' block, and where in it they start
        uint32_t idNull : 1;
        uint32_t nameNull : 1;
        uint32_t descNull : 1;
        uint32_t offset;
    };
    static_assert(sizeof(Entry) == 16, "one small entry per row");

    // A row's texts are its name's and local name's lengths (7 bits a byte,
    // the high bit saying more follows), then both texts.
    struct Text {
        struct Block {
            std::unique_ptr<char[]> data;
            uint32_t size = 0, used = 0;
        };
        // Small lists take small blocks; a big one blocks of 1 MiB, so that a
        // new block never costs much beside what is held.
        static constexpr uint32_t kFirstBlock = 4096, kLastBlock = 1u << 20;
        std::vector<Block> blocks;
        size_t used = 0, capacity = 0;
        uint32_t firstBlock = kFirstBlock;
        // The block with room for n more bytes, a new one if need be.
        uint32_t room(size_t n);
    };

    static uint32_t readLength(const char*& p)
    {
        uint32_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = static_cast<unsigned char>(*p++);
            n |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return n;
        }
    }
    GameRowView view(const Entry& e) const
    {
        const char* p = text_->blocks[e.block].data.get() + e.offset;
        const uint32_t nameLength = readLength(p);
        const uint32_t descLength = readLength(p);
        GameRowView v;
        if (!e.nameNull) v.name = std::string_view(p, nameLength);
        if (!e.descNull) v.desc = std::string_view(p + nameLength, descLength);
        if (!e.idNull) v.id = e.id;
        return v;
    }
    Entry write(const std::optional<std::string_view>& name, const std::optional<std::string_view>& desc,
                std::optional<int64_t> id);
    Entry write(const GameRow& row);
    size_t rowBytes(const Entry& e) const;
    void forget(const Entry& e);  // its texts left unused
    void pack();

    std::shared_ptr<Text> text_;
    std::deque<Entry> entries_;
    size_t live_ = 0;    // bytes of the blocks this list's entries point to
    size_t unused_ = 0;  // bytes this list wrote or pointed to and no longer does
};

}  // namespace store
