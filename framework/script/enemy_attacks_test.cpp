/*
 * Plays the enemy attack routines on a test stage and reads what they leave behind: bullets among
 * the made entities, damage records, attack clocks, sound requests and the enemy's current
 * animation. The fixture adds attacks to the stage's one enemy and puts soldiers near it. A test
 * then hands a routine to `play`, often with a callback that gets the count of yields and changes
 * the world at a chosen one, such as a stun before the hit. Records and bullets outlive a single
 * play, so tests that loop over cases clear what they count or subtract an earlier count.
 */
#include "framework/script/enemy_attacks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

using enemy_test::EnemyStage;

// The attack handle returned by `shot` and `blow` is the same record the enemy's list holds, so a
// test may go on changing its clock, loops or extra fields after adding it, as long as it does so
// before the routine is played.
struct EnemyAttacks : EnemyStage {
    Ref<Attack> shot(double cooldown, double chance = 1) {
        Ref<Attack> a = stage.db.clone_c<Attack>("bullet_attack");
        a->cooldown = cooldown;
        a->chance = chance;
        a->bullet = Name("arrow");
        a->shoot_time = 0.25;
        a->max_range = 200;
        a->bullet_start_offset = {Vec2{10, 20}};
        enemy->ranged->attacks.push_back(a);
        // The order holds one-based positions in `attacks`: the size after the push is the place
        // of the new attack, 1 for the first. A test that empties one list must empty the other
        // too, or the order would name the wrong attacks.
        enemy->ranged->order.push_back(static_cast<std::int64_t>(enemy->ranged->attacks.size()));
        return a;
    }
    Ref<Attack> blow(double cooldown, double chance = 1) {
        Ref<Attack> a = stage.db.clone_c<Attack>("melee_attack");
        a->cooldown = cooldown;
        a->chance = chance;
        a->hit_time = 0.25;
        // Equal bounds leave the damage roll one possible value, so tests can compare exact
        // numbers without scripting a draw for it.
        a->damage_min = 10;
        a->damage_max = 10;
        // Without a dodge time and a pop, a plain blow brings neither into a test; those about
        // dodging set `dodge_time` again themselves.
        a->dodge_time.reset();
        a->pop.clear();
        enemy->melee->attacks.push_back(a);
        enemy->melee->order.push_back(static_cast<std::int64_t>(enemy->melee->attacks.size()));
        return a;
    }
    EntityPtr blocker(Vec2 at = {70, 300}) {
        EntityPtr s = soldier(at);
        // Registers the soldier with the enemy at once, without a walk up to it. Melee hits need
        // this link, since a target missing from the blockers takes no hit.
        block_enemy(stage.store, *s, *enemy);
        return s;
    }
    std::vector<double> damage_values() const {
        std::vector<double> v;
        for (const EntityPtr& d : stage.store.damage_queue) v.push_back(d->damage->value);
        return v;
    }
    // Swaps the stage's random source for a fixed list of draws, used in order. Call it before
    // `play`, as the rolls happen while the routine runs.
    void script_draws(std::vector<double> reals) { stage.random = Random::scripted(std::move(reals)); }
};

// --- ranged -----------------------------------------------------------------------

TEST_F(EnemyAttacks, AFailedRollRestartsTheCooldownAndTheNextAttackIsTried) {
    EntityPtr s = soldier({120, 300});
    Ref<Attack> first = shot(1, 0.3);
    Ref<Attack> second = shot(1);
    script_draws({0.3, 0.0});  // 0.3 is not below 0.3: the first stays in cooldown
    // Taken before the play, because time moves on while the shot is performed: the clocks must
    // show the moment of the choice, not the end of the animation.
    const double t0 = now();
    EXPECT_TRUE(play(y_enemy_range_attacks(stage.store, enemy, s)));
    EXPECT_DOUBLE_EQ(first->ts, t0);
    EXPECT_DOUBLE_EQ(second->ts, t0);
    EXPECT_EQ(made("arrow").size(), 1u);

    // Neither is ready again before its cooldown: no draw is made.
    stage.ticks(3);
    // True although nothing is fired: the result tells that no attack was broken off, not that one
    // took place.
    EXPECT_TRUE(play(y_enemy_range_attacks(stage.store, enemy, s)));
    EXPECT_EQ(made("arrow").size(), 1u);
}

