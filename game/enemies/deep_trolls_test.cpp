/*
 * These tests run the trolls, the sliding body and the drums buff in a small simulated scene and
 * check what is left in the world after a given number of ticks or seconds. Game values come from
 * the balance data or stand as plain numbers worked out by hand. Terrain, hit points, cooldowns
 * and durations are set directly, so that a case reaches its moment without a whole fight being
 * played. Several cases are pairs that differ in one condition, so the effect and its absence are
 * both seen.
 */
#include "game/enemies/deep_trolls.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::balance;
using enemy_test::k_tick_rates;

constexpr const char* k_pathfinder = "enemy_troll_pathfinder";
constexpr const char* k_body = "decal_enemy_dead_sliding";

// Shortens the balance keys: "speed" is looked up under the pathfinder's own prefix.
double pathfinder(std::string_view key) {
    return balance(std::string("enemies.deep_trolls.troll_pathfinder.") + std::string(key));
}

// Ice from x = 400 on.
void ice_from(EnemyScene& s, double x0) {
    // Cells are 16 units wide on a grid of 64 by 48. With x0 at 0 the whole grid, 3072 cells,
    // turns to ice.
    for (double x = x0; x < 64 * 16; x += 16) {
        for (double y = 0; y < 48 * 16; y += 16) s.b.grid.set_cell_type(x, y, TERRAIN_ICE);
    }
}

// The first walk name of the first sprite, or an empty string when the walk entry is not a table.
// It is read afresh on each call because a change of ground replaces the whole angles table.
std::string walk_name(const EntityPtr& e) {
    const Value& walk = rec(e->render->sprites.front()->angles, "walk");
    const Table* t = walk.if_table();
    return t ? std::string(t->at(1).string_or("")) : "";
}

TEST(TrollPathfinder, EachChangeOfGroundFreesItAndSwapsItsWalkForASlide) {
    GameEnemyScene s;
    EntityPtr troll = s.enemy_at_node(k_pathfinder, 30);
    // Standing still keeps the troll beside its soldiers. A slide factor times zero is still zero,
    // so the ice does not set it moving.
    troll->motion->max_speed = 0;
    EntityPtr one = s.unit_at("scene_soldier", where(*troll) + Vec2{10, 0});
    EntityPtr two = s.unit_at("scene_soldier", where(*troll) + Vec2{12, 0});
    block_enemy(s.store(), *one, *troll);
    block_enemy(s.store(), *two, *troll);
    s.run(0.5);
    // Both blocks must hold before the ground changes, or the empty list below would prove
    // nothing.
    ASSERT_EQ(troll->enemy->blockers.size(), 2u);
    EXPECT_EQ(walk_name(troll), "walkingRightLeft");
    // The ground turns to ice under it: both let go at once.
    ice_from(s, 0);
    // A few ticks leave time for the on-ice modifier to notice the new cell and for the slide to
    // be inserted.
    s.b.ticks(3);
    EXPECT_TRUE(troll->enemy->blockers.empty());
    EXPECT_EQ(walk_name(troll), "slideRightLeft");
    // Back on land, blocked again: freed again, its walk back.
    block_enemy(s.store(), *one, *troll);
    // Land comes back a tick after the new block, so the step off the ice meets a blocked troll.
    s.b.ticks(1);
    for (double x = 0; x < 64 * 16; x += 16) {
        for (double y = 0; y < 48 * 16; y += 16) s.b.grid.set_cell_type(x, y, TERRAIN_LAND);
    }
    s.b.ticks(3);
    EXPECT_TRUE(troll->enemy->blockers.empty());
    EXPECT_EQ(walk_name(troll), "walkingRightLeft");
}

