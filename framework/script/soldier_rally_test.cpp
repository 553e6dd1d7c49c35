/*
 * Plays the soldier steps on a small stage with one footman and one enemy and checks the state
 * they leave behind. Routines are run to their end by the fixture, which advances one tick per
 * yield, ends animations on time and lets a test interfere at a chosen tick. Random numbers are
 * scripted where a result depends on a draw, and signals are recorded as rows. The exact tick
 * counts and positions rest on the tick length of 0.125 s and the footman's speed of 30 units a
 * second, which make 3.75 units a step.
 */
#include "framework/script/soldier_rally.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_fixture_templates(EntityDb& db) {
    EntityPtr s = db.register_t("footman");
    db.add_comps(s, {"pos", "render", "unit", "health", "health_bar", "nav_rally", "motion", "vis", "soldier",
                     "idle_flip", "regen", "revive", "ui", "sound_events", "tween"});
    // The rally point is an object of its own, so that moving it does not move the unit.
    s->nav_rally->pos = Ref<Pos>::make();
    s->motion->max_speed = 30;
    EntityPtr e = db.register_t("enemy");
    db.add_comps(e, {"pos", "enemy", "health", "vis"});
    // The effects need a position and a sprite, as the code under test places them and restarts or
    // renames their first sprite.
    for (const char* fx : {"fx_revive", "fx_soldier_desintegrate", "fx_unit_explode", "decal_blood_pool"}) {
        db.add_comps(db.register_t(fx), {"pos", "render"});
    }
    // Three names for the sizes 1 to 3; the explosion death picks one by the unit's size.
    db.find_template("fx_unit_explode")->render->sprites[0]->size_names =
        std::vector<Name>{"explode_small", "explode_medium", "explode_big"};
    db.add_comps(db.register_t("mod_slow"), {"modifier"});
}

constexpr double TICK = 0.125;  // exact sums of ticks
constexpr double ANIMATION = 0.5;

// One footman (and an enemy it may block) on a stage without systems; a
// stand-in for the render system ends every animation after ANIMATION seconds.
struct SoldierRallyTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    RecordingSoundDb sounds;
    EntityPtr unit;
    EntityPtr enemy;
    std::vector<std::vector<Value>> signals;
    std::vector<Subscription> subs;

    void SetUp() override {
        // The services and subscriptions are in place before the stage starts, so no signal of a
        // test is missed.
        stage.store.services.sounds = &sounds;
        for (const char* name : {"health-regen", "entity-revived"}) {
            subs.push_back(stage.signals.subscribe(name, [this, name](std::span<const Value> args) {
                std::vector<Value> row{Value(name)};
                // The row holds the signal's name followed by its arguments, which lets a test
                // compare a whole signal at once.
                row.insert(row.end(), args.begin(), args.end());
                signals.push_back(std::move(row));
            }));
        }
        stage.start({}, {}, TICK);
        unit = stage.spawn("footman");
        enemy = stage.spawn("enemy");
        // One tick passes before a test begins, so that the spawned entities are settled in the
        // store.
        stage.ticks(1);
        // Switched off so that a test which expects a running tween proves that the code turned it
        // on.
        unit->tween->disabled = true;
    }
    // Replaces the stage's random source; the numbers are used up in the order in which the code
    // draws them.
    void draws(std::vector<double> reals) { stage.random = Random::scripted(std::move(reals)); }
    double now() const { return stage.store.tick_ts; }
    Vec2 pos() const { return {unit->pos->x, unit->pos->y}; }
    void order_to(Vec2 p) {
        unit->nav_rally->pos->x = p.x;
        unit->nav_rally->pos->y = p.y;
        // This flag is what makes y_soldier_new_rally act; moving the point alone starts nothing.
        unit->nav_rally->new_ = true;
    }
    std::vector<EntityPtr> created(std::string_view name) const { return stage.made(name); }

    // Runs a task to its end, one tick per yield; `each` runs before every
    // resume after the first. `yields` counts the ticks it took.
    template <class T>
    std::optional<T> run(Task<T> task, const std::function<void(int tick)>& each = {}, int limit = 400) {
        // The limit stops a routine that would not end, and yields is overwritten by each run.
        return play_task(stage, std::move(task), between(each), limit, &yields);
    }
    void drive(Task<> task, const std::function<void(int tick)>& each = {}, int limit = 400) {
        yields = play_routine(stage, std::move(task), between(each), limit);
    }
    // After each tick: single-run animations end, then the test's own step.
    std::function<void(int tick)> between(const std::function<void(int tick)>& each) {
        return [this, each](int tick) {
            for (const Ref<Sprite>& s : unit->render->sprites) {
                // A finished run is what the animation waits look for. The larger value is kept,
                // so a sprite that has already run more often is not set back.
                if (now() - s->ts >= ANIMATION) s->runs = std::max<double>(s->runs, 1.0);
            }
            // Runs after the sprites are updated, so the test's own step has the last word in a
            // tick.
            if (each) each(tick);
        };
    }
    int yields = 0;
};

