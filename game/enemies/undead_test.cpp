#include "game/enemies/undead.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_necro = "enemy_necromancer";
constexpr const char* k_skeleton = "enemy_skeleton_raised";

double necro(std::string_view key) {
    return enemy_test::balance(std::string("enemies.dark_army.necromancer.") + std::string(key));
}

// The raise falls due its first cooldown plus a whole cooldown after the start.
double raise_due(GameEnemyScene& s) {
    const Attack& raise = *s.b.db().find_template(k_necro)->timed_actions->list[0];
    return raise.extra.get("first_cooldown").as_number() + raise.cooldown.value_or(0);
}

struct CapCase {
    const char* what;
    double cap;
    double alive;  ///< skeletons already counted
    int made;
};

// The game's necromancer raises its skeletons a quarter second apart, up to
// its count and no further than the stage's cap of living skeletons allows;
// they give no gold and rise a few nodes ahead of it.
TEST(Necromancer, TheGamesNecromancerSummonsAQuarterSecondApartUpToTheSkeletonCapAtEitherTickRate) {
    const int count = static_cast<int>(necro("raise.count"));
    const CapCase cases[] = {
        {"its whole count", 10, 0, count},
        {"the cap stops it after the second", 2, 0, 2},
        {"a full cap summons nothing", 2, 2, 0},
        {"a cap of 0 without a count lets only the first through", 0, -1, 1},
    };
    for (double tick : k_tick_rates) {
        for (const CapCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(tick));
            GameEnemyScene s(2, tick);
            EntityPtr n = s.b.db().create_entity(k_necro);
            n->motion->max_speed = 0;
            n->ranged->attacks[0]->disabled = true;
            const Attack& raise = *n->timed_actions->list[0];
            n->timed_actions->list[0]->extra.set("count_group_max", c.cap);
            n->nav_path->ni = 20;
            if (c.alive >= 0) {
                s.store().count_groups[raise.extra.get("count_group_type").as_string()]
                                      [raise.extra.get("count_group_name").as_string()] = c.alive;
            }
            s.b.stage.sim.queue_insert_entity(n);
            s.b.ticks(1);
            s.run(raise_due(s) + 0.2);
            EXPECT_TRUE(s.b.made(k_skeleton).empty());
            s.run(0.25);
            EXPECT_EQ(s.b.made(k_skeleton).size(), c.made ? 1u : 0u);
            s.run(0.25 * count + 0.5);
            ASSERT_EQ(s.b.made(k_skeleton).size(), static_cast<std::size_t>(c.made));
            for (const EntityPtr& sk : s.b.made(k_skeleton)) {
                EXPECT_EQ(sk->enemy->gold, 0);
                // Raised within its offsets ahead, then walking on.
                EXPECT_GT(sk->nav_path->ni, 20);
                EXPECT_LE(sk->nav_path->ni, 20 + 7 + 6);
            }
        }
    }
}

// The game's necromancer, silenced, walks a long road on through every
// summon that falls due: it raises nothing and the stage keeps ticking.
TEST(Necromancer, TheGamesNecromancerSilencedWalksOnThroughEverySummonItWouldMake) {
    enemy_test::GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{{100, 300}, {6, 0}, 400}});
    EntityPtr necro = s.enemy_at_node("enemy_necromancer", 2);
    necro->enemy->can_do_magic = false;
    const double start_x = necro->pos->x;
    // first cooldown 2 s + raise cooldown 10 s, twice over and more
    for (int second = 1; second <= 30; ++second) {
        s.run(1);
        ASSERT_LT(s.b.made("enemy_skeleton_raised").size(), 1u) << second;
    }
    EXPECT_GT(necro->pos->x, start_x + 30 * 32 * 0.8);
    // Its magic back, the summon that is due comes at once.
    necro->enemy->can_do_magic = true;
    s.run(1.5);
    EXPECT_EQ(s.b.made("enemy_skeleton_raised").size(), 3u);
}

// Every drain of the game's necromancer sends its soul back with a trail.
TEST(Necromancer, TheGamesDrainSendsTheSoulBackWithItsTrail) {
    enemy_test::GameEnemyScene s;
    EntityPtr necro = s.enemy_at_node("enemy_necromancer", 20);
    necro->motion->max_speed = 0;
    EntityPtr soldier = s.unit_at("scene_soldier", {necro->pos->x + 100, necro->pos->y});
    s.b.ticks_until([&] { return !s.b.made("bullet_necromancer_soul").empty(); }, s.ticks_of(3));
    ASSERT_EQ(s.b.made("ps_bullet_soul_trail_necromancer").size(), 1u);
    EXPECT_EQ(s.b.made("ps_bullet_soul_trail_necromancer").front()->particle_system->track_id,
              s.b.made("bullet_necromancer_soul").front()->id);
    s.run(0.1);
    EXPECT_GE(1000 - soldier->health->hp.value_or(1000), 20);
}

TEST(Necromancer, TheGamesNecromancerKilledDuringTheFirstSpacingStillRaisesOneSkeleton) {
    GameEnemyScene s;
    EntityPtr n = s.enemy_at_node(k_necro, 20);
    n->motion->max_speed = 0;
    s.run(raise_due(s) + 0.1);
    ASSERT_TRUE(s.b.made(k_skeleton).empty());
    n->health->hp = 0;
    s.run(1.5);
    EXPECT_EQ(s.b.made(k_skeleton).size(), 1u);
}