TEST(TrollPathfinder, DyingOnIceLeavesOnlyASlidingBodyAndSaysSo) {
    for (bool iced : {true, false}) {
        SCOPED_TRACE(iced ? "on ice" : "on land");
        GameEnemyScene s;
        SignalLog signal(*s.store().services.signals, "trolls-on-ice");
        EntityPtr troll = s.enemy_at_node(k_pathfinder, 30);
        // The troll enters on land and is iced afterwards, so the mark comes from a change of
        // ground and not from its insertion.
        s.run(0.1);
        if (iced) ice_from(s, 0);
        s.run(0.2);
        const double walk = pathfinder("speed");
        // The speed shows that the slide is on, or off, before the troll is killed.
        EXPECT_DOUBLE_EQ(troll->motion->max_speed, iced ? walk * pathfinder("slide_speed_factor") : walk);
        troll->health->hp = 0;
        s.b.ticks_until([&] { return troll->health->dead; }, 5);
        // The body is queued as the troll dies, so it needs time to enter the world.
        s.b.ticks(2);
        const std::vector<EntityPtr> bodies = s.b.made(k_body);
        EXPECT_EQ(signal.calls.size(), iced ? 1u : 0u);
        EXPECT_EQ(troll->unit->hide_during_death, iced);
        ASSERT_EQ(bodies.size(), iced ? 1u : 0u);
        if (iced) {
            // The body starts two nodes ahead of where the troll fell.
            EXPECT_EQ(bodies[0]->nav_path->ni, troll->nav_path->ni + 2);
            EXPECT_EQ(troll->unit->death_animation, Name(""));
        }
        s.run(2);
        // Counted again two seconds later: the signal must not repeat while the death plays out.
        EXPECT_EQ(signal.calls.size(), iced ? 1u : 0u);
    }
}

// The distance is the speed squared over twice the braking: 120 * 120 / (2 * 150) = 48 units,
// covered in 120 / 150 = 0.8 s. Running at several tick rates shows that the result does not hang
// on the step size.
TEST(SlidingBody, SlowsToAStopSpeedSquaredOverTwiceItsBrakingAhead) {
    struct Case {
        const char* name;
        int node;
        behaviour_test::Lane path;
    };
    // The game's body: 120 units a second braking at 150, so it stops 48 units on.
    const Case cases[] = {
        {"mid path", 30, behaviour_test::Lane{}},
        {"at the last node: the last three nodes give the way", 99, behaviour_test::Lane{{100, 300}, {0, 6}, 100}},
    };
    // The second case starts at node 99 of 100 on a path that runs straight along y, where the
    // node two further on does not exist.
    for (double tick : k_tick_rates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            GameEnemyScene s(2, tick, {c.path});
            EntityPtr body = s.b.db().create_entity(k_body);
            body->nav_path->pi = 1;
            body->nav_path->spi = 1;
            body->nav_path->ni = c.node;
            const Vec2 start = *s.b.path_db.node_pos({1, 1, c.node});
            body->pos->x = start.x;
            body->pos->y = start.y;
            s.store().services.simulation->queue_insert_entity(body);
            const int stopped = s.b.ticks_until([&] { return body->motion->max_speed == 0; }, s.ticks_of(3));
            // The stop is found by whole ticks, hence the leeway of three of them.
            EXPECT_NEAR(stopped * tick, 0.8, 3 * tick);
            // Path steps are 6 units long, so a sixth of a step is the way at length one.
            const Vec2 way = c.path.step * (1.0 / 6);
            EXPECT_NEAR(body->pos->x, start.x + way.x * 48, 2);
            EXPECT_NEAR(body->pos->y, start.y + way.y * 48, 2);
            // It lies still for its wait, then goes.
            const double wait = pathfinder("slide.wait_after_stop");
            // Looked at 0.2 s before the wait is over and again 0.3 s after it, which leaves room
            // for the ticks used while stopping.
            s.run(wait - 0.2);
            EXPECT_TRUE(s.b.in_world(body));
            s.run(0.5);
            EXPECT_FALSE(s.b.in_world(body));
        }
    }
}

