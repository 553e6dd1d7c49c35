/*
 * Runs `aura_apply_mod` and `aura_apply_damage` tick by tick on small stages and checks who is
 * served, when applications fall and what ends an aura. Units are spawned and given at least one
 * tick before an aura is queued, so the first search already has them to choose from. Fields are
 * set on the aura entity before the tick that inserts it, because the insert hook reads them.
 * Results are then read back from the modifiers on a unit, from the "aura-apply-mod-victims"
 * signal or from the damage queue. Tests that sweep several cases build a fresh stage for each, so
 * neither ids nor modifiers carry over between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/auras_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::aura_test {
namespace {

// Auras are placed here and most unit positions are written as offsets from it, so an offset can
// be compared with the radius directly.
constexpr Vec2 k_centre{300, 300};

// Counts "aura-apply-mod-victims" per aura id, with the last count reported.
struct VictimSignals {
    // The handler captures `this`, so the object has to stay at its address while subscribed; a
    // copy or a move would leave the handler writing into the old one.
    explicit VictimSignals(BehaviourStage& b)
        : sub(b.stage.signals.subscribe("aura-apply-mod-victims", [this](std::span<const Value> args) {
              ++emits;
              ids.push_back(static_cast<EntityId>(args[0].number_or(0)));
              count = args[1].number_or(-1);
          })) {}
    int emits = 0;
    std::vector<EntityId> ids;
    // Stays at -1 until a signal arrives, which tells "nothing reported" from a reported count of
    // 0.
    double count = -1;
    // Declared last, so the subscription starts once the counters are initialised and is destroyed
    // before them.
    Subscription sub;
};

TablePtr names(std::initializer_list<const char*> list) {
    TablePtr t = Table::make();
    for (const char* n : list) t->push(Value(n));
    return t;
}

// Member order matters: `victims` subscribes through `b` while it is being constructed, so `b`
// must be declared first. The subscription is then in place before `SetUp` starts the stage.
struct ModAura : ::testing::Test {
    BehaviourStage b{aura_behaviours(), aura_templates()};
    VictimSignals victims{b};
    void SetUp() override { b.start(); }
    EntityPtr target(Vec2 at, std::string_view name = "test_target") { return b.spawn_at(name, at); }
    // Creates the entity, lets `setup` change it and queues it last, so the insert hook sees the
    // changed fields. The returned aura joins the world in a following tick, not on return.
    EntityPtr aura(std::string_view name = "test_aura_mod", std::function<void(Entity&)> setup = {}) {
        EntityPtr a = b.stage.db.create_entity(name);
        a->pos->x = k_centre.x;
        a->pos->y = k_centre.y;
        if (setup) setup(*a);
        b.stage.sim.queue_insert_entity(a);
        return a;
    }
};

// A lava pool (3 s, cycle 0.3 s): the unit inside keeps one modifier whose
// clock every cycle renews; the signal counts every modifier created.
TEST_F(ModAura, LavaRenewsOneModifierAndCountsEveryCreation) {
    // One row per lifetime of contact. With ticks of 1/30 s the cycle is nine ticks, so a unit
    // that leaves after 30 ticks has been served at ticks 0, 9, 18 and 27, which makes 4; the next
    // application, at tick 36, finds it gone.
    struct Case {
        const char* name;
        int leave_after_ticks;  // 0: stays
        double expected;
    };
    // Inserted with the previous tick's time, it first applies in its first
    // routine tick; 3 s after its start that leaves ten applications.
    for (const Case& c : {Case{"stays", 0, 10}, Case{"leaves after 1 s", 30, 4}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage s{aura_behaviours(), aura_templates()};
        VictimSignals v{s};
        s.start();
        EntityPtr unit = s.spawn_at("test_target", k_centre);
        s.ticks(1);
        EntityPtr pool = s.spawn_at("lava", k_centre);
        s.ticks(1);
        const double start = s.now();
        double last_renewal = 0;
        // 120 ticks are 4 s, longer than the pool's 3 s, so a pool that does not report fails the
        // check on `emits` instead of looping forever.
        for (int i = 0; i < 120 && v.emits == 0; ++i) {
            if (c.leave_after_ticks && i == c.leave_after_ticks) unit->pos->x = k_centre.x + 200;
            // Looked at before every tick, so a second copy that existed even briefly would be
            // caught. `last_renewal` keeps the last time seen, which matters in the second case,
            // where the unit is no longer being renewed.
            const std::vector<EntityPtr> on = mods_on(s, unit, "mod_lava");
            ASSERT_LE(on.size(), 1u);
            if (!on.empty()) last_renewal = on[0]->modifier->ts;
            s.ticks(1);
        }
        EXPECT_EQ(v.emits, 1);
        EXPECT_EQ(v.count, c.expected);
        EXPECT_EQ(v.ids, std::vector<EntityId>{pool->id});
        // Every 0.3 s; admission stamps the time of the tick that queued it.
        EXPECT_NEAR(last_renewal, start + 0.3 * (c.expected - 1), 1e-6);
        // The signal is emitted when the removal is queued, so the pool needs further ticks before
        // it has left the world.
        s.ticks(2);
        EXPECT_FALSE(s.in_world(pool));
    }
}

TEST_F(ModAura, TargetsPerCycleServesTheFirstCandidateInIdOrder) {
    const EntityPtr first = target(k_centre);
    const EntityPtr second = target(k_centre + Vec2{10, 0});
    const EntityPtr third = target(k_centre - Vec2{10, 0});
    b.ticks(1);
    // One target in each of three cycles gives a count of 3, and all three land on the lowest id:
    // `first` ends with a single renewed modifier while the others, equally in range, get none.
    aura("test_aura_mod", [](Entity& e) {
        e.aura->targets_per_cycle = 1;
        e.aura->cycles = 3;
    });
    b.ticks(60);
    EXPECT_EQ(victims.count, 3);
    EXPECT_EQ(mods_on(b, first).size(), 1u);
    EXPECT_TRUE(mods_on(b, second).empty());
    EXPECT_TRUE(mods_on(b, third).empty());
}

// max_count 3 with two names: the count is tested before each candidate, so
// the second takes it to 4 and nobody after it is served.
TEST_F(ModAura, MaxCountIsTestedBeforeEachCandidate) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop_on_max_count" : "lives on");
        BehaviourStage s{aura_behaviours(), aura_templates()};
        VictimSignals v{s};
        s.start();
        std::vector<EntityPtr> units;
        // Spawn order is id order here. Two names per unit bring the count to 2 after the first
        // unit and 4 after the second; 4 is not below 3, so the third is passed over.
        for (int i = 0; i < 3; ++i) units.push_back(s.spawn_at("test_target", k_centre + Vec2{5.0 * i, 0}));
        s.ticks(1);
        EntityPtr a = s.stage.db.create_entity("test_aura_mod");
        a->pos->x = k_centre.x;
        a->pos->y = k_centre.y;
        a->aura->extra.set("mods", names({"test_mod", "test_mod_b"}));
        a->aura->extra.set("max_count", 3);
        a->aura->extra.set("stop_on_max_count", stop);
        s.stage.sim.queue_insert_entity(a);
        s.ticks(2);
        for (const char* m : {"test_mod", "test_mod_b"}) {
            EXPECT_EQ(mods_on(s, units[0], m).size(), 1u) << m;
            EXPECT_EQ(mods_on(s, units[1], m).size(), 1u) << m;
            EXPECT_TRUE(mods_on(s, units[2], m).empty()) << m;
        }
        if (stop) {
            EXPECT_EQ(v.emits, 1);
            EXPECT_EQ(v.count, 4);
            s.ticks(1);
            EXPECT_FALSE(s.in_world(a));
        } else {
            // The count carries over from cycle to cycle. Without `stop_on_max_count` the aura
            // stays in the world at 4, creates nothing in two more seconds and has not reported,
            // since the signal belongs to its end.
            s.ticks(60);
            EXPECT_EQ(v.emits, 0);
            EXPECT_TRUE(s.in_world(a));
            EXPECT_EQ(s.made("test_mod").size() + s.made("test_mod_b").size(), 4u);
        }
    }
}

// cast_resets_sprite_id marks each application on sprite 1's start time.
TEST_F(ModAura, ApplyDelayAndApplyDurationBoundTheApplications) {
    target(k_centre);
    b.ticks(1);
    const EntityPtr a = aura("test_aura_mod", [](Entity& e) {
        e.aura->duration = 5;
        e.aura->extra.set("apply_delay", 1);
        e.aura->extra.set("apply_duration", 2);
        e.aura->extra.set("cast_resets_sprite_id", 1);
    });
    b.ticks(1);
    const double start = b.now();
    std::set<double> applications;
    while (b.in_world(a) && b.now() - start < 10) {
        const double ts = a->render->sprites[0]->ts;
        // The sprite carries a start time before the first application, and the comparison with
        // `start` drops it. Between applications the same time is read on many ticks; the
        // subtraction gives the identical double each time, so the set holds one entry per
        // application.
        if (ts > start) applications.insert(ts - start);
        b.ticks(1);
    }
    ASSERT_FALSE(applications.empty());
    EXPECT_NEAR(*applications.begin(), 1.0, 1e-6);
    EXPECT_NEAR(*applications.rbegin(), 3.0, 1e-6);
    // Both ends of the window count: from 1 s to 3 s in steps of 0.5 s is five applications, not
    // four.
    EXPECT_EQ(applications.size(), 5u);                  // 1, 1.5, 2, 2.5, 3
    EXPECT_NEAR(b.now() - start, 5.0 + 1.0 / 30, 1e-6);  // ended past 5 s, removed a tick later
    // One unit in range, so the count equals the number of applications.
    EXPECT_EQ(victims.count, 5);
}

TEST_F(ModAura, InterruptedAuraWithCyclesAndNoTimeLimitNeverEndsByItself) {
    const EntityPtr unit = target(k_centre);
    b.ticks(1);
    const EntityPtr a = aura("test_aura_mod", [](Entity& e) { e.aura->cycles = 3; });
    b.ticks(1);
    // Set after the first application, which accounts for the single modifier created. Skipped
    // cycles do not count towards `cycles`, so the limit of 3 is not reached in the ten seconds
    // that follow.
    a->extra.set("interrupt", true);
    b.ticks(300);
    EXPECT_TRUE(b.in_world(a));
    EXPECT_EQ(victims.emits, 0);
    EXPECT_EQ(b.made("test_mod").size(), 1u);
    EXPECT_EQ(mods_on(b, unit).size(), 1u);
}

// A tracked source that dies ends both auras in the next tick; only the
// modifier aura reports.
TEST_F(ModAura, TrackedSourceDeathEndsBothAurasNextTick) {
    // The source stands 100 to the side of where the auras are created, so the position checks
    // below can pass only if the auras have moved to it.
    const EntityPtr source = target(k_centre + Vec2{100, 0});
    b.ticks(1);
    const auto tracking = [&](Entity& e) {
        e.aura->track_source = true;
        e.aura->source_id = source->id;
    };
    const EntityPtr mod_aura = aura("test_aura_mod", tracking);
    const EntityPtr damage_aura = aura("test_aura_damage", tracking);
    damage_aura->aura->duration = -1;
    b.ticks(2);
    // Compares the handles, not the coordinates: the modifier aura holds the source's own position
    // object, so whatever moves one moves the other.
    EXPECT_TRUE(mod_aura->pos == source->pos);  // shared: it moves with the source
    EXPECT_EQ(damage_aura->pos->x, source->pos->x);
    EXPECT_FALSE(damage_aura->pos == source->pos);  // a copy every tick
    source->health->dead = true;
    b.ticks(1);
    // Ending takes two ticks: the first marks both auras for removal and the second takes them out
    // of the world.
    EXPECT_TRUE(mod_aura->pending_removal);
    EXPECT_TRUE(damage_aura->pending_removal);
    b.ticks(1);
    EXPECT_FALSE(b.in_world(mod_aura));
    EXPECT_FALSE(b.in_world(damage_aura));
    EXPECT_EQ(victims.ids, std::vector<EntityId>{mod_aura->id});
}

// Counterpart of the previous test: with `track_dead` set, the same death leaves the aura standing
// for five ticks, where without it one tick was enough to end it.
TEST_F(ModAura, TrackDeadKeepsTheAuraOnADeadSource) {
    const EntityPtr source = target(k_centre);
    b.ticks(1);
    const EntityPtr a = aura("test_aura_mod", [&](Entity& e) {
        e.aura->track_source = true;
        e.aura->track_dead = true;
        e.aura->source_id = source->id;
    });
    b.ticks(1);
    source->health->dead = true;
    b.ticks(5);
    EXPECT_TRUE(b.in_world(a));
}

// Gates on the source skip applications while they are closed.
TEST_F(ModAura, SourceGatesSkipApplications) {
    // `gate` puts the condition on the aura and `close` makes the source fail it. Each row also
    // runs with the gate open, which shows that the condition alone does not stop applications.
    struct Case {
        const char* name;
        std::function<void(Entity& aura)> gate;
        std::function<void(Entity& source)> close;
    };
    const std::vector<Case> cases{
        {"requires_magic", [](Entity& a) { a.aura->requires_magic = true; },
         [](Entity& s) { s.enemy->can_do_magic = false; }},
        {"source_vis_flags", [](Entity& a) { a.aura->extra.set("source_vis_flags", F_MOD); },
         [](Entity& s) { set_bans(*s.vis, s.vis->bans | F_MOD); }},
        {"requires_alive_source", [](Entity& a) { a.aura->extra.set("requires_alive_source", true); },
         [](Entity& s) { s.health->dead = true; }},
    };
    for (const Case& c : cases) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (closed ? " closed" : " open"));
            BehaviourStage s{aura_behaviours(), aura_templates()};
            s.start();
            // Well outside the aura's area, so the source is no candidate itself and `close` can
            // affect the result only through the gate.
            const EntityPtr source = s.spawn_at("test_target", k_centre + Vec2{200, 0});
            const EntityPtr unit = s.spawn_at("test_target", k_centre);
            s.ticks(1);
            // Closed before the aura is queued; later, a first application could already have
            // slipped through.
            if (closed) c.close(*source);
            EntityPtr a = s.stage.db.create_entity("test_aura_mod");
            a->pos->x = k_centre.x;
            a->pos->y = k_centre.y;
            a->aura->source_id = source->id;
            c.gate(*a);
            s.stage.sim.queue_insert_entity(a);
            s.ticks(30);
            EXPECT_EQ(mods_on(s, unit).empty(), closed);
            // Checked for this gate alone: the aura's sprite is hidden while the source cannot do
            // magic and shown otherwise.
            if (std::string(c.name) == "requires_magic") {
                EXPECT_EQ(a->render->sprites[0]->hidden, closed);
            }
        }
    }
}

// Who is a candidate: inside the ellipse, alive, vis filter, templates, source filter.
TEST_F(ModAura, CandidatesPassEveryFilter) {
    // An empty `setup` leaves aura and unit as their templates made them, so those rows test
    // position alone.
    struct Case {
        const char* name;
        Vec2 at;
        std::function<void(Entity& aura, Entity& unit)> setup;
        bool served;
    };
    // The rows at 49 and 51 bracket a radius of 50, and those at 34 and 36 bracket 0.7 × 50 = 35,
    // the vertical half-axis. The flag rows test both directions: the aura's bans against the
    // unit's flags, then the aura's flags against the unit's bans.
    const std::vector<Case> cases{
        {"inside", k_centre + Vec2{49, 0}, {}, true},
        {"beyond the radius", k_centre + Vec2{51, 0}, {}, false},
        {"inside vertically", k_centre + Vec2{0, 34}, {}, true},
        {"beyond 0.7 of the radius vertically", k_centre + Vec2{0, 36}, {}, false},
        {"dead", k_centre, [](Entity&, Entity& u) { u.health->dead = true; }, false},
        {"unit flag banned", k_centre, [](Entity& a, Entity&) { a.aura->vis_bans = F_ENEMY; }, false},
        {"aura flag banned by the unit", k_centre,
         [](Entity& a, Entity& u) {
             a.aura->vis_flags = F_MOD;
             set_bans(*u.vis, F_MOD);
         },
         false},
        {"allowed template", k_centre,
         [](Entity& a, Entity&) { a.aura->allowed_templates = std::vector<Name>{Name("test_target")}; }, true},
        {"not an allowed template", k_centre,
         [](Entity& a, Entity&) { a.aura->allowed_templates = std::vector<Name>{Name("test_other")}; }, false},
        {"excluded template", k_centre, [](Entity& a, Entity&) { a.aura->excluded_templates = {Name("test_target")}; },
         false},
        {"source without filter", k_centre, [](Entity& a, Entity& u) { a.aura->source_id = u.id; }, true},
        {"source filtered", k_centre,
         [](Entity& a, Entity& u) {
             a.aura->source_id = u.id;
             a.aura->filter_source = true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BehaviourStage s{aura_behaviours(), aura_templates()};
        s.start();
        const EntityPtr unit = s.spawn_at("test_target", c.at);
        s.ticks(1);
        EntityPtr a = s.stage.db.create_entity("test_aura_mod");
        a->pos->x = k_centre.x;
        a->pos->y = k_centre.y;
        if (c.setup) c.setup(*a, *unit);
        s.stage.sim.queue_insert_entity(a);
        s.ticks(3);
        // Three ticks are 0.1 s, too short for a second cycle, so a served unit accounts for
        // exactly one modifier.
        EXPECT_EQ(s.made("test_mod").size(), c.served ? 1u : 0u);
    }
}

// Units spread over several index cells, spawned out of spatial order: the
// first five inside the ellipse in id order are served, whether the search
// goes through the spatial index or scans the store.
TEST(AuraCandidates, SameVictimsWithTheIndexOnAndOff) {
    // 17 and 40 share no factor, so `j` takes each value from 0 to 39 once and no two units share
    // a spot. For i = 2, j is 34: column 7, row 3, offset (135, 35).
    std::vector<Vec2> spots;
    for (int i = 0; i < 40; ++i) {
        const int j = (i * 17) % 40;  // a fixed shuffle of the grid below
        spots.push_back(k_centre + Vec2{-180.0 + 45.0 * (j % 9), -130.0 + 55.0 * (j / 9)});
    }
    const auto served = [&](bool with_index) {
        BehaviourStage s{aura_behaviours(), aura_templates()};
        // Cleared before `start`, so the whole run has to find its candidates by scanning the
        // store.
        if (!with_index) s.store().services.index = nullptr;
        s.start();
        std::vector<EntityPtr> units;
        for (const Vec2 at : spots) units.push_back(s.spawn_at("test_target", at));
        s.ticks(1);
        EntityPtr a = s.stage.db.create_entity("test_aura_mod");
        a->pos->x = k_centre.x;
        a->pos->y = k_centre.y;
        a->aura->radius = 150;
        a->aura->targets_per_cycle = 5;
        a->aura->cycles = 1;
        s.stage.sim.queue_insert_entity(a);
        s.ticks(5);
        // Records spawn positions rather than entity ids, so the two runs and the computed
        // expectation can be compared directly.
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!mods_on(s, units[i]).empty()) out.push_back(i);
        }
        return out;
    };
    // Works out the answer without the aura code, using half-axes 150 and 0.7 × 150 = 105. The
    // units at i = 0 and 1 lie 180 to the side and are out; i = 2 gives 0.81 + 0.11 = 0.92 and is
    // the first one in.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < spots.size() && expected.size() < 5; ++i) {
        const Vec2 d = spots[i] - k_centre;
        if (d.x * d.x / (150.0 * 150.0) + d.y * d.y / (105.0 * 105.0) <= 1) expected.push_back(i);
    }
    // Makes sure the limit of five is really reached; with fewer units inside, the test would say
    // nothing about who is cut off.
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(served(true), expected);
    EXPECT_EQ(served(false), expected);
}

TEST_F(ModAura, InsertStartsTheClockAndTakesTheSourceModOffset) {
    const EntityPtr source = target(k_centre);
    source->unit->mod_offset = Vec2{3, 17};
    b.ticks(3);
    const EntityPtr a = aura("test_aura_mod", [&](Entity& e) {
        e.aura->source_id = source->id;
        e.aura->duration = 2;
        e.aura->duration_inc = 0.5;
        e.aura->level = 3;
    });
    b.ticks(1);
    EXPECT_NEAR(a->aura->ts, b.now() - 1.0 / 30, 1e-9);  // inserted before the clock moved
    EXPECT_EQ(a->render->sprites[0]->offset, (Vec2{3, 17}));
    // Level 3 adds three increments: 2 + 3 × 0.5 = 3.5.
    EXPECT_EQ(a->extra.get("actual_duration").number_or(0), 3.5);
    // Level 3 reaches every modifier; the aura, not its source, is their source.
    const std::vector<EntityPtr> made = b.made("test_mod");
    // The source stands in the area and is not filtered out, so it is the one unit served by its
    // own aura.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->modifier->level, 3);
    EXPECT_EQ(made[0]->modifier->source_id, a->id);
}

// `filter_source` is left unset, so the source gets its modifier like any other unit. What differs
// is that its copy has no render component, while the copy on the other unit keeps it.
TEST_F(ModAura, HideSourceFxDropsTheVisualOfTheSourceModifierOnly) {
    const EntityPtr source = target(k_centre);
    const EntityPtr other = target(k_centre + Vec2{5, 0});
    b.ticks(1);
    aura("test_aura_mod", [&](Entity& e) {
        e.aura->source_id = source->id;
        e.aura->mod = Name("test_mod_fx");
        e.aura->extra.set("hide_source_fx", true);
    });
    b.ticks(2);
    const std::vector<EntityPtr> on_source = mods_on(b, source, "test_mod_fx");
    const std::vector<EntityPtr> on_other = mods_on(b, other, "test_mod_fx");
    ASSERT_EQ(on_source.size(), 1u);
    ASSERT_EQ(on_other.size(), 1u);
    EXPECT_FALSE(on_source[0]->render);
    EXPECT_TRUE(on_other[0]->render);
}

// ---- aura_apply_damage ----

struct DamageAura : ModAura {
    // Values of the aura's damage records, each record once.
    std::vector<double> values;
    std::set<EntityId> seen;
    // Reads the queue as it stands now, so it has to be called after each tick. A record may still
    // be queued on the next call; `seen` keeps it from being counted twice, and the test on the
    // source comes first so that other records are not noted.
    void collect(EntityId aura_id) {
        for (const EntityPtr& d : b.store().damage_queue) {
            if (d->damage->source_id == aura_id && seen.insert(d->id).second) values.push_back(d->damage->value);
        }
    }
};

// Two levels of 5 add 10 to each bound, giving 20 to 30. Thirty cycles on ten units yield about
// 300 values, enough for both ends of such a narrow range to turn up.
TEST_F(DamageAura, LevelRaisesBothEndsByTheIncrement) {
    std::vector<EntityPtr> units;
    for (int i = 0; i < 10; ++i) {
        units.push_back(target(k_centre + Vec2{2.0 * i, 0}));
        // A dead unit stops being a candidate, and thirty hits of up to 30 come to 900 damage, far
        // below this.
        units.back()->health->hp_max = 1e6;
    }
    b.ticks(1);
    const EntityPtr a = aura("test_aura_damage", [](Entity& e) {
        e.aura->damage_inc = 5.0;
        e.aura->level = 2;
        e.aura->cycle_time = 0.1;
        e.aura->duration = 3;
    });
    while (b.made("test_aura_damage").size() == 1 && b.now() < 10) {
        b.ticks(1);
        collect(a->id);
    }
    ASSERT_GE(values.size(), 200u);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 20);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 30);
    for (double v : values) EXPECT_EQ(v, std::floor(v));
}

TEST_F(DamageAura, EachCycleHitsEveryCandidateButTheExcluded) {
    const EntityPtr hit = target(k_centre);
    hit->unit->hit_offset = Vec2{0, 12};
    const EntityPtr spared = target(k_centre + Vec2{5, 0});
    b.ticks(1);
    TablePtr excluded = Table::make();
    // The exclusion list holds entity ids as numbers, so it can be built only once the unit
    // exists.
    excluded->push(Value(static_cast<double>(spared->id)));
    const EntityPtr a = aura("test_aura_damage", [&](Entity& e) {
        e.aura->mod = Name("test_mod");
        e.aura->extra.set("excluded_entities", Value(excluded));
        e.aura->extra.set("hit_fx", "test_fx");
        e.aura->extra.set("track_damage", true);
    });
    b.ticks(1);
    const double start = b.now();
    std::vector<EntityId> targets;
    while (b.in_world(a) && b.now() - start < 10) {
        for (const EntityPtr& d : b.store().damage_queue) {
            if (d->damage->source_id == a->id && seen.insert(d->id).second) {
                // A record without a target turns into id 0, which makes the comparison below fail
                // instead of passing unnoticed.
                targets.push_back(d->damage->target_id.value_or(0));
                EXPECT_TRUE(d->damage->track_damage);
                EXPECT_EQ(d->damage->damage_type, DAMAGE_TRUE);
            }
        }
        b.ticks(1);
    }
    // Cycle 1 s, duration 5 s (greater or equal ends it): five applications.
    EXPECT_EQ(targets, std::vector<EntityId>(5, hit->id));
    EXPECT_NEAR(b.now() - start, 5.0 + 1.0 / 30, 1e-6);
    EXPECT_EQ(b.made("test_mod").size(), 1u);  // renewed, never doubled
    EXPECT_TRUE(mods_on(b, spared).empty());
    const std::vector<EntityPtr> fx = b.made("test_fx");
    ASSERT_FALSE(fx.empty());
    // The effect appears at the unit's hit offset, not at its feet: 300 + 12 = 312.
    EXPECT_EQ(fx[0]->pos->y, k_centre.y + 12);
}

TEST_F(DamageAura, CyclesEndTheAuraBeforeItsDuration) {
    target(k_centre);
    b.ticks(1);
    const EntityPtr a = aura("test_aura_damage", [](Entity& e) {
        e.aura->cycles = 2;
        e.aura->cycle_time = 0.5;
    });
    // Sixty ticks are 2 s, short of the 5 s duration seen in the previous test, so an aura gone by
    // then was ended by its two cycles. One unit in range makes that two damage records.
    for (int i = 0; i < 60; ++i) {
        b.ticks(1);
        collect(a->id);
    }
    EXPECT_FALSE(b.in_world(a));
    EXPECT_EQ(values.size(), 2u);
}

}  // namespace
}  // namespace zq::aura_test