// Pins both sides of the boundary for a cooldown of 1: with 0.875 s elapsed the attack must wait,
// with exactly 1 s it fires.
TEST_F(EnemyAttacks, RangedReadinessIncludesTheExactCooldown) {
    EntityPtr s = soldier({120, 300});
    struct Case {
        double elapsed;
        bool fires;
    };
    for (const Case& c : {Case{0.875, false}, Case{1, true}}) {
        SCOPED_TRACE(c.elapsed);
        stage.store.pending_inserts.clear();
        enemy->ranged->attacks.clear();
        enemy->ranged->order.clear();
        Ref<Attack> a = shot(1);
        a->ts = now() - c.elapsed;
        // Bullets of the previous case may already have left the pending list for the store, so
        // the case counts only what its own play adds.
        const std::size_t before = made("arrow").size();
        play(y_enemy_range_attacks(stage.store, enemy, s));
        EXPECT_EQ(made("arrow").size() - before, c.fires ? 1u : 0u);
    }
}

TEST_F(EnemyAttacks, SharedCooldownsTakeTheChosenAttacksClock) {
    EntityPtr s = soldier({120, 300});
    // Applies to the flagged attacks in place of their own cooldown: `a` has waited 2 s, enough
    // for its own 0.1 but not for these 3.
    enemy->ranged->cooldown = 3;
    Ref<Attack> a = shot(0.1);
    a->shared_cooldown = true;
    a->ts = now() - 2;  // its own cooldown passed, the shared one did not
    // Not flagged, so its own cooldown of 1 counts, and with 5 s elapsed it is ready. It stands
    // before `c` in the order and is therefore the one performed.
    Ref<Attack> b = shot(1);
    Ref<Attack> c = shot(1);
    c->shared_cooldown = true;
    c->ts = 0;
    b->ts = now() - 5;
    const double t0 = now();
    play(y_enemy_range_attacks(stage.store, enemy, s));
    // `a` waits for the holder's 3 s; `b` is chosen and restarts every flagged attack.
    EXPECT_EQ(made("arrow").size(), 1u);
    EXPECT_DOUBLE_EQ(a->ts, t0);
    EXPECT_DOUBLE_EQ(b->ts, t0);
    EXPECT_DOUBLE_EQ(c->ts, t0);
}

// Each case plays one shot and changes the world at the first yield, before the shoot time of
// 0.25. Losing sight of the target drops the bullet but still gives true, while a stun gives false
// unless the attack ignores it.
TEST_F(EnemyAttacks, ASingleShotFiresAtItsShootTimeFromTheFacingsOffset) {
    struct Case {
        const char* name;
        Vec2 target;
        bool stun;
        bool ignore_stun;
        std::uint32_t target_bans;
        bool result;
        bool bullet;
    };
    for (const Case& c : {
             Case{"right", {120, 300}, false, false, 0, true, true},
             Case{"left, mirrored", {0, 300}, false, false, 0, true, true},
             Case{"invisible at the shot", {120, 300}, false, false, F_RANGED, true, false},
             Case{"stunned before the shot", {120, 300}, true, false, 0, false, false},
             Case{"stun ignored", {120, 300}, true, true, 0, true, true},
         }) {
        SCOPED_TRACE(c.name);
        enemy->ranged->attacks.clear();
        enemy->ranged->order.clear();
        enemy->unit->is_stunned = false;
        stage.store.pending_inserts.clear();
        // Bullets that an earlier case already moved into the store are removed as well, because
        // the check below expects the total of arrows to be exactly 0 or 1.
        erase_if(stage.store.entities, [](const auto& kv) { return kv.second->template_name == Name("arrow"); });
        EntityPtr s = soldier(c.target);
        s->unit->hit_offset = {0, 12};
        Ref<Attack> a = shot(1);
        a->damage_factor = 1.5;
        a->ignore_stun = c.ignore_stun;
        a->extra.set("idle_attack_anim", "aim");
        a->ts = now();
        int yields = 0;
        const bool r = play(
            y_enemy_do_ranged_attack(stage.store, enemy, s, a),
            [&](int n) {
                if (n == 1 && c.stun) enemy->unit->is_stunned = true;
                // Runs in every case; the others pass 0, which leaves the target without bans.
                if (n == 1) set_bans(*s->vis, c.target_bans);
            },
            &yields);
        EXPECT_EQ(r, c.result);
        const std::vector<EntityPtr> arrows = made("arrow");
        ASSERT_EQ(arrows.size(), c.bullet ? 1u : 0u);
        if (!c.bullet) continue;
        const Bullet& b = *arrows[0]->bullet;
        // The x offset is mirrored when the target is to the left of the enemy at x 60. For the
        // target at x 0 the bullet starts at (50, 320), for the one at 120 at (70, 320); the
        // height of 20 is the same both ways.
        const double dx = c.target.x < 60 ? -10 : 10;
        EXPECT_EQ(b.from, (Vec2{60 + dx, 320}));
        // The aim is the target's position plus its hit offset: 300 + 12 = 312.
        EXPECT_EQ(b.to, (Vec2{c.target.x, 312}));
        EXPECT_EQ(b.target_id, s->id);
        EXPECT_EQ(b.source_id, enemy->id);
        EXPECT_DOUBLE_EQ(b.damage_factor, 1.5);
        if (c.result) {
            EXPECT_EQ(sprite_at(enemy, 1).name, Name("aim"));
            EXPECT_TRUE(sprite_at(enemy, 1).loop);
        }
    }
}

