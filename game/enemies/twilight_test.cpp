#include "game/enemies/twilight.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::k_tick_rates;

double hurt_of(const EntityPtr& e) {
    return e->health->hp_max - e->health->hp.value_or(e->health->hp_max);
}

double dasher(std::string_view key) { return enemy_test::balance(std::string("enemies.update2.twilight_dasher.") + std::string(key)); }

// The game's dasher, blocked, breaks free after its first cooldown and dashes
// at 2.5 times its speed through the soldiers, unblockable, for a second.
TEST(TwilightDasher, BreaksFreeOfItsBlockerAndDashesThroughSoldiersAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        enemy_test::GameEnemyScene s(2, tick);
        EntityPtr d = s.enemy_at_node("enemy_twilight_dasher", 20);
        EntityPtr blocker = s.unit_at("scene_soldier", {d->pos->x + 30, d->pos->y});
        block_enemy(s.store(), *blocker, *d);
        const double walk = dasher("speed");
        s.run(dasher("dash.first_cooldown") - 0.2);
        EXPECT_FALSE(d->enemy->blockers.empty());  // its first dash comes after its first cooldown
        EXPECT_FALSE(d->vis->bans & F_BLOCK);
        s.b.ticks_until([&] { return (d->vis->bans & F_BLOCK) != 0; }, s.ticks_of(2));
        const double before = hurt_of(blocker);  // its melee blows so far
        EXPECT_TRUE(d->enemy->blockers.empty());
        EXPECT_TRUE(d->vis->bans & F_BLOCK);
        EXPECT_DOUBLE_EQ(d->motion->max_speed, walk * dasher("dash.speed_factor"));
        s.run(0.3);
        EXPECT_GE(hurt_of(blocker) - before, dasher("dash.damage_min"));
        s.run(dasher("dash.duration") + 0.2);
        EXPECT_FALSE(d->vis->bans & F_BLOCK);
        EXPECT_DOUBLE_EQ(d->motion->max_speed, walk);
    }
}

TEST(TwilightDasher, NearTheExitItNeverDashes) {
    enemy_test::GameEnemyScene s;
    EntityPtr d = s.enemy_at_node("enemy_twilight_dasher", 85);  // within its 25 nodes of the exit
    d->motion->max_speed = 0;
    EntityPtr blocker = s.unit_at("scene_soldier", {d->pos->x + 30, d->pos->y});
    block_enemy(s.store(), *blocker, *d);
    s.run(dasher("dash.first_cooldown") + 2);
    EXPECT_FALSE(d->enemy->blockers.empty());
    EXPECT_DOUBLE_EQ(d->motion->max_speed, 0);
}

// Given three death spawns, one killed during its dash leaves only one, and
// no body.
TEST(TwilightDasher, KilledDuringItsDashItLeavesOneSpawnAndNoBody) {
    enemy_test::GameEnemyScene s;
    EntityPtr d = s.enemy_at_node("enemy_twilight_dasher", 20);
    d->death_spawns->quantity = 3;
    EntityPtr blocker = s.unit_at("scene_soldier", {d->pos->x + 30, d->pos->y});
    block_enemy(s.store(), *blocker, *d);
    s.b.ticks_until([&] { return (d->vis->bans & F_BLOCK) != 0; }, s.ticks_of(dasher("dash.first_cooldown") + 2));
    ASSERT_TRUE(d->vis->bans & F_BLOCK);
    d->health->hp = 0;
    s.run(1);
    EXPECT_EQ(s.b.made("fx_twilight_dasher_slide").size(), 1u);
    EXPECT_TRUE(d->unit->hide_during_death);
}

