/*
 * Runs the support auras in a simulated world, tick by tick, and checks hit points, signals,
 * sounds and the view offset against times worked out by hand. Two fixtures extend a common one:
 * the first puts an idle hero and its aura in the world and records the heal signals, the second
 * swaps in a scripted random source so that a shake's phase is known. Entities are created,
 * adjusted and then queued for insertion, so their fields can still be changed until the next tick
 * runs. Several tests that loop over cases build a new stage for each, which keeps time and
 * entities of one case out of the next.
 */
#include "framework/behaviours/support_auras.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "framework/behaviours/auras_test_stage.hpp"
#include "framework/core/random.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::aura_test {
namespace {

// The tick counts below rest on this length: an interval of 1 s is 30 ticks and one of 0.5 s is
// 15.
constexpr double k_tick = 1.0 / 30;

// Common base of the fixtures: a started stage plus helpers that put a unit and an aura on it into
// the world.
struct SupportAura : ::testing::Test {
    BehaviourStage b{aura_behaviours(), aura_templates()};
    void SetUp() override { b.start(); }

    EntityPtr unit(double hp) {
        EntityPtr u = b.spawn_at("test_target", {300, 300});
        u->health->hp = hp;
        return u;
    }
    // The timestamp is set one tick ahead so that the aura's first update sees an elapsed time of
    // 0. The insertion is merely queued, so a caller may still change the returned aura before the
    // next tick.
    EntityPtr aura_on(std::string_view name, const EntityPtr& source) {
        EntityPtr a = b.stage.db.create_entity(name);
        a->aura->source_id = source->id;
        a->aura->ts = b.now() + k_tick;  // the creator's "now": the tick it is inserted in
        b.stage.sim.queue_insert_entity(a);
        return a;
    }
    // hp after each of `n` ticks.
    std::vector<double> hp_track(const EntityPtr& u, int n) {
        std::vector<double> out;
        for (int i = 0; i < n; ++i) {
            b.ticks(1);
            // Unset hit points are recorded as -1, a value a heal cannot produce, so they stand
            // out in a failed comparison.
            out.push_back(u->health->hp.value_or(-1));
        }
        return out;
    }
};

// ---- aura_unit_regen ----

TEST_F(SupportAura, UnitRegenHealsABacklogOnePerTickThenOncePerInterval) {
    const EntityPtr u = unit(50);
    b.ticks(1);
    const EntityPtr a = aura_on("test_unit_regen", u);
    a->regen->cooldown = 1;
    a->regen->health = 2;
    // Five seconds of backlog at a 1 s interval are five due heals of 2: one per tick takes the
    // unit from 50 to 60, and the sixth tick adds nothing.
    a->aura->ts -= 5;
    const std::vector<double> hp = hp_track(u, 40);
    EXPECT_EQ((std::vector<double>(hp.begin(), hp.begin() + 6)), (std::vector<double>{52, 54, 56, 58, 60, 60}));
    // Caught up at the start time: the next heal one interval after it.
    EXPECT_EQ(hp[29], 60);
    // Index 0 is the start tick, so index 30 is exactly 1 s later. The value at index 39 shows
    // that a single heal was due there.
    EXPECT_EQ(hp[30], 62);
    EXPECT_EQ(hp[39], 62);
}

// The three cases separate interval from amount: the numbers 0.5 s and 7 belong to the source, 1 s
// and 2 to the aura, so the tick and size of the first heal tell whose value was used.
TEST_F(SupportAura, UnitRegenTakesTheSourcesIntervalAndAmountFirst) {
    struct Case {
        const char* name;
        bool source_regen;
        bool ignore_base;
        int first_heal_tick;  // 0-based tick of the first heal; tick 0 is the aura's start
        double amount;
    };
    for (const Case& c : {Case{"aura's own", false, false, 30, 2}, Case{"source's", true, false, 15, 7},
                          Case{"source's interval, aura's amount", true, true, 15, 2}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage s{aura_behaviours(), aura_templates()};
        s.start();
        // The unit is built by hand instead of with spawn_at, so that the regen component can be
        // added before the unit is queued.
        EntityPtr u = s.stage.db.create_entity("test_target");
        u->pos->x = 300;
        u->pos->y = 300;
        u->health->hp = 50;
        if (c.source_regen) {
            s.stage.db.add_comps(u, {"regen"});
            u->regen->cooldown = 0.5;
            u->regen->health = 7;
        }
        s.stage.sim.queue_insert_entity(u);
        s.ticks(1);
        EntityPtr a = s.stage.db.create_entity("test_unit_regen");
        a->aura->source_id = u->id;
        a->aura->ts = s.now() + k_tick;
        a->regen->cooldown = 1;
        a->regen->health = 2;
        if (c.ignore_base) a->extra.set("ignore_base_regen", true);
        s.stage.sim.queue_insert_entity(a);
        // Stays -1 if 40 ticks pass without a heal, which then fails the comparison with the
        // expected tick.
        int first = -1;
        for (int i = 0; i < 40 && first < 0; ++i) {
            s.ticks(1);
            if (u->health->hp.value_or(0) > 50) first = i;
        }
        EXPECT_EQ(first, c.first_heal_tick);
        EXPECT_EQ(u->health->hp.value_or(0), 50 + c.amount);
    }
}

// A blocked unit is not healed: each due heal it misses restarts the
// interval, so once free its first heal comes a full interval after the
// last missed one. The ignore flags keep it healing.
TEST_F(SupportAura, UnitRegenPausesWhileTheUnitIsBlocked) {
    // One way of blocking a unit: block turns it on or off, and ignore sets the matching flag on
    // the aura's regen record.
    struct Case {
        const char* name;
        std::function<void(BehaviourStage&, const EntityPtr& unit, bool on)> block;
        std::function<void(Regen&)> ignore;
    };
    const std::vector<Case> cases{
        {"stunned", [](BehaviourStage&, const EntityPtr& u, bool on) { u->unit->is_stunned = on; },
         [](Regen& r) { r.ignore_stun = true; }},
        {"frozen",
         [](BehaviourStage& s, const EntityPtr& u, bool on) {
             // This block is an entity of its own, inserted and removed through the simulation's
             // queue, unlike the other two, which set a field on the unit.
             if (on) {
                 EntityPtr m = s.stage.db.create_entity("mod_freeze");
                 m->modifier->target_id = u->id;
                 s.stage.sim.queue_insert_entity(m);
             } else {
                 for (const EntityPtr& m : s.made("mod_freeze")) s.stage.sim.queue_remove_entity(m);
             }
         },
         [](Regen& r) { r.ignore_freeze = true; }},
        {"banned from modifiers", [](BehaviourStage&, const EntityPtr& u, bool on) { set_bans(*u->vis, on ? F_MOD : 0); },
         [](Regen& r) { r.extra.set("ignore_mods", true); }},
    };
    for (const Case& c : cases) {
        for (const bool ignore : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ignore ? " ignored" : ""));
            BehaviourStage s{aura_behaviours(), aura_templates()};
            s.start();
            EntityPtr u = s.spawn_at("test_target", {300, 300});
            u->health->hp = 50;
            s.ticks(1);
            c.block(s, u, true);
            // Gives a queued block the time to enter the world before the aura starts; otherwise
            // the first due heal might still go through.
            s.ticks(1);
            EntityPtr a = s.stage.db.create_entity("test_unit_regen");
            a->aura->source_id = u->id;
            // Five seconds of backlog make a heal due on the aura's very first update, while the
            // block is on.
            a->aura->ts = s.now() + k_tick - 5;
            a->regen->cooldown = 1;
            a->regen->health = 2;
            if (ignore) c.ignore(*a->regen);
            s.stage.sim.queue_insert_entity(a);
            s.ticks(45);
            if (ignore) {
                EXPECT_GT(u->health->hp.value_or(0), 50);
                continue;
            }
            EXPECT_EQ(u->health->hp.value_or(0), 50);
            // Missed at the start (the backlog) and again a second later.
            const double last_missed = a->aura->ts;
            // The second miss comes 30 ticks after the aura's first tick. Of the 45 ticks run, 14
            // lie after it: 1.5 s less 1 s less one tick is 0.467 s.
            EXPECT_NEAR(s.now() - last_missed, 45 * k_tick - 1.0 - k_tick, 1e-6);
            c.block(s, u, false);
            // The next heal is 16 ticks away at this point, well inside the limit of 60.
            s.ticks_until([&] { return u->health->hp.value_or(0) > 50; }, 60);
            EXPECT_NEAR(s.now() - last_missed, 1.0, 1e-6);
            // Exactly one heal of 2: the heals missed during the block are not made up for.
            EXPECT_EQ(u->health->hp.value_or(0), 52);
        }
    }
}

