/*
 * Runs the behaviour helpers on a real store, entity catalogue and simulation with one recording
 * system. Queueing is checked twice: at once, through the store and the recorded hook calls, and
 * again after a tick, when the entity has entered or left the world.
 */
#include "framework/sim/behaviour_kit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {
namespace {

struct BehaviourKitTest : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components}};
    Store store;
    Simulation sim{hub};
    std::vector<bool> queued;  // insertion flags seen by on_queue

    void SetUp() override {
        db.load();
        System recorder;
        recorder.name = "recorder";
        // The hook runs for insertions and removals alike, and the flag tells them apart.
        recorder.on_queue = [this](const EntityPtr&, Store&, bool insertion) { queued.push_back(insertion); };
        sim.init(store, SystemTable{{"recorder", recorder}}, {"recorder"}, 1.0 / 30);
        // The helpers reach the driver through this pointer, so it must be set before a test
        // queues an entity.
        store.services.simulation = &sim;
    }
    void TearDown() override { sim.destroy(); }

    EntityPtr entity_with(std::initializer_list<std::string_view> components) {
        EntityPtr e = db.create_entity(EntityPtr::make());
        db.add_comps(e, components);
        return e;
    }
};

TEST_F(BehaviourKitTest, RangeOriginIsOffsetForTowersOnly) {
    struct Case {
        bool tower;
        std::optional<Vec2> offset;  // none: the catalogue's default
        Vec2 expected;
    };
    // The default offset adds 12 to y, so 50 becomes 62. An offset of {-8, 3} replaces it and
    // gives 100 - 8 = 92 and 50 + 3 = 53.
    const std::vector<Case> cases = {
        {false, {}, {100, 50}},
        {true, {}, {100, 62}},
        {true, Vec2{-8, 3}, {92, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.y);
        EntityPtr e = c.tower ? entity_with({"pos", "tower"}) : entity_with({"pos"});
        e->pos->x = 100;
        e->pos->y = 50;
        if (c.offset) e->tower->range_offset = *c.offset;
        EXPECT_EQ(tpos(e), c.expected);
        EXPECT_EQ(e->pos->y, 50);  // a new vector, the position untouched
    }
}

TEST_F(BehaviourKitTest, QueuedDamageWaitsOnTheStoreInOrder) {
    EntityPtr first = entity_with({"damage"});
    EntityPtr second = entity_with({"damage"});
    queue_damage(store, first);
    // No tick runs in this test, so nothing consumes the queue before the comparison.
    queue_damage(store, second);
    EXPECT_EQ(store.damage_queue, (std::vector<EntityPtr>{first, second}));
}

TEST_F(BehaviourKitTest, QueueingGoesThroughTheDriver) {
    EntityPtr e = entity_with({"pos"});
    queue_insert(store, e);
    EXPECT_EQ(store.pending_inserts, std::vector<EntityPtr>{e});
    // Checked before the tick to show that the hook runs inside the queueing call.
    EXPECT_EQ(queued, std::vector<bool>{true});
    sim.do_tick();
    EXPECT_EQ(store.entities.count(e->id), 1u);

    queue_remove(store, e);
    // Marked but still in the world; the next tick takes it out.
    EXPECT_TRUE(e->pending_removal);
    EXPECT_EQ(queued, (std::vector<bool>{true, false}));
    sim.do_tick();
    EXPECT_EQ(store.entities.count(e->id), 0u);

    // Without a driver the call must throw rather than follow a null pointer. `TearDown` uses
    // `sim` directly and is not affected.
    store.services.simulation = nullptr;
    EXPECT_THROW(queue_insert(store, e), std::logic_error);
}

// Durations in data are frames at 30 per second, whatever the tick length.
static_assert(fts(30) == 1.0 && fts(45) == 1.5);

}  // namespace
}  // namespace zq
