#include "framework/sim/timed_system.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_timed_fx(EntityDb& db) {
    EntityPtr t = db.register_t("fx_timed");
    db.add_comps(t, {"pos", "render", "timed"});
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

// A stage running the timed system alone, four ticks per second. Run counts
// come from the render system in a game; here the tests set them.
struct TimedSystem : ::testing::Test {
    TestStage stage{{&register_components, &register_timed_fx}};

    void SetUp() override {
        SystemTable systems;
        systems["timed"] = make_timed_system(stage.hub);
        stage.start(systems, {"timed"}, 0.25);
    }
};

TEST_F(TimedSystem, RemovesOnceTheSpriteRanOrPlayedLongEnough) {
    struct Case {
        const char* what;
        std::optional<double> runs;
        std::optional<double> duration;
        double sprite_id;
        double sprite_runs;  // of the watched sprite
        int ticks;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"runs reached", 1, std::nullopt, 1, 1, 1, true},
        {"runs not reached", 1, std::nullopt, 1, 0, 8, false},
        {"runs passed, not equal", 2, std::nullopt, 1, 3, 8, false},
        {"duration passed", std::nullopt, 0.5, 1, 0, 3, true},
        {"duration reached, not passed", std::nullopt, 0.5, 1, 0, 2, false},
        // A looping one-second animation with runs 1 and duration 5 goes after its first run.
        {"first of the two", 1, 5, 1, 1, 1, true},
        {"second sprite watched", 1, std::nullopt, 2, 1, 1, true},
        {"no such sprite", 1, std::nullopt, 3, 1, 8, false},
    };
    for (const Case& c : cases) {
        EntityPtr e = stage.db.create_entity("fx_timed");
        e->timed->runs = c.runs;
        e->timed->duration = c.duration;
        e->timed->sprite_id = c.sprite_id;
        const std::size_t watched = c.sprite_id == 2 ? 1 : 0;
        e->render->sprites[watched]->runs = c.sprite_runs;
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = stage.store.tick_ts;
        stage.sim.queue_insert_entity(e);
        stage.ticks(c.ticks);
        EXPECT_EQ(e->pending_removal, c.removed) << c.what;
        stage.ticks(1);
        EXPECT_EQ(!stage.in_world(e), c.removed) << c.what;
    }
}

TEST_F(TimedSystem, DisabledNeverRemoves) {
    EntityPtr e = stage.db.create_entity("fx_timed");
    e->timed->duration = 0.25;
    e->timed->disabled = true;
    e->render->sprites[0]->runs = 1;
    stage.sim.queue_insert_entity(e);
    stage.ticks(8);
    EXPECT_TRUE(stage.in_world(e));
}

// An animation started on this tick still shows the previous run count.
TEST_F(TimedSystem, SpriteStartedOnThisTickIsLeftAlone) {
    EntityPtr e = stage.db.create_entity("fx_timed");
    e->render->sprites[0]->runs = 1;
    e->render->sprites[0]->ts = 0.25;  // the first tick's time
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    EXPECT_FALSE(e->pending_removal);
    stage.ticks(1);
    EXPECT_TRUE(e->pending_removal);
}

// A later system that keeps the entity on its first removal: the timed
// system must ask again on the next tick, as it would of any entity.
TEST(TimedSystemKept, AskedAgainAfterALaterSystemKeptIt) {
    TestStage stage{{&register_components, &register_timed_fx}};
    int refusals = 0;
    System keeper;
    keeper.name = "keeper";
    keeper.on_remove = [&refusals](const EntityPtr&, Store&) { return ++refusals > 1; };
    SystemTable systems{{"timed", make_timed_system(stage.hub)}, {"keeper", keeper}};
    stage.start(systems, {"timed", "keeper"}, 0.25);

    EntityPtr e = stage.db.create_entity("fx_timed");
    e->render->sprites[0]->runs = 1;
    stage.sim.queue_insert_entity(e);
    stage.ticks(2);  // asked at the first tick, kept at the second
    EXPECT_EQ(refusals, 1);
    EXPECT_TRUE(stage.in_world(e));
    EXPECT_TRUE(e->pending_removal);
    stage.ticks(1);
    EXPECT_EQ(refusals, 2);
    EXPECT_FALSE(stage.in_world(e));
}

}  // namespace
}  // namespace zq