// --- rally ------------------------------------------------------------------

TEST_F(SoldierRallyTest, RallyHidesTheUnitAndABanPushedMeanwhileOutlivesIt) {
    // A ban that was there before the order, to show that it comes back afterwards.
    set_bans(*unit->vis, F_BLOOD);
    unit->health->immune_to = 0;
    order_to({30, 0});
    std::optional<BanHandle> effect;
    bool hidden_on_the_way = true;
    const std::optional<bool> cut = run(y_soldier_new_rally(stage.store, unit), [&](int tick) {
        // Gathered over the whole walk, so a single tick with other bans makes it false. The ban
        // pushed at tick 2 does not show, since F_ALL already holds its bit.
        hidden_on_the_way = hidden_on_the_way && unit->vis->bans == F_ALL;
        EXPECT_EQ(unit->health->immune_to, unit->nav_rally->immune_to);
        if (tick == 2) effect = push_bans(stage.store, *unit->vis, F_BLOCK, "bor");
    });
    EXPECT_EQ(cut, false);
    EXPECT_TRUE(hidden_on_the_way) << "no search finds the unit while it runs";
    // 30 units at 3.75 a step take eight ticks, so tick 2 lies well within the walk.
    EXPECT_EQ(pos(), (Vec2{30, 0}));
    EXPECT_EQ(unit->health->immune_to, 0u);
    // Only the rally's own row is popped; a plain write-back of the old bans would leave F_BLOOD
    // alone here and lose F_BLOCK.
    EXPECT_EQ(unit->vis->bans, F_BLOOD | F_BLOCK) << "the effect's ban is still in force";
    ASSERT_TRUE(effect);
    pop_bans(stage.store, *unit->vis, *effect);
    EXPECT_EQ(unit->vis->bans, F_BLOOD) << "and leaves with its own pop";
}

TEST_F(SoldierRallyTest, RallyEndsOnInterruptionsAndNewerOrders) {
    struct Case {
        const char* what;
        std::function<void(SoldierRallyTest&)> at_tick_2;
        bool result;
    };
    const Case cases[] = {
        {"a newer order ends the walk with false", [](SoldierRallyTest& t) { t.unit->nav_rally->new_ = true; }, false},
        {"a stun stops the unit there with true", [](SoldierRallyTest& t) { t.unit->unit->is_stunned = true; }, true},
        {"death stops it with true", [](SoldierRallyTest& t) { t.unit->health->dead = true; }, true},
    };
    for (const Case& c : cases) {
        // The cases share one unit, so what the case before left behind is undone first.
        unit->unit->is_stunned = false;
        unit->health->dead = false;
        unit->pos->x = 0;
        set_bans(*unit->vis, F_BLOOD);
        // 300 units would take 80 ticks, so the unit is still far from its goal when the case
        // strikes at tick 2.
        order_to({300, 0});
        EXPECT_EQ(run(y_soldier_new_rally(stage.store, unit),
                      [&](int tick) {
                          if (tick == 2) c.at_tick_2(*this);
                      }),
                  c.result)
            << c.what;
        EXPECT_LT(unit->pos->x, 300) << c.what;
        // Each way out of the walk has to take the rally's bans off again.
        EXPECT_EQ(unit->vis->bans, F_BLOOD) << c.what << ": bans restored";
    }
    // The stunned unit later walks back with the go-back step.
    unit->health->dead = false;
    unit->unit->is_stunned = false;
    unit->nav_rally->new_ = false;
    int steps = 0;
    // The bound of 400 keeps a unit that does not arrive from hanging the test; the position below
    // then fails instead.
    while (soldier_go_back_step(stage.store, unit) && steps < 400) {
        stage.ticks(1);
        ++steps;
    }
    EXPECT_EQ(pos(), (Vec2{300, 0}));
}

