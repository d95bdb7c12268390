#include "game_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace store;

namespace {

std::vector<GameRow> contents(const GameRows& rows)
{
    std::vector<GameRow> out;
    for (size_t i = 0; i < rows.size(); ++i) out.push_back(rows[i].toRow());
    return out;
}

// Every view equals the row it stands for, and the rows are the expected ones.
void expectHolds(const GameRows& rows, const std::vector<GameRow>& expected)
{
    ASSERT_EQ(contents(rows), expected);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(rows[i] == expected[i]) << i;
}

Value someText(std::mt19937& rng)
{
    const std::string kinds[] = {
        "",
        "StarCraft",
        "스타크래프트 2",
        std::string("nul\0inside", 10),
        std::string(130, 'x'),  // its length takes two bytes
    };
    const unsigned pick = rng() % 1000;
    if (pick == 0) return std::string((1 << 20) + 3, 'y');  // longer than any block
    if (pick < 150) return Value();
    return kinds[pick % 5];
}

Value someId(std::mt19937& rng)
{
    if (rng() % 10 == 0) return Value();
    return static_cast<int64_t>(static_cast<uint64_t>(rng()) << 32 | rng());
}

}  // namespace

// Whatever is added, replaced and erased, the list holds what a plain vector
// would, while its texts are written anew at the end, spread over blocks and
// packed again.
TEST(GameRowsTest, holdsWhatAPlainVectorHolds)
{
    std::mt19937 rng(7);
    GameRows rows;
    std::vector<GameRow> expected;
    for (int step = 0; step < 4000; ++step) {
        GameRow r{someText(rng), someText(rng), someId(rng)};
        const unsigned what = rng() % 8;
        if (expected.empty() || what < 3) {
            rows.push_back(r);
            expected.push_back(r);
        } else if (what < 6) {
            const size_t at = rng() % expected.size();
            rows.replace(at, r);
            expected[at] = r;
        } else {
            const size_t at = rng() % expected.size();
            rows.erase(at);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 250 == 0) expectHolds(rows, expected);
    }
    expectHolds(rows, expected);
}

// Rows taken from another list point into its texts; they stay right while
// that list changes and after it is gone, and when they keep only their own.
TEST(GameRowsTest, rowsTakenFromAListOutliveIt)
{
    auto whole = std::make_unique<GameRows>();
    for (int64_t i = 0; i < 3000; ++i)
        whole->push_back(GameRow{"Game " + std::to_string(i), i % 3 ? Value("게임 " + std::to_string(i)) : Value(), i});
    GameRows other;
    other.push_back(GameRow{"Elsewhere", Value(), int64_t(-1)});

    GameRows kept = GameRows::sharingTextOf(*whole);
    std::vector<GameRow> expected;
    for (size_t i = 1; i < whole->size(); i += 3) {
        kept.pushFrom(*whole, i);
        expected.push_back((*whole)[i].toRow());
    }
    kept.pushFrom(other, 0);  // not sharing: copied
    expected.push_back(other[0].toRow());
    expectHolds(kept, expected);

    // The whole list is changed (packed again on the way) and goes.
    for (size_t i = 0; i < whole->size(); ++i) whole->replace(i, GameRow{"Changed", Value(), int64_t(i)});
    expectHolds(kept, expected);
    whole.reset();
    expectHolds(kept, expected);
    kept.trim();
    expectHolds(kept, expected);

    // And the kept rows change on their own.
    kept.erase(0);
    kept.replace(0, GameRow{"카카오톡", Value(), int64_t(7)});
    kept.push_back(GameRow{Value(), "이름만", Value()});
    expected.erase(expected.begin());
    expected[0] = GameRow{"카카오톡", Value(), int64_t(7)};
    expected.push_back(GameRow{Value(), "이름만", Value()});
    expectHolds(kept, expected);
    EXPECT_EQ(kept.indexOfId(7), 0u);
    EXPECT_EQ(kept.indexOfId(12345), kept.size());
}
