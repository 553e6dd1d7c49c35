/*
 * Checks the effect counters, armour sums, frozen cooldowns, dodge roll and attack delay on bare
 * records, without a stage or templates. Small helpers make an entity with just a few components,
 * and each case adds or leaves out the rest to reach one condition. Time is set by hand through
 * `store.tick_ts`, and the dodge cases hang a scripted random source on the store, so each
 * expected value can be worked out from the numbers in the case. Table-driven tests carry a text
 * that names the failing row.
 */
#include "framework/script/unit_counters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "framework/core/random.hpp"

namespace zq {
namespace {

// Has no `dodge`: the dodge tests add it themselves, and one of them relies on its absence.
EntityPtr make_unit() {
    EntityPtr e = EntityPtr::make();
    e->id = 5;
    e->unit = Ref<Unit>::make();
    e->health = Ref<Health>::make();
    return e;
}

// --- stun counter -----------------------------------------------------------

TEST(StunCounter, StunsNestAndExtraReleasesStopAtZero) {
    EntityPtr e = make_unit();
    stun_inc(e);
    stun_inc(e);
    stun_dec(e);
    EXPECT_TRUE(e->unit->is_stunned) << "one stun still open";
    EXPECT_DOUBLE_EQ(e->unit->stun_count, 1);
    stun_dec(e);
    EXPECT_FALSE(e->unit->is_stunned);
    // The third release for two stuns, which would take the count to -1 if it were not held at 0.
    stun_dec(e);
    EXPECT_DOUBLE_EQ(e->unit->stun_count, 0) << "never negative";
    stun_inc(e);
    EXPECT_TRUE(e->unit->is_stunned) << "the extra release was not banked";
}

TEST(StunCounter, RemoveAllFreesAnyCount) {
    EntityPtr e = make_unit();
    for (int i = 0; i < 5; ++i) stun_inc(e);
    stun_dec(e, true);
    EXPECT_FALSE(e->unit->is_stunned);
    EXPECT_DOUBLE_EQ(e->unit->stun_count, 0);
}

TEST(StunCounter, SkipsUnstunnableUnitsAndNonUnits) {
    EntityPtr immune = make_unit();
    immune->unit->ignore_stun = true;
    for (int i = 0; i < 3; ++i) stun_inc(immune);
    EXPECT_DOUBLE_EQ(immune->unit->stun_count, 0);
    EXPECT_FALSE(immune->unit->is_stunned);

    // An entity without `unit` and a null entity must both pass through quietly, and the check
    // below makes sure that no `unit` was created on the way.
    EntityPtr thing = EntityPtr::make();
    stun_inc(thing);
    stun_dec(thing, true);
    stun_inc(EntityPtr());
    EXPECT_FALSE(thing->unit);
}

// --- armour sums ------------------------------------------------------------

TEST(ArmorSums, RawSumsUndoExactlyWhatWasDone) {
    struct Kind {
        const char* what;
        void (*inc)(const EntityPtr&, double);
        void (*dec)(const EntityPtr&, double);
        // Pointer to the field that shows the clamped result, so one loop can run the same steps
        // over all three kinds of armour.
        double Health::*shown;
    };
    const Kind kinds[] = {
        {"armor", &armor_inc, &armor_dec, &Health::armor},
        {"magic armor", &magic_armor_inc, &magic_armor_dec, &Health::magic_armor},
        {"spiked armor", &spiked_armor_inc, &spiked_armor_dec, &Health::spiked_armor},
    };
    struct Step {
        bool up;
        double value;
        double shown_after;
    };
    struct Case {
        const char* what;
        double base;
        std::vector<Step> steps;
    };
    // In the first case the sum goes to 1.3 and back to 0.8; working from the clamped 1 would give
    // 0.5. In the last case it runs 0.9, 0.1, 0.5, -0.3 and 0.5, and the -0.3 shows as 0.
    const Case cases[] = {
        {"0.8 raised by 0.5 shows 1, lowered again 0.8", 0.8, {{true, 0.5, 1}, {false, 0.5, 0.8}}},
        {"0.3 lowered by 0.5 shows 0, raised again 0.3", 0.3, {{false, 0.5, 0}, {true, 0.5, 0.3}}},
        {"overlapping effects in any order",
         0.5,
         {{true, 0.4, 0.9}, {false, 0.8, 0.1}, {true, 0.4, 0.5}, {false, 0.8, 0}, {true, 0.8, 0.5}}},
    };
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            // A fresh entity for each case, because a raw sum left by an earlier one would be used
            // in place of the new base.
            EntityPtr e = make_unit();
            (*e->health).*k.shown = c.base;
            for (const Step& s : c.steps) {
                (s.up ? k.inc : k.dec)(e, s.value);
                // Compared with a tolerance, since sums of values such as 0.4 and 0.8 are not
                // exact in binary.
                EXPECT_NEAR((*e->health).*k.shown, s.shown_after, 1e-12) << k.what << ": " << c.what;
            }
        }
    }
}