// One shoot time in each of two loops gives two bullets. The stun comes at the first yield, before
// any shot, so the result is false; the ban comes at the seventh, after one bullet, and since
// something was fired the result is true.
TEST_F(EnemyAttacks, ALoopedShotFiresEachLoopAndEndsOnStunOrRangedBan) {
    struct Case {
        const char* name;
        int act_at;
        bool stun;
        bool ban;
        bool result;
        std::size_t bullets;
    };
    for (const Case& c : {
             Case{"two loops", 0, false, false, true, 2},
             Case{"stunned before the first shot", 1, true, false, false, 0},
             Case{"ban after the first shot", 7, false, true, true, 1},
         }) {
        SCOPED_TRACE(c.name);
        enemy->ranged->attacks.clear();
        enemy->ranged->order.clear();
        enemy->unit->is_stunned = false;
        stage.store.pending_inserts.clear();
        EntityPtr s = soldier({120, 300});
        Ref<Attack> a = shot(1);
        a->loops = 2;
        a->shoot_times = {0.25};
        a->extra.set("animations", Value(Table::make({"shoot_start", "shoot_loop", "shoot_end"})));
        const std::size_t before = made("arrow").size();
        const bool r = play(y_enemy_do_loopable_ranged_attack(stage.store, enemy, s, a), [&](int n) {
            if (n != c.act_at) return;
            if (c.stun) enemy->unit->is_stunned = true;
            if (c.ban) set_bans(*s->vis, F_RANGED);
        });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(made("arrow").size() - before, c.bullets);
        // Holds for all three cases: an interrupted shooting still goes through its end animation
        // instead of stopping in the loop.
        EXPECT_EQ(sprite_at(enemy, 1).name, Name("shoot_end"));
    }
}

// --- melee ------------------------------------------------------------------------

TEST_F(EnemyAttacks, TwoHitTimesDealTwoRecordsWithTheirFactors) {
    EntityPtr s = blocker();
    Ref<Attack> a = blow(1);
    a->hit_times = {0.125, 0.375};
    // Factors pair with `hit_times` by position and multiply with the unit's own: 10 * 1 * 1.1 =
    // 11 and 10 * 2.5 * 1.1 = 27.5, which is rounded up to 28.
    a->hit_damage_factor = {1, 2.5};
    a->track_damage = true;
    enemy->unit->damage_factor = 1.1;
    EXPECT_TRUE(play(y_enemy_melee_attacks(stage.store, enemy, s)));
    EXPECT_EQ(damage_values(), (std::vector<double>{11, 28}));  // ceil(11), ceil(27.5)
    for (const EntityPtr& d : stage.store.damage_queue) {
        EXPECT_EQ(d->damage->target_id, s->id);
        EXPECT_EQ(d->damage->source_id, enemy->id);
        EXPECT_TRUE(d->damage->track_damage);
    }
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("idle"));
}