// Covers both halves of source_gone: a source that is no longer found and one that is still there
// but dead.
TEST_F(SupportAura, UnitRegenEndsWithItsSource) {
    for (const bool removed : {false, true}) {
        BehaviourStage s{aura_behaviours(), aura_templates()};
        s.start();
        EntityPtr u = s.spawn_at("test_target", {300, 300});
        s.ticks(1);
        EntityPtr a = s.stage.db.create_entity("test_unit_regen");
        a->aura->source_id = u->id;
        s.stage.sim.queue_insert_entity(a);
        s.ticks(2);
        // Shows that the aura was running with a live source, so its later absence can be put down
        // to the source's end.
        ASSERT_TRUE(s.in_world(a));
        if (removed) {
            s.stage.sim.queue_remove_entity(u);
        } else {
            u->health->dead = true;
        }
        // More than one tick, because the removal of the source and that of the aura each go
        // through the queue.
        s.ticks(3);
        EXPECT_FALSE(s.in_world(a)) << (removed ? "removed" : "dead");
    }
}

// ---- aura_hero_regen ----

struct HeroRegen : SupportAura {
    EntityPtr hero;
    EntityPtr aura;
    std::vector<double> healed;  // amounts of "health-regen"
    Subscription sub;
    void SetUp() override {
        SupportAura::SetUp();
        sub = b.stage.signals.subscribe("health-regen", [this](std::span<const Value> args) {
            // Checked inside the handler, so a signal that names another entity fails the test
            // even if the amounts are right.
            EXPECT_EQ(static_cast<EntityId>(args[0].number_or(0)), hero->id);
            healed.push_back(args[1].number_or(0));
        });
        hero = b.stage.db.create_entity("test_target");
        b.stage.db.add_comps(hero, {"regen"});
        hero->health->hp = 50;
        hero->regen->cooldown = 1;
        hero->regen->health = 4;
        hero->regen->last_hit_standoff_time = 2;
        // With a standoff of 2 s, a last hit at -10 puts the hero past it from the start, so the
        // counter runs at once.
        hero->regen->last_hit_ts = -10;
        hero->regen->is_idle = true;
        b.stage.sim.queue_insert_entity(hero);
        b.ticks(1);
        // The hero must be in the world first: the aura looks its owner up once, on its first
        // update, and removes itself if there is none.
        aura = aura_on("test_hero_regen", hero);
        b.ticks(1);
    }
};

