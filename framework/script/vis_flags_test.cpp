/*
 * Checks the flag helpers, the fold and the ban stack, then unit levels and seen marks. The stack
 * tests share a fixture whose push and pop go through the store-level functions, so the debug
 * switch decides whether misuse is silent, logged or thrown. They compare the bans after each step
 * and look at the two free fields to tell a plain record from a stacked one.
 */
#include "framework/script/vis_flags.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/property_path.hpp"
#include "framework/core/reflect.hpp"
#include "framework/script/unit_levels.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

TEST(VisFlags, SetClearAndHaveBits) {
    struct Case {
        std::uint32_t value, flag, set, cleared;
        bool has;
    };
    // The third case sets and clears a mask wider than the value. In the last, a flag of 0 shares
    // no bit even with F_ALL, so flag_has is false.
    const std::vector<Case> cases = {
        {0, F_FLYING, F_FLYING, 0, false},
        {F_FLYING | F_BOSS, F_BOSS, F_FLYING | F_BOSS, F_FLYING, true},
        {F_FLYING, F_BOSS | F_FLYING, F_FLYING | F_BOSS, 0, true},
        {F_ALL, 0, F_ALL, F_ALL, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flag_set(c.value, c.flag), c.set) << c.value << " " << c.flag;
        EXPECT_EQ(flag_clear(c.value, c.flag), c.cleared) << c.value << " " << c.flag;
        EXPECT_EQ(flag_has(c.value, c.flag), c.has) << c.value << " " << c.flag;
    }
}

TEST(CalcVisStack, FoldsRowsInOrderFromZero) {
    struct Case {
        std::vector<BanRow> rows;
        std::uint32_t fold;
    };
    // An empty list stays at 0. Order matters: in the last case 6 is wiped to 0 by band 0, yet the
    // later bor 8 still gets through, giving 8. In the bxor case, 6 and 3 share one bit, which
    // cancels and leaves 5.
    const std::vector<Case> cases = {
        {{}, 0},
        {{{BanOp::bor, 6}}, 6},
        {{{BanOp::set, 4}, {BanOp::bor, 1}}, 5},
        {{{BanOp::set, 4}, {BanOp::bor, 1}, {BanOp::set, 16}}, 16},
        {{{BanOp::set, 7}, {BanOp::band, 5}}, 5},
        {{{BanOp::set, 6}, {BanOp::bxor, 3}}, 5},
        {{{BanOp::set, 6}, {BanOp::band, 0}, {BanOp::bor, 8}}, 8},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(calc_vis_stack(cases[i].rows), cases[i].fold) << i;
}

struct BanStackTest : ::testing::Test {
    TestStage stage;
    Vis vis;

    std::optional<BanHandle> push(std::uint32_t value, std::string_view op = "bor") {
        return push_bans(stage.store, vis, value, op);
    }
    // A refused push has no handle, so it becomes an empty one and the call still reaches
    // pop_bans.
    void pop(const std::optional<BanHandle>& h) { pop_bans(stage.store, vis, h.value_or(BanHandle())); }
    bool plain() const { return vis.extra.get("_bans_stack").is_nil() && vis.extra.get("_bans_stack_value").is_nil(); }
    Value snapshot() const { return Value(record_to_table(schema_of<Vis>(), &vis)); }
    // A record as made, with the given bans.
    void fresh(std::uint32_t bans) {
        // Replacing the whole record clears rows left by an earlier round of a loop, which would
        // otherwise leak into the next case.
        vis = Vis{};
        set_bans(vis, bans);
    }
};

// Traced: 4 with bor 1 is 5, then set 16 hides both. Removing the bor row leaves set 4, set 16,
// still 16; removing the second set leaves the base alone, so 4 returns as plain bans.
TEST_F(BanStackTest, PushesAndPopsFollowTheStack) {
    set_bans(vis, 4);
    const auto a = push(1, "bor");
    EXPECT_EQ(vis.bans, 5u);
    EXPECT_EQ(vis.extra.get("_bans_stack_value"), Value(5));
    const auto b = push(16, "set");
    EXPECT_EQ(vis.bans, 16u);
    EXPECT_EQ(BanStack(vis).rows(), (std::vector<BanRow>{{BanOp::set, 4}, {BanOp::bor, 1}, {BanOp::set, 16}}));
    pop(a);
    EXPECT_EQ(vis.bans, 16u);
    EXPECT_TRUE(BanStack(vis).stacked());
    pop(b);
    EXPECT_EQ(vis.bans, 4u);
    EXPECT_TRUE(plain());
    EXPECT_FALSE(BanStack(vis).stacked());
}

TEST_F(BanStackTest, AnyPopOrderEndsOnTheBase) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1}};
    for (const std::vector<int>& order : orders) {
        fresh(F_FLYING);
        // A braced list is evaluated left to right, so index 0 is the first push. While the set
        // row stands it hides the rows below it; popping it first uncovers (F_FLYING | F_BOSS) ^
        // F_STUN.
        const std::vector<std::optional<BanHandle>> rows = {push(F_BOSS), push(F_ALL, "set"), push(F_STUN, "bxor")};
        for (int i : order) pop(rows[static_cast<std::size_t>(i)]);
        EXPECT_EQ(vis.bans, F_FLYING);
        EXPECT_TRUE(plain());
    }
}