TEST_F(SoldierRallyTest, InterruptedRallyDelayDoesNotWalk) {
    unit->nav_rally->delay_min = 0.5;
    unit->nav_rally->delay_max = 1.5;
    order_to({30, 0});
    draws({0.5});  // a delay of 1 s
    EXPECT_EQ(run(y_soldier_new_rally(stage.store, unit),
                  [&](int tick) {
                      // The delay lasts eight ticks, so the stun at tick 3 falls inside it and not
                      // into the walk.
                      if (tick == 3) unit->unit->is_stunned = true;
                  }),
              false);
    EXPECT_EQ(pos(), (Vec2{0, 0}));
    // The walk animation starts only after the delay, so a cut delay leaves the idle one.
    EXPECT_EQ(unit->render->sprites[0]->name, Name("idle"));

    unit->unit->is_stunned = false;
    order_to({30, 0});
    // The same draw again, this time without an interruption, so the delay runs out and the walk
    // follows.
    draws({0.5});
    EXPECT_EQ(run(y_soldier_new_rally(stage.store, unit)), false);
    EXPECT_EQ(pos(), (Vec2{30, 0}));
    EXPECT_GE(yields, 8 + 8) << "one second of delay, then eight ticks of walking";
}

TEST_F(SoldierRallyTest, RallyOntoTheUnitsOwnPositionTakesOneTick) {
    order_to({0, 0});
    EXPECT_EQ(run(y_soldier_new_rally(stage.store, unit)), false);
    // The loop takes one step, which arrives at once, and yields before it sees the arrival.
    EXPECT_EQ(yields, 1);
    EXPECT_FALSE(unit->nav_rally->new_);
    // Nothing pending: nothing happens, no yield.
    EXPECT_EQ(run(y_soldier_new_rally(stage.store, unit)), false);
    EXPECT_EQ(yields, 0);
}

TEST_F(SoldierRallyTest, RallyLeavesTheBlockedEnemy) {
    // Blocking is kept on both sides, the soldier's target and the enemy's list of blockers;
    // leaving must clear both.
    unit->soldier->target_id = enemy->id;
    enemy->enemy->blockers = {unit->id};
    order_to({0, 0});
    (void)run(y_soldier_new_rally(stage.store, unit));
    EXPECT_FALSE(unit->soldier->target_id);
    EXPECT_TRUE(enemy->enemy->blockers.empty());
}

TEST_F(SoldierRallyTest, GoBackReturnsFalseOnTheArrivingStepWithoutChangingTheAnimation) {
    unit->nav_rally->pos->x = 6;  // 30 u/s at 8 ticks a second: 3.75 a step
    // The first step goes from 0 to 3.75 and leaves 2.25 to walk.
    EXPECT_TRUE(soldier_go_back_step(stage.store, unit));
    EXPECT_EQ(unit->render->sprites[0]->name, Name("walk"));
    // A name that no code sets, so a restart of the walk animation on the arriving step would
    // show.
    unit->render->sprites[0]->name = Name("marker");
    EXPECT_FALSE(soldier_go_back_step(stage.store, unit));
    EXPECT_EQ(pos(), (Vec2{6, 0}));
    EXPECT_EQ(unit->render->sprites[0]->name, Name("marker"));
    // The unit stands exactly on the point now, so the inline shortcut answers and has to set the
    // flag itself.
    unit->motion->arrived = false;
    EXPECT_FALSE(soldier_go_back_step(stage.store, unit));
    EXPECT_TRUE(unit->motion->arrived);
}

