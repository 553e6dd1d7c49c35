/*
 * Kills riders in a small scene and follows the throw from the death to the landed goblin, then
 * checks the two exported helpers directly. The throw is repeated for the rates in `k_tick_rates`,
 * with a new scene for each case, so that no entity or clock carries over from one to the next.
 */
#include "game/enemies/riders_landings.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// The game's rider, its drop controller, the flying goblin and its shadow.
constexpr const char* k_rider = "enemy_rider_goblin";
constexpr const char* k_drop = "controller_rider_goblin_spawn";
constexpr const char* k_flying = "bullet_enemy_flying";
constexpr const char* k_shadow = "decal_bullet_enemy_flying_shadow";
constexpr const char* k_goblin = "enemy_goblin";

// `min_ahead` and `max_ahead` are inclusive node counts from the rider's node, and are compared
// only when `goblins` is 1.
struct RiderCase {
    const char* name;
    int node;
    std::uint32_t killing_type;
    bool stage_over;
    int goblins;
    int min_ahead;
    int max_ahead;
    bool lands_flipped;  ///< thrown leftwards
};

TEST(GoblinRider, ItsGoblinFliesAheadAndLandsOnThePath) {
    // The lane steps 6 units left per node, so 8 nodes ahead is 48 units, well past the 12-unit
    // launch offset: the walking case throws leftwards and lands flipped.
    const RiderCase cases[] = {
        {"walking", 20, DAMAGE_TRUE, false, 1, 8, 14, true},
        // One node (6 units) ahead is behind its launch point, 12 units ahead: it flies back.
        {"near the goal: one node ahead", 92, DAMAGE_TRUE, false, 1, 1, 1, false},
        {"killed by a listed damage type", 20, DAMAGE_DISINTEGRATE, false, 0, 0, 0, false},
        {"the last rider of a finished stage", 20, DAMAGE_TRUE, true, 0, 0, 0, false},
    };
    for (double tick : k_tick_rates) {
        for (const RiderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            // A path walked leftwards: the rider faces left.
            GameEnemyScene s(2, tick, {behaviour_test::Lane{{700, 300}, {-6, 0}, 100}});
            if (c.stage_over) s.store().waves_finished = true;
            EntityPtr rider = s.enemy_at_node(k_rider, c.node);
            // Holds the rider on its node, so the landing can be counted from `c.node`.
            rider->motion->max_speed = 0;
            EntityPtr d = s.b.db().create_entity("damage");
            d->damage->value = 1000;
            d->damage->damage_type = c.killing_type;
            d->damage->target_id = rider->id;
            queue_damage(s.store(), d);
            // The ticks have to cover the damage, the death hook, the controller and the bullet's
            // own start, since each of these queues the next.
            s.b.ticks(5);
            ASSERT_EQ(s.b.made(k_flying).size(), c.goblins ? 1u : 0u);
            // Checked in both directions: the sound changes with a throw and stays as it was
            // without one.
            EXPECT_EQ(rider->sound_events->death == Value("RiderGoblinDeathAndSpawn"), c.goblins == 1);
            if (!c.goblins) {
                // Waits longer, so that a late throw would also be caught.
                s.run(1);
                EXPECT_TRUE(s.b.made(k_goblin).empty());
                continue;
            }
            EntityPtr bullet = s.b.made(k_flying)[0];
            // Thrown from the rider's point, its x offset mirrored as it faces left.
            EXPECT_DOUBLE_EQ(bullet->bullet->from->x, rider->pos->x - 12);
            EXPECT_DOUBLE_EQ(bullet->bullet->from->y, rider->pos->y + 24);
            ASSERT_EQ(s.b.made(k_shadow).size(), 1u);
            EXPECT_TRUE(s.b.made(k_drop).empty());
            // The goblin held where it lands, so its node is where it was thrown.
            for (int t = 0; t < s.ticks_of(0.7); ++t) {
                s.b.ticks(1);
                for (const EntityPtr& g : s.b.made(k_goblin)) g->motion->max_speed = 0;
            }
            EXPECT_FALSE(s.b.in_world(bullet));
            EXPECT_TRUE(s.b.made(k_shadow).empty());
            const std::vector<EntityPtr> goblins = s.b.made(k_goblin);
            ASSERT_EQ(goblins.size(), 1u);
            EntityPtr goblin = goblins[0];
            EXPECT_TRUE(goblin->extra.get("spawn_from_bullet").truthy());
            EXPECT_EQ(goblin->extra.get("start_flipped").truthy(), c.lands_flipped);
            s.run(0.5);  // the fall, then the path
            EXPECT_EQ(goblin->nav_path->pi, 1);
            EXPECT_EQ(goblin->nav_path->spi, 1);
            const int ahead = static_cast<int>(goblin->nav_path->ni) - c.node;
            EXPECT_GE(ahead, c.min_ahead);
            EXPECT_LE(ahead, c.max_ahead);
        }
    }
}

TEST(GoblinRider, AFinishedStageWithOtherEnemiesLeftStillGetsTheGoblin) {
    GameEnemyScene s;
    s.store().waves_finished = true;
    EntityPtr rider = s.enemy_at_node(k_rider, 20);
    EntityPtr other = s.enemy_at_node(k_goblin, 40);
    EXPECT_TRUE(other_enemies_left(s.store(), *rider));
    // The goblin stays in the store; being dead is enough to stop it counting, as it has no death
    // spawns.
    other->health->dead = true;
    EXPECT_FALSE(other_enemies_left(s.store(), *rider));
}

TEST(FlyingEnemyBullet, ItsShadowIsFullSizeUpTo40UnitsAndNeverBelowSixTenths) {
    // 40 is the edge where shrinking starts, and 400 shows that the lower bound holds.
    const std::pair<double, double> cases[] = {{0, 1}, {20, 1}, {40, 1}, {50, 0.8}, {80, 0.6}, {400, 0.6}};
    for (const auto& [height, scale] : cases) EXPECT_DOUBLE_EQ(flying_shadow_scale(height), scale) << height;
}

}  // namespace
}  // namespace zq::game
