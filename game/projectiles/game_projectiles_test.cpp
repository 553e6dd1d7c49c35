/*
 * Runs arrows, ricochet bullets, wizard bolts, missiles and arcane rays through the simulation and
 * checks the damage they queue, when it falls and how the shots leave the world. A stage loads the
 * behaviours and templates; a test places its enemies and ticks once, so that they are in the
 * world before a shot flies at them. It then builds a shot, overrides fields on that one entity
 * and hands it to the flying helper, which inserts it and ticks until it is gone. Field changes
 * therefore belong between building and flying. Several tests run at 30 and at 60 ticks a second,
 * because the outcome must not depend on the tick length.
 */
#include <gtest/gtest.h>

#include <optional>

#include <cmath>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullets.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/projectiles/game_missiles.hpp"
#include "game/projectiles/game_rays.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/projectiles/ricochet_bullets.hpp"
#include "game/projectiles/wizard_bolts.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Bundles the game's registrations into one function, so that a stage can list it beside the
// framework's own.
void game_records(EntityDb& db) {
    register_game_arrow_behaviours(db);
    register_ricochet_behaviours(db);
    register_game_ray_behaviours(db);
    register_wizard_bolt_behaviours(db);
    register_game_missile_behaviours(db);
}

// The stage most shots here fly on. Its destructor turns a logged error into a test failure, so a
// test that expects an error has to build its own BehaviourStage, as the one with a payment
// interval of zero does.
struct ShotStage {
    BehaviourStage b{{&register_bullet_behaviours, &register_modifier_behaviours, &game_records},
                     {&register_game_projectile_templates}};
    explicit ShotStage(double tick = 1.0 / 30) { b.start(tick); }
    ~ShotStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }

    /// A standing enemy with `hp`, on the path node under it.
    EntityPtr enemy(Vec2 at, double hp = 1000) {
        EntityPtr e = b.db().create_entity("enemy");
        e->pos->x = at.x;
        e->pos->y = at.y;
        e->health->hp_max = hp;
        e->unit->hit_offset = {0, 0};
        // Position and path node are set separately, so they have to agree: node 1 lies at x 100
        // and the nodes are 6 apart, which puts x 400 on node 300 / 6 + 1 = 51.
        e->nav_path->ni = std::round((at.x - 100) / 6) + 1;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Builds a shot aimed at where the target stands now, without inserting it; `fly` does that.
    // The caller can still change its fields in between.
    EntityPtr shoot(std::string_view name, Vec2 from, const EntityPtr& target) {
        EntityPtr e = b.db().create_entity(name);
        e->pos->x = from.x;
        e->pos->y = from.y;
        e->bullet->from = from;
        e->bullet->to = pos_of(*target);
        e->bullet->target_id = target->id;
        return e;
    }
    /// Ticks until `shot` has left; the values of the damage records it
    /// queued, in order, and the seconds it flew.
    std::vector<double> fly(const EntityPtr& shot, double* seconds = nullptr, int limit = 400,
                            const std::function<void(int tick)>& each_tick = {}) {
        b.stage.sim.queue_insert_entity(shot);
        // The shot enters, starts its flight and may already hit in the next tick.
        const double start = b.now() + b.store().tick_length;
        std::vector<double> values;
        std::vector<EntityPtr> seen;
        // Before the first tick the shot is merely queued and not yet in the world, hence the
        // exception for n == 0. After that the loop stops when the shot has gone or the limit is
        // reached.
        for (int n = 0; n < limit && (n == 0 || b.in_world(shot)); ++n) {
            if (each_tick) each_tick(n);
            b.ticks(1);
            for (const EntityPtr& d : b.store().damage_queue) {
                // The queue is read after each tick, so a record still lying there from an earlier
                // tick must not count twice. Damage from other sources is passed over.
                if (d->damage->source_id != shot->id || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
                seen.push_back(d);
                values.push_back(d->damage->value);
                // The time belongs to the first record. Without a hit the caller's variable keeps
                // the value it came with.
                if (seconds && values.size() == 1) *seconds = b.now() - start;
            }
        }
        // A shot still flying at the limit fails here, so a small limit also checks that the shot
        // ends quickly.
        EXPECT_FALSE(b.in_world(shot));
        return values;
    }
};

// Rising to height h and falling back takes 2 * sqrt(2h / g): 2 * sqrt(100 / 900) = 2/3 s for 50
// and 0.9428 s for 100. A 45-degree throw over distance d takes sqrt(2d / g), which is again 2/3 s
// for 200. The flown arrow then has to keep the time the formula gives.
TEST(ArrowFlight, FixedHeightAndFortyFiveDegreeTimesAtBothTickLengths) {
    EXPECT_NEAR(fixed_height_flight_time(50, -900), 2.0 / 3, 1e-9);
    EXPECT_NEAR(fixed_height_flight_time(100, -900), 0.9428, 1e-4);
    EXPECT_NEAR(flight_time_45(200, -900), 2.0 / 3, 1e-9);
    EXPECT_EQ(fixed_height_flight_time(0, -900), 0);
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        ShotStage s(tick);
        const EntityPtr target = s.enemy({400, 300});
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow_zq6", {200, 300}, target);
        double seconds = 0;
        const std::vector<double> hits = s.fly(arrow, &seconds);
        EXPECT_NEAR(*arrow->bullet->flight_time, 2.0 / 3, 1e-9);
        ASSERT_EQ(hits.size(), 1u);
        // Damage can fall only on a tick, so the measured time may differ from the exact one by
        // one tick.
        EXPECT_NEAR(seconds, 2.0 / 3, tick + 1e-9);
    }
}

