/*
 * Checks the pound and its tower stun in a simulated scene that is stepped tick by tick on the
 * game's data. The stun tests queue the modifier by hand, with a tower as its target and a pound
 * decal as its source, while the crusher tests let a live enemy pound by itself. Expected times
 * come from template fields and balance values, so they follow changes to the data. Two of the
 * tests repeat at each rate in k_tick_rates and state their tolerances in ticks.
 */
#include "game/enemies/troll_crusher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_stun = "mod_troll_crusher_tower_stun";
constexpr const char* k_pound = "decal_troll_crusher_pound";

// Queues the stun directly, with no aura involved. A null `pound` leaves the source id unset,
// which the update treats as a wave that arrives at once.
EntityPtr stun(EnemyScene& s, const EntityPtr& tower, const EntityPtr& pound, std::string_view name = k_stun) {
    EntityPtr m = s.b.db().create_entity(name);
    m->modifier->target_id = tower->id;
    if (pound) m->modifier->source_id = pound->id;
    s.store().services.simulation->queue_insert_entity(m);
    return m;
}

// The game's stun runs out from the pound as a wave: a tower farther off is
// blocked later, by the wave's delay at its range, and every tower it
// reaches stays blocked for the stun's time, its closing included.
TEST(CrusherTowerStun, TheGamesWaveReachesFartherTowersLaterAndBlocksForItsDuration) {
    struct Case {
        const char* name;
        double at;  ///< of the stun's range
        bool pound_gone;
        double lands;  ///< of the wave's delay at its range
    };
    const Case cases[] = {
        {"at the pound", 0, false, 0},
        {"half the range away", 0.5, false, 0.5},
        {"at the range", 1, false, 1},
        {"the pound already gone", 1, true, 0},
    };
    for (double tick : k_tick_rates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            GameEnemyScene s(2, tick);
            const EntityPtr tpl = s.b.db().find_template(k_stun);
            const double range = tpl->extra.get("max_range").as_number();
            const double delay = tpl->extra.get("max_delay").as_number();
            const double duration = tpl->modifier->duration.value_or(0);
            const double closing = tpl->extra.get("end_anim_duration").as_number();
            EntityPtr pound = s.unit_at(k_pound, {300, 300});
            // The tower lies level with the pound, so their distance is c.at * range: with a range
            // of 200, the half-way case stands at x = 400, 100 away.
            EntityPtr tower = s.unit_at("scene_tower", {300 + c.at * range, 300});
            if (c.pound_gone) {
                queue_remove(s.store(), pound);
                // One tick lets the queued removal take effect first. The stun then finds no
                // source, and its delay falls to 0 although the tower stands at full range.
                s.b.ticks(1);
            }
            EntityPtr m = stun(s, tower, pound);
            const int landed = s.b.ticks_until([&] { return tower->tower->blocked; }, s.ticks_of(3));
            // Two ticks of slack cover the queued insertion and the rounding of the wait to whole
            // ticks.
            EXPECT_NEAR(landed * tick, c.lands * delay, 2 * tick);
            EXPECT_EQ(m->pos, tower->pos);
            const int freed = s.b.ticks_until([&] { return !tower->tower->blocked; }, s.ticks_of(duration + 2));
            // The lower bound leaves out the closing, because the update holds for the duration
            // less end_anim_duration and the rest depends on how long the `end` animation plays.
            EXPECT_GE(freed * tick, duration - closing);
            EXPECT_LE(freed * tick, duration + 3 * tick);
            // The tower is freed by the modifier's remove callback, so the modifier must be gone
            // by the time the tower is free.
            EXPECT_FALSE(s.b.in_world(m));
        }
    }
}

