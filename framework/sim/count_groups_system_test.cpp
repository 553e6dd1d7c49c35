/*
 * Drives the counters through a test stage: entities are spawned, refused, removed or sent into
 * limbo, and both the counts and the signals are compared. The templates "live" and "ever" share
 * the group name "g" but differ in kind, so a mix-up between kinds would show. A listener stores
 * each announced change in `changes`, which lets the tests check order and sign as well as totals.
 */
#include "framework/sim/count_groups_system.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_fixture_templates(EntityDb& db) {
    EntityPtr live = db.register_t("live");
    db.add_comps(live, {"count_group"});
    // The type is left at the component's default, which these tests expect to be the concurrent
    // kind.
    live->count_group->name = Name("g");
    EntityPtr ever = db.register_t("ever");
    db.add_comps(ever, {"count_group"});
    ever->count_group->name = Name("g");
    ever->count_group->type = Name(COUNT_GROUP_CUMULATIVE);
    db.add_comps(db.register_t("unnamed"), {"count_group"});
}

struct Change {
    EntityId id;
    double count;
    double change;
    friend bool operator==(const Change&, const Change&) = default;
};

// A later system refuses entities that carry the free field "refuse".
struct CountGroups : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    std::vector<Change> changes;
    // Declared after `stage` and `changes`: its initialiser uses the first and its callback writes
    // to the second.
    Subscription listening = stage.signals.subscribe("count-group-changed", [this](std::span<const Value> args) {
        changes.push_back({static_cast<EntityId>(args[0].as_number()), args[1].as_number(), args[2].as_number()});
    });

    void SetUp() override {
        System refuser;
        refuser.name = "refuser";
        // An entity without the field is let in, since an unset field does not read as true.
        refuser.on_insert = [](const EntityPtr& e, Store&) { return !e->extra.get("refuse").truthy(); };
        stage.start({{"count_groups", make_count_groups_system(stage.hub)}, {"refuser", refuser}},
                    {"count_groups", "refuser"});
    }
    double concurrent() const { return count_group_count(stage.store, COUNT_GROUP_CONCURRENT, "g"); }
    double cumulative() const { return count_group_count(stage.store, COUNT_GROUP_CUMULATIVE, "g"); }
    // Queues an entity that will be turned away at the next tick. It is already counted when this
    // returns; the refusal comes later.
    EntityPtr refused(std::string_view name) {
        EntityPtr e = stage.db.create_entity(name);
        e->extra.set("refuse", true);
        stage.sim.queue_insert_entity(e);
        return e;
    }
};

TEST_F(CountGroups, ConcurrentCountsQueuedEntitiesAndUncountsRemovals) {
    const EntityPtr a = stage.spawn("live");
    const EntityPtr b = stage.spawn("live");
    const EntityPtr c = stage.spawn("live");
    // Counted at queue time, before they enter.
    EXPECT_EQ(concurrent(), 3);
    stage.ticks(1);
    stage.sim.queue_remove_entity(b);
    // Queueing the removal leaves the count at 3; it drops to 2 in the tick that carries the
    // removal out.
    EXPECT_EQ(concurrent(), 3);
    stage.ticks(1);
    EXPECT_EQ(concurrent(), 2);
    EXPECT_EQ(changes, (std::vector<Change>{{a->id, 1, 1}, {b->id, 2, 1}, {c->id, 3, 1}, {b->id, 2, -1}}));
}

TEST_F(CountGroups, CumulativeNeverGoesDown) {
    const EntityPtr a = stage.spawn("ever");
    stage.spawn("ever");
    stage.ticks(1);
    stage.sim.queue_remove_entity(a);
    stage.ticks(1);
    EXPECT_EQ(cumulative(), 2);
    // The same name under the other kind stays at 0, so the kinds do not share a counter.
    EXPECT_EQ(concurrent(), 0);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(CountGroups, DroppedInsertionTakesBackOnlyAConcurrentCount) {
    const EntityPtr live = refused("live");
    const EntityPtr ever = refused("ever");
    // A queued insertion cancelled by a removal is dropped the same way.
    const EntityPtr cancelled = stage.spawn("live");
    stage.sim.queue_remove_entity(cancelled);
    // "live" raises the count to 1 and `cancelled` to 2; the queued removal drops the waiting
    // insertion at once and brings it back to 1. "ever" is counted under the other kind.
    EXPECT_EQ(concurrent(), 1);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(live));
    EXPECT_EQ(concurrent(), 0);
    EXPECT_EQ(cumulative(), 1);
    // The cancelled entity is uncounted before the tick and the refused one during it, hence -1
    // for `cancelled` ahead of `live`. There is no -1 for `ever`, whose cumulative count stands.
    EXPECT_EQ(
        changes,
        (std::vector<Change>{
            {live->id, 1, 1}, {ever->id, 1, 1}, {cancelled->id, 2, 1}, {cancelled->id, 1, -1}, {live->id, 0, -1}}));
}