TEST(ArmorSums, TheRawSumIsKeptOnTheHealthRecord) {
    EntityPtr e = make_unit();
    e->health->armor = 0.3;
    armor_dec(e, 0.5);
    ASSERT_TRUE(e->health->raw_armor);
    // 0.3 - 0.5 is kept as -0.2 although the armour shown is 0. The spiked sum below passes the
    // upper end in the same way, 0.2 + 1 = 1.2, but lives in the free fields.
    EXPECT_NEAR(*e->health->raw_armor, -0.2, 1e-12);
    e->health->spiked_armor = 0.2;
    spiked_armor_inc(e, 1);
    EXPECT_NEAR(e->health->extra.get("raw_spiked_armor").number_or(0), 1.2, 1e-12);

    EntityPtr bare = EntityPtr::make();
    armor_inc(bare, 0.5);
    spiked_armor_dec(EntityPtr(), 0.5);
    EXPECT_FALSE(bare->health);
}

// --- tower blocks -----------------------------------------------------------

EntityPtr make_tower() {
    // Without a `tower_holder` this counts as a built tower, and its `ui` starts out clickable.
    EntityPtr e = EntityPtr::make();
    e->tower = Ref<Tower>::make();
    e->ui = Ref<Ui>::make();
    return e;
}

TEST(TowerBlock, BlocksNestAndTheLastReleaseMakesItClickable) {
    EntityPtr t = make_tower();
    tower_block_inc(t);
    tower_block_inc(t);
    EXPECT_TRUE(t->tower->blocked);
    EXPECT_FALSE(t->ui->can_click);
    // One of two blocks is gone, so neither the flag nor the clickability may change yet.
    tower_block_dec(t);
    EXPECT_TRUE(t->tower->blocked);
    EXPECT_FALSE(t->ui->can_click);
    tower_block_dec(t);
    EXPECT_FALSE(t->tower->blocked);
    EXPECT_TRUE(t->ui->can_click);
    tower_block_dec(t);
    EXPECT_DOUBLE_EQ(t->tower->block_count, 0);

    // Four blocks are dropped by a single release, starting from the clean zero left by the
    // surplus release above.
    for (int i = 0; i < 4; ++i) tower_block_inc(t);
    tower_block_dec(t, true);
    EXPECT_FALSE(t->tower->blocked);
    EXPECT_DOUBLE_EQ(t->tower->block_count, 0);
}