// --- idle and regeneration ------------------------------------------------

TEST_F(SoldierRallyTest, IdleTurnsAfterItsCooldownAndCountsAnewAfterAGap) {
    IdleFlip& f = *unit->idle_flip;
    f.cooldown = 0.5;
    f.chance = 0.4;
    f.animations = std::vector<Name>{"idle", "idle_look"};
    // 0.3 is below the chance of 0.4 and turns the unit; 0.9 falls into the upper half of two
    // animations and takes the second.
    draws({0.3, 0.9});  // a turn, then the second idle
    for (int i = 0; i < 4; ++i) {
        soldier_idle(stage.store, unit);
        stage.ticks(1);
    }
    EXPECT_FALSE(unit->render->sprites[0]->flip_x) << "0.5 s reached, not exceeded";
    // The fifth call brings the count to 0.625 s, the first value above the cooldown of 0.5 s.
    soldier_idle(stage.store, unit);
    EXPECT_TRUE(unit->render->sprites[0]->flip_x);
    EXPECT_EQ(f.last_animation, Name("idle_look"));
    EXPECT_DOUBLE_EQ(f.ts_counter, 0);

    // One tick between calls counts as continuous idling, so the count grows by one tick each
    // time.
    for (int i = 0; i < 3; ++i) {
        stage.ticks(1);
        soldier_idle(stage.store, unit);
    }
    EXPECT_DOUBLE_EQ(f.ts_counter, 3 * TICK);
    stage.ticks(3);  // more than two ticks without idling
    soldier_idle(stage.store, unit);
    // The gap of 0.375 s exceeds the allowed 0.25 s, so the old count is dropped and only the
    // current tick is counted.
    EXPECT_DOUBLE_EQ(f.ts_counter, TICK) << "the count starts anew";
}

TEST_F(SoldierRallyTest, RegenerationWaitsOutTheStandoffAndClampsTheHeal) {
    Regen& r = *unit->regen;
    r.health = 30;
    r.cooldown = 0.25;
    r.last_hit_standoff_time = 0.5;
    // The standoff starts now, as if the unit had just been hit.
    r.last_hit_ts = now();
    unit->health->hp_max = 100;
    unit->health->hp = 100;
    auto tick = [&] {
        stage.ticks(1);
        soldier_regen(stage.store, unit);
    };
    // Four ticks make exactly 0.5 s, which does not yet exceed the standoff.
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_DOUBLE_EQ(r.ts_counter, 0) << "no counting within the standoff";
    // The count goes 0.125, 0.25, 0.375; the third exceeds the cooldown of 0.25 and runs a step.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_DOUBLE_EQ(r.ts_counter, 0) << "at full health the counter still restarts";
    EXPECT_TRUE(signals.empty());

    unit->health->hp = 90;
    // Another three ticks make one more step: 90 + 30 is cut to 100, while the signal carries 30.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_DOUBLE_EQ(*unit->health->hp, 100);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0], (std::vector<Value>{"health-regen", Value(unit->id), 30.0})) << "the nominal amount";
}

// --- revive -----------------------------------------------------------------