// A hit of 10 against 10, 11 and 9 hit points: the exact kill and the overkill pay, and one hit
// point left over does not.
TEST(ArrowFlight, AKillOfExactlyTheHitPointsLeftPaysTheBonus) {
    struct Case {
        double hp;
        bool pays;
    };
    for (const Case c : {Case{10, true}, Case{11, false}, Case{9, true}}) {
        SCOPED_TRACE(c.hp);
        ShotStage s;
        SignalLog gold(*s.b.stage.store.services.signals, "got-gold");
        const EntityPtr target = s.enemy({400, 300}, c.hp);
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow_zq6", {200, 300}, target);
        // Equal bounds take the random draw out of the damage, so the kill depends on the hit
        // points alone.
        arrow->bullet->damage_min = 10;
        arrow->bullet->damage_max = 10;
        arrow->bullet->damage_type = DAMAGE_TRUE;
        arrow->bullet->extra.set("extra_gold", 5);
        (void)s.fly(arrow);
        ASSERT_EQ(gold.calls.size(), c.pays ? 1u : 0u);
        if (c.pays) {
            // The signal's second argument is the amount of gold, here the arrow's own
            // `extra_gold`.
            EXPECT_EQ(gold.calls[0][1], Value(5.0));
        }
    }
}

// The archers' global upgrades as the arrow's fields: a factor on a held
// enemy and a chance of double damage.
TEST(ArrowFlight, TheArchersUpgradesHitHarderOnAHeldEnemyAndByChance) {
    struct Case {
        const char* name;
        std::optional<double> held_factor, double_chance;
        bool held;
        double damage;
    };
    // An empty optional leaves the field unset, which is a different case from a chance set to 0.
    // The factor applies to a held enemy only: 10 * 1.5 = 15 when held and 10 when free.
    const Case cases[] = {
        {"no upgrade", {}, {}, true, 10},
        {"held enemy", 1.5, {}, true, 15},
        {"free enemy", 1.5, {}, false, 10},
        {"sure double", {}, 1.0, false, 20},
        {"never double", {}, 0.0, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotStage s;
        const EntityPtr target = s.enemy({400, 300});
        s.b.ticks(1);
        // An entry in the blocker list is what makes the enemy count as held.
        if (c.held) target->enemy->blockers.push_back(EntityId{999});
        const EntityPtr arrow = s.shoot("arrow_zq6", {200, 300}, target);
        arrow->bullet->damage_min = 10;
        arrow->bullet->damage_max = 10;
        arrow->bullet->damage_type = DAMAGE_TRUE;
        if (c.held_factor) arrow->bullet->extra.set("disabled_damage_factor", *c.held_factor);
        if (c.double_chance) arrow->bullet->extra.set("double_damage_chance", *c.double_chance);
        const std::vector<double> hits = s.fly(arrow);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_DOUBLE_EQ(hits[0], c.damage);
    }
}

// Four enemies stand 100 apart in a row, so the nearest one not yet hit is the next to the right.
// The entity's 0.5 scales the remembered damage at each bounce, 40 to 20 to 10 to 5. The same
// field on the bullet part merely switches remembering on, so the damage stays at 40.
TEST(Ricochet, LaterHitsDealTheRememberedDamageHalvedAtEachBounce) {
    struct Case {
        const char* name;
        bool entity_mult;  // the entity's multiplier, else the bullet part's switch only
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"entity multiplier", true, {40, 20, 10, 5}},
        {"bullet switch only", false, {40, 40, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotStage s;
        const EntityPtr first = s.enemy({300, 300});
        for (double x : {400, 500, 600}) (void)s.enemy({x, 300});
        s.b.ticks(1);
        const EntityPtr shot = s.shoot("bullet_ricochet_zq6", {200, 300}, first);
        if (c.entity_mult) {
            shot->extra.set("bounce_damage_mult", 0.5);
        } else {
            shot->bullet->extra.set("bounce_damage_mult", true);
        }
        EXPECT_EQ(s.fly(shot), c.expected);
    }
}

// Four bounces after the first hit make five hits on two enemies. Once both have been hit, the
// list of hits is cleared except for the enemy just struck, so the shot goes a, other, a, other, a
// instead of striking one enemy twice in a row.
TEST(Ricochet, RepeatTargetsAlternatesAndAGoneTowerKeepsTheShotDamage) {
    ShotStage s;
    SignalLog gold(*s.b.stage.store.services.signals, "got-gold");
    const EntityPtr a = s.enemy({300, 300});
    (void)s.enemy({400, 300});
    s.b.ticks(1);
    const EntityPtr shot = s.shoot("bullet_ricochet_zq6", {200, 300}, a);
    shot->extra.set("repeat_targets", true);
    shot->extra.set("max_bounces", 4);
    // Damage by skill level of a tower that is no longer there: the shot's own stands.
    shot->bullet->source_id = 9999;
    shot->bullet->extra.set("damage_min_config", Value(Table::make({100, 200})));
    shot->bullet->extra.set("damage_max_config", Value(Table::make({100, 200})));
    EXPECT_EQ(s.fly(shot), (std::vector<double>{40, 40, 40, 40, 40}));
    EXPECT_TRUE(gold.calls.empty());
}

// The two ends of the range must be certain rather than merely likely, so each is rolled 2000
// times and a single stray result fails the test.
TEST(Ricochet, GoldRollNeverPaysAtChanceZeroAndAlwaysAtOne) {
    ShotStage s;
    int zero = 0;
    int one = 0;
    for (int i = 0; i < 2000; ++i) {
        zero += ricochet_gold_roll(s.b.store(), 0) ? 1 : 0;
        one += ricochet_gold_roll(s.b.store(), 1) ? 1 : 0;
    }
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(one, 2000);
}

// The target stands 200 away and is still damaged: this shot does not test the distance when it
// resolves. It must do so in the tick it enters, without moving.
TEST(Flareon, WithoutAFlightTimeResolvesWhereItStands) {
    ShotStage s;
    const EntityPtr target = s.enemy({400, 300});
    s.b.ticks(1);
    const EntityPtr shot = s.shoot("bullet_demon_flareon", {200, 300}, target);
    shot->bullet->flight_time = 0.0;
    // Starts above the bound checked below, so that a flight without a hit, which leaves it
    // untouched, cannot pass.
    double seconds = 1;
    EXPECT_EQ(s.fly(shot, &seconds, 5).size(), 1u);
    EXPECT_LE(seconds, 1.0 / 30 + 1e-9);
    EXPECT_EQ(pos_of(*shot), (Vec2{200, 300}));
}

// A height of 0 gives a flight time of 0, so the arrow resolves at its launch point. Unlike the
// flareon shot it compares distances: a target 0 away is within the `hit_distance` of 20, one 200
// away is not.
TEST(ArrowFlight, WithoutAPositiveFlightTimeResolvesWhereItStands) {
    struct Case {
        const char* name;
        Vec2 target;
        std::size_t hits;
    };
    const Case cases[] = {{"target at the launch point", {200, 300}, 1}, {"target far away", {400, 300}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShotStage s;
        const EntityPtr target = s.enemy(c.target);
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow_zq6", {200, 300}, target);
        arrow->bullet->extra.set("fixed_height", 0);
        arrow->bullet->extra.set("hit_distance", 20);
        EXPECT_EQ(s.fly(arrow, nullptr, 5).size(), c.hits);
        EXPECT_EQ(*arrow->bullet->flight_time, 0);
        EXPECT_EQ(pos_of(*arrow), (Vec2{200, 300}));
    }
}

// The target is followed, removed, banned or moved while the bolt is under way. A lost target
// takes no direct hit; with a radius the bolt still bursts at its last aim, around x 500. There
// the bystander at 515 is 15 away and inside the radius of 60, while the target, now at 600, is
// 100 away and outside.
TEST(WizardBolt, HitsAFollowedTargetAndDropsOneThatCannotBeHit) {
    enum class Turn { none, removed, banned, teleported };
    struct Case {
        const char* name;
        Turn turn;
        double radius;
        std::size_t target_hits;
        std::size_t bystander_hits;
    };
    const Case cases[] = {
        {"followed to the end", Turn::none, 0, 1, 0},
        {"target removed in flight", Turn::removed, 0, 0, 0},
        {"target banned from ranged attacks", Turn::banned, 0, 0, 0},
        {"teleported target, area damage at the old aim", Turn::teleported, 60, 0, 1},
    };
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " tick " << tick);
            ShotStage s(tick);
            const EntityPtr target = s.enemy({500, 300});
            const EntityPtr bystander = s.enemy({515, 300});
            set_bans(*bystander->vis, bystander->vis->bans | F_RANGED);  // out of the direct hit's way, not of the blast's search
            s.b.ticks(1);
            set_bans(*bystander->vis, 0);
            const EntityPtr bolt = s.shoot("bolt_tower_wizard_zq6", {300, 300}, target);
            bolt->bullet->damage_radius = c.radius;
            std::size_t target_hits = 0;
            std::size_t bystander_hits = 0;
            const auto values = s.fly(bolt, nullptr, 400, [&](int n) {
                for (const EntityPtr& d : s.b.store().damage_queue) {
                    if (d->damage->source_id != bolt->id) continue;
                    if (d->damage->target_id == target->id) ++target_hits;
                    if (d->damage->target_id == bystander->id) ++bystander_hits;
                }
                // The change comes before the fourth tick, when the bolt has left but is still
                // well short of a target 200 away.
                if (n != 3) return;
                if (c.turn == Turn::removed) s.b.stage.sim.queue_remove_entity(target);
                if (c.turn == Turn::banned) set_bans(*target->vis, target->vis->bans | F_RANGED);
                // The jump has to be longer than the template's `max_track_distance`, or the bolt
                // would simply follow the target to its new place.
                if (c.turn == Turn::teleported) target->pos->x += 100;
            });
            EXPECT_EQ(values.size(), c.target_hits + c.bystander_hits);
            EXPECT_EQ(target_hits, c.target_hits);
            EXPECT_EQ(bystander_hits, c.bystander_hits);
            EXPECT_FALSE(s.b.in_world(bolt));
        }
    }
}

