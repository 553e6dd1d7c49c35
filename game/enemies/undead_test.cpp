#include "game/enemies/undead.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

void undead_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_skeleton", "enemy")
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.render->sprites.front()->name = Name("raise");
        })
        .main_script({"enemy_skeleton.insert", "enemy_skeleton.update"});
    c.t("t_necromancer", "enemy")
        .comps({"timed_attacks", "timed_actions", "ranged", "melee"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 500;
            Ref<Attack> drain = Ref<Attack>::make();
            drain->cooldown = 2;
            drain->damage_min = 10.2;
            drain->damage_max = 15.1;
            drain->damage_type = DAMAGE_TRUE;
            drain->shoot_time = 0.3;
            drain->duration = 0.4;
            drain->bullet = Name("t_soul");
            drain->extra.set("lifesteal", 1);
            drain->extra.set("animations", Value(Table::make({"drain_start", "drain_loop", "drain_end"})));
            e.timed_attacks->list = {drain};
            e.ranged->attacks.front()->min_range = 0;
            e.ranged->attacks.front()->max_range = 120;
            e.ranged->attacks.front()->cooldown = 0.1;
            Ref<Attack> summon = Ref<Attack>::make();
            summon->cooldown = 3;
            summon->animation = Name("summon");
            summon->extra.set("first_cooldown", 1);
            summon->extra.set("max_count", Value(Table::make({4, 4, 4, 4})));
            summon->extra.set("entity_names", Value(Table::make({"t_skeleton"})));
            summon->extra.set("summon_offsets", Value(Table::make({Value(Table::make({1, 2, 4}))})));
            summon->extra.set("count_group_name", "necro");
            summon->extra.set("count_group_type", std::string(COUNT_GROUP_CONCURRENT));
            summon->extra.set("count_group_max", 10);
            summon->extra.set("summon_skeleton_node_limit", 10);
            e.timed_actions->list = {summon};
        })
        .main_script({"enemy_basic.insert", "enemy_necromancer.update"});
    c.t("t_soul", "bullet");
}

struct CapCase {
    const char* what;
    double cap;
    double alive;  ///< skeletons already counted
    int made;
};

TEST(Necromancer, SummonsAQuarterSecondApartUpToTheSkeletonCapAtEitherTickRate) {
    const CapCase cases[] = {
        {"four of four", 10, 0, 4},
        {"the cap stops it after the second", 2, 0, 2},
        {"a full cap summons nothing", 2, 2, 0},
        {"a cap of 0 without a count lets only the first through", 0, -1, 1},
    };
    for (double tick : k_tick_rates) {
        for (const CapCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(tick));
            EnemyScene s({&undead_templates}, tick);
            EntityPtr necro = s.b.db().create_entity("t_necromancer");
            necro->timed_actions->list[0]->extra.set("count_group_max", c.cap);
            necro->nav_path->ni = 20;
            if (c.alive >= 0) s.store().count_groups[std::string(COUNT_GROUP_CONCURRENT)]["necro"] = c.alive;
            s.b.stage.sim.queue_insert_entity(necro);
            s.b.ticks(1);
            // first_cooldown 1 + cooldown 3, then a quarter second before each
            s.run(4.2);
            EXPECT_TRUE(s.b.made("t_skeleton").empty());
            s.run(0.25);
            EXPECT_EQ(s.b.made("t_skeleton").size(), c.made ? 1u : 0u);
            s.run(1.2);
            ASSERT_EQ(s.b.made("t_skeleton").size(), static_cast<std::size_t>(c.made));
            for (const EntityPtr& sk : s.b.made("t_skeleton")) {
                EXPECT_EQ(sk->enemy->gold, 0);
                EXPECT_GE(sk->nav_path->ni, 22);
                EXPECT_LE(sk->nav_path->ni, 24);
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

TEST(Necromancer, KilledDuringTheFirstSpacingItStillRaisesOneSkeleton) {
    EnemyScene s({&undead_templates});
    EntityPtr necro = s.enemy_at_node("t_necromancer", 20);
    s.run(4.1);
    ASSERT_TRUE(s.b.made("t_skeleton").empty());
    necro->health->hp = 0;
    s.run(1.5);
    EXPECT_EQ(s.b.made("t_skeleton").size(), 1u);
}

TEST(Necromancer, BlockedItSummonsNothingAndWaitsAWholeCooldownAfterTheFight) {
    EnemyScene s({&undead_templates});
    EntityPtr necro = s.enemy_at_node("t_necromancer", 20);
    s.run(3);
    EntityPtr soldier = s.unit_at("scene_soldier", {necro->pos->x + 20, necro->pos->y});
    block_enemy(s.store(), *soldier, *necro);
    s.run(3);
    EXPECT_TRUE(s.b.made("t_skeleton").empty());
    s.b.stage.sim.queue_remove_entity(soldier);
    s.run(2.5);
    EXPECT_TRUE(s.b.made("t_skeleton").empty());
    s.run(2);
    EXPECT_FALSE(s.b.made("t_skeleton").empty());
}

TEST(Necromancer, EveryDrainDealsTheSameDamageAndHealsIt) {
    EnemyScene s({&undead_templates});
    EntityPtr necro = s.enemy_at_node("t_necromancer", 20);
    necro->health->hp = 400;
    EntityPtr soldier = s.unit_at("scene_soldier", {necro->pos->x + 60, necro->pos->y});
    s.run(3);
    const double first = 1000 - soldier->health->hp.value_or(1000);
    ASSERT_GE(first, 11);
    ASSERT_LE(first, 16);
    EXPECT_EQ(std::floor(first), first);
    EXPECT_EQ(necro->health->hp, 400 + first);
    s.run(2.2);
    EXPECT_EQ(1000 - soldier->health->hp.value_or(1000), 2 * first);
    EXPECT_FALSE(s.b.made("t_soul").empty());
}

TEST(Necromancer, ItsInformationShowsTheDrainRoundedUp) {
    EnemyScene s({&undead_templates});
    EntityPtr necro = s.enemy_at_node("t_necromancer", 20);
    const InfoHook info = s.b.db().scripts().get("enemy_necromancer").get_info;
    ASSERT_TRUE(info);
    const TablePtr rec = info(necro, s.store());
    EXPECT_EQ(rec->get("damage_min"), Value(11));
    EXPECT_EQ(rec->get("damage_max"), Value(16));
    EXPECT_EQ(rec->get("damage_type"), Value(static_cast<double>(DAMAGE_TRUE)));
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