// The chieftain counts itself, so two allies make three enemies and are enough, while one ally
// makes two and is not. The silenced case has the numbers but may not use magic.
TEST(TrollChieftain, DrumsOnlyWithEnoughEnemiesAroundAndMagic) {
    struct Case {
        const char* name;
        int allies;
        bool magic;
        bool drums;
    };
    const Case cases[] = {
        {"itself and two others", 2, true, true},
        {"itself and one other", 1, true, false},
        {"silenced", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        EntityPtr chief = s.enemy_at_node("enemy_troll_chieftain", 30);
        // Held in place so that the allies at nodes 32 and 33 stay around it.
        chief->motion->max_speed = 0;
        chief->timed_attacks->list[0]->ts = -100;  // its cooldown long run
        chief->enemy->can_do_magic = c.magic;
        for (int i = 0; i < c.allies; ++i) s.enemy_at_node("scene_enemy", 32 + i);
        // Long enough for the beat to pass its aura time and for the aura to hand out buffs, and
        // too short for a second beat, as the single decal shows.
        s.run(1.5);
        EXPECT_EQ(s.b.made("decal_troll_chieftain_drums").size(), c.drums ? 1u : 0u);
        EXPECT_EQ(s.b.made("mod_troll_chieftain_drums_buff").empty(), !c.drums);
        std::size_t drum_sounds = 0;
        for (const auto& r : s.b.sounds.requests) {
            if (r.id != "TrollChieftainDrums") continue;
            ++drum_sounds;
            // The drum sound is queued at the start of the beat with a delay of 10 / 30 s.
            EXPECT_NEAR(num(rec(r.options, "delay")), 1.0 / 3, 1e-9);
        }
        EXPECT_EQ(drum_sounds, c.drums ? 1u : 0u);
    }
}

// Goes through three lives of the buff: refused at insertion, run to its full length, and ended
// during its fade-in.
TEST(DrumsBuff, BothEffectsOrNoneAndTheyLastThroughTheFadeOut) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    // A target that cannot be sped up keeps its damage factor.
    EntityPtr stiff = s.enemy_at_node("scene_enemy", 20);
    // Makes the speed half refuse after the damage half has been applied.
    stiff->motion->invulnerable = true;
    EntityPtr refused = s.b.db().create_entity("mod_troll_chieftain_drums_buff");
    refused->modifier->target_id = stiff->id;
    s.store().services.simulation->queue_insert_entity(refused);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(refused));
    EXPECT_DOUBLE_EQ(stiff->unit->damage_factor, 1);

    // The game's buff: 1.33 times as fast and as strong for 8 s.
    EntityPtr troll = s.enemy_at_node("scene_enemy", 30);
    troll->motion->max_speed = 10;
    EntityPtr buff = s.b.db().create_entity("mod_troll_chieftain_drums_buff");
    buff->modifier->target_id = troll->id;
    s.store().services.simulation->queue_insert_entity(buff);
    s.b.ticks(2);
    // 10 * 1.33 = 13.3. The factor on the unit grows with it, while the one on its health stays at
    // 1.
    EXPECT_DOUBLE_EQ(troll->motion->max_speed, 13.3);
    EXPECT_DOUBLE_EQ(troll->health->damage_factor, 1);
    EXPECT_DOUBLE_EQ(troll->unit->damage_factor, 1.33);
    // Ended 8 s after its start, it fades out for 0.25 s with its effect on.
    s.run(8.05);
    // At about 8.05 s the buff is 0.05 s into its fade, so it is still in the world with its
    // effect on.
    EXPECT_TRUE(s.b.in_world(buff));
    EXPECT_DOUBLE_EQ(troll->motion->max_speed, 13.3);
    // This brings it to about 8.55 s, past the end of the fade at 8.25 s.
    s.run(0.5);
    EXPECT_FALSE(s.b.in_world(buff));
    EXPECT_DOUBLE_EQ(troll->motion->max_speed, 10);
    EXPECT_DOUBLE_EQ(troll->unit->damage_factor, 1);

    // One that ends while it still fades in goes at once, undone.
    EntityPtr brief = s.b.db().create_entity("mod_troll_chieftain_drums_buff");
    brief->modifier->target_id = troll->id;
    // Shorter than the fade-in, so the removal finds the tween still running and undoes both
    // effects without a fade-out.
    brief->modifier->duration = 0.1;
    s.store().services.simulation->queue_insert_entity(brief);
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(troll->motion->max_speed, 13.3);
    s.run(0.2);
    EXPECT_FALSE(s.b.in_world(brief));
    EXPECT_DOUBLE_EQ(troll->motion->max_speed, 10);
    EXPECT_DOUBLE_EQ(troll->unit->damage_factor, 1);
}

}  // namespace
}  // namespace zq::game