// The refused bolt must leave within three ticks without damage. The second one is never queued:
// its insert step is called directly, so the field can be read straight afterwards. The distance
// is 100 and the factor 2, which gives 200 in place of the template's 1200.
TEST(WizardBolt, IsRefusedAtATargetBannedFromRangedAttacksAndScalesItsImpulse) {
    ShotStage s;
    const EntityPtr target = s.enemy({400, 300});
    s.b.ticks(1);
    set_bans(*target->vis, target->vis->bans | F_RANGED);
    const EntityPtr refused = s.shoot("bolt_tower_wizard_zq6", {300, 300}, target);
    EXPECT_TRUE(s.fly(refused, nullptr, 3).empty());
    set_bans(*target->vis, 0);
    const EntityPtr bolt = s.shoot("bolt_tower_wizard_zq6", {300, 300}, target);
    bolt->extra.set("impulse_per_distance", 2);
    MainScript script;
    ASSERT_TRUE(bolt_wizard_insert(bolt, s.b.store(), script));
    EXPECT_EQ(bolt->extra.get("initial_impulse"), Value(200.0));
}

// At a speed of 300 and 30 ticks a second one step covers at most 10 units, so the final distance
// may be up to two steps, 20. The way is about 224 units, roughly 23 steps at full speed, so
// reaching 300 steps means that the steering does not arrive.
TEST(WizardBolt, SteeringArrivesWithinOneStepAndKeepsItsSpeedBound) {
    ForceMotion fm;
    fm.max_v = 300;
    fm.max_a = 3000;
    Vec2 pos{0, 0};
    int steps = 0;
    while (!steer_towards(fm, pos, {200, 100}, 1.0 / 30) && steps < 300) {
        ++steps;
        EXPECT_LE(length(fm.v), 300 + 1e-9);
        // The acceleration is used up within each step; a rest carried over would add to the next
        // one.
        EXPECT_EQ(fm.a, (Vec2{0, 0}));
    }
    EXPECT_LT(steps, 300);
    EXPECT_LE(distance(pos, {200, 100}), 300.0 / 30 * 2);
}