// The blocker link is tested at the hit moment, not only at the start of the blow: clearing it at
// the first yield, before 0.25, leaves neither a damage record nor a modifier.
TEST_F(EnemyAttacks, MeleeHitsLandOnlyOnATargetStillBlocking) {
    struct Case {
        const char* name;
        bool instakill;
        bool unblock;
        std::size_t records;
    };
    for (const Case& c : {Case{"blocking", false, false, 1}, Case{"instakill", true, false, 1},
                          Case{"left the blockers", false, true, 0}}) {
        SCOPED_TRACE(c.name);
        stage.store.damage_queue.clear();
        enemy->melee->attacks.clear();
        enemy->melee->order.clear();
        enemy->enemy->blockers.clear();
        EntityPtr s = blocker();
        Ref<Attack> a = blow(1);
        a->instakill = c.instakill;
        a->mod = Name("mod_hit");
        const std::size_t mods = made("mod_hit").size();
        play(y_enemy_melee_attacks(stage.store, enemy, s), [&](int n) {
            if (n == 1 && c.unblock) enemy->enemy->blockers.clear();
        });
        ASSERT_EQ(stage.store.damage_queue.size(), c.records);
        EXPECT_EQ(made("mod_hit").size() - mods, c.records);
        if (c.instakill) {
            EXPECT_EQ(stage.store.damage_queue[0]->damage->damage_type, DAMAGE_INSTAKILL);
            // An instant kill is carried by the damage type alone; the attack's 10 points do not
            // enter the record.
            EXPECT_EQ(stage.store.damage_queue[0]->damage->value, 0);
        }
    }
}

TEST_F(EnemyAttacks, MeleeReadinessIncludesTheExactCooldownAndInterruptionsBreakIt) {
    EntityPtr s = blocker();
    Ref<Attack> a = blow(1);
    a->ts = now() - 1;
    EXPECT_TRUE(play(y_enemy_melee_attacks(stage.store, enemy, s)));
    EXPECT_EQ(stage.store.damage_queue.size(), 1u);

    // The first blow restarted the clock, so it is set back by exactly the cooldown to make the
    // attack ready again.
    a->ts = now() - 1;
    const bool r = play(y_enemy_melee_attacks(stage.store, enemy, s), [&](int) { enemy->unit->is_stunned = true; });
    EXPECT_FALSE(r);
    // Still the one record of the first blow: the stun came at the first yield, before the hit
    // time, and added nothing.
    EXPECT_EQ(stage.store.damage_queue.size(), 1u);
}

TEST_F(EnemyAttacks, AnAreaWithCountTwoSkipsADodgingTargetButKeepsItsPlace) {
    EntityPtr target = blocker({70, 300});
    EntityPtr second = soldier({72, 300});
    soldier({74, 300});  // third in the list: beyond the count
    // The target now passes its dodge roll each time, while the other soldiers keep the dodge they
    // came with.
    target->dodge->chance = 1;
    Ref<Attack> a = blow(1);
    a->type = Name("area");
    a->damage_radius = 40;
    // The limit counts soldiers in the area before dodges are looked at. The dodging target uses
    // up the first place, `second` the other, and the third soldier is not moved up to fill the
    // gap.
    a->count = 2;
    a->dodge_time = 0.125;
    a->hit_fx = Name("fx_hit");
    a->extra.set("hit_fx_once", true);
    a->hit_times = {0.25, 0.375};
    EXPECT_TRUE(play(y_enemy_melee_attacks(stage.store, enemy, target)));
    std::vector<EntityId> hit;
    for (const EntityPtr& d : stage.store.damage_queue) hit.push_back(*d->damage->target_id);
    // Both hits roll the dodge; each hits only the second of the first two.
    EXPECT_EQ(hit, (std::vector<EntityId>{second->id, second->id}));
    // One effect for two hits: with `hit_fx_once` it is not repeated at the second hit time.
    EXPECT_EQ(made("fx_hit").size(), 1u);
}

