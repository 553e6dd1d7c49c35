/*
 * Drives prisons through the simulation and checks the state of the prisoner during and after one.
 * Prisons come either from a launched power, which goes through the field, or from `imprison`,
 * which skips it and puts one on a chosen enemy. Both need ticks to pass before the effects can be
 * checked, since entities and damage are only queued. Bounds are loose where the prison draws
 * random frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/time_prison.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

struct PrisonScene : PowerScene {
    using PowerScene::PowerScene;
    int seconds(double s) { return static_cast<int>(std::lround(s / store().tick_length)); }
    // A prison put straight on `target`, as the field does.
    EntityPtr imprison(const EntityPtr& target) {
        EntityPtr m = db().create_entity("mod_power_time_prison");
        m->modifier->target_id = target->id;
        stage.sim.queue_insert_entity(m);
        return m;
    }
    // Only queues the damage, so the caller must run ticks before reading health.
    EntityPtr hit(const EntityPtr& target, double value) {
        EntityPtr d = db().create_entity("damage");
        d->damage->value = value;
        d->damage->target_id = target->id;
        queue_damage(store(), d);
        return d;
    }
};

class PrisonAtTickRate : public testing::TestWithParam<double> {};

TEST_P(PrisonAtTickRate, APrisonerIsUntouchableStunnedAndHiddenThenWalksOnOrDiesWhenInterrupted) {
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted" : "to its end");
        PrisonScene scene(GetParam());
        scene.tpl("mod_power_time_prison")->modifier->duration = 2;
        const EntityPtr e = scene.enemy_at(50);
        // On the same node as the enemy, so it stands in the field too; hit equally, it shows that
        // damage does get through to a unit without a prison.
        const EntityPtr boss = scene.enemy_at(50, "power_test_boss");
        scene.ticks(1);
        scene.launch("time_prison", {pos_of(*e).x, pos_of(*e).y + 5});
        scene.ticks(4);
        const std::vector<EntityPtr> prisons = scene.made("mod_power_time_prison");
        ASSERT_EQ(prisons.size(), 1u);  // the boss is never caught
        const EntityPtr prison = prisons[0];
        const double caught = scene.now();
        scene.hit(e, 100);
        scene.hit(boss, 100);
        scene.ticks(scene.seconds(0.5));
        EXPECT_EQ(*e->health->hp, 1000);
        EXPECT_LT(*boss->health->hp, 1000);
        EXPECT_TRUE(e->unit->is_stunned);
        EXPECT_TRUE(e->render->sprites[0]->hidden);
        EXPECT_EQ(e->vis->bans, F_ALL);
        EXPECT_EQ(scene.made("decal_time_prison_copy").size(), 1u);
        // Ends the closing wait early and also leads to the kill at the end of prison_update.
        if (interrupted) prison->extra.set("interrupt", true);
        scene.ticks_until([&] { return !scene.in_world(prison); }, scene.seconds(5));
        if (!interrupted) {
            // Closing starts 10 frames before the end and takes 23.
            EXPECT_NEAR(scene.now() - caught, 2 + 13.0 / 30, 0.3 + 3 * GetParam());
        }
        scene.ticks(2);
        EXPECT_FALSE(e->unit->is_stunned);
        EXPECT_FALSE(e->render->sprites[0]->hidden);
        EXPECT_NE(e->vis->bans, F_ALL);
        EXPECT_TRUE(scene.made("decal_time_prison_copy").empty());
        EXPECT_EQ(e->health->dead, interrupted);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PrisonAtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

// The modifier is taken out long before prison_update ends, so the removal hooks must give
// everything back: prison_queue shows the enemy and lifts the protection, prison_remove takes off
// the stun.
TEST(TimePrison, APrisonRemovedEarlyGivesTheEnemyBackWhole) {
    PrisonScene scene;
    const EntityPtr e = scene.enemy_at(50);
    scene.ticks(1);
    const EntityPtr prison = scene.imprison(e);
    scene.ticks(scene.seconds(0.2));
    ASSERT_EQ(scene.made("decal_time_prison_copy").size(), 1u);
    EXPECT_TRUE(e->render->sprites[0]->hidden);
    scene.stage.sim.queue_remove_entity(prison);
    scene.ticks(2);
    EXPECT_FALSE(e->unit->is_stunned);
    EXPECT_FALSE(e->render->sprites[0]->hidden);
    EXPECT_TRUE(e->ui->can_click);
    EXPECT_FALSE(e->health->ignore_damage);
    EXPECT_TRUE(scene.made("decal_time_prison_copy").empty());
}

// The cage takes the prisoner's size and floats up and back with a period
// of its own, 30 to 40 frames each way, until it closes.
TEST(TimePrison, TheCageTakesThePrisonersSizeAndLevitatesWithItsOwnPeriod) {
    PrisonScene scene;
    struct Case {
        double size;
        const char* prefix;
    };
    const Case cases[] = {{UNIT_SIZE_SMALL, "time_prison_small"}, {UNIT_SIZE_LARGE, "time_prison_large"}};
    std::vector<EntityPtr> prisons;
    for (const Case& c : cases) {
        const EntityPtr e = scene.enemy_at(40 + 10 * static_cast<int>(prisons.size()));
        // Set before the prison exists, because prison_update reads the size only at its start.
        e->unit->size = c.size;
        scene.ticks(1);
        prisons.push_back(scene.imprison(e));
    }
    // Long enough for the copy's one frame, up to eight frames of delay and the opening animation,
    // after which levitate rewrites the keys.
    scene.ticks(scene.seconds(1));
    for (std::size_t i = 0; i < prisons.size(); ++i) {
        SCOPED_TRACE(cases[i].prefix);
        const Sprite& cage = *prisons[i]->render->sprites[0];
        EXPECT_EQ(cage.prefix, Name(cases[i].prefix));
        const TweenProp& lev = *prisons[i]->tween->props[1];
        EXPECT_FALSE(lev.disabled);
        ASSERT_EQ(lev.keys.size(), 3u);
        // A key is a table of time and point, counted from 1, so at(1) is the time in seconds.
        const double t = Value(lev.keys[1]).if_table()->at(1).as_number();
        EXPECT_GE(t, 30.0 / 30 - 1e-9);
        EXPECT_LE(t, 40.0 / 30 + 1e-9);
        EXPECT_NEAR(Value(lev.keys[2]).if_table()->at(1).as_number(), 2 * t, 1e-9);
    }
    // The still copy of a two-sprite prisoner fades both sprites out.
    {
        const EntityPtr e = scene.enemy_at(70);
        // Doubling the sprite before imprisoning makes the copy clone two, and the fade then needs
        // a property for each.
        e->render->sprites.push_back(Ref<Sprite>::make(*e->render->sprites[0]));
        scene.ticks(1);
        scene.imprison(e);
        scene.ticks(scene.seconds(1));
        const std::vector<EntityPtr> copies = scene.made("decal_time_prison_copy");
        // The two prisons above are still running, so this copy is the third, and the newest is
        // last.
        ASSERT_EQ(copies.size(), 3u);
        const EntityPtr copy = copies.back();
        ASSERT_TRUE(copy->tween);
        ASSERT_EQ(copy->tween->props.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Value(copy->tween->props[i]->sprite_id).number_or(0), static_cast<double>(i + 1));
            EXPECT_NEAR(copy->render->sprites[i]->alpha, 0, 1e-9);
        }
    }
    // Over a whole period it floats up by its second key's height and back.
    double low = 1e9, high = -1e9;
    // The longest period is 2 × 40 frames, so 80 steps of 1/30 s see both the lowest and the
    // highest point whatever was drawn.
    for (int n = 0; n < 80; ++n) {
        const double y = prisons[0]->render->sprites[0]->offset.y;
        low = std::min(low, y);
        high = std::max(high, y);
        scene.ticks(1);
    }
    EXPECT_NEAR(high - low, 6, 0.5);
    scene.ticks_until([&] { return prisons[0]->tween->props[1]->disabled; }, scene.seconds(6));
}

}  // namespace
}  // namespace zq::game