// Held by a soldier when its raise falls due it raises nothing, and once the
// fight is over it waits a whole cooldown before it raises.
TEST(Necromancer, TheGamesNecromancerBlockedSummonsNothingAndWaitsAWholeCooldownAfterTheFight) {
    GameEnemyScene s;
    EntityPtr n = s.enemy_at_node(k_necro, 20);
    n->motion->max_speed = 0;
    const double cooldown = necro("raise.cooldown[2]");
    s.run(raise_due(s) - 2);
    EntityPtr soldier = s.unit_at("scene_soldier", {n->pos->x + 20, n->pos->y});
    block_enemy(s.store(), *soldier, *n);
    s.run(3);
    EXPECT_TRUE(s.b.made(k_skeleton).empty());
    s.b.stage.sim.queue_remove_entity(soldier);
    s.run(cooldown - 0.5);
    EXPECT_TRUE(s.b.made(k_skeleton).empty());
    s.run(2);
    EXPECT_FALSE(s.b.made(k_skeleton).empty());
}

// Every drain hurts the soldier by the same whole number within its record's
// damage, and heals the necromancer by its life steal of it.
TEST(Necromancer, EveryDrainOfTheGamesNecromancerDealsTheSameDamageAndHealsIt) {
    GameEnemyScene s;
    EntityPtr n = s.enemy_at_node(k_necro, 20);
    n->motion->max_speed = 0;
    const double steal = n->timed_attacks->list[0]->extra.get("lifesteal").as_number();
    n->health->hp = 400;
    EntityPtr soldier = s.unit_at("scene_soldier", {n->pos->x + 60, n->pos->y});
    s.run(3);
    const double first = 1000 - soldier->health->hp.value_or(1000);
    ASSERT_GE(first, necro("ranged_attack.damage_min"));
    ASSERT_LE(first, necro("ranged_attack.damage_max"));
    EXPECT_EQ(std::floor(first), first);
    // The soul brings the stolen life back.
    s.b.ticks_until([&] { return n->health->hp != 400; }, s.ticks_of(2));
    EXPECT_EQ(n->health->hp, 400 + first * steal);
    s.run(necro("ranged_attack.cooldown") - 0.3);
    EXPECT_EQ(1000 - soldier->health->hp.value_or(1000), 2 * first);
    EXPECT_FALSE(s.b.made("bullet_necromancer_soul").empty());
}

// Its information panel shows its drain, rounded up where a difficulty's
// scaling leaves fractions.
TEST(Necromancer, TheGamesNecromancersInformationShowsTheDrainRoundedUp) {
    GameEnemyScene s;
    EntityPtr n = s.enemy_at_node(k_necro, 20);
    const InfoHook info = s.b.db().scripts().get("enemy_necromancer").get_info;
    ASSERT_TRUE(info);
    TablePtr rec = info(n, s.store());
    EXPECT_EQ(rec->get("damage_min"), Value(necro("ranged_attack.damage_min")));
    EXPECT_EQ(rec->get("damage_max"), Value(necro("ranged_attack.damage_max")));
    EXPECT_EQ(rec->get("damage_type"), Value(necro("ranged_attack.damage_type")));
    n->timed_attacks->list[0]->damage_min = 10.2;
    n->timed_attacks->list[0]->damage_max = 15.1;
    rec = info(n, s.store());
    EXPECT_EQ(rec->get("damage_min"), Value(11));
    EXPECT_EQ(rec->get("damage_max"), Value(16));
}

// The game's raised skeleton is untouchable while it rises, then walks with
// the bans it had.
TEST(Skeleton, RisesUntouchableThenWalksAsAnyEnemy) {
    GameEnemyScene s;
    EntityPtr sk = s.b.db().create_entity("enemy_skeleton_raised");
    sk->nav_path->ni = 20;
    set_bans(*sk->vis, F_POLYMORPH);
    s.b.stage.sim.queue_insert_entity(sk);
    s.b.ticks(2);
    EXPECT_EQ(sk->vis->bans, F_ALL);
    EXPECT_TRUE(sk->health->ignore_damage);
    s.b.ticks_until([&] { return sk->vis->bans != F_ALL; }, s.ticks_of(3));
    EXPECT_EQ(sk->vis->bans, F_POLYMORPH);
    EXPECT_FALSE(sk->health->ignore_damage);
    EXPECT_FALSE(sk->health_bar->hidden);
}

// The game's death rider charges (its speed modifier) at a soldier within
// 120 ahead of it, never at one behind, and walks on either way.
TEST(DeathRider, ChargesForSoldiersAheadOfItNeverForThoseBehind) {
    for (const double dx : {60.0, -60.0}) {
        SCOPED_TRACE(dx);
        GameEnemyScene s;
        EntityPtr rider = s.enemy_at_node("enemy_death_rider", 40);
        s.unit_at("scene_soldier", {rider->pos->x + dx, rider->pos->y + 15});
        s.run(0.5);
        EXPECT_EQ(s.b.made("mod_death_rider_charge").size(), dx > 0 ? 1u : 0u);
        EXPECT_GT(rider->nav_path->ni, 40);  // it walks on, never blocked
    }
}

TEST(SwampHusk, ItsBubblesGoInWithIt) {
    GameEnemyScene s;
    s.enemy_at_node("enemy_swamp_husk", 20);
    EXPECT_EQ(s.b.made("fx_swamp_husk_bubbles").size(), 1u);
}

}  // namespace
}  // namespace zq::game