TEST(Missile, OneThatNeverAlignsGivesUpAfterItsTimeOut) {
    // Launched leftwards, the missile turns towards +y on a circle of radius
    // 300 around its target, so the target is always square to its heading.
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        ShotStage s(tick);
        const EntityPtr target = s.enemy({400, 600});
        s.b.ticks(1);
        const EntityPtr missile = s.shoot("missile_zq6", {700, 300}, target);
        Bullet& b = *missile->bullet;
        b.to = Vec2{400, 300};
        // Equal speed bounds keep the circle's radius fixed at speed / turn speed = 300 / 1 = 300,
        // which the scene depends on.
        b.min_speed = 300;
        b.max_speed = 300;
        b.turn_speed = 1;
        b.extra.set("turn_helicoidal_factor", 1);
        b.extra.set("seek_timeout", 1);
        double seconds = 0;
        // Six seconds are well beyond the expected four, so a missile that does not give up fails
        // the check that it has left the world.
        const int limit = static_cast<int>(6 / tick);
        int ticks = 0;
        (void)s.fly(missile, &seconds, limit, [&](int) { ++ticks; });
        EXPECT_FALSE(s.b.in_world(missile));
        // One second of launch leg, then three time-outs of circling.
        EXPECT_NEAR(ticks * tick, 1 + 3, 0.2);
        EXPECT_FALSE(b.target_id.has_value());
    }
    // Halfway between centre and rim the range 30 to 60 gives 45; times 1.5 that is 67.5, rounded
    // up to 68.
    EXPECT_EQ(missile_falloff_value(30, 60, 1.5, 0.5), 68);
}

