#include "game/enemies/crow_alchemist.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

// The alchemist throws 1 s after its start at an enemy 40 to 200 units
// away; the flask flies 0.5 s, hurts soldiers within 40 units by 20 and
// leaves a 2-second miss cloud.
void alchemist_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_alchemist", "enemy")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.enemy->gold = 9;
            e.motion->max_speed = 0;
            auto a = Ref<Attack>::make();
            a->cooldown = 10;
            a->min_range = 40;
            a->max_range = 200;
            a->animation = Name("throw");
            a->cast_time = 0.2;
            a->extra.set("first_cooldown", 1);
            a->bullet = Name("t_flask");
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_crow_alchemist.update"});
    c.t("t_flask", "bullet")
        .set([](Entity& e) {
            e.bullet->flight_time = 0.5;
            e.bullet->damage_radius = 40;
            e.bullet->damage_min = Value(20);
            e.bullet->damage_max = Value(20);
            e.bullet->damage_type = DAMAGE_TRUE;
            e.bullet->hit_payload.template_name = Name("t_miss_cloud");
        })
        .main_script({"bullet_crow_alchemist.insert", "bullet_crow_alchemist.update"});
    c.t("t_miss_cloud", "aura")
        .set([](Entity& e) {
            e.aura->radius = 60;
            e.aura->duration = 2;
            e.aura->cycle_time = 0.25;
            e.aura->mod = Name("t_miss_mod");
            e.aura->vis_bans = F_FRIEND;
            e.extra.set("decal_t", "t_cloud");
        })
        .main_script({"aura_crow_alchemist_miss.insert", "aura_apply_mod.update", "aura_crow_alchemist_miss.remove"});
    c.t("t_cloud", "decal").comps({"tween"}).set([](Entity& e) {
        e.tween->remove = false;
        e.tween->props = {Ref<TweenProp>::make()};
    });
    c.t("t_miss_mod", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 0.3;
            e.extra.set("dodge_chance", 0.4);
        })
        .main_script({"mod_crow_alchemist_miss.insert", "mod_track_target.update", "mod_crow_alchemist_miss.remove"});
    c.t("t_walker", "enemy").set([](Entity& e) {
        e.health->hp_max = 100;
        e.motion->max_speed = 0;
    });
    c.t("t_smoke", "fx");
}

TEST(CrowAlchemist, ThrowsAFlaskAheadOfAnAllyThatHurtsSoldiersAndLeavesAMissCloud) {
    EnemyScene s({&alchemist_templates});
    EntityPtr alchemist = s.enemy_at_node("t_alchemist", 20);
    EntityPtr ally = s.enemy_at_node("t_walker", 40);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*ally) + Vec2{5, 0});
    EntityPtr far = s.unit_at("scene_soldier", where(*ally) + Vec2{0, 100});
    s.run(0.9);
    EXPECT_TRUE(s.b.made("t_flask").empty());
    s.run(0.5);
    ASSERT_EQ(s.b.made("t_flask").size(), 1u);
    s.run(0.6);
    EXPECT_DOUBLE_EQ(soldier->health->hp.value_or(1000), 1000 - 20);
    EXPECT_DOUBLE_EQ(far->health->hp.value_or(1000), 1000);
    EXPECT_EQ(s.b.made("t_cloud").size(), 7u);
    // Inside the cloud the ally dodges, silently and ranged attacks too.
    ASSERT_TRUE(ally->dodge);
    EXPECT_DOUBLE_EQ(ally->dodge->chance, 0.4);
    EXPECT_TRUE(ally->dodge->ranged && ally->dodge->silent);
    // The alchemist stands outside the cloud and keeps no dodge.
    EXPECT_FALSE(alchemist->dodge);
    s.run(3);
    EXPECT_FALSE(ally->dodge);
    EXPECT_TRUE(s.b.made("t_miss_cloud").empty());
}

TEST(CrowAlchemist, LeavesWithoutADeathWhenItsTimeIsUp) {
    EnemyScene s({&alchemist_templates});
    EntityPtr alchemist = s.b.db().create_entity("t_alchemist");
    alchemist->extra.set("duration", 1.5);
    alchemist->extra.set("timeout_fx", "t_smoke");
    alchemist->nav_path->ni = 20;
    alchemist->pos->x = 220;
    alchemist->pos->y = 300;
    const double gold = s.store().player_gold;
    s.store().services.simulation->queue_insert_entity(alchemist);
    s.run(1.4);
    EXPECT_TRUE(s.b.in_world(alchemist));
    s.run(0.3);
    EXPECT_FALSE(s.b.in_world(alchemist));
    EXPECT_FALSE(alchemist->health->dead);
    EXPECT_EQ(s.store().player_gold, gold);
    EXPECT_EQ(s.b.made("t_smoke").size(), 1u);
}

// Its balance record's ranged attack: one magical bolt of 20-30 (the
// soldier has no magic armour).
TEST(CrowAlchemist, TheGamesAlchemistShootsAPoisonBoltAtASoldierInReach) {
    enemy_test::expect_one_shot("enemy_crow_alchemist", "bolt_crow_alchemist", 20, 30);
}

// The game's flask, its trail and the features its data may name: damage
// lists by level, rising and falling looks, a decal mirrored for a leftward
// throw and a screen shake.
TEST(CrowAlchemist, TheGamesFlaskTakesItsOptionalFeatures) {
    enemy_test::GameEnemyScene s;
    EntityPtr soldier = s.unit_at("scene_soldier", {200, 300});
    EntityPtr flask = s.b.db().create_entity("bullet_crow_alchemist");
    Bullet& b = *flask->bullet;
    b.from = Vec2{300, 300};
    b.to = Vec2{200, 300};
    b.flight_time = 0.8;
    b.level = 2;
    b.hit_decal = Name("decal_red_shadow_landing");
    b.extra.set("damages_min", Value(Table::make({5, 40, 7})));
    b.extra.set("damages_max", Value(Table::make({6, 40, 8})));
    b.extra.set("anim_rising", "crow_alchemist_bullet_poison_run");
    b.extra.set("anim_falling", "crow_alchemist_bomb_smoke_run");
    b.extra.set("flip_with_direction", true);
    b.extra.set("screenshake_amplitude", 3);
    b.extra.set("screenshake_duration", 0.5);
    flask->pos->x = 300;
    flask->pos->y = 300;
    queue_insert(s.store(), flask);
    s.run(0.2);
    // the data's own trail
    ASSERT_EQ(s.b.made("ps_crow_alchemist_flask_trail").size(), 1u);
    EXPECT_EQ(s.b.made("ps_crow_alchemist_flask_trail")[0]->particle_system->track_id, flask->id);
    EXPECT_EQ(flask->render->sprites[0]->name, Name("crow_alchemist_bullet_poison_run"));
    s.run(0.5);
    EXPECT_EQ(flask->render->sprites[0]->name, Name("crow_alchemist_bomb_smoke_run"));
    s.run(0.2);
    EXPECT_EQ(1000 - soldier->health->hp.value_or(1000), 40);
    ASSERT_EQ(s.b.made("decal_red_shadow_landing").size(), 1u);
    EXPECT_TRUE(s.b.made("decal_red_shadow_landing")[0]->render->sprites[0]->flip_x);
    EXPECT_EQ(s.b.made("aura_screen_shake").size(), 1u);
    EXPECT_EQ(s.b.made("aura_crow_alchemist_miss").size(), 1u);
    EXPECT_FALSE(s.b.made("decal_crow_alchemist_cloud").empty());
}

}  // namespace
}  // namespace zq::game
