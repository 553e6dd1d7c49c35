/*
 * Plays the power tick by tick in a small scene and checks the burst timing, the pull towards the
 * road, the meteor's damage and remains, the decal's fade and the second blast. Templates are
 * adjusted before the launch or spawn, since the entities take their settings from them. Looking
 * entities up by template name shows both what has appeared and, through an empty result, what has
 * already gone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/math.hpp"
#include "framework/script/step_kit.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/rain_of_fire.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Takes 1000 as the starting health, so the result only means something for units that begin with
// that much; a missing value reads as no loss.
double hp_lost(const EntityPtr& e) { return 1000 - e->health->hp.value_or(1000); }

// The parameter is the tick length in seconds.
class RainAtTickRate : public testing::TestWithParam<double> {};

TEST_P(RainAtTickRate, BurstsDropMeteorsAroundThePointAndTheLastUpgradeAddsCataclysmOnes) {
    struct Case {
        const char* name;
        bool cataclysm;
        int bursts;
        std::size_t meteors;
    };
    // Three normal and five cataclysm meteors give max(3, 5) = 5 bursts and 3 + 5 = 8 landings.
    const Case cases[] = {
        {"three meteors", false, 3, 3},
        {"with the cataclysm: five bursts, the last two only on the paths", true, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene(GetParam());
        if (c.cataclysm) scene.tpl("power_rain_of_fire_control")->extra.set("upgrade_cataclysm", true);
        const Vec2 at = *scene.path_db.node_pos({1, 1, 50});
        const EntityPtr launcher = scene.launch("rain_of_fire", at);
        // One tick lets the launcher run its first burst, so the first meteor already exists when
        // it is looked up.
        scene.ticks(1);
        const double started = scene.now();
        std::vector<EntityPtr> meteors = scene.made("bullet_power_rain_of_fire");
        ASSERT_FALSE(meteors.empty());
        // The first falls on the tapped point itself, from the top of the view.
        EXPECT_EQ(*meteors[0]->bullet->to, at);
        EXPECT_EQ(meteors[0]->bullet->from->y, 768);
        scene.ticks_until([&] { return !scene.in_world(launcher); }, 400);
        // An interval follows each burst, the last one included: 3 * 0.33 = 0.99 seconds or 5 *
        // 0.33 = 1.65. Waits can only end on a tick, hence the tolerance of two ticks.
        EXPECT_NEAR(scene.now() - started, c.bursts * RAIN_OF_FIRE_BURST_INTERVAL, 2 * GetParam() + 1e-9);
        // Every meteor lands and leaves its crater.
        scene.ticks(static_cast<int>(std::lround(2 / GetParam())));
        // Two more seconds have passed, 60 ticks at the slower rate and 120 at the faster one. The
        // craters serve as the count of landings, so they must still be there when the last meteor
        // is down.
        EXPECT_TRUE(scene.made("bullet_power_rain_of_fire").empty());
        EXPECT_EQ(scene.made("decal_rain_of_fire_scorching").size(), c.meteors);
    }
}

// Two tick rates show that the bursts follow elapsed time and not the number of ticks.
INSTANTIATE_TEST_SUITE_P(Rates, RainAtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

// An offset of 30 shrinks by 10 / 30 to 10 and keeps its direction. An offset of exactly 10 is the
// edge case: the half width is not smaller than the distance, so the point stays.
TEST(RainOfFire, TargetsOffTheRoadArePulledToItsHalfWidth) {
    PowerScene scene;
    const Vec2 centre = *scene.path_db.node_pos({1, 1, 50});
    struct Case {
        Vec2 offset;
        Vec2 expected;
    };
    // The test road's lanes are 10 units apart.
    const Case cases[] = {
        {{0, 4}, {0, 4}},
        {{0, -30}, {0, -10}},
        {{0, 10}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.y);
        const Vec2 got = rain_of_fire_lane_clamp(scene.store(), centre + c.offset);
        EXPECT_NEAR(got.x, centre.x + c.expected.x, 1e-9);
        EXPECT_NEAR(got.y, centre.y + c.expected.y, 1e-9);
    }
}

TEST(RainOfFire, AMeteorHitsEveryEnemyInItsAreaWithOneValueAndEndsALavaHero) {
    PowerScene scene;
    // A single meteor falls on the chosen point without spread, and all the damage then comes from
    // one draw.
    scene.tpl("power_rain_of_fire_control")->extra.set("meteor_count", 1);
    scene.tpl("bullet_power_rain_of_fire")->bullet->damage_bans = F_FLYING;
    // Three enemies stand close to node 50, while the flying one shares that node and can only be
    // spared by the ban. The one at node 80 is spared by distance.
    const std::vector<EntityPtr> hit = {scene.enemy_at(50), scene.enemy_at(52), scene.enemy_at(47)};
    const EntityPtr flying = scene.enemy_at(50);
    flying->vis->flags |= F_FLYING;
    const EntityPtr far = scene.enemy_at(80);
    const EntityPtr lava = scene.enemy_at(51, "hero_lava");
    scene.launch("rain_of_fire", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(60);
    ASSERT_GT(hp_lost(hit[0]), 0);
    EXPECT_GE(hp_lost(hit[0]), 36);
    EXPECT_LE(hp_lost(hit[0]), 54);
    // Equal losses show that the value is drawn once per meteor and not once per enemy.
    for (const EntityPtr& e : hit) EXPECT_EQ(hp_lost(e), hp_lost(hit[0]));
    EXPECT_EQ(hp_lost(flying), 0);
    EXPECT_EQ(hp_lost(far), 0);
    EXPECT_EQ(*lava->health->hp, 0);
    EXPECT_TRUE(lava->extra.get("_death_by_ultimate").truthy());
}

// The water case also switches the upgrades on, so the missing auras and blast prove that water
// overrides them and not that they were off.
TEST(RainOfFire, WhatAMeteorLeavesFollowsTheGroundAndTheUpgrades) {
    struct Case {
        const char* name;
        bool water;
        bool upgrades;
        bool scorch_earth;
        std::vector<const char*> left;
        std::vector<const char*> not_left;
    };
    const Case cases[] = {
        {"plain ground", false, false, false,
         {"decal_rain_of_fire_scorching", "fx_fireball_explosion"},
         {"aura_rain_of_fire_burning_floor", "aura_rain_of_fire_slow_floor", "decal_rain_of_fire_extra_explosion"}},
        {"every upgrade", false, true, false,
         {"decal_rain_of_fire_scorching", "aura_rain_of_fire_burning_floor", "aura_rain_of_fire_slow_floor",
          "decal_rain_of_fire_extra_explosion"},
         {"fx_explosion_water"}},
        {"water with burning water", true, true, true,
         {"fx_explosion_water", "power_scorched_water"},
         {"decal_rain_of_fire_scorching", "aura_rain_of_fire_burning_floor", "decal_rain_of_fire_extra_explosion"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        scene.tpl("power_rain_of_fire_control")->extra.set("meteor_count", 1);
        const EntityPtr meteor = scene.tpl("bullet_power_rain_of_fire");
        for (const char* k : {"upgrade_scorching_floor", "upgrade_slow_floor", "upgrade_extra_explosion"}) {
            // The flags go on the template before the launch, because the meteor is created from
            // it during the first burst.
            meteor->extra.set(k, c.upgrades);
        }
        meteor->extra.set("scorch_earth", c.scorch_earth);
        const Vec2 at = *scene.path_db.node_pos({1, 1, 50});
        if (c.water) scene.grid.set_cell_type(at.x, at.y, TERRAIN_WATER);
        scene.launch("rain_of_fire", at);
        // Stops at the impact, so the remains are checked before short-lived ones such as the
        // second blast can remove themselves. The cap of 120 ticks ends the wait if no impact
        // comes.
        scene.ticks_until([&] { return !scene.made("fx_fireball_explosion").empty() ||
                                       !scene.made("fx_explosion_water").empty(); }, 120);
        for (const char* name : c.left) EXPECT_FALSE(scene.made(name).empty()) << name;
        for (const char* name : c.not_left) EXPECT_TRUE(scene.made(name).empty()) << name;
    }
}

// The duration of one second runs out between the 25th and the 35th tick, so the two checks lie on
// either side of it.
TEST(RainOfFire, TheScorchingDecalFadesOnlyAfterItsDuration) {
    PowerScene scene;
    scene.tpl("decal_rain_of_fire_scorching")->extra.set("duration", 1);
    const EntityPtr decal = scene.spawn_at("decal_rain_of_fire_scorching", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(25);
    EXPECT_TRUE(decal->tween->disabled);
    scene.ticks(10);
    EXPECT_FALSE(decal->tween->disabled);
}

TEST(RainOfFire, TheExtraExplosionHitsHardestAtItsCentreAndPutsItsModifiers) {
    PowerScene scene;
    const EntityPtr blast_tpl = scene.tpl("decal_rain_of_fire_extra_explosion");
    blast_tpl->extra.set("explosion_delay", 0.5);
    blast_tpl->aura->mod = Name("power_test_stun");
    blast_tpl->aura->level = 2;
    // Both enemies begin on the same node; the second is then moved along x alone, so its distance
    // is measured on one axis.
    const EntityPtr centre = scene.enemy_at(50);
    const EntityPtr rim = scene.enemy_at(50);
    const EntityPtr outside = scene.enemy_at(70);
    const Vec2 at = pos_of(*centre);
    // On the long axis of the 60-unit ellipse, just inside its rim.
    rim->pos->x = at.x + 59.9;
    scene.spawn_at("decal_rain_of_fire_extra_explosion", at);
    scene.ticks(10);
    EXPECT_EQ(hp_lost(centre), 0);  // still waiting for its delay
    scene.ticks(20);
    // At the centre the distance factor is 0 and the full 36 arrives. At 59.9 of 60 units it is
    // about 0.998, so 36 - 12 * 0.998 = 24.02 is rounded down to 24.
    EXPECT_EQ(hp_lost(centre), 36);
    EXPECT_EQ(hp_lost(rim), 24);
    EXPECT_EQ(hp_lost(outside), 0);
    const std::vector<EntityPtr> mods = scene.made("power_test_stun");
    // One modifier for each of the two enemies in range, with the level taken from the aura.
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0]->modifier->level, 2);
    EXPECT_TRUE(scene.made("decal_rain_of_fire_extra_explosion").empty());
}

}  // namespace
}  // namespace zq::game