TEST_F(BanStackTest, BandWithZeroClearsTheBansUntilPopped) {
    set_bans(vis, F_FLYING | F_BOSS);
    const auto other = push(F_STUN);
    const auto none = push(0, "band");
    EXPECT_EQ(vis.bans, 0u);
    // The band row still comes after the base, so the fold stays 0. Popping it then gives back the
    // base bits without F_STUN, whose row has already gone.
    pop(other);
    EXPECT_EQ(vis.bans, 0u);
    pop(none);
    EXPECT_EQ(vis.bans, F_FLYING | F_BOSS);
}

TEST_F(BanStackTest, ADirectWriteDropsEveryRowAndLaterPopsDoNothing) {
    // No code can assign the field behind the stack's back: the write path is the only one.
    static_assert(!std::is_assignable_v<decltype((vis.bans)), std::uint32_t>);
    // The doubled parentheses make decltype yield an lvalue reference, the form an assignment's
    // left side has. int is checked as well because a plain literal such as 2 has that type.
    static_assert(!std::is_assignable_v<decltype((vis.bans)), int>);
    const std::vector<void (*)(Vis&)> writes = {
        [](Vis& v) { set_bans(v, 2); },
        [](Vis& v) { BanStack(v).write(2); },
    };
    for (std::size_t w = 0; w < writes.size(); ++w) {
        fresh(4);
        const auto a = push(1);
        const auto b = push(8);
        // After this both handles name rows that are no longer in the record, so each pop must
        // leave 2 alone and not bring back the base of 4.
        writes[w](vis);
        EXPECT_EQ(vis.bans, 2u) << w;
        pop(a);
        EXPECT_EQ(vis.bans, 2u) << w;
        pop(b);
        EXPECT_EQ(vis.bans, 2u) << w;
        EXPECT_TRUE(plain()) << w;
        // A new push starts a new stack on the written value.
        const auto c = push(1);
        EXPECT_EQ(BanStack(vis).rows().front(), (BanRow{BanOp::set, 2})) << w;
        pop(c);
        EXPECT_EQ(vis.bans, 2u) << w;
    }
}

