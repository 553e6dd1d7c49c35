#include "framework/core/value.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zq {
namespace {

TEST(Table, ArrayPartStaysWithoutHoles) {
    Table t;
    t.set(Key(3), "c");
    t.set(Key(2), "b");
    EXPECT_EQ(t.length(), 0u);  // 2 and 3 wait in the keyed part
    t.set(Key(1), "a");
    EXPECT_EQ(t.length(), 3u);  // 1 pulls 2 and 3 into the array part
    EXPECT_TRUE(t.keyed().empty());

    t.set(Key(2), Value());  // a hole splits the array
    EXPECT_EQ(t.length(), 1u);
    EXPECT_EQ(t.get(Key(3)), Value("c"));
    t.set(Key(2), "b");
    EXPECT_EQ(t.length(), 3u);
}

// set_new is has and set in one step, for any order of keys.
TEST(Table, SetNewAddsOnlyWhatIsNotThere) {
    const std::vector<Key> keys{Key(1), Key(3),   Key(2), Key(2), Key(4), Key(0.5), Key("b"),
                                Key("a"), Key("b"), Key(3), Key(-1), Key(7), Key(5), Key(1)};
    Table fast;
    Table slow;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value v(static_cast<double>(i));
        const bool had = slow.has(keys[i]);
        if (!had) slow.set(keys[i], v);
        Key k = keys[i];
        Value moved = v;
        EXPECT_EQ(fast.set_new(std::move(k), std::move(moved)), !had) << i;
        if (had) {
            EXPECT_EQ(k, keys[i]) << "a refused key is left as it was, for the message";
            EXPECT_EQ(moved, v);
        }
        ASSERT_TRUE(fast.deep_equals(slow)) << i;
        EXPECT_EQ(fast.length(), slow.length()) << i;
    }
    EXPECT_EQ(fast.length(), 5u);
}

TEST(Table, EqualContentHasEqualLayout) {
    Table a;
    a.push("x");
    a.push("y");
    Table b;
    b.set(Key(2), "y");
    b.set(Key(1), "x");
    EXPECT_TRUE(a.deep_equals(b));
    b.set("k", 1);
    EXPECT_FALSE(a.deep_equals(b));
}

TEST(Table, InsertAndRemoveShift) {
    Table t{1, 2, 3};
    t.insert_at(1, 0);
    EXPECT_EQ(t.length(), 4u);
    EXPECT_EQ(t.at(1), Value(0));
    EXPECT_EQ(t.remove_at(2), Value(1));
    EXPECT_EQ(t.at(2), Value(2));
    EXPECT_TRUE(t.remove_at(9).is_nil());
    EXPECT_THROW(t.insert_at(9, 1), ValueError);
}

TEST(Table, KeysOrderNumbersBeforeStrings) {
    Table t;
    t.set("b", 1);
    t.set(Key(2.5), 2);
    t.set("a", 3);
    t.set(Key(-1), 4);
    std::vector<Key> order;
    t.for_each([&](const Key& k, const Value&) { order.push_back(k); });
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], Key(-1));
    EXPECT_EQ(order[1], Key(2.5));
    EXPECT_EQ(order[2], Key("a"));
    EXPECT_EQ(order[3], Key("b"));
}

TEST(Value, TablesAreSharedUntilDeepCopied) {
    Value a = Table::make_record({{"hp", 10}, {"pos", Table::make_record({{"x", 1}})}});
    Value shared = a;
    Value copy = a.deep_copy();
    a.if_table()->get("pos").if_table()->set("x", 2);
    EXPECT_EQ(shared.if_table()->get("pos").if_table()->get("x"), Value(2));
    EXPECT_EQ(copy.if_table()->get("pos").if_table()->get("x"), Value(1));
    EXPECT_TRUE(same(a, shared));
    EXPECT_FALSE(same(a, copy));
    EXPECT_FALSE(a == copy);
}

TEST(Value, CheckedAccessorsNameBothTypes) {
    try {
        (void)Value("x").as_number();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "number expected, got string");
    }
    EXPECT_FALSE(Value(false).truthy());
    EXPECT_FALSE(Value().truthy());
    EXPECT_TRUE(Value(0).truthy());
    EXPECT_THROW(Key::from(Value(true)), ValueError);
    EXPECT_EQ(Key(-0.0), Key(0.0));
}

}  // namespace
}  // namespace zq
