/*
 * Plays the avenger in a small scene with units at fixed distances, and compares armour, marks and
 * damage with the balance data. One test follows a full cast, an ally's death and a block at each
 * tick rate; the other covers too few allies and marks that run out on living ones.
 */
#include "game/enemies/twilight_casters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::balance;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_avenger = "enemy_twilight_avenger";
constexpr const char* k_mark = "mod_twilight_avenger_last_service";

// The game's avenger at normal, held still at node 20.
EntityPtr avenger_at(GameEnemyScene& s) {
    EntityPtr e = s.enemy_at_node(k_avenger, 20);
    // Standing still keeps the distances used below true for the whole run.
    e->motion->max_speed = 0;
    return e;
}
// Takes the key below the avenger's own branch, so the expected numbers follow the balance data
// and are not written out here.
double service(std::string_view key) { return balance(std::string("enemies.update2.twilight_avenger.") + std::string(key)); }

// Hit points that are not set count as full, so an untouched unit reads 0.
double hurt_of(const EntityPtr& e) {
    return e->health->hp_max - e->health->hp.value_or(e->health->hp_max);
}

// Free, it wears its shield of armour; after its first cooldown and cast it
// marks the three allies around it; a marked ally that dies explodes on the
// enemies and soldiers near it, never on the avenger.
TEST(TwilightAvenger, ShieldsWhileFreeMarksItsAlliesAndAMarkedAllyExplodesAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr avenger = avenger_at(s);
        // Measured from a1, which dies below, the other units stand 30 (a2), 50 (a3), 60 (soldier)
        // and 30 (avenger) away. The avenger is as close as a2, so only its exclusion spares it.
        EntityPtr a1 = s.unit_at("scene_enemy", {avenger->pos->x + 30, avenger->pos->y});
        EntityPtr a2 = s.unit_at("scene_enemy", {avenger->pos->x + 60, avenger->pos->y});
        EntityPtr a3 = s.unit_at("scene_enemy", {avenger->pos->x - 20, avenger->pos->y});
        EntityPtr soldier = s.unit_at("scene_soldier", {avenger->pos->x + 90, avenger->pos->y});
        s.run(0.2);
        const double armor = service("armor");
        EXPECT_DOUBLE_EQ(avenger->health->armor, armor + service("shield_extra_armor"));
        s.run(service("last_service.first_cooldown") + 1);
        ASSERT_EQ(s.b.made(k_mark).size(), 3u);
        EXPECT_TRUE(free_field(*a1, "_last_service_marked").is_number());
        EXPECT_TRUE(free_field(*avenger, "_last_service_marked").is_nil());  // its own template is excluded
        // Setting the hit points directly avoids a damage entity, so the only damage the others
        // can show is the explosion's.
        a1->health->hp = 0;
        s.run(0.3);
        const double blast = service("last_service.explode_damage");
        // Both kinds of damage are expected in full: magical on the enemies, true on the soldier.
        EXPECT_EQ(hurt_of(a2), blast);
        EXPECT_EQ(hurt_of(a3), blast);
        EXPECT_EQ(hurt_of(soldier), blast);
        EXPECT_EQ(hurt_of(avenger), 0);
        // Blocked, it drops its shield.
        EntityPtr blocker = s.unit_at("scene_soldier", {avenger->pos->x - 30, avenger->pos->y});
        block_enemy(s.store(), *blocker, *avenger);
        s.run(0.3);
        EXPECT_DOUBLE_EQ(avenger->health->armor, armor);
    }
}

TEST(TwilightAvenger, WithTooFewAlliesItCastsNothingAndAnAllyThatEndsAliveDoesNotExplode) {
    GameEnemyScene s;
    EntityPtr avenger = avenger_at(s);
    EntityPtr a1 = s.unit_at("scene_enemy", {avenger->pos->x + 30, avenger->pos->y});
    EntityPtr a2 = s.unit_at("scene_enemy", {avenger->pos->x + 60, avenger->pos->y});
    // Long enough for the first cooldown to pass and for the cast to be put off repeatedly.
    s.run(service("last_service.first_cooldown") + 1.5);
    EXPECT_TRUE(s.b.made(k_mark).empty()) << "two allies, fewer than its min_count of three";
    EntityPtr a3 = s.unit_at("scene_enemy", {avenger->pos->x - 20, avenger->pos->y});
    // The put-off cast is tried again soon after the third ally appears, with no full cooldown in
    // between.
    s.run(1.5);
    ASSERT_EQ(s.b.made(k_mark).size(), 3u);
    s.run(service("last_service.duration") + 0.5);  // the marks run out on living allies
    EXPECT_TRUE(s.b.made(k_mark).empty());
    for (const EntityPtr& a : {a1, a2, a3}) {
        EXPECT_EQ(hurt_of(a), 0);
        // The stamp is cleared on removal even when there is no explosion.
        EXPECT_TRUE(free_field(*a, "_last_service_marked").is_nil());
    }
}

}  // namespace
}  // namespace zq::game