// A write equal to the fold in force still wins: whatever path it takes,
// later pops leave the written value.
TEST_F(BanStackTest, AWriteEqualToTheFoldStillWins) {
    // The node points at the fixture's own record. fresh() assigns into that same object, so the
    // pointer holds for each round.
    const Node record{&vis, &schema_of<Vis>(), nullptr};
    const struct {
        const char* path;
        bool (*write)(const Node& record, Vis& v);
    } writes[] = {
        {"set_bans", [](const Node&, Vis& v) { set_bans(v, 13); return true; }},
        {"property path", [](const Node& r, Vis&) {
             std::string error;
             return set_property(r, "bans", Value(13), error);
         }},
        {"reflected field", [](const Node& r, Vis&) {
             std::string error;
             return r.schema->find("bans")->set(r.record, Value(13), error);
         }},
        {"record assigned a table", [](const Node& r, Vis&) {
             std::string error;
             TablePtr t = Table::make();
             t->set("bans", 13);
             return assign_record(*r.schema, r.record, *t, error);
         }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.path);
        fresh(4);
        const auto a = push(1);
        const auto b = push(8);
        // 4 with bor 1 and bor 8 makes 13, the value each path then writes. Had the rows survived
        // the write, popping the first would fold 4 and 8 to 12.
        ASSERT_EQ(vis.bans, 13u);
        ASSERT_TRUE(w.write(record, vis));
        EXPECT_TRUE(plain());
        pop(a);
        pop(b);
        EXPECT_EQ(vis.bans, 13u);
        EXPECT_TRUE(plain());
    }
}

TEST_F(BanStackTest, RefusedOperationLeavesTheRecordAsItWas) {
    set_bans(vis, 4);
    const auto kept = push(1);
    const Value before = snapshot();
    // Names must match exactly, so "BOR" and "or" are refused just like unknown ones. The check
    // runs on a stacked record here and on a plain one below, where a refused push must not leave
    // a base row.
    for (std::string_view op : {"lshift", "", "BOR", "or"}) {
        EXPECT_FALSE(push(8, op).has_value()) << op;
        EXPECT_EQ(snapshot(), before) << op;
    }
    fresh(4);
    const Value plain_before = snapshot();
    EXPECT_FALSE(push(8, "rol").has_value());
    EXPECT_EQ(snapshot(), plain_before);
}

