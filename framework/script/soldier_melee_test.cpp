/*
 * Drives the soldier's melee routines tick by tick and checks what they leave behind. Nearly all
 * tests share one fixture, which sets a soldier against an enemy it blocks; a test adds attacks,
 * plays a routine, then reads the damage queue, queued entities, attack clocks, signals and sound
 * requests. That fixture starts its stage without systems, so its player has to end the animations
 * the routines wait for. Table tests that call SetUp again get new entities, so pointers taken
 * earlier belong to the previous duel. The comparison of index and scan builds its own stages,
 * with systems, and runs each case twice.
 */
#include "framework/script/soldier_melee.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {

// googletest looks for PrintTo in the namespace of the printed type, so this one stays outside the
// unnamed namespace below. It makes a failed comparison of step results show the flag and the
// status.
void PrintTo(const StepResult& r, std::ostream* os) {
    *os << (r.busy ? "busy" : "false, ") << r.status;
}

namespace {

// Each template gets a sprite of its own, cloned from the component template, because the blows
// play animations on the soldier's sprites and the player below marks those as finished.
void with_sprite(EntityDb& db, const EntityPtr& t) {
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

// Registers the templates the duel and its blows refer to by name. A template or component left
// out here would be absent from each test that names it in an attack's mod, aura, fx or decal.
void register_duel(EntityDb& db) {
    EntityPtr s = db.register_t("soldier");
    db.add_comps(s, {"pos", "render", "unit", "health", "vis", "soldier", "nav_rally", "melee", "motion", "dodge"});
    with_sprite(db, s);
    // Attacks and their order start empty so that a test's first blow is number 1. The helpers
    // below derive the order entry from the size of the list and count on this.
    s->melee->attacks.clear();
    s->melee->order.clear();
    s->melee->range = 200;
    // At 1/8 s a tick this is 60 x 0.125 = 7.5 units of walking per tick, the figure behind the
    // positions that the walking tests expect.
    s->motion->max_speed = 60;
    EntityPtr e = db.register_t("enemy");
    db.add_comps(e, {"pos", "render", "unit", "health", "vis", "enemy", "nav_path", "motion", "dodge"});
    with_sprite(db, e);
    db.add_comps(db.register_t("damage"), {"damage"});
    db.add_comps(db.register_t("mod_hit"), {"modifier"});
    db.add_comps(db.register_t("aura_hit"), {"pos", "aura"});
    for (const char* name : {"fx_hit", "decal_hit", "pop_miss", "fx_steal"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"pos", "render"});
        with_sprite(db, t);
    }
}

// One recorded signal. The arguments are copied out of the span the handler receives, so a test
// can read them after the emitting call has returned.
struct Emitted {
    std::string signal;
    std::vector<Value> args;
};

// One soldier blocking one enemy from its melee slot, on a stage ticking
// 1/8 s. Animations run for `anim_len` seconds.
struct Duel : ::testing::Test {
    TestStage stage{{&register_components, &register_duel}};
    RecordingSoundDb sounds;
    EntityPtr soldier;
    EntityPtr enemy;
    // Read by play() on each tick; a non-looping animation counts as finished this long after its
    // sprite's ts. At 0.5 s it outlasts the hit time of 0.25, so a blow has a follow-through to
    // wait for.
    double anim_len = 0.5;
    std::vector<Emitted> emitted;
    // Keeps the signal handlers subscribed for the length of a test. SetUp drops the old handles
    // before it subscribes again, so that a table case doesn't count a signal twice.
    std::vector<Subscription> subs;

    // Called again by table tests: each case starts from a fresh duel.
    void SetUp() override {
        // The fixture outlives a single table case, so everything a case may have recorded or
        // queued is emptied first. Otherwise the counts of one case would include the hits, sounds
        // and signals of the case before.
        subs.clear();
        emitted.clear();
        sounds.requests.clear();
        stage.store.entities.clear();
        stage.store.damage_queue.clear();
        // The two empty arguments are the systems and their order: nothing but the routine under
        // test moves units, deals queued damage or advances animations. That is why tests can read
        // the damage queue as the routine left it.
        stage.start({}, {}, 0.125);
        stage.store.services.sounds = &sounds;
        stage.ticks(8);  // time 1: attack clocks at 0 are told apart from restarts
        enemy = put("enemy", {100, 100});
        soldier = put("soldier", {138, 100});  // on slot 1 of the enemy
        block_enemy(stage.store, *soldier, *enemy);
        for (const char* name : {"soldier-attack", "soldier-pickpocket"}) {
            // The name is captured by value, since the loop variable is gone when a signal
            // arrives; it points at a string literal, which lasts. Both signals end up in one
            // list, in the order they were emitted.
            subs.push_back(stage.signals.subscribe(name, [this, name](std::span<const Value> args) {
                emitted.push_back({name, {args.begin(), args.end()}});
            }));
        }
    }
    EntityPtr put(const char* name, Vec2 at) { return stage.put(name, at); }
    // Adds a single-target attack whose outcome is fixed: equal minimum and maximum damage leave
    // nothing to the roll, and the hit comes 0.25 s, or two ticks, into the blow. Its clock is
    // left as cloned; tests that need another value set it.
    Ref<Attack> blow(double cooldown = 1) {
        Ref<Attack> a = stage.db.clone_c<Attack>("melee_attack");
        a->hit_time = 0.25;
        a->damage_min = 10;
        a->damage_max = 10;
        a->cooldown = cooldown;
        a->pop.clear();
        a->sound = Name("swing");
        a->sound_hit = Name("thud");
        soldier->melee->attacks.push_back(a);
        // Order entries count from 1, so the size after the push is the number of the attack just
        // added: the first blow gets 1, the second 2. Pushing to the order before the attack list
        // would be off by one.
        soldier->melee->order.push_back(static_cast<std::int64_t>(soldier->melee->attacks.size()));
        return a;
    }
    // Adds an attack that strikes around the hit point, with bans and flags cleared so that they
    // exclude no victim. It sets no sound of its own, which the wind-up test allows for.
    Ref<Attack> area(double count_or_zero = 0) {
        Ref<Attack> a = stage.db.clone_c<Attack>("area_attack");
        a->hit_time = 0.25;
        a->damage_min = 5;
        a->damage_max = 5;
        a->damage_radius = 100;
        a->damage_bans = 0;
        a->damage_flags = 0;
        a->mod = Name("mod_hit");
        // Zero means no limit is set here and the count stays as cloned; only a positive argument
        // caps the number of victims.
        if (count_or_zero > 0) a->count = count_or_zero;
        soldier->melee->attacks.push_back(a);
        soldier->melee->order.push_back(static_cast<std::int64_t>(soldier->melee->attacks.size()));
        return a;
    }