TEST_F(CountGroups, LimboKeepsTheCountThroughAnAbsence) {
    const EntityPtr e = stage.spawn("live");
    stage.ticks(1);
    changes.clear();
    // Set before the removal is queued, so that the removal finds the flag and skips the
    // uncounting.
    e->count_group->in_limbo = true;
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    ASSERT_FALSE(stage.in_world(e));
    EXPECT_EQ(concurrent(), 1);
    // The earlier removal left the entity marked, so the mark is cleared before it is queued
    // again.
    e->pending_removal = false;
    stage.sim.queue_insert_entity(e);
    // Queueing the return uses up the flag, so a later removal is counted as usual.
    EXPECT_FALSE(e->count_group->in_limbo);
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(e));
    EXPECT_EQ(concurrent(), 1);
    // Neither the departure nor the return was announced, as the list was emptied before both.
    EXPECT_TRUE(changes.empty());
}

TEST_F(CountGroups, GivingUpOnAnEntityInLimboUncountsIt) {
    const EntityPtr e = stage.spawn("live");
    stage.ticks(1);
    e->count_group->in_limbo = true;
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    changes.clear();
    count_group_abandon(stage.store, e);
    // The flag must go as well as the count, and exactly one change is announced for the entity.
    EXPECT_FALSE(e->count_group->in_limbo);
    EXPECT_EQ(concurrent(), 0);
    EXPECT_EQ(changes, (std::vector<Change>{{e->id, 0, -1}}));
}

TEST_F(CountGroups, ConcurrentCountNeverGoesBelowZero) {
    const EntityPtr e = stage.spawn("live");
    stage.ticks(1);
    // Forces the counter to 0 while the entity is still in the world, so its removal would
    // otherwise lead to -1.
    stage.store.count_groups[std::string(COUNT_GROUP_CONCURRENT)]["g"] = 0;
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    EXPECT_EQ(concurrent(), 0);
    // The listener still hears a change of -1, although the count stayed at 0.
    EXPECT_EQ(changes.back(), (Change{e->id, 0, -1}));
}

TEST_F(CountGroups, UnnamedGroupsCountNothing) {
    const EntityPtr e = stage.spawn("unnamed");
    stage.ticks(1);
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    EXPECT_TRUE(changes.empty());
    // The kind itself exists from the start, so `at` finds it; the test is that no counter was
    // added under an empty name.
    EXPECT_TRUE(stage.store.count_groups.at(std::string(COUNT_GROUP_CONCURRENT)).empty());
}

TEST_F(CountGroups, InitStartsBothKindsEmpty) {
    stage.spawn("live");
    stage.spawn("ever");
    stage.ticks(1);
    // Starts the same stage again after two entities were counted, so leftover counters from the
    // first start would show up below.
    SetUp();
    EXPECT_EQ(stage.store.count_groups.size(), 2u);
    EXPECT_TRUE(stage.store.count_groups.at(std::string(COUNT_GROUP_CONCURRENT)).empty());
    EXPECT_TRUE(stage.store.count_groups.at(std::string(COUNT_GROUP_CUMULATIVE)).empty());
    EXPECT_EQ(count_group_count(stage.store, COUNT_GROUP_CONCURRENT, "never"), 0);
    // An unknown kind gives 0 just like an unknown name; neither is an error.
    EXPECT_EQ(count_group_count(stage.store, "no such kind", "g"), 0);
}

}  // namespace
}  // namespace zq