TEST_F(BanStackTest, DeveloperBuildStopsOnMisuseAndLogsAPlainPop) {
    stage.store.services.dev.debug = true;
    set_bans(vis, 4);
    try {
        (void)push(8, "lshift");
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        // rfind with position 0 can match only at the start, so this tests the message's prefix
        // and leaves the record dump after it free to change.
        EXPECT_EQ(std::string(e.what()).rfind("error in push_ban: invalid bit op lshift for vis table ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(vis.bans, 4u);

    // On plain bans the misuse is logged and not thrown, so the test carries on past this call.
    pop(BanHandle());
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("error in pop_ban: nil _bans_stack for vis table "), std::string::npos) << errors[0];

    // A stack that data left with its base row alone.
    TablePtr stack = Table::make({Value(Table::make_record({{"op", "set"}, {"value", 4}}))});
    vis.extra.set("_bans_stack", stack);
    // The stored fold has to equal the current bans of 4. Without it the stack would be settled
    // away first, and the pop would report no_stack and log instead of throwing.
    vis.extra.set("_bans_stack_value", 4);
    EXPECT_THROW(pop(BanHandle()), std::logic_error);
    EXPECT_EQ(vis.bans, 4u);
}

TEST_F(BanStackTest, ReleaseBuildIgnoresMisuseSilently) {
    pop(BanHandle());
    const auto a = push(1);
    pop(a);
    // The first pop of this handle emptied the stack, so the second finds plain bans, as does the
    // pop at the start. With debug off neither leaves a log line.
    pop(a);
    EXPECT_EQ(vis.bans, 0u);
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

TEST_F(BanStackTest, PopByValueTakesTheLatestEqualRowAndHandlesStayDistinct) {
    BanStack stack(vis);
    const BanHandle first = stack.push({BanOp::bor, 1});
    const BanHandle second = stack.push({BanOp::bor, 2});
    const BanHandle third = stack.push({BanOp::bor, 1});
    EXPECT_FALSE(first == third);
    EXPECT_EQ(first.row(), third.row());
    EXPECT_EQ(stack.bans(), 3u);

    // The latest equal row is the third push, so its handle is dead afterwards while the first
    // still works. The bans stay 3, because bor 1 and bor 2 remain.
    EXPECT_EQ(stack.pop(BanRow{BanOp::bor, 1}), BanPop::popped);
    EXPECT_EQ(stack.pop(third), BanPop::not_found);
    // The value 1 is on the stack, but under bor; operation and value must both match.
    EXPECT_EQ(stack.pop(BanRow{BanOp::band, 1}), BanPop::not_found);
    // The base row is not a pushed row, even when its content matches.
    EXPECT_EQ(stack.pop(BanRow{BanOp::set, 0}), BanPop::not_found);
    EXPECT_EQ(stack.pop(first), BanPop::popped);
    EXPECT_EQ(stack.bans(), 2u);
    // Only the base row is left after this, so the stack goes and a repeated pop reports no_stack,
    // not not_found.
    EXPECT_EQ(stack.pop(second), BanPop::popped);
    EXPECT_EQ(stack.pop(second), BanPop::no_stack);
    EXPECT_FALSE(stack.stacked());
}

TEST_F(BanStackTest, ACopiedRecordCarriesItsOwnStack) {
    set_bans(vis, 4);
    const auto a = push(F_ALL, "set");
    // The copied rows are tables of their own: equal in content, different in identity. That is
    // why the pop by handle misses and the pop by content works, and why the original keeps its
    // bans.
    Vis copy = deep_copy_record(vis);
    EXPECT_EQ(copy.bans, F_ALL);
    EXPECT_EQ(BanStack(copy).pop(*a), BanPop::not_found);  // the handle names the original's row
    EXPECT_EQ(BanStack(copy).pop(BanRow{BanOp::set, F_ALL}), BanPop::popped);
    EXPECT_EQ(copy.bans, 4u);
    EXPECT_EQ(vis.bans, F_ALL);
}

TEST(UnitLevels, LevelAndProgressFromThresholds) {
    struct Case {
        double xp;
        std::vector<double> thresholds;
        double max_level, level, progress;
    };
    // Reaching a threshold exactly counts, so 4000 is level 3 with progress 0. At 2500 the unit is
    // halfway from 1000 to 4000, hence 0.5. Past the last threshold, or with none at all, progress
    // is 1; the maximum level of 2 holds even at 5000, and negative xp stays at level 1 with
    // progress 0.
    const std::vector<Case> cases = {
        {0, {1000, 4000, 8500}, 10, 1, 0},
        {2500, {1000, 4000, 8500}, 10, 2, 0.5},
        {4000, {1000, 4000, 8500}, 10, 3, 0},
        {8500, {1000, 4000, 8500}, 10, 4, 1},
        {99999, {1000, 4000, 8500}, 10, 4, 1},
        {150, {100, 200}, 2, 2, 0.5},
        {200, {100, 200}, 2, 2, 0},
        {5000, {100, 200, 300}, 2, 2, 1},
        {50, {}, 10, 1, 1},
        {-50, {100, 200}, 10, 1, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const UnitLevel l = get_unit_level(c.xp, c.thresholds, c.max_level);
        EXPECT_EQ(l.level, c.level) << i;
        EXPECT_DOUBLE_EQ(l.progress, c.progress) << i;
    }
}

TEST(UnitLevels, HeroLevelStopsAtTen) {
    std::vector<double> thresholds;
    // Twelve thresholds, 100 to 1200, are more than the cap needs, so 1e9 would go beyond level 10
    // without it. 350 has passed three of them, giving level 4, and is halfway from 300 to 400.
    for (int k = 1; k <= 12; ++k) thresholds.push_back(100.0 * k);
    EXPECT_EQ(get_hero_level(1e9, thresholds).level, 10);
    EXPECT_EQ(get_hero_level(350, thresholds).level, 4);
    EXPECT_DOUBLE_EQ(get_hero_level(350, thresholds).progress, 0.5);
}

TEST(SeenMarks, OnlyTheFirstMarkSetsTheDirtyFlag) {
    Store store;
    EXPECT_FALSE(is_seen(store, "enemy_goblin"));
    mark_seen(store, "enemy_goblin");
    EXPECT_TRUE(is_seen(store, "enemy_goblin"));
    EXPECT_TRUE(store.seen_dirty);
    // Cleared by hand so that a second mark of the same name would show if it raised the flag
    // again.
    store.seen_dirty = false;
    mark_seen(store, "enemy_goblin");
    EXPECT_FALSE(store.seen_dirty);
}

}  // namespace
}  // namespace zq