// A dodge lent for a while (a smoke screen) can be taken back between the
// roll and the hit; the blow still lands where it would have, with no pop.
TEST_F(EnemyAttacks, ADodgeTakenBackBeforeTheHitLeavesTheBlowToFinish) {
    EntityPtr target = blocker({70, 300});
    target->dodge->chance = 1;
    Ref<Attack> a = blow(1);
    a->dodge_time = 0.125;
    a->hit_time = 0.25;
    EXPECT_TRUE(play(y_enemy_melee_attacks(stage.store, enemy, target), [&](int) {
        // The dodge is rolled at 0.125 and the blow lands at 0.25, so a limit of 0.15 after the
        // attack's start falls between them. From then on the routine must cope with a target that
        // has no dodge record.
        if (stage.store.tick_ts - a->ts > 0.15) target->dodge = {};  // after the roll, before the hit
    }));
    EXPECT_TRUE(made("pop_miss").empty());
}

TEST_F(EnemyAttacks, ALoopedMeleeHitsEveryLoopAndSharesItsClockWithItsGroup) {
    EntityPtr s = blocker();
    Ref<Attack> a = blow(5);
    a->loops = 2;
    a->hit_times = {0.25};
    a->cooldown_group = Name("claws");
    a->sound = Name("roar");
    a->extra.set("sound_end", "roar_end");
    a->extra.set("animations", Value(Table::make({"", "swipe", "swipe_end"})));
    // Has the same group name as the played attack and must take its clock; `other` has no group
    // and must stay at 0, though it belongs to the same enemy.
    Ref<Attack> grouped = blow(5);
    grouped->cooldown_group = Name("claws");
    Ref<Attack> other = blow(5);
    const double t0 = now();
    EXPECT_TRUE(play(y_enemy_do_loopable_melee_attack(stage.store, enemy, s, a)));
    EXPECT_EQ(damage_values(), (std::vector<double>{10, 10}));
    EXPECT_DOUBLE_EQ(a->ts, t0);
    EXPECT_DOUBLE_EQ(grouped->ts, t0);
    EXPECT_DOUBLE_EQ(other->ts, 0);
    // Guards the indexing from the back below. The last two requests are checked in order: first
    // the end sound is asked for, then the attack's own sound is stopped.
    ASSERT_GE(sounds.requests.size(), 3u);
    EXPECT_EQ(sounds.requests.back().id, "roar");
    EXPECT_TRUE(sounds.requests.back().stop);
    EXPECT_EQ(sounds.requests[sounds.requests.size() - 2].id, "roar_end");
    EXPECT_EQ(sprite_at(enemy, 1).name, Name("swipe_end"));
}

// A looped area hit gives its modifiers the attack's level; a looped blow on
// the one target stamps its modifier's time only.
TEST_F(EnemyAttacks, OnlyALoopedAreaGivesItsModifiersTheAttacksLevel) {
    // Read from the template instead of written as a number, so the single-target case keeps its
    // meaning when the template's level changes. It tells the cases apart only while that level is
    // not 3.
    const double template_level = stage.db.find_template("mod_hit")->modifier->level;
    struct Case {
        const char* name;
        bool area;
        double level;
    };
    for (const Case& c : {Case{"area", true, 3}, Case{"single target keeps the template's", false, template_level}}) {
        SCOPED_TRACE(c.name);
        enemy->melee->attacks.clear();
        enemy->melee->order.clear();
        enemy->enemy->blockers.clear();
        EntityPtr s = blocker();
        Ref<Attack> a = blow(5);
        a->loops = 1;
        a->hit_times = {0.25};
        a->mod = Name("mod_hit");
        a->level = 3;
        if (c.area) {
            a->type = Name("area");
            a->damage_radius = 40;
        }
        const std::size_t before = made("mod_hit").size();
        EXPECT_TRUE(play(y_enemy_do_loopable_melee_attack(stage.store, enemy, s, a)));
        const std::vector<EntityPtr> mods = made("mod_hit");
        ASSERT_EQ(mods.size(), before + 1);
        EXPECT_EQ(mods.back()->modifier->level, c.level);
        EXPECT_EQ(mods.back()->modifier->target_id, s->id);
    }
}