TEST_F(HeroRegen, HealsTheConfiguredAmountAfterEachIdleInterval) {
    // Two points below the maximum with a heal of 4 makes the clamp show.
    hero->health->hp = 98;
    b.ticks_until([&] { return !healed.empty(); }, 40);
    EXPECT_EQ(hero->health->hp.value_or(0), 100);  // clamped
    EXPECT_EQ(healed, std::vector<double>{4});     // the configured amount all the same
    // The run stops on the tick of the first signal, so the counter is read just after its reset.
    EXPECT_EQ(hero->regen->ts_counter, 0);
}

TEST_F(HeroRegen, AtFullHealthNoHealButTheCounterResets) {
    hero->health->hp = 100;
    double highest = 0;
    // 70 ticks are about 2.3 s, enough for the counter to pass the 1 s cooldown twice.
    for (int i = 0; i < 70; ++i) {
        b.ticks(1);
        highest = std::max(highest, hero->regen->ts_counter);
    }
    EXPECT_TRUE(healed.empty());
    // Without this, a counter that stood still would also pass, since it gives no heal and stays
    // below 1.
    EXPECT_GT(highest, 0.9);
    EXPECT_LT(hero->regen->ts_counter, 1.0);
}

// Hit 1.9 s ago with a 2 s standoff: nothing; past it, the counter goes on
// from where it stood.
TEST_F(HeroRegen, WaitsOutTheStandoffAfterAHit) {
    b.ticks(10);
    const double before = hero->regen->ts_counter;
    // With a counter of 0, holding the value and resetting it would look the same below.
    ASSERT_GT(before, 0);
    // Half a tick off the tick grid, so no tick lands on the 2 s boundary.
    hero->regen->last_hit_ts = b.now() - 1.9 - k_tick / 2;
    b.ticks(1);  // 1.95 s after the hit
    EXPECT_EQ(hero->regen->ts_counter, before);
    b.ticks(5);  // 1.98 (quiet too short), then 2.02, 2.05, 2.08, 2.12
    EXPECT_NEAR(hero->regen->ts_counter, before + 4 * k_tick, 1e-9);
    // Leaving idle holds the counter as the standoff does; it is not cleared.
    hero->regen->is_idle = false;
    b.ticks(5);
    EXPECT_NEAR(hero->regen->ts_counter, before + 4 * k_tick, 1e-9);
}