    // Plays the task to its end; `each_tick(n)` runs after the n-th yield.
    template <class T, class F>
    T play(Task<T> task, F each_tick, int* yields_out = nullptr) {
        // Stands in for the animation system between two ticks. A non-looping sprite is marked as
        // run once when anim_len has passed since its ts; without this a routine waiting for the
        // end of its animation would not see it end.
        const auto between = [&](int n) {
            for (const Ref<Sprite>& s : soldier->render->sprites) {
                // The small slack keeps a span that rounds to just under anim_len from costing one
                // more tick.
                if (!s->loop && stage.store.tick_ts - s->ts >= anim_len - 1e-9) s->runs = 1;
            }
            // Called after the sprites are updated and before the routine resumes, so a change
            // made in the n-th call is what the routine finds on that tick.
            each_tick(n);
        };
        // A task that gives no result becomes a default T, which for the blows is false. A test
        // expecting true therefore also fails when the routine doesn't finish.
        return play_task(stage, std::move(task), between, 200, yields_out).value_or(T{});
    }
    template <class T>
    T play(Task<T> task) {
        return play(std::move(task), [](int) {});
    }

    // Entities of a template queued by the step, inserted by now or still waiting.
    std::vector<EntityPtr> queued(std::string_view name) const { return stage.made(name); }
    int count(std::string_view signal) const {
        return static_cast<int>(std::ranges::count(emitted, signal, &Emitted::signal));
    }
    // Matches a start request by default; pass true to ask whether the sound was told to stop. The
    // two kinds are kept apart so that a stop is not mistaken for a play.
    bool sound(std::string_view id, bool stop = false) const {
        return std::ranges::any_of(sounds.requests, [&](const auto& r) { return r.id == id && r.stop == stop; });
    }
};

// --- single blow --------------------------------------------------------------------

TEST_F(Duel, SingleBlowHitsTheBlockedEnemyAndRestartsTheSharedClocks) {
    // Four attacks separate the ways clocks are linked: one is tied to the blow by the shared
    // cooldown, one by the group \"g\", and the last by neither. Only that last clock may stay at
    // 0.
    Ref<Attack> a = blow();
    a->shared_cooldown = true;
    a->forced_cooldown = true;
    a->cooldown_group = Name("g");
    a->mod = Name("mod_hit");
    a->level = 2;
    a->hit_fx = Name("fx_hit");
    a->hit_offset = Vec2{5, 7};
    a->signal = "swing!";
    Ref<Attack> shared = blow();
    shared->shared_cooldown = true;
    Ref<Attack> grouped = blow();
    grouped->cooldown_group = Name("g");
    Ref<Attack> apart = blow();
    soldier->unit->damage_factor = 1.55;

    int yields = 0;
    // The count of yields measures the length of the blow: four ticks of 0.125 s make up the 0.5 s
    // animation, so the routine neither stops at the hit nor runs a tick too long.
    EXPECT_TRUE(play(
        y_soldier_do_single_melee_attack(stage.store, soldier, enemy, a), [](int) {}, &yields));
    EXPECT_EQ(yields, 4);  // the hit at 0.25, the follow-through to the end of the 0.5 s animation

    ASSERT_EQ(stage.store.damage_queue.size(), 1u);
    const Damage& d = *stage.store.damage_queue[0]->damage;
    EXPECT_EQ(d.value, 16);  // ceil(1.55 x 10)
    EXPECT_EQ(d.damage_type, DAMAGE_PHYSICAL);
    EXPECT_EQ(d.source_id, soldier->id);
    EXPECT_EQ(d.target_id, enemy->id);
    EXPECT_FALSE(d.track_kills);

    // Every clock restarts at the start of the blow, not at its hit.
    EXPECT_EQ(a->ts, 1);
    EXPECT_EQ(shared->ts, 1);
    EXPECT_EQ(grouped->ts, 1);
    EXPECT_EQ(apart->ts, 0);
    // The forced clock belongs to the soldier's melee component rather than to one attack, and
    // takes the same start time as the attacks.
    EXPECT_EQ(soldier->melee->forced_ts, 1);

    const auto mods = queued("mod_hit");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]->modifier->target_id, enemy->id);
    EXPECT_EQ(mods[0]->modifier->level, 2);
    // Unlike the cooldowns, the modifier is stamped at the moment of the hit: the blow starts at 1
    // and hits 0.25 later.
    EXPECT_EQ(mods[0]->modifier->ts, 1.25);
    const auto fx = queued("fx_hit");
    ASSERT_EQ(fx.size(), 1u);
    // The offset {5, 7} is applied to the soldier at (138, 100), giving y = 107. The x offset may
    // point to either side, so only its size is compared.
    EXPECT_EQ(fx[0]->pos->y, 107);
    EXPECT_EQ(std::abs(fx[0]->pos->x - 138), 5);

    ASSERT_EQ(count("soldier-attack"), 1);
    // Value holds numbers as double, hence the cast; comparing with the bare integer id would
    // depend on a conversion.
    EXPECT_EQ(emitted[0].args[0], Value(static_cast<double>(soldier->id)));
    EXPECT_EQ(emitted[0].args[1], Value(1.0));
    EXPECT_EQ(emitted[0].args[2], Value("swing!"));
    EXPECT_TRUE(sound("swing"));
    EXPECT_TRUE(sound("thud"));
    EXPECT_TRUE(sound("swing", true));
}

