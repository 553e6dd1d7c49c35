/*
 * Checks the search, filter, removal and clamped-index helpers on tables that mix an array part
 * with keyed entries, then the vector overloads. Duplicates, absent values and empty lists are
 * covered along with the plain cases.
 */
#include "framework/core/list.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zq {
namespace {

TEST(List, FilterListKeepsVisitingOrder) {
    Table t{1, 2, 3, 4};
    t.set("x", 6);
    t.set("y", 7);
    const TablePtr even = filter_list(t, [](const Key&, const Value& v) {
        return static_cast<int>(v.as_number()) % 2 == 0;
    });
    // The matches 2 and 4 come from the array part and 6 from key x; all are pushed into a plain
    // list, so the keys are gone.
    EXPECT_TRUE(even->deep_equals(Table{2, 4, 6}));
    const TablePtr keyed = filter_list(t, [](const Key& k, const Value&) { return k.is_string(); });
    EXPECT_TRUE(keyed->deep_equals(Table{6, 7}));
}

TEST(List, TablesAreFoundByIdentityNotContent) {
    const TablePtr inner = Table::make({1});
    // Same content as inner but a different table, so searches for it must fail.
    const TablePtr twin = Table::make({1});
    Table t{"a", inner};
    t.set("k", "b");
    EXPECT_EQ(key_of(t, inner), Key(2));
    EXPECT_EQ(key_of(t, "b"), Key("k"));
    EXPECT_FALSE(key_of(t, twin).has_value());
    EXPECT_TRUE(contains(t, "a"));
    EXPECT_FALSE(contains(t, twin));
    // Nil stands for a missing entry, so it is not found as a value.
    EXPECT_FALSE(contains(t, Value()));
}

TEST(List, RemoveValueShiftsTheArrayPart) {
    Table t{"a", "b", "c", "b"};
    t.set("k", "z");
    EXPECT_TRUE(remove_value(t, "b"));
    EXPECT_EQ(t.length(), 3u);  // no hole: the rest moved down
    EXPECT_EQ(t.at(1), Value("a"));
    EXPECT_EQ(t.at(2), Value("c"));
    EXPECT_EQ(t.at(3), Value("b"));  // only the first one goes
    EXPECT_TRUE(remove_value(t, "z"));
    EXPECT_FALSE(t.has("k"));
    EXPECT_FALSE(remove_value(t, "nothing"));
    // Five entries less the first "b" and the keyed "z".
    EXPECT_EQ(t.size(), 3u);
}

TEST(List, SafeIndexClampsToTheList) {
    const Table levels{10, 20, 30};
    struct Case {
        std::size_t index;
        double expected;
    };
    const Case cases[] = {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {4, 30}, {100, 30}};
    const std::vector<double> typed{10, 20, 30};
    // Both overloads must clamp alike; they part ways on an empty list, where the table gives nil
    // and the vector throws.
    for (const auto& c : cases) {
        EXPECT_EQ(safe_index(levels, c.index), Value(c.expected)) << c.index;
        EXPECT_EQ(safe_index(typed, c.index), c.expected) << c.index;
    }
    EXPECT_TRUE(safe_index(Table{}, 1).is_nil());
    EXPECT_THROW(safe_index(std::vector<double>{}, 1), std::out_of_range);
}

TEST(List, VectorHelpers) {
    std::vector<std::string> v{"a", "b", "a"};
    // The explicit std::string is needed: T is deduced from both arguments, and a bare literal
    // would conflict with the vector's element type.
    EXPECT_TRUE(contains(v, std::string("b")));
    EXPECT_EQ(index_of(v, std::string("a")), 1u);
    EXPECT_FALSE(index_of(v, std::string("z")).has_value());
    EXPECT_TRUE(remove_value(v, std::string("a")));
    EXPECT_EQ(v, (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(remove_value(v, std::string("z")));
}

}  // namespace
}  // namespace zq