// ---- loop_sound_aura ----

TEST_F(SupportAura, LoopSoundRepeatsWhileItsMovingSourceLives) {
    const EntityPtr u = unit(100);
    b.ticks(1);
    EntityPtr a = b.stage.db.create_entity("test_loop_sound");
    a->aura->source_id = u->id;
    a->extra.set("sound_name", "Hum");
    a->extra.set("loop_delay", 0.5);
    b.stage.sim.queue_insert_entity(a);
    std::vector<double> played;
    for (int i = 0; i < 40; ++i) {
        // A sound is detected by the growth of the request list within one tick, and its time is
        // taken from the clock after that tick.
        const std::size_t n = b.sounds.requests.size();
        b.ticks(1);
        if (b.sounds.requests.size() > n) {
            EXPECT_EQ(b.sounds.requests.back().id, "Hum");
            played.push_back(b.now());
        }
    }
    // Sounds lie 16 ticks apart, 15 for the delay and one more, so 40 ticks hold those at ticks 0,
    // 16 and 32; the next would come at 48.
    ASSERT_EQ(played.size(), 3u);
    EXPECT_NEAR(played[1] - played[0], 0.5 + k_tick, 1e-6);  // the delay, then one tick more
    u->health->dead = true;
    // The aura next looks at its source about nine ticks from here, so 20 ticks leave room for the
    // removal as well.
    b.ticks(20);  // seen when its pause is over
    EXPECT_FALSE(b.in_world(a));
}

// ---- aura_screen_shake ----

struct Shake : SupportAura {
    // A shake draws one value. At a phase of pi / 2 the sine is 1, so the first offset has its
    // full size and can be computed exactly.
    Random phase = Random::scripted({0.25, 0.25, 0.25, 0.25});  // phase pi / 2
    void SetUp() override {
        SupportAura::SetUp();
        b.stage.store.services.random = &phase;
    }
    EntityPtr shake(double duration, double amplitude, double factor, bool reverse) {
        EntityPtr s = b.stage.db.create_entity("aura_screen_shake");
        s->aura->duration = duration;
        s->aura->extra.set("amplitude", amplitude);
        s->aura->extra.set("freq_factor", factor);
        // The flag is left out when false, so the plain case also covers an aura without the
        // field.
        if (reverse) s->aura->extra.set("reverse_fade", true);
        b.stage.sim.queue_insert_entity(s);
        return s;
    }
};