// With 60 hit points a draw of 100 holds back 40 and pays 60 in four parts of 15. A draw of 50
// holds nothing back: four parts of 12 leave 2, which go with the first part, and the closing
// payment is a record of 0.
TEST(ArcaneRay, PaysEqualPartsAndHoldsTheExcessToTheEnd) {
    struct Case {
        double damage;
        std::vector<double> expected;
    };
    const Case cases[] = {{100, {15, 15, 15, 15, 40}}, {50, {14, 12, 12, 12, 0}}};
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "tick " << tick << " damage " << c.damage);
            ShotStage s(tick);
            const EntityPtr target = s.enemy({400, 300}, 60);
            s.b.ticks(1);
            target->health->ignore_damage = true;  // the hit points stay 60 while the parts are paid
            EntityPtr ray = s.b.db().create_entity("mod_ray_arcane_zq6");
            ray->dps->damage_min = c.damage;
            ray->dps->damage_max = c.damage;
            ray->modifier->target_id = target->id;
            const std::vector<double> paid = s.fly(ray);
            EXPECT_EQ(paid, c.expected);
        }
    }
    // An interval that does not divide the duration: 1 / 0.3 rounds up to 4 payments of 2, and the
    // 2 left over bring the sum to exactly 10.
    const ArcanePlan uneven = plan_arcane_damage(10, 100, 1, 0.3);
    EXPECT_EQ(uneven.parts, 4);
    EXPECT_LE(uneven.part * uneven.parts + uneven.remainder, 10);
}

// Uses a plain stage because the error log is the expected result. The ray has to remove itself as
// well, not just complain.
TEST(ArcaneRay, RefusesAPaymentIntervalOfZero) {
    BehaviourStage b{{&register_modifier_behaviours, &game_records}, {&register_game_projectile_templates}};
    b.start();
    EntityPtr target = b.spawn_at("enemy", {400, 300});
    b.ticks(1);
    EntityPtr ray = b.db().create_entity("mod_ray_arcane_zq6");
    ray->dps->damage_every = 0;
    ray->modifier->target_id = target->id;
    b.stage.sim.queue_insert_entity(ray);
    b.ticks(3);
    EXPECT_FALSE(b.in_world(ray));
    const auto errors = b.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("damage_every must be above 0"), std::string::npos);
}

}  // namespace
}  // namespace zq::game