TEST_F(SoldierRallyTest, ReviveGivesBackItsShareAndBlocksTheFormerEnemyAgain) {
    Revive& rv = *unit->revive;
    rv.disabled = false;
    rv.chance = 0.5;
    rv.health_recover = 0.5;
    rv.animation = Name("revive");
    rv.hit_time = 0.25;
    rv.fx = Name("fx_revive");
    unit->health->hp_max = 100;
    unit->health->hp = 0;
    // The state in which a dead unit reaches the revival: no health, a hidden bar and a target it
    // was fighting.
    unit->health->dead = true;
    unit->health_bar->hidden = true;
    unit->soldier->target_id = enemy->id;
    EntityPtr slow = stage.db.create_entity("mod_slow");
    slow->modifier->target_id = unit->id;
    stage.sim.queue_insert_entity(slow);
    // Lets the queued modifier enter the store, where the removal can find it.
    stage.ticks(1);

    // Below the chance of 0.5, so the unit comes back.
    draws({0.4});
    bool guarded = true;
    EXPECT_EQ(run(y_soldier_revive(stage.store, unit),
                  [&](int) { guarded = guarded && unit->health->ignore_damage && !unit->health->dead; }),
              true);
    EXPECT_TRUE(guarded) << "alive for searches but taking no damage meanwhile";
    EXPECT_FALSE(unit->health->ignore_damage);
    // 0 health left plus half of 100.
    EXPECT_DOUBLE_EQ(*unit->health->hp, 50);
    EXPECT_FALSE(unit->health_bar->hidden);
    EXPECT_EQ(enemy->enemy->blockers, std::vector<EntityId>{unit->id});
    EXPECT_TRUE(slow->pending_removal) << "its modifiers go";
    const std::vector<EntityPtr> fx = created("fx_revive");
    ASSERT_EQ(fx.size(), 1u);
    // Compares the references and not the coordinates: a copy at the same place would fail.
    EXPECT_TRUE(fx[0]->pos == unit->pos) << "the effect shares the unit's position";
    ASSERT_EQ(signals.size(), 1u);
    // The last value is the count of revivals, 1 for the first.
    EXPECT_EQ(signals[0], (std::vector<Value>{"entity-revived", Value(unit->id), 1.0}));
}

TEST_F(SoldierRallyTest, SomeDeathsNeverRevive) {
    struct Case {
        const char* what;
        std::uint32_t damage;
        bool stunned;
        double draw;
    };
    // A draw of 0 would pass the chance of 0.5, so in the first four cases only the damage type or
    // the stun can prevent the revival. In the last one 0.5 is not below 0.5.
    const Case cases[] = {
        {"disintegrated", DAMAGE_DISINTEGRATE, false, 0},
        {"eaten", DAMAGE_EAT, false, 0},
        {"disintegrated by a boss", DAMAGE_DISINTEGRATE_BOSS, false, 0},
        {"stunned", DAMAGE_PHYSICAL, true, 0},
        {"the draw reaches the chance", DAMAGE_PHYSICAL, false, 0.5},
    };
    for (const Case& c : cases) {
        unit->revive->disabled = false;
        unit->revive->chance = 0.5;
        // Set for each case, so that the check after the run shows that the revival did not touch
        // it.
        unit->health->dead = true;
        unit->health->last_damage_types = c.damage;
        unit->unit->is_stunned = c.stunned;
        draws({c.draw});
        EXPECT_EQ(run(y_soldier_revive(stage.store, unit)), false) << c.what;
        EXPECT_TRUE(unit->health->dead) << c.what;
    }
}

// --- death ------------------------------------------------------------------

TEST_F(SoldierRallyTest, ExplosionDeathHidesTheBodyAndLeavesASizedBlastAndABloodPool) {
    // The same unit dies twice, with and without blood; only the colour decides whether a pool
    // appears.
    for (const Name blood : {Name(BLOOD_RED), Name(BLOOD_NONE)}) {
        unit->unit->blood_color = blood;
        unit->unit->size = UNIT_SIZE_MEDIUM;
        unit->health->last_damage_types = DAMAGE_HOST;
        // The stage lists the pools of both rounds, so the check compares with the number from
        // before this death.
        const std::size_t pools = created("decal_blood_pool").size();
        drive(y_soldier_death(stage.store, unit));
        // No yield means that the whole death happened within one tick.
        EXPECT_EQ(yields, 0) << "no death animation";
        EXPECT_TRUE(unit->render->sprites[0]->hidden);
        const std::vector<EntityPtr> blasts = created("fx_unit_explode");
        ASSERT_FALSE(blasts.empty());
        // The medium size takes the second of the three names in the template.
        EXPECT_EQ(blasts.back()->render->sprites[0]->name, Name("explode_medium"));
        EXPECT_EQ(created("decal_blood_pool").size(), pools + (blood == Name(BLOOD_NONE) ? 0 : 1)) << blood.view();
        EXPECT_TRUE(unit->health->extra.get("death_finished_ts").is_number());
        EXPECT_DOUBLE_EQ(unit->ui->z, -1);
    }
}