// A dodge by the target is decided at the hit, when the swing has already been spent: the cooldown
// and the signal come as usual, while damage, modifier, fx and decal are all held back.
TEST_F(Duel, DodgedBlowRestartsItsCooldownAndLeavesNoMark) {
    Ref<Attack> a = blow();
    a->mod = Name("mod_hit");
    a->hit_fx = Name("fx_hit");
    a->hit_decal = Name("decal_hit");
    a->signal = true;
    // A chance of 1 makes the dodge certain, so the test needs no scripted random numbers. The pop
    // it shows is the one mark that does appear.
    enemy->dodge->chance = 1;
    enemy->dodge->show_pop = true;

    EXPECT_TRUE(play(y_soldier_do_single_melee_attack(stage.store, soldier, enemy, a)));
    EXPECT_EQ(a->ts, 1);
    EXPECT_EQ(count("soldier-attack"), 1);
    EXPECT_EQ(queued("pop_miss").size(), 1u);
    EXPECT_TRUE(stage.store.damage_queue.empty());
    EXPECT_TRUE(queued("mod_hit").empty());
    EXPECT_TRUE(queued("fx_hit").empty());
    EXPECT_TRUE(queued("decal_hit").empty());
}

// The counterpart of the dodge: here the hit lands but its damage type asks for none. The queue
// stays empty, yet the modifier, aura, fx and decal must each appear once, so they can't hang on
// damage being queued.
TEST_F(Duel, BlowWithoutDamageStillLeavesItsEffects) {
    Ref<Attack> a = blow();
    a->damage_type = DAMAGE_NONE;
    a->mod = Name("mod_hit");
    a->hit_aura = Name("aura_hit");
    a->hit_fx = Name("fx_hit");
    a->hit_decal = Name("decal_hit");
    EXPECT_TRUE(play(y_soldier_do_single_melee_attack(stage.store, soldier, enemy, a)));
    EXPECT_TRUE(stage.store.damage_queue.empty());
    for (const char* name : {"mod_hit", "aura_hit", "fx_hit", "decal_hit"}) EXPECT_EQ(queued(name).size(), 1u) << name;
    // The aura names the soldier as its source and carries the victim in its extra table, where
    // the id is stored as a number like other script values.
    EXPECT_EQ(queued("aura_hit")[0]->aura->source_id, soldier->id);
    EXPECT_EQ(queued("aura_hit")[0]->aura->extra.get("target_id"), Value(static_cast<double>(enemy->id)));
}

// Each case disturbs the soldier during the wind-up. Clocks carry the start time but are written
// only once the wind-up is over, so an aborted blow leaves them at 0 and can be tried again
// without waiting for its cooldown.
TEST_F(Duel, WindUpAbortsLeaveTheClocksAlone) {
    enum Kind { single, area_blow };
    struct Case {
        const char* what;
        Kind kind;
        bool ignore_rally;
        // A plain function pointer is enough because the lambdas capture nothing; they are handed
        // the soldier of the current case, which SetUp has just replaced.
        void (*interrupt)(Entity&);
        bool hits;
    };
    const Case cases[] = {
        {"stun", single, false, [](Entity& u) { u.unit->is_stunned = true; }, false},
        {"death", single, false, [](Entity& u) { u.health->dead = true; }, false},
        {"loud dodge", single, false, [](Entity& u) { u.dodge->active = true; }, false},
        {"silent dodge goes on", single, false, [](Entity& u) { u.dodge->active = u.dodge->silent = true; }, true},
        {"rally order", single, false, [](Entity& u) { u.nav_rally->new_ = true; }, false},
        {"rally order ignored", single, true, [](Entity& u) { u.nav_rally->new_ = true; }, true},
        {"area: rally order even when ignored", area_blow, true, [](Entity& u) { u.nav_rally->new_ = true; }, false},
    };
    for (const Case& c : cases) {
        SetUp();
        Ref<Attack> a = c.kind == single ? blow() : area();
        a->ignore_rally_change = c.ignore_rally;
        a->signal = true;
        // Taken before the blow is played, since the clock must show the start and not the later
        // time of the hit.
        const double start = stage.store.tick_ts;
        auto task = c.kind == single ? y_soldier_do_single_melee_attack(stage.store, soldier, enemy, a)
                                     : y_soldier_do_single_area_attack(stage.store, soldier, enemy, a);
        const bool hit = play(std::move(task), [&](int n) {
            // After the first yield 0.125 s have passed and the hit is due at 0.25, so the change
            // falls inside the wind-up.
            if (n == 1) c.interrupt(*soldier);
        });
        EXPECT_EQ(hit, c.hits) << c.what;
        EXPECT_EQ(a->ts, c.hits ? start : 0) << c.what;
        EXPECT_EQ(count("soldier-attack"), c.hits ? 1 : 0) << c.what;
        // The swing sound is stopped whether the blow hits or aborts. Area blows are let off
        // because area() gives them no such sound.
        EXPECT_TRUE(sound("swing", true) || c.kind == area_blow) << c.what;
    }
}

