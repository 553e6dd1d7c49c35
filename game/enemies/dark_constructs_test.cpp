#include "game/enemies/dark_constructs.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

// Three darklings thrown 10 nodes ahead, landing after 0.5 s.
void construct_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_construct", "enemy")
        .comps({"melee"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 0;
            e.extra.set("spawn_count", 3);
            e.extra.set("min_nodes_ahead", 10);
            e.extra.set("max_nodes_ahead", 10);
            e.extra.set("spawn_max_nodes_to_exit", 15);
            e.extra.set("spawn_bullet", "t_darkling_bullet");
            e.extra.set("no_spawn_damage_types", DAMAGE_EAT);
        })
        .main_script({"enemy_basic.insert", "enemy_dark_construct.update"});
    c.t("t_darkling_bullet", "bullet")
        .set([](Entity& e) {
            e.bullet->flight_time = 0.5;
            e.bullet->hit_payload.template_name = Name("t_darkling");
        })
        .main_script({"bomb.insert", "bullet_enemy_flying.update"});
    c.t("t_darkling", "enemy")
        .set([](Entity& e) {
            e.health->hp_max = 10;
            e.motion->max_speed = 30;
            e.extra.set("roll_cooldown", 4);
            e.extra.set("roll_range", 80);
            e.extra.set("roll_movement_speed", 90);
            e.extra.set("roll_duration", 1);
        })
        .main_script({"enemy_basic.insert", "enemy_darkling.update"});
}

void kill(EnemyScene& s, const EntityPtr& e, std::uint32_t type) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = 1000;
    d->damage->damage_type = type;
    d->damage->target_id = e->id;
    queue_damage(s.store(), d);
}

TEST(DarkConstruct, ThrowsItsDarklingsAheadUnlessKilledWithoutSpawns) {
    struct Case {
        const char* name;
        int node;
        std::uint32_t kill_type;
        bool forced;
        std::size_t darklings;
        int lands_near;  ///< node the darklings land at
    };
    const Case cases[] = {
        {"far from the goal", 30, DAMAGE_TRUE, false, 3, 40},
        {"near the goal: one node on", 88, DAMAGE_TRUE, false, 3, 89},
        {"eaten", 30, DAMAGE_EAT, false, 0, 0},
        {"forced death", 30, DAMAGE_TRUE, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&construct_templates});
        EntityPtr construct = s.enemy_at_node("t_construct", c.node);
        // A wave still to come keeps the stage from being over.
        s.store().waves_finished = false;
        if (c.forced) construct->extra.set("forced_death", true);
        kill(s, construct, c.kill_type);
        s.run(2);
        const std::vector<EntityPtr> darklings = s.b.made("t_darkling");
        ASSERT_EQ(darklings.size(), c.darklings);
        for (const EntityPtr& d : darklings) {
            EXPECT_EQ(d->nav_path->pi, 1);
            EXPECT_NEAR(d->nav_path->ni, c.lands_near, 4);
        }
    }
}

TEST(DarkConstruct, TheLastEnemyOfAFinishedStageThrowsNothing) {
    EnemyScene s({&construct_templates});
    EntityPtr construct = s.enemy_at_node("t_construct", 30);
    s.store().waves_finished = true;
    kill(s, construct, DAMAGE_TRUE);
    s.run(2);
    EXPECT_TRUE(s.b.made("t_darkling").empty());
}

TEST(Darkling, RollsFasterOnlyWhileASoldierIsAheadAndNeverFights) {
    EnemyScene s({&construct_templates});
    EntityPtr darkling = s.enemy_at_node("t_darkling", 20);
    s.run(0.3);
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, 30);
    // A soldier behind it changes nothing; one ahead starts a roll.
    s.unit_at("scene_soldier", where(*darkling) + Vec2{-40, 0});
    s.run(0.3);
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, 30);
    EntityPtr ahead = s.unit_at("scene_soldier", where(*darkling) + Vec2{60, 0});
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, 90);
    block_enemy(s.store(), *ahead, *darkling);
    const double x = darkling->pos->x;
    s.run(0.5);
    EXPECT_GT(darkling->pos->x, x + 20);
    EXPECT_DOUBLE_EQ(ahead->health->hp.value_or(1000), 1000);
    s.run(1);
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, 30);
}

}  // namespace
}  // namespace zq::game