TEST(CrusherTowerStun, TheGamesStunNestsWithOtherBlocksAndNeedsItsTower) {
    GameEnemyScene s;
    const EntityPtr tpl = s.b.db().find_template(k_stun);
    const double range = tpl->extra.get("max_range").as_number();
    const double delay = tpl->extra.get("max_delay").as_number();
    EntityPtr pound = s.unit_at(k_pound, {300, 300});
    EntityPtr tower = s.unit_at("scene_tower", {300, 300});
    // The test holds a block of its own, so the stun raises the count to 2 and its removal brings
    // it back to 1, which still blocks.
    tower_block_inc(tower);
    EntityPtr m = stun(s, tower, pound);
    s.run(tpl->modifier->duration.value_or(0) + 1);
    EXPECT_FALSE(s.b.in_world(m));
    EXPECT_TRUE(tower->tower->blocked);
    tower_block_dec(tower);
    EXPECT_FALSE(tower->tower->blocked);

    // Its tower gone before the wave arrives: it leaves without a block.
    EntityPtr far = s.unit_at("scene_tower", {300 + range, 300});
    // At full range the wave needs the whole delay, so removing the tower half-way catches the
    // stun while it is still waiting.
    EntityPtr late = stun(s, far, pound);
    s.run(delay / 2);
    queue_remove(s.store(), far);
    s.run(delay);
    EXPECT_FALSE(s.b.in_world(late));
    // The test's own pointer still reaches the removed tower, whose count of 0 shows that the late
    // stun did not raise it.
    EXPECT_EQ(far->tower->block_count, 0);
    // Refused outright without a tower.
    EntityPtr none = s.b.db().create_entity(k_stun);
    s.store().services.simulation->queue_insert_entity(none);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(none));
}

// Reads one balance value of the pound by the end of its key, so "damage_min" is looked up under
// "pound_attack.damage_min".
double pound(std::string_view key) {
    return enemy_test::balance(std::string("enemies.deep_trolls.troll_crusher.pound_attack.") + std::string(key));
}

// The game's crusher, once its pound's cooldown is over, winds up untouchable
// and pounds: the soldiers by it lose the pound's damage, one farther off
// none, the tower beside it is stunned and one farther off a little later.
TEST(TrollCrusher, TheGamesCrusherPoundsNearTowersAndStunsTheFartherOnesLater) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr crusher = s.enemy_at_node("enemy_troll_crusher", 30);
        // Standing still keeps the crusher at `at`, so the distances of the towers and soldiers
        // placed around it hold until the pound.
        crusher->motion->max_speed = 0;
        const Attack& a = *crusher->timed_attacks->list[0];
        const Vec2 at = where(*crusher);
        EntityPtr near = s.unit_at("scene_tower", at + Vec2{20, 0});
        EntityPtr far = s.unit_at("scene_tower", at + Vec2{120, 0});
        EntityPtr soldier = s.unit_at("scene_soldier", at + Vec2{30, 0});
        EntityPtr distant = s.unit_at("scene_soldier", at + Vec2{0, 200});
        // ignore_damage turning on marks the start of the wind-up. The cooldown counts from the
        // crusher's first update, so one second beyond it is room enough.
        s.b.ticks_until([&] { return crusher->health->ignore_damage; }, s.ticks_of(pound("cooldown[2]") + 1));
        const double hp = crusher->health->hp.value_or(0);
        EntityPtr d = s.b.db().create_entity("damage");
        // A large hit is queued while the wind-up runs; the unchanged hp afterwards shows that
        // none of it got through.
        d->damage->value = 10000;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->target_id = crusher->id;
        queue_damage(s.store(), d);
        // ignore_damage turns off in the same step as the pound lands, so the ticks counted here
        // measure hit_time.
        const int hit = s.b.ticks_until([&] { return !crusher->health->ignore_damage; }, s.ticks_of(2));
        EXPECT_NEAR(hit * tick, a.hit_time.value_or(0), 2 * tick);
        EXPECT_FALSE(crusher->health->dead);
        EXPECT_DOUBLE_EQ(crusher->health->hp.value_or(0), hp);
        // The pound merely queues its damage, so it needs a moment to be applied before the
        // soldier's hp is read.
        s.b.ticks(2);
        const double hurt = 1000 - soldier->health->hp.value_or(0);
        EXPECT_GE(hurt, pound("damage_min"));
        EXPECT_LE(hurt, pound("damage_max"));
        EXPECT_DOUBLE_EQ(distant->health->hp.value_or(0), 1000);
        const EntityPtr stun_t = s.b.db().find_template("mod_troll_crusher_tower_stun");
        const double wave = stun_t->extra.get("max_delay").as_number() / stun_t->extra.get("max_range").as_number();
        const int near_at = s.b.ticks_until([&] { return near->tower->blocked; }, s.ticks_of(2));
        // The second count begins where the first one stopped, so it is added to near_at to put
        // both towers on one clock.
        const int far_at = near_at + s.b.ticks_until([&] { return far->tower->blocked; }, s.ticks_of(2));
        // The towers stand 20 and 120 away in one direction, so the wave has 100 more to travel.
        // With a max_delay of 0.6 and a max_range of 300, that is 0.002 s per unit and a gap of
        // 0.2 s.
        EXPECT_NEAR((far_at - near_at) * tick, 100 * wave, 3 * tick);
    }
}