// The amount taken is the roll rounded to a whole number, then capped by what the enemy carries. A
// roll of 3.4 becomes 3 but the bag holds 2, so 2 are taken; 1.6 becomes 2; 0.3 becomes 0.
TEST_F(Duel, PickpocketTakesRoundedGoldUpToTheBag) {
    struct Case {
        double roll, bag, taken;
        bool signal;
    };
    const Case cases[] = {{3.4, 2, 2, true}, {0.3, 2, 0, false}, {1.6, 10, 2, true}};
    for (const Case& c : cases) {
        SetUp();
        soldier->pickpocket = stage.db.clone_c<Pickpocket>("pickpocket");
        soldier->pickpocket->chance = 1;
        // Equal bounds turn the random range into the exact roll of the case, and the chance of 1
        // above makes the theft happen every time.
        soldier->pickpocket->steal_min = c.roll;
        soldier->pickpocket->steal_max = c.roll;
        soldier->pickpocket->extra.set("fx", "fx_steal");
        soldier->pickpocket->extra.set("sound", "coins");
        enemy->enemy->gold_bag = c.bag;
        stage.store.player_gold = 100;
        Ref<Attack> a = blow();
        EXPECT_TRUE(play(y_soldier_do_single_melee_attack(stage.store, soldier, enemy, a)));
        // Gold is moved, not created: what the bag loses the player gains. With a bag of 10 and a
        // roll of 1.6 the bag ends at 8 and the player at 102.
        EXPECT_EQ(enemy->enemy->gold_bag, c.bag - c.taken) << c.roll;
        EXPECT_EQ(stage.store.player_gold, 100 + c.taken) << c.roll;
        EXPECT_EQ(count("soldier-pickpocket"), c.signal ? 1 : 0) << c.roll;
        EXPECT_EQ(sound("coins"), c.signal) << c.roll;
        // The fx is spawned even when the roll rounds to nothing, unlike the signal and the coin
        // sound, which need at least one gold taken.
        EXPECT_EQ(queued("fx_steal").size(), 1u) << c.roll;
    }
}

// --- looped blows --------------------------------------------------------------------

TEST_F(Duel, LoopedBlowStunnedInItsSecondLoopPlaysTheEnd) {
    // A stun in a later loop ends the spinning early but not the attack: the hit of the first loop
    // still counts as success, and the end animation and end sound are played. The signal is left
    // out, as the loops were not completed.
    Ref<Attack> a = blow();
    a->loops = 3;
    a->signal = true;
    a->extra.set("animations", Table::make({"", "spin", "spin_end"}));
    a->extra.set("sound_end", "spin_stop");
    // Loop 1 runs from 1.0 to 1.5; loop 2 starts at 1.5 and its hit would be at 1.75.
    const bool hit = play(y_soldier_do_loopable_melee_attack(stage.store, soldier, enemy, a), [&](int) {
        // Comparing with == is sound here because times built from steps of 1/8 are exact in
        // binary. The stun falls between the start of loop 2 and its hit, leaving one entry in the
        // damage queue.
        if (stage.store.tick_ts == 1.625) soldier->unit->is_stunned = true;
    });
    EXPECT_TRUE(hit);
    EXPECT_EQ(stage.store.damage_queue.size(), 1u);
    EXPECT_EQ(count("soldier-attack"), 0);
    EXPECT_TRUE(sound("spin_stop"));
    EXPECT_EQ(soldier->render->sprites[0]->name, Name("spin_end"));
}

// Two loops with two hit times each give 2 x 2 = 4 hits. The clock still shows the start of the
// whole attack, 1, although the last hit comes at 1.5 + 0.25 = 1.75, and the signal is sent once
// rather than per hit.
TEST_F(Duel, LoopedBlowHitsAtEachHitTimeWithTheStartAsItsClock) {
    Ref<Attack> a = blow();
    a->loops = 2;
    a->hit_times = {0.125, 0.25};
    a->signal = true;
    a->extra.set("animations", Table::make({"", "spin"}));
    std::vector<double> stamps;
    EXPECT_TRUE(play(y_soldier_do_loopable_melee_attack(stage.store, soldier, enemy, a),
                     [&](int) { stamps.push_back(a->ts); }));
    EXPECT_EQ(stage.store.damage_queue.size(), 4u);
    EXPECT_EQ(a->ts, 1);
    EXPECT_EQ(count("soldier-attack"), 1);

    // The unit stops blocking: the remaining hits count but land nowhere.
    SetUp();
    Ref<Attack> b = blow();
    b->loops = 1;
    b->hit_times = {0.125, 0.25};
    b->extra.set("animations", Table::make({"", "spin"}));
    const bool hit = play(y_soldier_do_loopable_melee_attack(stage.store, soldier, enemy, b), [&](int n) {
        // The first hit is due 0.125 s in, on this very tick. The callback runs before the routine
        // resumes, so even that hit finds no blocked enemy and nothing is queued.
        if (n == 1) unblock_target(stage.store, *soldier);
    });
    EXPECT_TRUE(hit);
    EXPECT_TRUE(stage.store.damage_queue.empty());
}

// --- area blows --------------------------------------------------------------------------

TEST_F(Duel, AreaBlowHitsTheNearestCountedVictims) {
    // The others stand at x = 198, 128, 168 and 88, in no order of distance, so the result can't
    // come from the order they were made. The blocked enemy is 38 away and third nearest: with a
    // count of 2 it gets no hit although it is the target passed in.
    std::vector<EntityPtr> others;
    for (double dx : {60.0, -10.0, 30.0, -50.0}) others.push_back(put("enemy", {138 + dx, 100}));
    Ref<Attack> a = area(2);
    EXPECT_TRUE(play(y_soldier_do_single_area_attack(stage.store, soldier, enemy, a)));
    ASSERT_EQ(stage.store.damage_queue.size(), 2u);
    const auto mods = queued("mod_hit");
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(mods[0]->modifier->target_id, others[1]->id);  // 10 away
    // Victims are numbered from 1 in order of distance, and each modifier carries the number of
    // its own victim.
    EXPECT_EQ(mods[0]->modifier->extra.get("target_idx"), Value(1.0));
    EXPECT_EQ(mods[1]->modifier->target_id, others[2]->id);  // 30 away
    EXPECT_EQ(mods[1]->modifier->extra.get("target_idx"), Value(2.0));
    EXPECT_EQ(stage.store.damage_queue[0]->damage->value, 5);
}

// An area blow needs no living target: it plays out against empty ground, restarts its clock,
// sends its signal and leaves aura, fx and decal. Only the per-victim part is missing.
TEST_F(Duel, AreaBlowWithoutVictimsStillRestartsAndLeavesItsEffects) {
    enemy->health->dead = true;
    Ref<Attack> a = area();
    a->signal = true;
    a->hit_aura = Name("aura_hit");
    a->hit_fx = Name("fx_hit");
    a->hit_decal = Name("decal_hit");
    EXPECT_TRUE(play(y_soldier_do_single_area_attack(stage.store, soldier, enemy, a)));
    EXPECT_TRUE(stage.store.damage_queue.empty());
    EXPECT_EQ(a->ts, 1);
    EXPECT_EQ(count("soldier-attack"), 1);
    for (const char* name : {"aura_hit", "fx_hit", "decal_hit"}) EXPECT_EQ(queued(name).size(), 1u) << name;
}

