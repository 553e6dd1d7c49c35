#include "game/enemies/crow_alchemist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {


double potion(std::string_view key) {
    return enemy_test::balance(std::string("enemies.update1.crow_alchemist.potion.") + std::string(key));
}

// The game's alchemist, standing still, throws its flask once its first
// cooldown is over at an ally in its range; the flask hurts the soldiers by
// the ally by its damage, spares one farther off, and leaves a miss cloud in
// which the ally (not the alchemist outside it) dodges, silently and ranged
// attacks too, until the cloud is gone.
TEST(CrowAlchemist, TheGamesAlchemistThrowsAFlaskAtAnAllyThatHurtsSoldiersAndLeavesAMissCloud) {
    enemy_test::GameEnemyScene s;
    EntityPtr alchemist = s.enemy_at_node("enemy_crow_alchemist", 20);
    alchemist->motion->max_speed = 0;
    alchemist->ranged->attacks[0]->disabled = true;  // its bolts are another test's
    EntityPtr ally = s.enemy_at_node("scene_enemy", 40);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*ally) + Vec2{5, 0});
    EntityPtr far = s.unit_at("scene_soldier", where(*ally) + Vec2{0, 100});
    s.run(potion("first_cooldown") - 0.1);
    EXPECT_TRUE(s.b.made("bullet_crow_alchemist").empty());
    s.b.ticks_until([&] { return !s.b.made("bullet_crow_alchemist").empty(); }, s.ticks_of(1.5));
    EntityPtr flask = s.b.made("bullet_crow_alchemist").front();
    s.b.ticks(1);  // in the world from its first tick
    s.b.ticks_until([&] { return !s.b.in_world(flask); }, s.ticks_of(3));
    s.run(0.5);
    const double hurt = 1000 - soldier->health->hp.value_or(1000);
    EXPECT_GE(hurt, potion("damage_min"));
    EXPECT_LE(hurt, potion("damage_max"));
    EXPECT_DOUBLE_EQ(far->health->hp.value_or(1000), 1000);
    EXPECT_FALSE(s.b.made("decal_crow_alchemist_cloud").empty());
    ASSERT_TRUE(ally->dodge);
    EXPECT_DOUBLE_EQ(ally->dodge->chance, potion("dodge_chance"));
    EXPECT_TRUE(ally->dodge->ranged && ally->dodge->silent);
    EXPECT_FALSE(alchemist->dodge);
    s.run(potion("miss_duration") + 0.5);
    EXPECT_FALSE(ally->dodge);
    EXPECT_TRUE(s.b.made("aura_crow_alchemist_miss").empty());
}

// A stage may give it a time to stay: it then leaves with its effect, giving
// no gold and playing no death.
TEST(CrowAlchemist, TheGamesAlchemistLeavesWithoutADeathWhenItsTimeIsUp) {
    enemy_test::GameEnemyScene s;
    EntityPtr alchemist = s.b.db().create_entity("enemy_crow_alchemist");
    alchemist->extra.set("duration", 1.5);
    alchemist->extra.set("timeout_fx", "fx_crow_alchemist_flask");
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
    EXPECT_EQ(s.b.made("fx_crow_alchemist_flask").size(), 1u);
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
