#include "game/enemies/twilight_harasser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

// A dodge sends it 12 nodes on, never within 5 nodes of an end of its path.
void harasser_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_harasser", "enemy")
        .comps({"melee", "ranged", "timed_attacks", "dodge"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 0;
            e.dodge->extra.set("min_nodes", 12);
            e.dodge->extra.set("max_nodes", 12);
            e.dodge->extra.set("nodeslimit", 5);
            auto shot = Ref<Attack>::make();
            shot->bullet = Name("t_shadow_shot");
            shot->shoot_time = 0.1;
            shot->max_range = 200;
            e.timed_attacks->list.push_back(shot);
            auto arrow = Ref<Attack>::make();
            arrow->bullet = Name("t_arrow");
            arrow->shoot_time = 0.1;
            arrow->cooldown = 2;
            arrow->min_range = 20;
            arrow->max_range = 150;
            e.ranged->attacks = {arrow};
        })
        .main_script({"enemy_basic.insert", "enemy_twilight_harasser.update"});
    c.t("t_shadow_shot", "bullet").set([](Entity& e) { e.bullet->flight_time = 0.3; });
    c.t("t_arrow", "bullet").set([](Entity& e) { e.bullet->flight_time = 0.3; });
    c.t("mod_twilight_harasser_mark", "modifier").set([](Entity& e) { e.modifier->duration = 1; });
}

TEST(TwilightHarasser, ADodgeSendsItAlongThePathOutOfReachThenItShootsTheNearestSoldier) {
    struct Case {
        const char* name;
        int node;
        int lands;  ///< 0: no jump
    };
    const Case cases[] = {
        {"mid path", 30, 42},
        {"near the end: kept 5 nodes off it", 90, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&harasser_templates});
        EntityPtr h = s.enemy_at_node("t_harasser", c.node);
        EntityPtr holder = s.unit_at("scene_soldier", where(*h) + Vec2{10, 0});
        block_enemy(s.store(), *holder, *h);
        s.b.ticks(2);
        h->dodge->active = true;
        bool untargetable = false;
        for (int t = 0; t < s.ticks_of(1.5); ++t) {
            s.b.ticks(1);
            untargetable = untargetable || h->vis->bans == F_ALL;
        }
        EXPECT_TRUE(untargetable);
        EXPECT_EQ(h->nav_path->ni, c.lands);
        EXPECT_NEAR(h->pos->x, s.b.path_db.node_pos({1, 1, c.lands})->x, 1e-6);
        EXPECT_TRUE(h->enemy->blockers.empty());
        EXPECT_NE(h->vis->bans, F_ALL);
        EXPECT_FALSE(h->dodge->active);
        EXPECT_EQ(s.b.made("t_shadow_shot").size(), 1u);
    }
}

TEST(TwilightHarasser, EntersWithAJumpAndMarksTheSoldierItShoots) {
    EnemyScene s({&harasser_templates});
    EntityPtr h = s.b.db().create_entity("t_harasser");
    h->render->sprites.front()->name = Name("jumpIn");
    h->nav_path->ni = 10;
    h->pos->x = 160;
    h->pos->y = 300;
    s.store().services.simulation->queue_insert_entity(h);
    s.b.ticks(2);
    EXPECT_EQ(h->nav_path->ni, 22);
    EXPECT_EQ(h->vis->bans, F_ALL);
    s.run(0.5);
    EXPECT_NE(h->vis->bans, F_ALL);
    // A soldier in bow range but not blocking it.
    EntityPtr soldier = s.unit_at("scene_soldier", where(*h) + Vec2{80, 0});
    s.run(2.5);
    const std::vector<EntityPtr> marks = s.b.made("mod_twilight_harasser_mark");
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front()->modifier->target_id, soldier->id);
    EXPECT_FALSE(s.b.made("t_arrow").empty());
}

}  // namespace
}  // namespace zq::game