TEST(TowerBlock, BuildSpotsAndNonTowersAreNeverCounted) {
    EntityPtr spot = make_tower();
    // This one component turns the tower into a build spot, which the counters skip altogether.
    spot->tower_holder = Ref<TowerHolder>::make();
    tower_block_inc(spot);
    EXPECT_DOUBLE_EQ(spot->tower->block_count, 0);
    EXPECT_FALSE(spot->tower->blocked);
    EXPECT_TRUE(spot->ui->can_click);

    EntityPtr no_ui = EntityPtr::make();
    no_ui->tower = Ref<Tower>::make();
    tower_block_inc(no_ui);
    EXPECT_TRUE(no_ui->tower->blocked) << "a tower without ui still blocks";
    tower_block_dec(no_ui);
    EXPECT_FALSE(no_ui->tower->blocked);

    // Neither a null entity nor one without `tower` may be dereferenced; returning at all is the
    // check.
    tower_block_inc(EntityPtr());
    tower_block_inc(EntityPtr::make());
}

// --- silenced powers --------------------------------------------------------

struct SilencedPowers : ::testing::Test {
    Store store;
    EntityPtr tower = make_tower();
    Ref<Attack> plain = Ref<Attack>::make();
    Ref<Attack> power = Ref<Attack>::make();

    void SetUp() override {
        tower->attacks = Ref<Attacks>::make();
        // Indexes count from 1, so `plain` is 1 and `power` is 2. No valid record names `plain`,
        // which makes it the control whose clock must stay put.
        tower->attacks->list = {plain, power};
        tower->powers = Ref<Powers>::make();
        tower->powers->extra.set("wrath", Table::make_record({{"attack_idx", 2}}));
        // Records that name no attack of the list are passed over.
        tower->powers->extra.set("beyond", Table::make_record({{"attack_idx", 3}}));
        // Cut down to a whole number this would name `plain`, so the checks on that attack would
        // notice it.
        tower->powers->extra.set("fraction", Table::make_record({{"attack_idx", 1.5}}));
        tower->powers->extra.set("unnamed", Table::make());
    }
    // Sets the clock and runs one update, as a tower's behaviour would do on a tick.
    void at(double ts) {
        store.tick_ts = ts;
        tower_update_silenced_powers(store, tower);
    }
};

TEST_F(SilencedPowers, CooldownIsFrozenForTheSilence) {
    power->ts = 17;  // last used 3 s before the silence begins
    at(20);
    tower->tower->can_do_magic = false;
    // Calls the update 21 times from 20 to 30. Only the first may set the start, or the frozen
    // time would shrink with every call.
    for (double ts = 20; ts <= 30; ts += 0.5) at(ts);
    EXPECT_EQ(power->extra.get("silence_ts"), Value(20)) << "the first silenced call marks the start";
    tower->tower->can_do_magic = true;
    at(30);
    // No stamps are written here, so the times of the calls serve as start and end: the clock
    // moves to 30 - (20 - 17) = 27, which leaves the same 3 seconds.
    EXPECT_DOUBLE_EQ(store.tick_ts - power->ts, 3);
    EXPECT_TRUE(power->extra.get("silence_ts").is_nil());
    EXPECT_DOUBLE_EQ(plain->ts, 0) << "an attack no power names keeps its clock";
    EXPECT_TRUE(plain->extra.get("silence_ts").is_nil());
    // The start mark was cleared at 30, so another call while magic works must not shift the clock
    // again.
    at(31);
    EXPECT_DOUBLE_EQ(power->ts, 27) << "nothing more once resumed";
}

TEST_F(SilencedPowers, TowersWithoutPowersOrAttacksAreLeftAlone) {
    EntityPtr bare = make_tower();
    bare->tower->can_do_magic = false;
    tower_update_silenced_powers(store, bare);
    // This tower still has its powers but no attack list to look them up in, unlike the bare one
    // above, which has neither.
    tower->attacks.reset();
    tower->tower->can_do_magic = false;
    at(5);
    EXPECT_TRUE(power->extra.get("silence_ts").is_nil());
    tower_update_silenced_powers(store, EntityPtr());
}

// --- dodge roll -------------------------------------------------------------

struct DodgeRoll : ::testing::Test {
    Store store;
    Random random = Random::scripted({});
    EntityPtr unit = make_unit();

