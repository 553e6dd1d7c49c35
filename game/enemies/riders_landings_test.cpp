#include "game/enemies/riders_landings.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void rider_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_rider", "enemy")
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 100;
            e.extra.set("no_spawn_damage_types", static_cast<double>(DAMAGE_DISINTEGRATE));
            e.extra.set("spawn_controller", "t_drop");
            e.extra.set("sound_death_and_spawn", "RiderDeathAndSpawn");
        })
        .main_script({"enemy_basic.insert", "enemy_rider_goblin.update"});
    c.t("t_drop", "decal")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("min_nodes_ahead", 8);
            e.extra.set("max_nodes_ahead", 10);
            e.extra.set("spawn_max_nodes_to_exit", 10);
            e.extra.set("start_offset", Value(Table::make_record({{"x", 10}, {"y", 20}})));
            e.extra.set("spawn_bullet", "t_flying");
        })
        .main_script({"controller_rider_goblin_spawn.update"});
    c.t("t_flying", "bullet")
        .comps({"render"})
        .set([](Entity& e) {
            e.bullet->flight_time = 0.6;
            e.bullet->hit_payload.template_name = Name("t_landing_goblin");
            e.render->sprites.push_back(Ref<Sprite>::make());
            e.extra.set("decal_shadow", "t_flying_shadow");
        })
        .main_script({"bomb.insert", "bullet_enemy_flying.update"});
    c.t("t_flying_shadow", "decal");
    c.t("t_landing_goblin", "enemy")
        .set([](Entity& e) { e.motion->max_speed = 20; })
        .main_script({"enemy_basic.insert", "enemy_goblin.update"});
}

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
    const RiderCase cases[] = {
        {"walking", 20, DAMAGE_TRUE, false, 1, 8, 10, true},
        // One node (6 units) ahead is behind its launch point, 10 units ahead: it flies back.
        {"near the goal: one node ahead", 92, DAMAGE_TRUE, false, 1, 1, 1, false},
        {"killed by a listed damage type", 20, DAMAGE_DISINTEGRATE, false, 0, 0, 0, false},
        {"the last rider of a finished stage", 20, DAMAGE_TRUE, true, 0, 0, 0, false},
    };
    for (double tick : k_tick_rates) {
        for (const RiderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            // A path walked leftwards: the rider faces left.
            EnemyScene s({&rider_templates}, tick, {behaviour_test::Lane{{700, 300}, {-6, 0}, 100}});
            if (c.stage_over) s.store().waves_finished = true;
            EntityPtr rider = s.enemy_at_node("t_rider", c.node);
            EntityPtr d = s.b.db().create_entity("damage");
            d->damage->value = 1000;
            d->damage->damage_type = c.killing_type;
            d->damage->target_id = rider->id;
            queue_damage(s.store(), d);
            s.b.ticks(5);
            ASSERT_EQ(s.b.made("t_flying").size(), c.goblins ? 1u : 0u);
            EXPECT_EQ(rider->sound_events->death == Value("RiderDeathAndSpawn"), c.goblins == 1);
            if (!c.goblins) {
                s.run(1);
                EXPECT_TRUE(s.b.made("t_landing_goblin").empty());
                continue;
            }
            EntityPtr bullet = s.b.made("t_flying")[0];
            // Thrown from the rider's point, its x offset mirrored as it faces left.
            EXPECT_DOUBLE_EQ(bullet->bullet->from->x, rider->pos->x - 10);
            EXPECT_DOUBLE_EQ(bullet->bullet->from->y, rider->pos->y + 20);
            ASSERT_EQ(s.b.made("t_flying_shadow").size(), 1u);
            EXPECT_TRUE(s.b.made("t_drop").empty());
            s.run(0.7);
            EXPECT_FALSE(s.b.in_world(bullet));
            EXPECT_TRUE(s.b.made("t_flying_shadow").empty());
            const std::vector<EntityPtr> goblins = s.b.made("t_landing_goblin");
            ASSERT_EQ(goblins.size(), 1u);
            EntityPtr goblin = goblins[0];
            EXPECT_TRUE(goblin->extra.get("spawn_from_bullet").truthy());
            EXPECT_EQ(goblin->extra.get("start_flipped").truthy(), c.lands_flipped);
            s.run(0.5);  // the fall, then the path
            EXPECT_EQ(goblin->nav_path->pi, 1);
            EXPECT_EQ(goblin->nav_path->spi, 1);
            const int ahead = static_cast<int>(goblin->nav_path->ni) - c.node;
            EXPECT_GE(ahead, c.min_ahead);
            EXPECT_LE(ahead, c.max_ahead + 1);  // it may have walked one node on
        }
    }
}

TEST(GoblinRider, AFinishedStageWithOtherEnemiesLeftStillGetsTheGoblin) {
    EnemyScene s({&rider_templates});
    s.store().waves_finished = true;
    EntityPtr rider = s.enemy_at_node("t_rider", 20);
    EntityPtr other = s.enemy_at_node("t_landing_goblin", 40);
    EXPECT_TRUE(other_enemies_left(s.store(), *rider));
    other->health->dead = true;
    EXPECT_FALSE(other_enemies_left(s.store(), *rider));
}

TEST(FlyingEnemyBullet, ItsShadowIsFullSizeUpTo40UnitsAndNeverBelowSixTenths) {
    const std::pair<double, double> cases[] = {{0, 1}, {20, 1}, {40, 1}, {50, 0.8}, {80, 0.6}, {400, 0.6}};
    for (const auto& [height, scale] : cases) EXPECT_DOUBLE_EQ(flying_shadow_scale(height), scale) << height;
}

}  // namespace
}  // namespace zq::game