// It pounds only for a free tower within its search (the aura's radius less
// its offset); a wind-up cut by a stun is tried again 3 s later, not after a
// whole cooldown.
TEST(TrollCrusher, TheGamesCrusherHoldsItsPoundForTowersOutOfReachOrBlockedAndRetriesACutWindUp) {
    struct Case {
        const char* name;
        double tower_dist;
        bool blocked;
        bool stun_in_wind_up;
        double after_cooldown;  ///< seconds past its cooldown to the first pound; -1: none
    };
    // The 20 has to agree with the aura's stun_radius_offset. With a stun range of 150 the search
    // ends at 130, and the case at search + 10 stands at 140: inside the aura, outside the search.
    const double search = pound("stun.range") - 20;
    const Case cases[] = {
        {"a tower in reach", 50, false, false, 0},
        {"a tower in the aura's radius but beyond the search's", search + 10, false, false, -1},
        {"a blocked tower", 50, true, false, -1},
        {"stunned during the wind-up", 50, false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr crusher = s.enemy_at_node("enemy_troll_crusher", 30);
        crusher->motion->max_speed = 0;
        const double hit_time = crusher->timed_attacks->list[0]->hit_time.value_or(0);
        EntityPtr tower = s.unit_at("scene_tower", where(*crusher) + Vec2{c.tower_dist, 0});
        if (c.blocked) tower_block_inc(tower);
        const double start = s.b.now();
        if (c.stun_in_wind_up) {
            s.b.ticks_until([&] { return crusher->health->ignore_damage; }, s.ticks_of(pound("cooldown[2]") + 1));
            // The flag is set once the wind-up has begun, so it cuts that wait. It is cleared half
            // a second later, or the crusher could not come to its retry.
            crusher->unit->is_stunned = true;
            s.b.ticks(2);
            EXPECT_FALSE(crusher->health->ignore_damage);
            s.run(0.5);
            crusher->unit->is_stunned = false;
        }
        bool pounded = false;
        // Six seconds past the cooldown cover the 3 s retry and a second wind-up. Where no pound
        // is expected, the loop has to run to its end.
        for (int t = 0; t < s.ticks_of(pound("cooldown[2]") + 6) && !pounded; ++t) {
            s.b.ticks(1);
            pounded = !s.b.made("aura_troll_crusher_pound").empty();
        }
        EXPECT_EQ(pounded, c.after_cooldown >= 0);
        if (pounded) {
            // The aura is made at the hit, so hit_time counts as well: a cooldown of 8, a retry
            // after 3 and a hit_time of 0.6 give 11.6 s. The tolerance also takes in the short
            // part of the wind-up that ran before the cut.
            EXPECT_NEAR(s.b.now() - start, pound("cooldown[2]") + c.after_cooldown + hit_time, 0.3);
        }
    }
}

// The game's crusher: a soldier its pound kills shows the pound's pop.
TEST(TrollCrusher, TheGamesPoundShowsItsPopOnASoldierItKills) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr crusher = s.enemy_at_node("enemy_troll_crusher", 30);
    crusher->motion->max_speed = 0;
    crusher->timed_attacks->list[0]->ts = -1000;
    const Vec2 at = where(*crusher);
    s.unit_at("scene_tower", at + Vec2{40, 0});
    EntityPtr frail = s.unit_at("scene_soldier", at + Vec2{30, 0});
    frail->health->hp = 10;
    EntityPtr sturdy = s.unit_at("scene_soldier", at + Vec2{30, 10});
    s.b.ticks_until([&] { return frail->health->dead; }, s.ticks_of(3));
    EXPECT_TRUE(frail->health->dead);
    // The second soldier must be hurt as well, or a single pop would not show that surviving a hit
    // gives none. A missing hp counts as 1000 and fails the check.
    EXPECT_LT(sturdy->health->hp.value_or(1000), 1000);
    s.b.ticks(2);
    // One pop, for the kill only.
    EXPECT_EQ(s.b.made("pop_kapow").size(), 1u);
}

}  // namespace
}  // namespace zq::game