TEST_F(SoldierRallyTest, PlainDeathPlaysItsAnimationAndStopsSelection) {
    // No damage type is set, so the death falls through to the branch with the animation.
    unit->unit->hide_after_death = true;
    drive(y_soldier_death(stage.store, unit));
    EXPECT_GT(yields, 0);
    // Hiding a sprite leaves its animation name in place, so the last one played can still be
    // read.
    EXPECT_EQ(unit->render->sprites[0]->name, Name("death"));
    EXPECT_FALSE(unit->ui->can_select);
    EXPECT_FALSE(unit->ui->can_click) << "a body hidden after death cannot be clicked";
    EXPECT_TRUE(unit->render->sprites[0]->hidden);
    // The time is that of the last tick played, which shows that it is taken after the animation.
    EXPECT_DOUBLE_EQ(unit->health->extra.get("death_finished_ts").number_or(-1), now());
}

TEST_F(SoldierRallyTest, FadingReinforcementWalksOffSidewaysWithoutADeathTime) {
    // The footman has no such component by default, and it is what leads the death into the
    // fade-out.
    stage.db.add_comps(unit, {"reinforcement"});
    // A flipped sprite looks left, so the unit walks from 100 to 50.
    unit->render->sprites[0]->flip_x = true;
    unit->pos->x = 100;
    unit->health->hp = 20;
    drive(y_soldier_death(stage.store, unit));
    EXPECT_EQ(pos(), (Vec2{50, 0}));
    EXPECT_TRUE(unit->tween->reverse);
    EXPECT_FALSE(unit->tween->disabled);
    EXPECT_DOUBLE_EQ(*unit->health->hp, 0);
    // No death time is the sign that the routine returned before its closing steps.
    EXPECT_TRUE(unit->health->extra.get("death_finished_ts").is_nil());
}

TEST_F(SoldierRallyTest, CorpseFadeEndsWhenTheBodyIsRemoved) {
    // Without a tween the fade has to bring its own, whose keys are read below.
    unit->tween = {};
    // Being eaten plays no animation, so no time passes before the delay is computed and 10 - 0.3
    // = 9.7 holds.
    unit->health->last_damage_types = DAMAGE_EAT;
    // One second would be the delay without a removal time; delete_after below overrides it.
    unit->unit->fade_time_after_death = 1;
    unit->unit->fade_duration_after_death = 0.3;
    unit->health->delete_after = now() + 10;
    drive(y_soldier_death(stage.store, unit));
    ASSERT_TRUE(unit->tween);
    ASSERT_FALSE(unit->tween->props.empty());
    const std::vector<Value>& keys = unit->tween->props[0]->keys;
    ASSERT_EQ(keys.size(), 3u);
    // The second key marks the start of the fade and the third its end, 0.3 s later at the
    // removal.
    EXPECT_NEAR(keys[1].as_table()->at(1).number_or(-1), 9.7, 1e-9) << "the fade starts after 9.7 s";
    EXPECT_NEAR(keys[2].as_table()->at(1).number_or(-1), 10, 1e-9);
}

TEST_F(SoldierRallyTest, ReinforcementFadeInDisablesItsTweenAfterTenFrames) {
    unit->tween->disabled = false;
    drive(y_reinforcement_fade_in(stage.store, unit));
    // Two ticks make 0.25 s, short of 0.333 s; the third reaches 0.375 s.
    EXPECT_EQ(yields, 3) << "10/30 s at 8 ticks a second";
    EXPECT_TRUE(unit->tween->disabled);
}

}  // namespace
}  // namespace zq