// --- attack choice ---------------------------------------------------------------------

TEST_F(Duel, AttackIsReadyOnlyStrictlyAfterItsCooldown) {
    // The comparison is strict. With the clock at 10 and a cooldown of 1 the attack is not ready
    // at 11, where exactly 1 s has passed, but it is one tick later, at 11.125.
    Ref<Attack> a = blow(1);
    a->ts = 10;
    // The time is written directly instead of ticking there; a pick reads only the current time
    // and the clocks, so nothing else has to run.
    stage.store.tick_ts = 11;
    EXPECT_FALSE(soldier_pick_melee_attack(stage.store, soldier, enemy));
    stage.store.tick_ts = 11 + stage.store.tick_length;
    EXPECT_EQ(soldier_pick_melee_attack(stage.store, soldier, enemy), a);
    EXPECT_EQ(soldier->melee->last_attack->target_id, enemy->id);

    // The forced cooldown is strict too.
    a->ts = 0;
    // The attack's own clock is set back to 0, so its cooldown is long over and only the forced
    // one can refuse. It is exactly 2 s old with a length of 2, which is not enough.
    a->forced_cooldown = true;
    soldier->melee->forced_cooldown = 2;
    soldier->melee->forced_ts = stage.store.tick_ts - 2;
    EXPECT_FALSE(soldier_pick_melee_attack(stage.store, soldier, enemy));
}

// At 30 and 60 ticks a second the clock reads a hair off a span in seconds:
// from any start, a strict cooldown of whole ticks is ready on the next tick.
TEST_F(Duel, StrictCooldownOfWholeTicksAtRealTickLengths) {
    struct Case {
        double tick_length;
        double cooldown;
        int ready_after;
    };
    // The expected number is the cooldown in ticks plus one. At 1/30 s, 0.1 s is 3 ticks and the
    // attack is ready after 4; at 1/60 s, fts(1) spans 2 ticks and it is ready after 3.
    for (const Case c : {Case{1.0 / 30, fts(3), 4}, Case{1.0 / 30, 0.1, 4}, Case{1.0 / 60, fts(1), 3}}) {
        stage.start({}, {}, c.tick_length);
        Ref<Attack> a = blow(c.cooldown);
        // Each round starts where the last one ended, so the start time moves along and the
        // subtraction rounds differently from round to round. A rounding error that shows only at
        // some times would slip past a single start.
        for (int start = 0; start < 300; ++start) {
            a->ts = stage.store.tick_ts;
            int ticks = 0;
            // The limit of 20 ticks turns an attack that never gets ready into a reported failure
            // instead of an endless loop. Picking doesn't restart the clock, so the line above
            // sets it for each round.
            while (!soldier_pick_melee_attack(stage.store, soldier, enemy) && ticks < 20) {
                stage.ticks(1);
                ++ticks;
            }
            if (ticks != c.ready_after) {
                ADD_FAILURE() << "cooldown " << c.cooldown << " at tick length " << c.tick_length << ": ready after "
                              << ticks << " ticks from tick " << stage.store.tick;
                // One message per case is enough; leaving the loop here still lets the remaining
                // cases run.
                break;
            }
        }
        // The soldier is kept from case to case, so the attack must go before the next one is
        // added; otherwise the old one could be picked in its place.
        soldier->melee->attacks.clear();
        soldier->melee->order.clear();
    }
}

TEST_F(Duel, FailedChanceRestartsOnlyThatAttackAndTheNextMayBeChosen) {
    Ref<Attack> unlucky = blow(0.5);
    unlucky->chance = 0.5;
    Ref<Attack> next = blow(0.5);
    // The draws are fixed: 0.7 misses the chance of 0.5, and 0.1 is there for the next attack. The
    // failed one is charged its full cooldown from time 5, so it isn't rolled again on the
    // following tick.
    stage.random = Random::scripted({0.7, 0.1});
    stage.store.tick_ts = 5;
    EXPECT_EQ(soldier_pick_melee_attack(stage.store, soldier, enemy), next);
    EXPECT_EQ(unlucky->ts, 5);
    EXPECT_EQ(next->ts, 0);  // the pick does not start the clock: the blow does
}

// Too few victims is not treated like a failed chance: the attack is passed over without touching
// its clock, so it can be picked as soon as one more enemy comes close.
TEST_F(Duel, AreaAttackShortOfItsCountIsSkippedAndStaysReady) {
    Ref<Attack> a = area();
    a->min_count = 3;
    a->vis_bans = 0;
    a->vis_flags = 0;
    // A cooldown of 0 keeps this one ready at each pick, so getting it back means that the area
    // attack ahead of it in the order was skipped.
    Ref<Attack> fallback = blow(0);
    put("enemy", {150, 100});  // two enemies within 100 of the soldier
    stage.store.tick_ts = 5;
    EXPECT_EQ(soldier_pick_melee_attack(stage.store, soldier, enemy), fallback);
    EXPECT_EQ(a->ts, 0);
    // The third enemy, 22 units from the soldier, meets the minimum of 3, and the area attack wins
    // again since it comes first in the order.
    put("enemy", {160, 100});
    EXPECT_EQ(soldier_pick_melee_attack(stage.store, soldier, enemy), a);
}