// The stun comes at the first yield, before the hit time of the first loop. No hit moment is
// reached, hence false, and the remaining loops are not played.
TEST_F(EnemyAttacks, ALoopedMeleeStunnedBeforeItsHitEndsWithoutOne) {
    EntityPtr s = blocker();
    Ref<Attack> a = blow(5);
    a->loops = 3;
    a->hit_times = {0.25};
    EXPECT_FALSE(
        play(y_enemy_do_loopable_melee_attack(stage.store, enemy, s, a), [&](int) { enemy->unit->is_stunned = true; }));
    EXPECT_TRUE(stage.store.damage_queue.empty());
}

TEST_F(EnemyAttacks, LoopedAttacksGoFirstAndTheOrderIsRestored) {
    EntityPtr s = blocker();
    Ref<Attack> plain = blow(1);
    Ref<Attack> looped = blow(1);
    looped->loops = 1;
    looped->extra.set("loopable", true);
    looped->extra.set("animations", Value(Table::make({"", "maul", ""})));
    enemy->melee->order = {1, 2};
    std::vector<std::int64_t> during;
    EXPECT_TRUE(play(y_enemy_melee_block_and_attacks(stage.store, enemy, s), [&](int n) {
        // Looks at the order in the middle of the looped attack, when position 2, the looped one,
        // is taken out and only the plain attack is left.
        if (n == 1) during = enemy->melee->order;
    }));
    EXPECT_EQ(during, std::vector<std::int64_t>{1});
    EXPECT_EQ(enemy->melee->order, (std::vector<std::int64_t>{1, 2}));
    EXPECT_DOUBLE_EQ(plain->ts, 0);  // the looped one went first

    // A routine dropped in the middle of the looped attack leaves the order whole.
    looped->ts = -10;
    {
        // One resume takes the routine into the looped attack and leaves it suspended there. The
        // end of this block drops the only handle, and destroying the suspended routine must put
        // the order back, since its last lines are never run.
        std::shared_ptr<Routine> r = Routine::start(y_enemy_melee_block_and_attacks(stage.store, enemy, s));
        ASSERT_EQ(r->resume(), RoutineState::suspended);
        EXPECT_EQ(enemy->melee->order, std::vector<std::int64_t>{1});
    }
    EXPECT_EQ(enemy->melee->order, (std::vector<std::int64_t>{1, 2}));
}

// --- the combined pass --------------------------------------------------------------

TEST_F(EnemyAttacks, AnEnemyWalksIsBlockedAndFightsInMeleeAtItsCooldown) {
    // The soldier is still on its way: it blocks the enemy at the fourth yield but arrives only at
    // the sixth. In between the enemy has to stand still without striking.
    EntityPtr s = soldier({90, 300});
    s->motion->arrived = false;
    s->motion->dest = {80, 300};
    Ref<Attack> a = blow(1);
    std::vector<double> hits;  // times of the damage records
    std::size_t seen = 0;
    const bool r = play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false), [&](int n) {
        if (n == 4) block_enemy(stage.store, *s, *enemy);
        if (n == 6) s->motion->arrived = true;
        // The queue is only seen to grow, so a larger size than last time marks a new blow at the
        // current tick.
        if (stage.store.damage_queue.size() > seen) {
            seen = stage.store.damage_queue.size();
            hits.push_back(now());
        }
        // Ends the fight from outside: with its blocker dead after the third blow the enemy has
        // nobody to strike, and the pass completes.
        if (hits.size() == 3) s->health->dead = true;
    });
    EXPECT_TRUE(r);
    ASSERT_EQ(hits.size(), 3u);
    // One tick of walking per step; the fight starts when the blocker arrives;
    // readiness is "at least the cooldown": a blow every 1 s from its start.
    EXPECT_DOUBLE_EQ(hits[1] - hits[0], 1);
    EXPECT_DOUBLE_EQ(hits[2] - hits[1], 1);
    // The enemy started at 60 and must not advance once blocked, neither while waiting for the
    // soldier nor during the three blows.
    EXPECT_DOUBLE_EQ(enemy->pos->x, 68);
}