TEST_F(Shake, FadesOverItsDurationAndClearsTheOffset) {
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "fading");
        const EntityPtr s = shake(0.2, 0.5, 4, reverse);
        b.ticks(1);
        ASSERT_TRUE(b.store().world_offset);
        // At t = 0 with phase pi/2: x = 12 fade, y = 9 fade + 9 fade.
        const double fade = reverse ? 0 : 0.5;
        EXPECT_NEAR(b.store().world_offset->x, 12 * fade, 1e-9);
        EXPECT_NEAR(b.store().world_offset->y, 18 * fade, 1e-9);
        const double first_size = std::hypot(b.store().world_offset->x, b.store().world_offset->y);
        // Starts at 1 because the first tick has already run above.
        int ticks = 1;
        double last_size = first_size;
        while (b.store().world_offset && ticks < 30) {
            // Measured before the tick, so when the loop ends this is the size of the last offset
            // that was written.
            last_size = std::hypot(b.store().world_offset->x, b.store().world_offset->y);
            b.ticks(1);
            ++ticks;
        }
        EXPECT_FALSE(b.store().world_offset);
        // 0.2 s is six ticks of shaking and the seventh clears the offset. The tolerance of just
        // over one tick allows for rounding at the boundary.
        EXPECT_NEAR(ticks * k_tick, 0.2 + k_tick, 1.01 * k_tick);
        if (reverse) {
            EXPECT_GT(last_size, first_size);
        } else {
            EXPECT_LT(last_size, first_size);
        }
        // The shake queues its removal on the tick that clears the offset, so its absence is
        // checked one tick later.
        b.ticks(1);
        EXPECT_FALSE(b.in_world(s));
    }
}

// Of two shakes the later in the tick is drawn; when the later one ends
// first, that tick has no offset; when the earlier ends, the later writes it again.
TEST_F(Shake, OverlappingShakesAndTheTickOneEnds) {
    struct Case {
        const char* name;
        double first_duration, second_duration;
        bool offset_when_short_ends;
    };
    for (const Case& c : {Case{"earlier ends first", 0.2, 1, true}, Case{"later ends first", 1, 0.2, false}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage st{aura_behaviours(), aura_templates()};
        // The values are used in the order in which the shakes first run, so the first gets 0.25
        // and the second 0.75 of a full turn.
        Random r = Random::scripted({0.25, 0.75});
        st.stage.store.services.random = &r;
        st.start();
        for (const double d : {c.first_duration, c.second_duration}) {
            // No amplitude is set, so the default of 1 applies and the offset in x can reach the
            // full 12 pixels.
            EntityPtr s = st.stage.db.create_entity("aura_screen_shake");
            s->aura->duration = d;
            st.stage.sim.queue_insert_entity(s);
        }
        st.ticks(1);
        // Phases pi/2 and 3pi/2: at t = 0 the second one's x is -12.
        ASSERT_TRUE(st.store().world_offset);
        EXPECT_NEAR(st.store().world_offset->x, -12, 1e-9);
        int n = 1;
        while (st.made("aura_screen_shake").size() == 2 && n < 30) {
            st.ticks(1);
            ++n;
            // Both shakes are still listed on the tick in which the short one queues its removal,
            // and that is the tick to look at.
            const bool short_ended =
                st.made("aura_screen_shake")[0]->pending_removal || st.made("aura_screen_shake")[1]->pending_removal;
            if (short_ended) {
                // If the earlier shake ends, the later one writes after the reset and an offset
                // remains; if the later one ends, its reset is the last word in that tick.
                EXPECT_EQ(st.store().world_offset.has_value(), c.offset_when_short_ends);
                break;
            }
        }
        st.ticks(1);
        EXPECT_TRUE(st.store().world_offset);  // the long one writes it again
    }
}

}  // namespace
}  // namespace zq::aura_test