// Both attacks have just started a cooldown of 100, so neither could be picked by its clock. The
// pending flag alone lets the counter through; picking it clears the flag, and the second pick
// finds nothing.
TEST_F(Duel, PendingCounterAttackIsPlayedAtOnce) {
    Ref<Attack> a = blow(100);
    a->ts = stage.store.tick_ts;
    Ref<Attack> counter = stage.db.clone_c<Attack>("melee_attack");
    counter->cooldown = 100;
    counter->ts = stage.store.tick_ts;
    soldier->dodge->counter_attack = counter;
    soldier->dodge->counter_attack_pending = true;
    EXPECT_EQ(soldier_pick_melee_attack(stage.store, soldier, enemy), counter);
    EXPECT_FALSE(soldier->dodge->counter_attack_pending);
    EXPECT_EQ(soldier->melee->last_attack->attack, counter);
    EXPECT_FALSE(soldier_pick_melee_attack(stage.store, soldier, enemy));
}

// --- target choice ------------------------------------------------------------------------

TEST_F(Duel, MainBlockerKeepsItsEnemyAndASecondOneLeavesForAFreeEnemy) {
    // From the second soldier at (150, 100) the flyer is about 45 away and the free enemy 50. The
    // flyer is nearer, so it would be chosen if its flying flag didn't rule it out.
    EntityPtr free_enemy = put("enemy", {120, 140});
    EntityPtr flyer = put("enemy", {110, 120});
    flyer->vis->flags = F_FLYING;
    EXPECT_EQ(soldier_pick_melee_target(stage.store, soldier), enemy);

    // Joins an enemy that already has a blocker and so ranks second, which is what allows it to
    // leave; the first blocker above stays although the same free enemy is in reach.
    EntityPtr second = put("soldier", {150, 100});
    block_enemy(stage.store, *second, *enemy);
    EXPECT_EQ(soldier_pick_melee_target(stage.store, second), free_enemy);

    // A blocking turned invalid is released.
    enemy->health->dead = true;
    const EntityPtr picked = soldier_pick_melee_target(stage.store, soldier);
    EXPECT_TRUE(std::ranges::find(enemy->enemy->blockers, soldier->id) == enemy->enemy->blockers.end());
    EXPECT_NE(picked, enemy);
}

// The step walks each blocker to the slot of its own rank, and a second
// blocker that leaves for a free enemy blocks that one and takes its slot.
TEST_F(Duel, BlockersStepToTheSlotOfTheirRank) {
    struct Case {
        const char* what;
        bool second;      // the stepping soldier blocks as the second blocker
        bool free_enemy;  // an unblocked enemy stands within its guard
        StepResult result;
    };
    const Case cases[] = {
        {"the main blocker on its slot", false, true, StepResult::in_cooldown()},
        {"a second blocker, no free enemy", true, false, StepResult::busy_now()},
        {"a second blocker, a free enemy", true, true, StepResult::busy_now()},
    };
    for (const Case& c : cases) {
        SetUp();
        EntityPtr second = put("soldier", {150, 100});
        block_enemy(stage.store, *second, *enemy);
        const EntityPtr free = c.free_enemy ? put("enemy", {120, 140}) : EntityPtr();
        const EntityPtr unit = c.second ? second : soldier;
        // Only a second blocker with somewhere to go changes its enemy; in the other cases the
        // blocking must stay as it was.
        const EntityPtr expected = c.second && c.free_enemy ? free : enemy;
        const Vec2 from = pos_of(*unit);

        // Starts as done, a result no case here expects, so a step that fails to fill it in is
        // noticed.
        StepResult ready = StepResult::done();
        // The return value tells whether there is a blow to play. These soldiers have no attacks,
        // so it is false throughout and the reason has to be read from the second result.
        EXPECT_FALSE(start_soldier_melee_past(stage.store, unit, ready, MeleeQuick::unasked)) << c.what;
        EXPECT_EQ(ready, c.result) << c.what;
        EXPECT_EQ(unit->soldier->target_id, expected->id) << c.what;
        // Rank depends on the enemy: the soldier that stays is still second there, but on the free
        // enemy it becomes first and therefore heads for another slot.
        EXPECT_EQ(blocker_rank_in(*expected, *unit), c.second && !c.free_enemy ? 2 : 1) << c.what;
        EXPECT_EQ(blocker_rank_in(*enemy, *unit).has_value(), expected == enemy) << c.what;
        const std::optional<MeleeSlot> slot = melee_slot_position(*unit, *expected);
        ASSERT_TRUE(slot) << c.what;
        if (c.result.busy) {
            EXPECT_EQ(unit->motion->dest, slot->pos) << c.what;
            // One step covers only a tick of walking, so the test asks for the right destination
            // and a shorter distance, not for arrival.
            EXPECT_LT(distance_sq(pos_of(*unit), slot->pos), distance_sq(from, slot->pos)) << c.what;
        } else {
            EXPECT_EQ(pos_of(*unit), slot->pos) << c.what;
        }
    }
}

TEST_F(Duel, NewTargetsRespectMaxBlockersAndUnwalkableCells) {
    unblock_target(stage.store, *soldier);
    EntityPtr other = put("soldier", {60, 100});
    block_enemy(stage.store, *other, *enemy);

    // The other soldier already fills the single place. Once the limit is unset, the same enemy
    // can be chosen again and shared.
    enemy->enemy->max_blockers = 1;
    EXPECT_FALSE(soldier_pick_melee_target(stage.store, soldier));
    enemy->enemy->max_blockers.reset();
    EXPECT_EQ(soldier_pick_melee_target(stage.store, soldier), enemy);
    unblock_target(stage.store, *soldier);

    // With the blocker gone, the cell under the enemy is the only thing left that can turn a new
    // choice down.
    unblock_target(stage.store, *other);
    TerrainGrid grid(stage.hub, GridFolders{});
    ASSERT_TRUE(grid.init_grid(20, 20, 0, 0));
    const GridCell c = grid.get_coords(100, 100);
    ASSERT_TRUE(grid.set_cell(c.x, c.y, TERRAIN_LAND | TERRAIN_NOWALK));
    stage.store.services.grid = &grid;
    EXPECT_FALSE(soldier_pick_melee_target(stage.store, soldier));

    // Blocked already: it stays the target wherever it stands.
    block_enemy(stage.store, *soldier, *enemy);
    EXPECT_EQ(soldier_pick_melee_target(stage.store, soldier), enemy);
    // The grid is local to this test while the store lives on in the fixture, so the pointer must
    // not stay behind.
    stage.store.services.grid = nullptr;
}