TEST_F(EnemyAttacks, AnEnemyShootsAtTheStrictCooldownBetweenPasses) {
    EntityPtr s = soldier({150, 300});
    Ref<Attack> a = shot(1);
    a->max_range = 100;
    // Far enough back that the first pass finds the attack ready; the later passes depend on the
    // clock set by the shot before.
    a->ts = -10;
    std::vector<double> shots;
    for (int pass = 0; pass < 3; ++pass) {
        const std::size_t before = made("arrow").size();
        EXPECT_TRUE(play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false)));
        ASSERT_EQ(made("arrow").size(), before + 1);
        shots.push_back(a->ts);
    }
    // Chosen at "at least the cooldown", found by the walk only once strictly past it.
    EXPECT_DOUBLE_EQ(shots[1] - shots[0], 1.125);
    EXPECT_DOUBLE_EQ(shots[2] - shots[1], 1.125);
}

TEST_F(EnemyAttacks, ABlockerWinsOverARangedTargetAndEndsTheShooting) {
    soldier({150, 300});
    // With no cooldown the attack is ready again after each shot, so the shooting would go on and
    // the blocker that appears at the third yield is what ends it.
    Ref<Attack> a = shot(0);
    a->hold_advance = true;
    a->ts = -10;
    blow(1);
    const bool r = play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false), [&](int n) {
        if (n == 3) blocker({70, 300});
    });
    EXPECT_TRUE(r);
    EXPECT_FALSE(made("arrow").empty());
    // Nothing kills the blocker here, so it is still linked to the enemy when the pass returns.
    EXPECT_FALSE(enemy->enemy->blockers.empty());
}

TEST_F(EnemyAttacks, ABlockerFoundWithARangedTargetIsFoughtInMelee) {
    EntityPtr far = soldier({150, 300});
    Ref<Attack> a = shot(1);
    a->ts = -10;
    blow(1);
    EntityPtr s = blocker({70, 300});
    const bool r = play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false), [&](int n) {
        if (n == 6) s->health->dead = true;
    });
    EXPECT_TRUE(r);
    EXPECT_TRUE(made("arrow").empty());
    ASSERT_EQ(stage.store.damage_queue.size(), 1u);
    EXPECT_EQ(stage.store.damage_queue[0]->damage->target_id, s->id);
    // Shows that the far soldier was a valid ranged target all along, so the lack of arrows comes
    // from the preference for melee and not from range or bans.
    EXPECT_TRUE(can_range_soldier(stage.store, *enemy, far));
}

TEST_F(EnemyAttacks, AStunnedLoopedShotEndsThePassWithFalse) {
    EntityPtr s = soldier({150, 300});
    Ref<Attack> a = shot(1);
    a->max_range = 100;
    a->ts = -10;
    a->loops = 2;
    a->shoot_times = {0.25};
    a->extra.set("animations", Value(Table::make({"s1", "s2", "s3"})));
    const bool r = play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false), [&](int) {
        // The clock starts at -10 and turns positive when the shooting is chosen, so the stun
        // falls after the choice and before the first shoot time.
        if (enemy->ranged->attacks[0]->ts > 0) enemy->unit->is_stunned = true;
    });
    EXPECT_FALSE(r);
    EXPECT_TRUE(made("arrow").empty());
}

TEST_F(EnemyAttacks, BreakFunctionsStopWhatTheyGuard) {
    EntityPtr s = blocker();
    blow(0);
    int calls = 0;
    // The first two calls let the fight go on and the third stops it, which gives two blows with a
    // cooldown of 0. A stopped fight still counts as a completed pass.
    EnemyBreakFn melee_break = [&calls](Store&, const EntityPtr&) { return ++calls > 2; };
    EXPECT_TRUE(play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false, {}, melee_break)));
    EXPECT_EQ(stage.store.damage_queue.size(), 2u);

    EnemyBreakFn walk_break = [](Store&, const EntityPtr&) { return true; };
    // Stopping the walk is different: the pass is cut short and gives false.
    EXPECT_FALSE(play(y_enemy_mixed_walk_melee_ranged(stage.store, enemy, false, walk_break)));
}

}  // namespace
}  // namespace zq
