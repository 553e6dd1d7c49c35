/*
 * Feeds scripted draws through a store and checks the value each random function makes of them.
 * Because the draws are known, the tests can also tell how many a call used: the next call shows
 * which draw comes next, and a spent script raises RandomError.
 */
#include "framework/script/random_values.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace zq {
namespace {

// A store whose generator answers the given draws in turn.
struct ScriptedStore {
    Random random;
    Store store;
    explicit ScriptedStore(std::vector<double> draws) : random(Random::scripted(std::move(draws))) {
        // The store points at this object's own generator, so a copy would still draw from the
        // original's.
        store.services.random = &random;
    }
};

struct FrandomCase {
    double draw, from, to, value;
};

TEST(Frandom, ScalesOneDrawIntoTheRange) {
    // The reversed range works out as 0.25 x (10 - 20) + 20 = 17.5.
    const std::vector<FrandomCase> cases = {
        {0.5, 10, 20, 15}, {0, 10, 20, 10}, {0.25, -4, 4, -2}, {0.25, 20, 10, 17.5},  // reversed: in (10, 20]
        {0.75, 3, 3, 3},
    };
    for (const FrandomCase& c : cases) {
        ScriptedStore s({c.draw});
        EXPECT_DOUBLE_EQ(frandom(s.store, c.from, c.to), c.value) << c.draw << " in " << c.from << ".." << c.to;
    }
}

TEST(RandomSign, BelowOneHalfIsNegative) {
    ScriptedStore s({0, 0.4999, 0.5, 0.99});
    EXPECT_EQ(random_sign(s.store), -1);
    EXPECT_EQ(random_sign(s.store), -1);
    EXPECT_EQ(random_sign(s.store), 1);
    EXPECT_EQ(random_sign(s.store), 1);
}

struct WeightCase {
    std::vector<double> weights;
    double draw;
    std::size_t index;
};

TEST(RandomTableIdx, ChoosesByRunningSumOfWeights) {
    const std::vector<WeightCase> cases = {
        {{0.2, 0.3}, 0.1, 1},  {{0.2, 0.3}, 0.2, 1},  // a draw on a boundary takes the lower index
        {{0.2, 0.3}, 0.21, 2}, {{0.2, 0.3}, 0.5, 2},        {{0.2, 0.3}, 0.7, 2},  // above the sum: the last index
        {{0.2, 0.3}, 0.99, 2}, {{0.5, 0.25, 0.25}, 0.6, 2}, {{0.5, 0.25, 0.25}, 0.8, 3}, {{1}, 0.9, 1},
    };
    for (const WeightCase& c : cases) {
        ScriptedStore s({c.draw});
        EXPECT_EQ(random_table_idx(s.store, c.weights), c.index) << "draw " << c.draw;
    }
}

TEST(RandomTableIdx, TakesExactlyOneDrawAndNoneForAnEmptyList) {
    // Had the empty list used up 0.5, the next call would take 0.25 and still give 2, but frandom
    // would then find no draw left.
    ScriptedStore s({0.5, 0.25});
    EXPECT_THROW(random_table_idx(s.store, std::vector<double>{}), std::invalid_argument);
    EXPECT_EQ(random_table_idx(s.store, std::vector<double>{0.2, 0.3}), 2u);  // took 0.5
    EXPECT_DOUBLE_EQ(frandom(s.store, 0, 4), 1);                              // took 0.25
    EXPECT_THROW(random_sign(s.store), RandomError);
}

TEST(RandomValues, AStoreWithoutAGeneratorIsAClearError) {
    // No generator is assigned to its services, which store_random reports before drawing.
    Store store;
    EXPECT_THROW(frandom(store, 0, 1), std::logic_error);
}

}  // namespace
}  // namespace zq