// A freshly picked target stands: the switch to a free enemy is only for a
// unit already blocking one as a second blocker.
TEST_F(Duel, FreshTargetIsNotReplacedByTheFreeEnemySearch) {
    unblock_target(stage.store, *soldier);
    // Without paths the foremost search ties and keeps id order: `enemy` comes first.
    EntityPtr near = put("enemy", {150, 100});

    // The second enemy is 12 away and the first 38. A hero goes by distance, whereas an ordinary
    // soldier would take the first, so the hero is removed again before the next check.
    soldier->hero = stage.db.clone_c<Hero>("hero");
    EXPECT_EQ(soldier_pick_melee_target(stage.store, soldier), near) << "a hero takes the nearest";
    soldier->hero = {};

    // This key means something only to the callback below. It rejects the enemy that would
    // otherwise come first, and the choice has to fall on the next candidate and stay there.
    enemy->extra.set("refused", true);
    soldier->melee->fn_can_pick = [](const EntityPtr&, Store&, const EntityPtr& e) {
        return !e->extra.get("refused").truthy();
    };
    EXPECT_EQ(soldier_pick_melee_target(stage.store, soldier), near) << "fn_can_pick refused the other";
}

// A routine's hint of the enemy its soldier blocks picks as the search of the
// world does, also once that enemy left and the world moved its slots. The
// enemy stands beyond the guard's reach, so only the blocking keeps it.
TEST_F(Duel, BlockedEnemyHintPicksAsTheSearch) {
    struct Case {
        const char* what;
        bool leaves;  // the blocked enemy leaves the world between two passes
        bool comes;   // and another comes, the slots compacted
    };
    const Case cases[] = {
        {"the enemy stays", false, false},
        {"the enemy left", true, false},
        {"the enemy left, another came", true, true},
    };
    // Ids differ between the two duels: the target id is told by its role.
    struct Seen {
        StepResult ready;
        bool names_first;
        bool names_newcomer;
        bool operator==(const Seen&) const = default;
    };
    for (const Case& c : cases) {
        std::vector<Seen> seen;
        for (const bool hinted : {true, false}) {
            SetUp();
            // The enemy is now 462 units from the soldier, whose range is 200, so a new search
            // could not find it.
            enemy->pos->x = 600;
            // Declared outside the pass so that it survives from the first to the second. The
            // second pass then starts with a hint that may be out of date, which is the situation
            // being tested.
            EntityHint blocked_at;
            StepResult ready;
            const auto pass = [&] {
                ready = StepResult::done();
                (void)start_soldier_melee_past(stage.store, soldier, ready, MeleeQuick::unasked,
                                               hinted ? &blocked_at : nullptr);
            };
            pass();
            if (c.leaves) stage.store.entities.erase(enemy->id);
            EntityPtr newcomer;
            if (c.comes) {
                newcomer = put("enemy", {110, 100});
                // Compacting moves entities to other slots, so a position remembered by the first
                // pass may now hold something else. The hint must be checked against the enemy's
                // id, not taken at its word.
                stage.store.entities.compact();
            }
            pass();
            const std::optional<EntityId> target = soldier->soldier->target_id;
            seen.push_back({ready, target == enemy->id, newcomer && target == newcomer->id});
        }
        EXPECT_EQ(seen[0], seen[1]) << c.what;
        EXPECT_EQ(seen[0].ready == StepResult::no_target(), c.leaves && !c.comes) << c.what;
        // When the enemy leaves and no other comes, the soldier goes on naming the departed one:
        // its target id is overwritten by a new target but not cleared. A result of no target
        // therefore doesn't mean that the id is empty.
        EXPECT_EQ(seen[0].names_first, !c.comes) << c.what;
        EXPECT_EQ(seen[0].names_newcomer, c.comes) << c.what;
    }
}

// --- the loop ------------------------------------------------------------------------------

TEST_F(Duel, LoopStepResults) {
    // Released first, so that the step has to find, block and walk to the enemy by itself.
    unblock_target(stage.store, *soldier);
    soldier->pos->x = 150;  // 12 units from the slot: one tick of walking at 60 u/s is 7.5
    Ref<Attack> a = blow(0.5);
    a->xp_from_skill = Name("slash");
    soldier->hero = stage.db.clone_c<Hero>("hero");
    soldier->hero->skills.as_table()->set("slash", Table::make_record({{"xp_gain_factor", 3}}));
    std::vector<Value> earned;
    SkillXpFn xp = [&](const EntityPtr& hero, const Value& skill) {
        EXPECT_EQ(hero, soldier);
        earned.push_back(skill);
    };
    // Makes a new routine per call, so all progress between steps lives in the entities. From x =
    // 150 the first step walks 7.5 units, and the second covers the remaining 4.5 but still
    // answers busy.
    auto step = [&] { return play(y_soldier_melee_block_and_attacks(stage.store, soldier, xp)); };

    EXPECT_EQ(step(), StepResult::busy_now());  // walking
    EXPECT_EQ(step(), StepResult::busy_now());  // arrives on this call
    EXPECT_EQ(soldier->pos->x, 138);
    EXPECT_EQ(earned.size(), 0u);
    EXPECT_EQ(step(), StepResult::done());  // the blow starts on the next call
    EXPECT_EQ(earned.size(), 1u);
    // The blow took 0.5 s, exactly its cooldown, counted from its start. As readiness is strict,
    // the attack is still one tick short.
    EXPECT_EQ(step(), StepResult::in_cooldown());

    // Interrupted: busy, and the skill experience was earned all the same.
    stage.ticks(16);
    const StepResult interrupted = play(y_soldier_melee_block_and_attacks(stage.store, soldier, xp),
                                        [&](int) { soldier->unit->is_stunned = true; });
    EXPECT_EQ(interrupted, StepResult::busy_now());
    // The skill experience is given when the blow begins, so the stun that stops it before the hit
    // doesn't take it back.
    EXPECT_EQ(earned.size(), 2u);

    enemy->health->dead = true;
    EXPECT_EQ(step(), StepResult::no_target());
}