    void SetUp() override {
        store.services.random = &random;
        store.tick_ts = 10;
        unit->dodge = Ref<Dodge>::make();
        unit->dodge->chance = 1;
    }
    // Replaces the contents of `random` in place, so the pointer the store holds stays valid.
    void draws(std::vector<double> reals) { random = Random::scripted(std::move(reals)); }
};

TEST_F(DodgeRoll, Conditions) {
    // Static, so that the hook lambda can count its calls without capturing anything.
    static int hook_calls;
    struct Case {
        const char* what;
        std::function<void(EntityPtr&, Ref<Attack>&)> prepare;
        bool ranged;
        double draw;
        bool dodges;
        bool draws;  // whether the roll took its draw
    };
    // Apart from the row whose draw lies above the chance, every refused row has a draw the chance
    // would accept, so the refusal must come from the condition under test.
    const Case cases[] = {
        {"chance 1 dodges melee", {}, false, 0.999, true, true},
        {"but not ranged", {}, true, 0.5, false, false},
        {"ranged when allowed", [](EntityPtr& e, Ref<Attack>&) { e->dodge->ranged = true; }, true, 0.5, true, true},
        {"never while stunned", [](EntityPtr& e, Ref<Attack>&) { stun_inc(e); }, false, 0, false, false},
        {"magic needed: a non-enemy cannot", [](EntityPtr& e, Ref<Attack>&) { e->dodge->requires_magic = true; }, false,
         0, false, false},
        {"magic needed: an enemy that can",
         [](EntityPtr& e, Ref<Attack>&) {
             e->dodge->requires_magic = true;
             e->enemy = Ref<Enemy>::make();
         },
         false, 0, true, true},
        {"magic needed: a silenced enemy",
         [](EntityPtr& e, Ref<Attack>&) {
             e->dodge->requires_magic = true;
             e->enemy = Ref<Enemy>::make();
             e->enemy->can_do_magic = false;
         },
         false, 0, false, false},
        {"cooldown passed",
         [](EntityPtr& e, Ref<Attack>&) {
             e->dodge->cooldown = 2;
             // The clock stands at 10, so 2.1 seconds have passed against a cooldown of 2. With 8
             // in the next row exactly 2 have passed, which is not enough.
             e->dodge->ts = 7.9;
         },
         false, 0, true, true},
        {"cooldown exactly reached is not passed",
         [](EntityPtr& e, Ref<Attack>&) {
             e->dodge->cooldown = 2;
             e->dodge->ts = 8;
         },
         false, 0, false, false},
        {"DAMAGE_NO_DODGE is never dodged",
         [](EntityPtr&, Ref<Attack>& a) { a->damage_type = DAMAGE_PHYSICAL | DAMAGE_NO_DODGE; }, false, 0, false,
         false},
        {"another damage type is", [](EntityPtr&, Ref<Attack>& a) { a->damage_type = DAMAGE_PHYSICAL; }, false, 0, true,
         true},
        {"a draw at the chance dodges", [](EntityPtr& e, Ref<Attack>&) { e->dodge->chance = 0.25; }, false, 0.25, true,
         true},
        {"a draw above it does not", [](EntityPtr& e, Ref<Attack>&) { e->dodge->chance = 0.25; }, false, 0.26, false,
         true},
        {"the hook has the last word",
         [](EntityPtr& e, Ref<Attack>&) {
             e->dodge->can_dodge = [](Store&, const EntityPtr&, bool, const Ref<Attack>&, const EntityPtr&) {
                 ++hook_calls;
                 return false;
             };
         },
         false, 0, false, true},
    };
    for (const Case& c : cases) {
        // Each row starts from a new unit, so a stun, hook or `active` flag set by one row cannot
        // leak into the next.
        SetUp();
        unit = make_unit();
        unit->dodge = Ref<Dodge>::make();
        unit->dodge->chance = 1;
        Ref<Attack> attack = Ref<Attack>::make();
        if (c.prepare) c.prepare(unit, attack);
        // A marker draw after the roll's own shows whether the roll drew.
        draws({c.draw, 0.625});
        EXPECT_EQ(unit_dodges(store, unit, c.ranged, attack), c.dodges) << c.what;
        // After a roll that drew, 0.625 is next in the script; otherwise the row's own draw is
        // still waiting, and no row uses 0.625 for it.
        EXPECT_EQ(random.real() == 0.625, c.draws) << c.what;
        // Expected for refused rows too, since the time of the check is recorded before any
        // condition.
        EXPECT_EQ(unit->dodge->extra.get("last_check_ts"), Value(10)) << c.what;
        EXPECT_EQ(unit->dodge->active, c.dodges) << c.what;
    }
    // Just one row installs the hook, and its draw passes, so it must have run once over the whole
    // table.
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(DodgeRoll, ADodgeRecordsItsTimeAndAttackAndHookSeesTheArguments) {
    static EntityId seen_source;
    static bool seen_ranged;
    unit->dodge->ranged = true;
    unit->dodge->can_dodge = [](Store&, const EntityPtr&, bool ranged, const Ref<Attack>&, const EntityPtr& source) {
        seen_ranged = ranged;
        // A null source would be seen as 0, so the 42 expected below shows that the argument
        // arrived.
        seen_source = source ? source->id : 0;
        return true;
    };
    EntityPtr source = EntityPtr::make();
    source->id = 42;
    Ref<Attack> attack = Ref<Attack>::make();
    draws({0.1});
    EXPECT_TRUE(unit_dodges(store, unit, true, attack, source));
    EXPECT_EQ(unit->dodge->extra.get("last_doge_ts"), Value(10));
    EXPECT_TRUE(unit->dodge->last_attack == attack);
    EXPECT_TRUE(unit->dodge->active);
    EXPECT_TRUE(seen_ranged);
    EXPECT_EQ(seen_source, 42u);

    // Without an attack record the damage-type test passes.
    unit->dodge->can_dodge = nullptr;
    // The first roll used up the only scripted number, so the second needs a new script.
    draws({0.1});
    EXPECT_TRUE(unit_dodges(store, unit, false));
    // The attack of the earlier dodge is overwritten by the null one and not kept.
    EXPECT_FALSE(unit->dodge->last_attack);
}

// No random source is set up beyond the empty script, as both calls return before a draw.
TEST_F(DodgeRoll, EntitiesWithoutDodgeNeverDodge) {
    EntityPtr plain = make_unit();
    EXPECT_FALSE(unit_dodges(store, plain, false));
    EXPECT_FALSE(unit_dodges(store, EntityPtr(), false));
}

// --- attack delay -----------------------------------------------------------

TEST(DelayAttack, ReadyExactlyTheDelayFromNowUnderAStrictTest) {
    struct Case {
        const char* what;
        std::optional<double> cooldown;
        double delay;
    };
    const Case cases[] = {
        {"a delay shorter than the cooldown", 5, 2},
        {"a delay longer than the cooldown", 1, 3},
        {"no delay: ready at once", 4, 0},
        {"no cooldown of its own", {}, 1.5},
    };
    for (const Case& c : cases) {
        Store store;
        store.tick_ts = 100;
        Attack attack;
        attack.cooldown = c.cooldown;
        delay_attack(store, attack, c.delay);
        const double cooldown = c.cooldown.value_or(0);
        // Restates the strict readiness test that the delay is tuned for: an elapsed time equal to
        // the cooldown does not count.
        const auto ready_at = [&](double now) { return now - attack.ts > cooldown; };
        EXPECT_TRUE(ready_at(100 + c.delay)) << c.what;
        // The probe comes 0.00001 early, ten times the margin built into the clock. For cooldown 5
        // and delay 2 the elapsed time is then 4.999991, still short, while at the full delay it
        // is 5.000001.
        EXPECT_FALSE(ready_at(100 + c.delay - 0.00001)) << c.what;
    }
}

}  // namespace
}  // namespace zq
