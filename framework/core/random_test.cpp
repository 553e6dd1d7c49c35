/*
 * Checks the random source in both forms. Seeded generators are tested for pinned values,
 * repeatability and range, and scripted ones for exactly how a draw turns into a number, a swap or
 * a pick. Because the seeds are fixed, even the checks that sound statistical give the same result
 * on each run.
 */
#include "framework/core/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zq {
namespace {

TEST(Random, FixedSeedGivesKnownSequence) {
    // Pinned: a change here changes every replay of a recorded run.
    Random r = Random::from_seed(42);
    EXPECT_EQ(r.real(), 0.08386297105988216);
    EXPECT_EQ(r.real(), 0.3789802506626686);
    EXPECT_EQ(r.real(), 0.6800434110281394);
    Random dice = Random::from_seed(42);
    // Whole numbers come from the remainder of the raw bits, not from scaled reals. Scaling
    // 0.3789802506626686 to six sides would make the second roll 3, while the remainder makes it
    // 1.
    EXPECT_EQ(dice.integer(1, 6), 1);
    EXPECT_EQ(dice.integer(1, 6), 1);
    EXPECT_EQ(dice.integer(1, 6), 6);
}

TEST(Random, SameSeedSameSequenceOtherSeedOther) {
    Random a = Random::from_seed(7);
    Random b = Random::from_seed(7);
    Random c = Random::from_seed(8);
    int differ = 0;
    for (int i = 0; i < 100; ++i) {
        const double x = a.real();
        ASSERT_EQ(x, b.real());
        // c draws once per round like the others, so the three sources stay in step. The threshold
        // below leaves room for chance equal values.
        if (x != c.real()) ++differ;
    }
    EXPECT_GT(differ, 90);
}

TEST(Random, RealsStayInUnitInterval) {
    Random r = Random::from_seed(1);
    // Start at the opposite ends, so that the first draw replaces both.
    double low = 1;
    double high = 0;
    for (int i = 0; i < 10000; ++i) {
        const double x = r.real();
        ASSERT_GE(x, 0);
        ASSERT_LT(x, 1);
        low = std::min(low, x);
        high = std::max(high, x);
    }
    EXPECT_LT(low, 0.01);
    EXPECT_GT(high, 0.99);
}

TEST(Random, IntegersCoverTheClosedRangeAndNothingElse) {
    Random r = Random::from_seed(3);
    std::set<std::int64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t n = r.integer(-2, 3);
        ASSERT_GE(n, -2);
        ASSERT_LE(n, 3);
        seen.insert(n);
    }
    // With the bounds asserted in the loop, six distinct values mean that each of -2 to 3 came up,
    // both ends included.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(r.integer(5, 5), 5);
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    r.integer(lo, hi);  // the full span must not overflow
    // The upper bound needs no check: no 64-bit signed value exceeds hi.
    EXPECT_GE(r.integer(hi - 1, hi), hi - 1);
    EXPECT_THROW(r.integer(2, 1), std::invalid_argument);
}

TEST(Random, ScriptedSourceReplaysItsReals) {
    Random r = Random::scripted({0.5, 0.0, 0.999999, 0.5, 0.25});
    EXPECT_EQ(r.real(), 0.5);
    EXPECT_EQ(r.integer(1, 3), 1);    // floor(1 + 0 * 3)
    EXPECT_EQ(r.integer(1, 3), 3);    // floor(1 + 0.999999 * 3)
    EXPECT_EQ(r.integer(1, 10), 6);   // floor(1 + 0.5 * 10)
    EXPECT_EQ(r.integer(-4, -1), -3); // floor(-4 + 0.25 * 4)
    // The five draws are used up, one for each call above whether real or whole, so the sixth must
    // throw.
    try {
        r.real();
        FAIL() << "an exhausted script must throw";
    } catch (const RandomError& e) {
        EXPECT_EQ(std::string(e.what()), "scripted random source ran out after 5 draws");
    }
}

TEST(Random, ScriptedSourceRejectsRealsOutsideUnitInterval) {
    // 1.0 is the excluded end of the interval; the valid 0.5 before it does not save the list.
    EXPECT_THROW(Random::scripted({0.5, 1.0}), std::invalid_argument);
    EXPECT_THROW(Random::scripted({-0.1}), std::invalid_argument);
    EXPECT_THROW(Random::scripted({std::nan("")}), std::invalid_argument);
}

TEST(Random, ShuffleIsAReproduciblePermutation) {
    std::vector<int> original(20);
    std::iota(original.begin(), original.end(), 0);
    std::vector<int> a = original;
    std::vector<int> b = original;
    Random ra = Random::from_seed(11);
    Random rb = Random::from_seed(11);
    ra.shuffle(a);
    rb.shuffle(b);
    EXPECT_EQ(a, b);
    // A shuffle may in principle return the original order; seed 11 does not, and being fixed it
    // never will.
    EXPECT_NE(a, original);
    std::sort(a.begin(), a.end());
    // Sorting back to the original shows that nothing was lost or doubled.
    EXPECT_EQ(a, original);
}

TEST(Random, ShuffleSwapsFromTheEndOneDrawPerPosition) {
    // Draw 0 for position 3 swaps it with 1: c b a; draw 0 for position 2: b c a.
    Random r = Random::scripted({0.0, 0.0});
    std::vector<std::string> v{"a", "b", "c"};
    r.shuffle(v);
    EXPECT_EQ(v, (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_THROW(r.real(), RandomError);  // exactly n - 1 draws were taken
}

TEST(Random, ShuffleOfATableLeavesTheKeyedPart) {
    Table t{1, 2, 3, 4, 5};
    t.set("name", "x");
    Random r = Random::from_seed(5);
    r.shuffle(t);
    EXPECT_EQ(t.length(), 5u);
    EXPECT_EQ(t.get("name"), Value("x"));
    std::vector<double> items;
    for (const Value& v : t.array()) items.push_back(v.as_number());
    // The shuffled order depends on the seed, so the entries are compared sorted.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<double>{1, 2, 3, 4, 5}));
}

TEST(Random, PickUsesOneDrawWithEqualOdds) {
    // 0.5 gives floor(0.5 * 3) = 1, the second entry "b"; 0.9 gives floor(2.7) = 2, the third
    // element 30.
    Random r = Random::scripted({0.5, 0.9});
    EXPECT_EQ(r.pick(Table{"a", "b", "c"}), Value("b"));
    const std::vector<int> v{10, 20, 30};
    EXPECT_EQ(r.pick(v), 30);
    // Both draws are spent by now, so a nil answer also shows that an empty table takes no draw.
    // The vector form throws instead, having no nil to return.
    EXPECT_TRUE(r.pick(Table{}).is_nil());
    EXPECT_THROW(r.pick(std::vector<int>{}), std::out_of_range);
}

}  // namespace
}  // namespace zq