// A pass that plays no blow makes no routine: `ready` says why, and the walk
// to the slot is taken all the same.
TEST_F(Duel, StartMakesAStepOnlyForABlowToPlay) {
    struct Case {
        const char* what;
        double enemy_x;
        double soldier_x;  // the slot is at 138
        // Turned into a clock relative to the current time: at time 1 a value of 10 puts the clock
        // at -9, long past the cooldown, and 0.5 puts it in the middle of one.
        double since_blow;  // cooldown 1
        bool step;
        StepResult result;
        double soldier_x_after;
    };
    const Case cases[] = {
        {"no enemy in range", 500, 138, 10, false, StepResult::no_target(), 138},
        {"an enemy, off the slot", 100, 150, 10, false, StepResult::busy_now(), 142.5},
        {"on the slot, the attack cooling down", 100, 138, 0.5, false, StepResult::in_cooldown(), 138},
        {"on the slot, the attack ready", 100, 138, 10, true, StepResult::done(), 138},
    };
    for (const Case& c : cases) {
        SetUp();
        Ref<Attack> a = blow();
        unblock_target(stage.store, *soldier);
        // Both units are moved after the blocking is released, so the step judges them by position
        // alone. At 500 the enemy is 362 away, beyond the range of 200; at 150 the soldier ends
        // its tick at 142.5.
        enemy->pos->x = c.enemy_x;
        soldier->pos->x = c.soldier_x;
        a->ts = stage.store.tick_ts - c.since_blow;
        StepResult ready = StepResult::done();
        std::optional<Task<StepResult>> step = start_soldier_melee_attacks(stage.store, soldier, ready);
        ASSERT_EQ(step.has_value(), c.step) << c.what;
        EXPECT_EQ(soldier->pos->x, c.soldier_x_after) << c.what;
        // The reason is final only when no routine was made. If there is one, the answer is what
        // it returns at its end.
        const StepResult result = step ? play(std::move(*step)) : ready;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(stage.store.damage_queue.size(), c.step ? 1U : 0U) << c.what;
    }
}

// With the world's spatial index the step answers a soldier that blocks no
// one from the index around its guard centre; it answers as a scan does.
TEST(MeleeStartIndexed, AnswersAsTheScan) {
    // The reach is measured from the rally centre at x = 600, not from the soldier at 138. An
    // enemy at 650 is 50 from it and found; one at 160 is 440 away and ignored though it stands
    // beside the soldier; 900 is 300 away and kept only by an existing blocking.
    struct Case {
        const char* what;
        Vec2 enemy;
        bool blocking;
        bool target;  // the soldier blocks the enemy after the step
    };
    const Case cases[] = {
        {"no enemy near", {900, 100}, false, false},
        {"an enemy near the guard centre", {650, 100}, false, true},
        {"an enemy near the soldier, far from its centre", {160, 100}, false, false},
        {"blocking an enemy far away", {900, 100}, true, true},
    };
    struct Seen {
        bool step;
        StepResult ready;
        bool target;
        bool operator==(const Seen&) const = default;
    };
    // Each case is run with the index first and without it second. Both runs build a fresh stage,
    // so neither can leave anything for the other.
    for (const Case& c : cases) {
        std::vector<Seen> seen;
        for (const bool indexed : {true, false}) {
            SpatialIndex index;  // outlives the run, whose end releases it
            TestStage stage{{&register_components, &register_duel}};
            stage.store.visible_coords = {.left = -170, .right = 1194, .bottom = 0, .top = 768};
            // Handed over before the stage starts, so that the systems find it from their first
            // tick.
            if (indexed) stage.store.services.index = &index;
            stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                        {"sso", "sso_post"}, 0.125);
            EntityPtr soldier = stage.spawn("soldier");
            soldier->pos->x = 138;
            soldier->pos->y = 100;
            soldier->nav_rally->center = Vec2{600, 100};
            EntityPtr enemy = stage.spawn("enemy");
            enemy->pos->x = c.enemy.x;
            enemy->pos->y = c.enemy.y;
            stage.ticks(1);  // inserts both and builds the index
            // Without this check a run whose index never came to life would fall back to the scan,
            // and the comparison would pass by comparing the scan with itself.
            ASSERT_EQ(live_index(stage.store) != nullptr, indexed) << c.what;
            if (c.blocking) block_enemy(stage.store, *soldier, *enemy);
            StepResult ready = StepResult::done();
            const std::optional<Task<StepResult>> step = start_soldier_melee_attacks(stage.store, soldier, ready);
            seen.push_back({step.has_value(), ready, soldier->soldier->target_id == enemy->id});
        }
        // Equality alone would also hold if both ways were wrong together, so the expected target
        // is checked on its own below.
        EXPECT_EQ(seen[0], seen[1]) << c.what;
        EXPECT_EQ(seen[0].target, c.target) << c.what;
        if (!c.target) {
            EXPECT_EQ(seen[0].ready, StepResult::no_target()) << c.what;
        }
    }
}

// The step is called without the experience callback that the loop test passes in. The gain is
// then worked out from the entry named by the attack's skill and stored on the hero, where a later
// reader can collect it.
TEST_F(Duel, WithoutAnXpFunctionAHeroQueuesItsSkillExperience) {
    Ref<Attack> a = blow(0.5);
    a->xp_from_skill = Name("slash");
    soldier->hero = stage.db.clone_c<Hero>("hero");
    soldier->hero->skills.as_table()->set("slash", Table::make_record({{"level", 2}, {"xp_gain_factor", 3}}));
    EXPECT_EQ(play(y_soldier_melee_block_and_attacks(stage.store, soldier)), StepResult::done());
    EXPECT_EQ(soldier->hero->xp_queued, 6) << "level 2 x factor 3";
}

}  // namespace
}  // namespace zq
