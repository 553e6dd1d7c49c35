/*
 * Starts the tracker on a test stage, spawns entities, ticks, and then checks the marks in
 * `store.seen`, the dirty flag and the count of slot saves. A slot's `seen` table has to be in
 * place before `start`, because `init` reads it there and replaces `store.seen`. The last case
 * needs no stage and calls the mark functions on a bare store.
 */
#include "framework/sim/seen_tracker_system.hpp"

#include <gtest/gtest.h>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("enemy_grunt"), {"enemy"});
    db.add_comps(db.register_t("enemy_bat"), {"enemy"});
    db.add_comps(db.register_t("tower_archer"), {"tower"});
    db.add_comps(db.register_t("soldier_guard"), {"soldier"});
    EntityPtr decoy = db.register_t("enemy_decoy");
    db.add_comps(decoy, {"enemy"});
    decoy->extra.set("ignore_seen_tracker", true);
}

struct SeenTrackerSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    TablePtr slot_seen = Table::make_record({{"enemy_bat", true}});

    void start() { stage.start(SystemTable{{"seen_tracker", make_seen_tracker_system(stage.hub)}}, {"seen_tracker"}); }
    TablePtr slot() { return stage.slots.load_slot(); }
};

TEST_F(SeenTrackerSystemTest, TemplateMetTwiceIsMarkedOnceAndTheSlotSavedOnce) {
    slot()->set("seen", slot_seen);
    start();
    EXPECT_TRUE(stage.store.seen == slot_seen);  // shared, not copied
    EXPECT_FALSE(stage.store.seen_dirty);

    stage.spawn("enemy_grunt");
    stage.spawn("enemy_grunt");
    stage.spawn("tower_archer");
    stage.spawn("soldier_guard");  // neither tower nor enemy
    stage.spawn("enemy_decoy");    // ignore_seen_tracker
    stage.spawn("enemy_bat");      // seen in an earlier stage
    // The updates run after the tick's insertions, so one tick is enough to write both new marks,
    // enemy_grunt and tower_archer, in a single save.
    stage.ticks(1);
    EXPECT_EQ(stage.slots.saves, 1);
    EXPECT_FALSE(stage.store.seen_dirty);

    // Both names are marked by now, so the dirty flag stays false and three more ticks save
    // nothing.
    stage.spawn("enemy_grunt");
    stage.spawn("enemy_bat");
    stage.ticks(3);
    EXPECT_EQ(stage.slots.saves, 1);

    const TablePtr expected = Table::make_record({{"enemy_bat", true}, {"enemy_grunt", true}, {"tower_archer", true}});
    EXPECT_EQ(Value(slot()->get("seen")), Value(expected));
    EXPECT_TRUE(same(slot()->get("seen"), Value(stage.store.seen)));
}

// The field's presence decides, whatever its value.
TEST_F(SeenTrackerSystemTest, AnyIgnoreFieldKeepsTheEntityUnmarked) {
    const struct {
        const char* name;
        Value ignore;
        bool marked;
    } cases[] = {
        {"absent", Value(), true},
        {"true", Value(true), false},
        {"false", Value(false), false},
        {"zero", Value(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        EntityPtr e = stage.db.create_entity("enemy_grunt");
        e->extra.set("ignore_seen_tracker", c.ignore);
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        EXPECT_EQ(is_seen(stage.store, "enemy_grunt"), c.marked);
        // After the first case the slot holds this very table and the next `start` takes it up
        // again; uncleared, enemy_grunt would still read as seen in the cases that expect no mark.
        stage.store.seen->clear();
    }
}

TEST_F(SeenTrackerSystemTest, SlotWithoutMarksStartsAnEmptyMapAndNoSlotKeepsTheMarksWaiting) {
    start();
    ASSERT_TRUE(stage.store.seen);
    EXPECT_TRUE(stage.store.seen->empty());

    // Without slots `on_update` returns before it clears the flag, so the mark outlives both
    // ticks.
    stage.store.services.slots = nullptr;
    stage.spawn("enemy_grunt");
    stage.ticks(2);
    EXPECT_TRUE(stage.store.seen_dirty);
    EXPECT_EQ(stage.slots.saves, 0);

    stage.store.services.slots = &stage.slots;
    // Nothing new is spawned: the flag left set is enough to make this tick save.
    stage.ticks(1);
    EXPECT_EQ(stage.slots.saves, 1);
    EXPECT_TRUE(slot()->get("seen").as_table()->has("enemy_grunt"));
}

TEST_F(SeenTrackerSystemTest, MarkSeenTellsWhetherTheMarkIsNewAndAnOldMarkLeavesTheFlag) {
    Store store;  // no tracker ran: the map is made on the first mark
    EXPECT_FALSE(is_seen(store, "enemy_bat"));
    EXPECT_TRUE(mark_seen(store, "enemy_bat"));
    EXPECT_TRUE(is_seen(store, "enemy_bat"));
    EXPECT_TRUE(store.seen_dirty);
    store.seen_dirty = false;
    EXPECT_FALSE(mark_seen(store, "enemy_bat"));
    EXPECT_FALSE(store.seen_dirty);
}

}  // namespace
}  // namespace zq