// The game's elite: unless eaten, its fury rises in its place, untouchable
// while it rises, and the first fury of the stage announces itself.
TEST(TwilightElite, ItsFuryTakesItsPlaceUnlessEatenAndAnnouncesItselfOnce) {
    for (const std::uint32_t kill : {DAMAGE_TRUE, DAMAGE_EAT}) {
        SCOPED_TRACE(kill);
        enemy_test::GameEnemyScene s;
        SignalLog notes(*s.store().services.signals, "wave-notification");
        EntityPtr first = s.enemy_at_node("enemy_twilight_elite", 20);
        EntityPtr second = s.enemy_at_node("enemy_twilight_elite", 40);
        for (const EntityPtr& e : {first, second}) {
            EntityPtr d = s.b.db().create_entity("damage");
            d->damage->value = 1e6;
            d->damage->damage_type = kill;
            d->damage->target_id = e->id;
            queue_damage(s.store(), d);
        }
        s.run(0.2);
        const std::vector<EntityPtr> furies = s.b.made("enemy_twilight_elite_fury");
        ASSERT_EQ(furies.size(), kill == DAMAGE_EAT ? 0u : 2u);
        if (furies.empty()) continue;
        EXPECT_EQ(furies[0]->vis->bans, F_ALL);  // rising
        EXPECT_TRUE(furies[0]->health->ignore_damage);
        s.b.ticks_until([&] { return furies[0]->vis->bans != F_ALL; }, s.ticks_of(3));
        EXPECT_NE(furies[0]->vis->bans, F_ALL);
        EXPECT_FALSE(furies[0]->health->ignore_damage);
        EXPECT_EQ(notes.calls.size(), 1u);
    }
}

struct StormCase {
    const char* what;
    double clouds;  ///< 0: the data's count at normal
    double outer;   ///< -1: the data's
    std::size_t inner_decals;
    std::size_t outer_decals;
};

constexpr const char* k_storm = "aura_twilight_tideshifter_storm";
constexpr const char* k_slow = "aura_twilight_tideshifter_cloud_slow";
constexpr const char* k_cloud = "decal_twilight_tideshifter_storm";
constexpr const char* k_outer = "decal_twilight_tideshifter_storm_outer";

// The game's storm lays its clouds in rings around its point, each with its
// slowing aura (the tideshifter its source) and its cloud, the outermost ones
// with the see-through cloud, then leaves.
TEST(TideshifterStorm, TheGamesStormSpreadsItsCloudsInRingsWithTheirAurasThenEnds) {
    const auto at_normal = static_cast<std::size_t>(enemy_test::balance("enemies.update2.twilight_tideshifter.storm.clouds_count[2]"));
    const StormCase cases[] = {
        {"the data's clouds and outer ones", 0, -1, at_normal - 3, 3},
        {"only its centre", 1, -1, 0, 1},
        {"no outer clouds", 5, 0, 5, 0},
    };
    for (const StormCase& c : cases) {
        SCOPED_TRACE(c.what);
        enemy_test::GameEnemyScene s;
        EntityPtr storm = s.b.db().create_entity(k_storm);
        const double max_radius = storm->extra.get("clouds_max_radius").as_number();
        const double step = storm->extra.get("clouds_ring_step_max").as_number();
        if (c.clouds > 0) storm->extra.set("clouds_count", c.clouds);
        if (c.outer >= 0) storm->extra.set("outer_count", c.outer);
        storm->aura->source_id = 77;
        storm->pos->x = 500;
        storm->pos->y = 400;
        s.b.stage.sim.queue_insert_entity(storm);
        s.run(0.1);
        const std::size_t clouds = c.inner_decals + c.outer_decals;
        ASSERT_EQ(s.b.made(k_slow).size(), clouds);
        EXPECT_EQ(s.b.made(k_slow).back()->aura->source_id, 77u);
        s.run(1);
        EXPECT_EQ(s.b.made(k_cloud).size(), c.inner_decals);
        EXPECT_EQ(s.b.made(k_outer).size(), c.outer_decals);
        EXPECT_FALSE(s.b.in_world(storm));
        const std::size_t rings = (clouds + 4) / 5;
        for (const EntityPtr& a : s.b.made(k_slow)) {
            const double dx = a->pos->x - 500;
            const double dy = (a->pos->y - 400) / 0.7;
            EXPECT_LE(std::hypot(dx, dy), max_radius + step * static_cast<double>(rings) + 1e-6);
        }
    }
}

// The game's cloud loops until it is dissipated, then plays its end and goes.
TEST(TideshifterStorm, TheGamesCloudEndsItsLoopWhenItIsDissipated) {
    enemy_test::GameEnemyScene s;
    EntityPtr cloud = s.unit_at(k_cloud, {300, 300});
    s.run(1);
    EXPECT_EQ(cloud->render->sprites[0]->name, Name(cloud->extra.get("animation_loop").as_string()));
    cloud->extra.set("_dissipate_ts", s.store().tick_ts + 0.5);
    s.run(0.6);
    EXPECT_EQ(cloud->render->sprites[0]->name, Name(cloud->extra.get("animation_end").as_string()));
    s.b.ticks_until([&] { return !s.b.in_world(cloud); }, s.ticks_of(2));
}

}  // namespace
}  // namespace zq::game
