/*
 * Runs the fear modifier on real enemies in a small stage and checks speed, path direction, block
 * ban and blockers while it lasts and once it is over. The scene adds a walking enemy to the
 * catalogue, and its helper queues a `mod_fear` whose work shows only after the next tick. The
 * tests then step past chosen moments, just before and just after an end, so the durations and the
 * waits belong together.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/script/step_kit.hpp"
#include "game/powers/fear.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct FearScene : PowerScene {
    FearScene() {
        Catalogue(db(), TemplateOptions{.target = db().target})
            .t("power_test_walker", "power_test_enemy")
            .set([](Entity& e) { e.motion->max_speed = 30; })
            .main_script({"enemy_passive.update"});
    }
    // Rounds, since a division that lands just under a whole number would otherwise lose a tick.
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    EntityPtr fear(const EntityPtr& target, double duration) {
        EntityPtr m = db().create_entity("mod_fear");
        m->modifier->target_id = target->id;
        m->modifier->duration = duration;
        stage.sim.queue_insert_entity(m);
        return m;
    }
};

TEST(Fear, TheEnemyWalksBackSlowedAndUnblockableThenGoesOnAsBefore) {
    FearScene scene;
    const EntityPtr e = scene.enemy_at(50, "power_test_walker");
    scene.ticks(scene.seconds(1));
    const double before = e->nav_path->ni;
    EXPECT_GT(before, 50);  // its own routine walks it on
    // Kept from before the fear, to prove later that the very same routine is put back.
    const UpdateHook own = e->main_script->update;
    const EntityPtr m = scene.fear(e, 2);
    scene.ticks(1);
    EXPECT_EQ(e->motion->max_speed, 30 * 0.6);
    EXPECT_EQ(e->nav_path->dir, -1);
    EXPECT_NE(e->vis->bans & F_BLOCK, 0u);
    // This stays inside the 2 s fear; the further second below brings the total to 2.5 s, past its
    // end.
    scene.ticks(scene.seconds(1.5));
    EXPECT_LT(e->nav_path->ni, before);
    scene.ticks(scene.seconds(1));
    EXPECT_FALSE(scene.in_world(m));
    EXPECT_EQ(e->motion->max_speed, 30);
    EXPECT_EQ(e->nav_path->dir, 1);
    EXPECT_EQ(e->vis->bans & F_BLOCK, 0u);
    EXPECT_EQ(e->main_script->update, own);
    // Its own routine started afresh: it walks toward the exit again.
    const double back = e->nav_path->ni;
    scene.ticks(scene.seconds(1));
    EXPECT_GT(e->nav_path->ni, back);
}

TEST(Fear, IsRefusedByTheVisFilterAndGoesOnWithoutTheSlowWhenTheSlowIsRefused) {
    FearScene scene;
    const EntityPtr boss = scene.enemy_at(50, "power_test_boss");
    const EntityPtr still = scene.enemy_at(60, "power_test_walker");
    still->motion->invulnerable = true;
    scene.ticks(1);
    const EntityPtr refused = scene.fear(boss, 2);
    const EntityPtr kept = scene.fear(still, 1);
    scene.ticks(1);
    EXPECT_FALSE(scene.in_world(refused));
    EXPECT_EQ(boss->nav_path->dir, 1);
    EXPECT_TRUE(scene.in_world(kept));
    EXPECT_EQ(still->nav_path->dir, -1);
    EXPECT_EQ(still->motion->max_speed, 30);
    scene.ticks(scene.seconds(1.5));
    EXPECT_FALSE(scene.in_world(kept));
    // Dividing out a slow of 0.6 that was never laid on would give 50 here.
    EXPECT_EQ(still->motion->max_speed, 30);
}

TEST(Fear, ReleasesEveryBlocker) {
    FearScene scene;
    const EntityPtr e = scene.enemy_at(50);
    std::vector<EntityPtr> soldiers;
    for (int i = 0; i < 3; ++i) soldiers.push_back(scene.spawn_at("soldier_militia", pos_of(*e) + Vec2{0, 40.0 + i}));
    scene.ticks(1);
    // The block is made by hand on both sides, as the fear must undo both the enemy's list and the
    // soldiers' targets.
    for (const EntityPtr& s : soldiers) {
        s->soldier->target_id = e->id;
        e->enemy->blockers.push_back(s->id);
    }
    scene.fear(e, 2);
    scene.ticks(1);
    EXPECT_TRUE(e->enemy->blockers.empty());
    for (const EntityPtr& s : soldiers) EXPECT_FALSE(s->soldier->target_id.has_value());
}

TEST(Fear, ASecondFearAfterOneEndedByItsWalkLastsItsFullTime) {
    FearScene scene;
    const EntityPtr e = scene.enemy_at(50, "power_test_walker");
    scene.ticks(1);
    // At 10 s it cannot run out in this test, so its end below can come from the stun alone.
    const EntityPtr first = scene.fear(e, 10);
    scene.ticks(scene.seconds(0.5));
    // A stun ends the fear walk, and with it the first fear.
    e->unit->is_stunned = true;
    scene.ticks(3);
    e->unit->is_stunned = false;
    EXPECT_FALSE(scene.in_world(first));
    EXPECT_TRUE(e->extra.get(FEAR_END_FLAG).truthy());
    const EntityPtr second = scene.fear(e, 1);
    // A fear that still heeded the old mark would be gone by now; at 1.2 s in all the second one
    // has run out by itself.
    scene.ticks(scene.seconds(0.8));
    EXPECT_TRUE(scene.in_world(second));
    EXPECT_EQ(e->nav_path->dir, -1);
    scene.ticks(scene.seconds(0.4));
    EXPECT_FALSE(scene.in_world(second));
}

}  // namespace
}  // namespace zq::game
