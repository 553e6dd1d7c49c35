/*
 * Runs the `health` system on a small test stage and checks what damage records do to units, the
 * queue, signals, gold and score. A test usually spawns units, queues records with `hit`, advances
 * ticks and then reads the outcome from the record and the unit. `QueueProbe` runs after `health`
 * in each tick and keeps the queue as later systems find it, while each `SignalLog` gathers the
 * emissions of one signal. The final test needs no stage and calls `enemy_gold_factor` directly.
 */
#include "framework/sim/health_system.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
    EntityPtr enemy = db.register_t("enemy");
    db.add_comps(enemy, {"pos", "health", "health_bar", "regen", "unit", "enemy"});
    enemy->health->hp_max = 100;
    EntityPtr soldier = db.register_t("soldier");
    db.add_comps(soldier, {"pos", "health", "unit", "soldier", "track_damage", "track_kills"});
    soldier->health->hp_max = 100;
    db.add_comps(db.register_t("hero"), {"pos", "health", "unit", "soldier", "hero"});
    db.add_comps(db.register_t("tower"), {"pos", "track_damage", "track_kills"});
    db.register_t("rock");
}

// One signal's emissions, as lists of arguments.
struct SignalLog {
    // Initialised before `sub`, so the list exists before a callback can append to it. The
    // callback holds `this`, so a log must stay at the address where it was built.
    std::vector<std::vector<Value>> calls;
    Subscription sub;
    SignalLog(SignalBus& bus, const char* name)
        : sub(bus.subscribe(name,
                            [this](std::span<const Value> args) { calls.emplace_back(args.begin(), args.end()); })) {}
};

// Runs after `health` and keeps what the later systems of each tick see.
struct QueueProbe {
    // Copies of the pointers, not of the records: a record stays readable here after the queue
    // drops it, but shows its latest state.
    std::vector<std::vector<EntityPtr>> seen;
    // Taken during the tick because the shared records change later: a spiked return is false in
    // the tick that queues it and resolved in the next.
    std::vector<std::vector<bool>> resolved;
    System system() {
        System s;
        s.name = "probe";
        s.on_update = [this](double, double, Store& store) {
            seen.push_back(store.damage_queue);
            std::vector<bool> r;
            for (const EntityPtr& d : store.damage_queue) r.push_back(d->damage->damage_applied.has_value());
            resolved.push_back(r);
        };
        return s;
    }
};

// `stage` is declared first because the signal logs subscribe to its bus while they are being
// constructed.
struct HealthSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    QueueProbe probe;
    SignalLog damaged{stage.signals, "entity-damaged"};
    SignalLog killed{stage.signals, "entity-killed"};
    SignalLog gold{stage.signals, "got-enemy-gold"};
    SignalLog gems{stage.signals, "show-gems-reward"};

    // The probe must come after `health` in the order, or it would see the queue before the tick's
    // records are resolved. A test may call this again for another tick length.
    void start(double tick_length = 1.0 / 30) {
        SystemTable systems{{"health", make_health_system(stage.hub)}, {"probe", probe.system()}};
        stage.start(systems, {"health", "probe"}, tick_length);
    }
    void SetUp() override { start(); }

    // This runs a whole tick, so a record queued before a spawn is resolved during it. Tests that
    // need hits to land together spawn their units first.
    EntityPtr spawn(const char* name) {
        EntityPtr e = stage.spawn(name);
        stage.ticks(1);
        return e;
    }
    // A record queued as a behaviour would, resolved on the next tick.
    EntityPtr hit(const EntityPtr& target, std::uint32_t type, double value, const EntityPtr& source = {}) {
        EntityPtr d = stage.db.create_entity("damage");
        d->damage->damage_type = type;
        d->damage->value = value;
        d->damage->target_id = target->id;
        if (source) d->damage->source_id = source->id;
        // Records are resolved from the back of the queue, so the last hit queued is the first to
        // land.
        stage.store.damage_queue.push_back(d);
        return d;
    }
    // -1000 stands for a record not yet resolved. It has to differ from 0, which is the outcome of
    // a record that was resolved without effect.
    static double applied(const EntityPtr& d) { return d->damage->damage_applied.value_or(-1000); }
};

TEST_F(HealthSystemTest, InsertionFillsMissingHitPointsOnly) {
    EntityPtr fresh = spawn("enemy");
    EXPECT_EQ(fresh->health->hp, 100);
    EntityPtr hurt = stage.db.create_entity("enemy");
    // Set before insertion, because the insertion hook fills hit points only when they are empty.
    hurt->health->hp = 40;
    stage.sim.queue_insert_entity(hurt);
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(hurt));
    EXPECT_EQ(hurt->health->hp, 40);
}

TEST_F(HealthSystemTest, HitWritesItsOutcomeAndReportsTrackedDamage) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr soldier = spawn("soldier");
    enemy->health->armor = 0.5;
    // Half the physical damage is stopped by armour 0.5: 60 lands as 30 and leaves 70 of 100.
    EntityPtr d = hit(enemy, DAMAGE_PHYSICAL, 60, soldier);
    d->damage->track_damage = true;
    stage.ticks(1);

    EXPECT_EQ(enemy->health->hp, 70);
    EXPECT_EQ(applied(d), 30);
    EXPECT_EQ(d->damage->damage_result, DR_DAMAGE);
    EXPECT_EQ(enemy->regen->last_hit_ts, stage.store.tick_ts);
    ASSERT_EQ(damaged.calls.size(), 1u);
    EXPECT_EQ(damaged.calls[0], (std::vector<Value>{Value(enemy->id), Value(d->id)}));
    // Needs both the record's `track_damage` flag and the component of that name on the source.
    ASSERT_EQ(soldier->track_damage->damaged.size(), 1u);
    EXPECT_EQ(soldier->track_damage->damaged[0], (DamageDealt{static_cast<double>(enemy->id), 30}));
    EXPECT_TRUE(killed.calls.empty());
}

TEST_F(HealthSystemTest, UntrackedOrEmptyHitsAreNotReported) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr soldier = spawn("soldier");
    hit(enemy, DAMAGE_PHYSICAL, 10, soldier);
    // Has its tracking flag set, so only the zero damage keeps it from being reported.
    EntityPtr none = hit(enemy, DAMAGE_NONE, 10, soldier);
    none->damage->track_damage = true;
    stage.ticks(1);
    EXPECT_EQ(enemy->health->hp, 90);
    EXPECT_EQ(applied(none), 0);
    EXPECT_EQ(none->damage->damage_result, 0u);
    // The stamp comes from the physical hit; the empty one does not touch `regen`, which is
    // updated only for damage above 0.
    EXPECT_EQ(enemy->regen->last_hit_ts, stage.store.tick_ts);
    EXPECT_TRUE(damaged.calls.empty());
    EXPECT_TRUE(soldier->track_damage->damaged.empty());
}

bool refuse_all(const EntityPtr&, Store&, const EntityPtr&) {
    return false;
}
bool halve_and_accept(const EntityPtr&, Store&, const EntityPtr& d) {
    d->damage->value /= 2;
    return true;
}

TEST_F(HealthSystemTest, IgnoredRecordsApplyNothing) {
    struct Case {
        const char* what;
        void (*prepare)(Entity& target);
        std::uint32_t type;
    };
    // Immunity needs just one shared bit, so a mixed physical and magical hit is stopped by
    // immunity to magic alone. Even an instant kill fails against `ignore_damage`, as that check
    // comes before the record's type is acted on.
    const Case cases[] = {
        {"dead target", [](Entity& t) { t.health->dead = true; }, DAMAGE_TRUE},
        {"immune to one bit of the type", [](Entity& t) { t.health->immune_to = DAMAGE_MAGICAL; },
         DAMAGE_PHYSICAL | DAMAGE_MAGICAL},
        {"ignoring damage", [](Entity& t) { t.health->ignore_damage = true; }, DAMAGE_INSTAKILL},
        {"refused by its hook", [](Entity& t) { t.health->on_damage = &refuse_all; }, DAMAGE_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityPtr enemy = spawn("enemy");
        c.prepare(*enemy);
        EntityPtr d = hit(enemy, c.type, 30);
        d->damage->track_damage = true;
        stage.ticks(1);
        EXPECT_EQ(enemy->health->hp, 100);
        EXPECT_EQ(applied(d), 0);
        EXPECT_EQ(d->damage->damage_result, 0u);
        // Living units have these bits cleared later in the tick anyway. The dead one does not, so
        // its 0 shows that the record was turned away before its type was noted.
        EXPECT_EQ(enemy->health->last_damage_types, 0u);
    }
    EXPECT_TRUE(damaged.calls.empty());
    EXPECT_TRUE(killed.calls.empty());
}

TEST_F(HealthSystemTest, RecordsForMissingTargetsAreResolvedWithNothing) {
    EntityPtr rock = spawn("rock");
    // Created but never inserted, so the lookup by id finds nothing, while the rock is found but
    // has no health.
    EntityPtr gone = stage.db.create_entity("enemy");
    EntityPtr to_gone = hit(gone, DAMAGE_TRUE, 10);
    EntityPtr to_rock = hit(rock, DAMAGE_TRUE, 10);
    stage.ticks(1);
    EXPECT_EQ(applied(to_gone), 0);
    EXPECT_EQ(applied(to_rock), 0);
    // An applied value of 0 still counts as resolved, since the queue tests whether a value is
    // present. The next pass therefore drops both records.
    stage.ticks(1);
    EXPECT_TRUE(stage.store.damage_queue.empty());
}

TEST_F(HealthSystemTest, DamageHookMayRewriteTheRecord) {
    EntityPtr enemy = spawn("enemy");
    enemy->health->on_damage = &halve_and_accept;
    // The hook runs before damage is worked out, so the halved value counts: 30 becomes 15.
    EntityPtr d = hit(enemy, DAMAGE_TRUE, 30);
    stage.ticks(1);
    EXPECT_EQ(applied(d), 15);
    EXPECT_EQ(enemy->health->hp, 85);
}

TEST_F(HealthSystemTest, ArmourRecordsLowerArmourInsteadOfHitPoints) {
    EntityPtr enemy = spawn("enemy");
    enemy->health->armor = 0.2;
    enemy->health->magic_armor = 0.5;
    EntityPtr a = hit(enemy, DAMAGE_ARMOR, 0.3);
    EntityPtr m = hit(enemy, DAMAGE_MAGICAL_ARMOR, 0.1);
    stage.ticks(1);
    EXPECT_EQ(enemy->health->armor, 0);
    // The raw value keeps the overshoot, 0.2 - 0.3 = -0.1, while the effective armour stops at 0.
    EXPECT_DOUBLE_EQ(*enemy->health->raw_armor, -0.1);
    EXPECT_DOUBLE_EQ(enemy->health->magic_armor, 0.4);
    EXPECT_EQ(a->damage->damage_result, DR_ARMOR);
    EXPECT_EQ(m->damage->damage_result, DR_MAGICAL_ARMOR);
    EXPECT_EQ(applied(a), 0);
    EXPECT_EQ(enemy->health->hp, 100);
}

TEST_F(HealthSystemTest, TwoKillsInOneTickReportOneKillAndPayOnce) {
    EntityPtr enemy = spawn("enemy");
    enemy->enemy->gold = 10;
    enemy->health->hp = 50;
    EntityPtr soldier = spawn("soldier");
    EntityPtr older = hit(enemy, DAMAGE_TRUE, 100, soldier);
    EntityPtr newer = hit(enemy, DAMAGE_TRUE, 100, soldier);
    older->damage->track_kills = true;
    newer->damage->track_kills = true;
    stage.ticks(1);

    // The newest record is resolved first and crosses 0; the older one only digs deeper.
    EXPECT_EQ(newer->damage->damage_result, DR_DAMAGE | DR_KILL);
    // The newer hit takes 50 to -50 and the older one starts there, so it deals damage but crosses
    // nothing.
    EXPECT_EQ(older->damage->damage_result, DR_DAMAGE);
    ASSERT_EQ(killed.calls.size(), 1u);
    EXPECT_EQ(killed.calls[0], (std::vector<Value>{Value(enemy->id), Value(newer->id)}));
    EXPECT_EQ(soldier->track_kills->killed, (std::vector<EntityId>{enemy->id}));

    EXPECT_TRUE(enemy->health->dead);
    EXPECT_EQ(enemy->health->hp, 0);
    EXPECT_TRUE(enemy->health_bar->hidden);
    EXPECT_EQ(enemy->health->death_ts, stage.store.tick_ts);
    EXPECT_EQ(stage.store.player_gold, 10);
    ASSERT_EQ(gold.calls.size(), 1u);
    EXPECT_EQ(gold.calls[0], (std::vector<Value>{Value(enemy->id), Value(10)}));

    // A dead target turns the record away, and payment happens only on the step from living to
    // dead, so neither signal is repeated.
    hit(enemy, DAMAGE_TRUE, 100, soldier);
    stage.ticks(2);
    EXPECT_EQ(gold.calls.size(), 1u);
    EXPECT_EQ(killed.calls.size(), 1u);
}

TEST_F(HealthSystemTest, InstantKillOfAUnitAlreadyBelowZeroReportsNoSecondKill) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr eat = hit(enemy, DAMAGE_EAT, 0);
    EntityPtr blow = hit(enemy, DAMAGE_TRUE, 130);
    stage.ticks(1);
    EXPECT_EQ(applied(blow), 130);
    // An instant kill records the hit points it found, here 100 - 130 = -30. It sets `DR_KILL`
    // regardless, but the signal needs a start above 0.
    EXPECT_EQ(applied(eat), -30);
    EXPECT_EQ(eat->damage->damage_result, DR_KILL);
    EXPECT_EQ(killed.calls.size(), 1u);
    EXPECT_EQ(enemy->health->last_damage_types, DAMAGE_EAT | DAMAGE_TRUE);
}

TEST_F(HealthSystemTest, NoKillRecordNeverRaisesHitPoints) {
    EntityPtr enemy = spawn("enemy");
    enemy->health->hp = 50;
    EntityPtr no_kill = hit(enemy, DAMAGE_TRUE | DAMAGE_NO_KILL, 10);
    EntityPtr blow = hit(enemy, DAMAGE_TRUE, 60);
    stage.ticks(1);
    EXPECT_EQ(applied(blow), 60);
    // The blow lands first and leaves -10. Bringing the unit back to 1 would take a damage of -11,
    // so the record must apply 0 instead.
    EXPECT_EQ(applied(no_kill), 0);
    EXPECT_TRUE(enemy->health->dead);

    EntityPtr survivor = spawn("enemy");
    EntityPtr spare = hit(survivor, DAMAGE_TRUE | DAMAGE_NO_KILL, 500);
    stage.ticks(1);
    // Damage stops at 99 of 100 to leave 1 hit point.
    EXPECT_EQ(applied(spare), 99);
    EXPECT_EQ(survivor->health->hp, 1);
    EXPECT_FALSE(survivor->health->dead);
}

TEST_F(HealthSystemTest, EnemyDeathPaysGoldByModeAndDifficultyAndGems) {
    stage.store.services.settings = Table::make_record({
        {"gold_enemy_factor_per_mode", Table::make({1.5, 1})},
        {"difficulty_enemy_gold_factor", Table::make({1.2, 1, 1, 1})},
    });
    EntityPtr rich = spawn("enemy");
    rich->enemy->gold = 10;
    rich->enemy->gems = 3;
    EntityPtr poor = spawn("enemy");
    hit(rich, DAMAGE_INSTAKILL, 0);
    hit(poor, DAMAGE_INSTAKILL, 0);
    stage.ticks(1);
    // 10 gold x 1.5 for the mode x 1.2 for the difficulty gives 18.
    EXPECT_EQ(stage.store.player_gold, 18);
    ASSERT_EQ(gold.calls.size(), 2u) << "an enemy without gold reports 0";
    // Payment follows the walk over the units, not the queue: `poor` was hit last and killed
    // first, yet `rich` is paid first.
    EXPECT_EQ(gold.calls[0], (std::vector<Value>{Value(rich->id), Value(18)}));
    EXPECT_EQ(gold.calls[1], (std::vector<Value>{Value(poor->id), Value(0)}));
    EXPECT_EQ(stage.store.gems_collected, 3);
    ASSERT_EQ(gems.calls.size(), 1u);
    EXPECT_EQ(gems.calls[0], (std::vector<Value>{Value(rich->id), Value(3)}));
    EXPECT_EQ(stage.store.player_score, 0) << "no score outside endless mode";
}

TEST_F(HealthSystemTest, EndlessKillScoresByDefenceHealthAndSpeed) {
    stage.store.level_mode = GAME_MODE_ENDLESS;
    stage.store.endless_config = Table::make_record({{"score", Table::make_record({{"scoreEnemyMultiplier", 2}})}});
    EntityPtr enemy = spawn("enemy");
    enemy->health->armor = 0.5;
    enemy->health->magic_armor = 0.2;
    EntityPtr fast = spawn("enemy");
    stage.db.add_comps(fast, {"motion"});
    fast->motion->max_speed = 45;
    hit(enemy, DAMAGE_INSTAKILL, 0);
    hit(fast, DAMAGE_INSTAKILL, 0);
    stage.ticks(1);
    // The larger armour counts: (1 + 0.5) x 100 x 2 = 300. The fast enemy has none but gains by
    // speed: 100 x 2 x 45 / 30 = 300.
    EXPECT_EQ(stage.store.player_score, 300 + 300);
}

TEST_F(HealthSystemTest, DeadUnitLeavesStrictlyAfterItsDeadLifetime) {
    // Half-second ticks add up exactly in binary, so the clock meets the limit of 3 s exactly and
    // the strict comparison is really tested.
    start(0.5);
    EntityPtr enemy = spawn("enemy");  // tick 1
    hit(enemy, DAMAGE_INSTAKILL, 0);
    stage.ticks(1);  // tick 2, 1 s: death
    ASSERT_EQ(enemy->health->delete_after, 3);
    stage.ticks(4);  // up to 3 s: not past it yet
    EXPECT_FALSE(enemy->pending_removal);
    stage.ticks(1);  // 3.5 s
    EXPECT_TRUE(enemy->pending_removal);
    // Removal is only queued in this tick; the unit leaves the world in the next.
    EXPECT_TRUE(stage.in_world(enemy));
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(enemy));
}

TEST_F(HealthSystemTest, HeroesAndKeptUnitsStayAndDeleteNowGoesAtOnce) {
    EntityPtr hero = spawn("hero");
    EntityPtr kept = spawn("enemy");
    kept->health->ignore_delete_after = true;
    EntityPtr now = spawn("enemy");
    now->health->dead_lifetime = 100;
    for (const EntityPtr& e : {hero, kept, now}) hit(e, DAMAGE_INSTAKILL, 0);
    stage.ticks(1);
    // This works only on a unit already dead, and overrides the 100 s lifetime. Of the two ticks
    // that follow, one queues the removal and the other carries it out.
    now->health->delete_now = true;
    stage.ticks(2);
    EXPECT_FALSE(stage.in_world(now));
    // 120 ticks of 1/30 s are 4 s, past the default dead lifetime of 2 s.
    stage.ticks(120);
    EXPECT_TRUE(stage.in_world(hero));
    EXPECT_TRUE(stage.in_world(kept));
}

TEST_F(HealthSystemTest, UnitIgnoringDamageDiesOnlyOnceItStops) {
    EntityPtr enemy = spawn("enemy");
    enemy->health->ignore_damage = true;
    // No record is involved: death is declared by the walk over the units, which looks at hit
    // points and `ignore_damage` each tick.
    enemy->health->hp = 0;
    stage.ticks(2);
    EXPECT_FALSE(enemy->health->dead);
    enemy->health->ignore_damage = false;
    stage.ticks(1);
    EXPECT_TRUE(enemy->health->dead);
}

TEST_F(HealthSystemTest, LivingUnitsForgetTheirHitTypesTheDeadKeepThem) {
    EntityPtr living = spawn("enemy");
    EntityPtr dying = spawn("enemy");
    hit(living, DAMAGE_PHYSICAL | DAMAGE_NO_SPAWNS, 1);
    hit(dying, DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS, 0);
    stage.ticks(1);
    // Cleared in the same tick as the hit, so systems running after `health` already find 0 on a
    // living unit.
    EXPECT_EQ(living->health->last_damage_types, 0u);
    EXPECT_EQ(dying->health->last_damage_types, DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS);
}

// A listener of the payment may give the unit it pays for a second life: the unit
// is then one of this tick's living and forgets its hit types as they do.
TEST_F(HealthSystemTest, UnitRevivedWhileBeingPaidForForgetsItsHitTypes) {
    // Payment is the last step of marking a unit dead, so what the listener writes is not
    // overwritten. The unit's `delete_after` stays set, but removal also asks for `dead`.
    EntityPtr enemy = spawn("enemy");
    Subscription revive = stage.signals.subscribe("got-enemy-gold", [&](std::span<const Value>) {
        enemy->health->dead = false;
        enemy->health->hp = 50;
    });
    hit(enemy, DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS, 0);
    stage.ticks(1);
    ASSERT_EQ(gold.calls.size(), 1u);
    EXPECT_FALSE(enemy->health->dead);
    EXPECT_EQ(enemy->health->last_damage_types, 0u);
}

TEST_F(HealthSystemTest, SpikedArmourReturnsTheHitNextTick) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr soldier = spawn("soldier");
    soldier->soldier->target_id = enemy->id;
    soldier->health->spiked_armor = 0.5;
    enemy->health->spiked_armor = 0.5;  // never answers a return
    // The return is worked out from the value of the record, rounded up: 15 x 0.5 = 7.5 becomes 8.
    EntityPtr blow = hit(soldier, DAMAGE_PHYSICAL, 15, enemy);
    stage.ticks(1);

    ASSERT_EQ(probe.seen.back().size(), 2u);
    const EntityPtr ret = probe.seen.back()[1];
    EXPECT_EQ(probe.seen.back()[0], blow);
    // The pass fixes its length before it starts, so the return appended during it waits
    // unresolved.
    EXPECT_EQ(probe.resolved.back(), (std::vector<bool>{true, false}));
    EXPECT_EQ(ret->damage->damage_type, DAMAGE_SPIKED_ARMOR);
    EXPECT_EQ(ret->damage->value, 8);
    EXPECT_EQ(ret->damage->source_id, soldier->id);
    EXPECT_EQ(ret->damage->target_id, enemy->id);
    EXPECT_EQ(enemy->health->hp, 100);

    stage.ticks(1);
    EXPECT_EQ(enemy->health->hp, 92);
    // The blow has left and nothing was added, so the enemy's own spikes did not answer the
    // return. Without that rule two spiked units could trade returns back and forth.
    EXPECT_EQ(probe.seen.back(), (std::vector<EntityPtr>{ret}));
}

TEST_F(HealthSystemTest, SpikedEnemyAnswersOnlyItsBlocker) {
    EntityPtr enemy = spawn("enemy");
    enemy->health->spiked_armor = 0.2;
    EntityPtr blocker = spawn("soldier");
    EntityPtr other = spawn("soldier");
    enemy->enemy->blockers = {blocker->id};
    hit(enemy, DAMAGE_TRUE, 10, blocker);
    hit(enemy, DAMAGE_TRUE, 10, other);
    stage.ticks(1);
    // Two hits and a single return of 10 x 0.2 = 2, as only the blocker's id is in the enemy's
    // list.
    ASSERT_EQ(probe.seen.back().size(), 3u);
    const Damage& ret = *probe.seen.back()[2]->damage;
    EXPECT_EQ(ret.target_id, blocker->id);
    EXPECT_EQ(ret.value, 2);
    stage.ticks(1);
    EXPECT_EQ(blocker->health->hp, 98);
    EXPECT_EQ(other->health->hp, 100);
}

TEST_F(HealthSystemTest, LaterSystemsSeeOnlyThisTicksRecordsResolved) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr first = hit(enemy, DAMAGE_TRUE, 1);
    stage.ticks(1);
    EXPECT_EQ(probe.seen.back(), (std::vector<EntityPtr>{first}));
    EntityPtr a = hit(enemy, DAMAGE_TRUE, 1);
    EntityPtr b = hit(enemy, DAMAGE_TRUE, 1);
    stage.ticks(1);
    // Records are resolved newest first, but those kept on the queue stay in the order they were
    // added.
    EXPECT_EQ(probe.seen.back(), (std::vector<EntityPtr>{a, b}));
    EXPECT_EQ(probe.resolved.back(), (std::vector<bool>{true, true}));
    stage.ticks(1);
    EXPECT_TRUE(probe.seen.back().empty());
    EXPECT_EQ(enemy->health->hp, 97);
}

TEST_F(HealthSystemTest, RecordQueuedTwiceIsAppliedOnce) {
    EntityPtr enemy = spawn("enemy");
    EntityPtr d = hit(enemy, DAMAGE_TRUE, 10);
    // Both places hold the same record. The later one is resolved first and sets `damage_applied`,
    // so the earlier one is dropped without a second 10 damage.
    stage.store.damage_queue.push_back(d);
    stage.ticks(1);
    EXPECT_EQ(enemy->health->hp, 90);
}

TEST(EnemyGoldFactor, MultipliesTheModeAndDifficultyEntriesEachOneWhenMissing) {
    Store store;
    // Without any settings table both factors fall back to 1.
    EXPECT_EQ(enemy_gold_factor(store), 1);
    store.level_mode = 2;
    store.level_difficulty = 1;
    store.services.settings = Table::make_record({{"difficulty_enemy_gold_factor", Table::make({1.2, 1})}});
    EXPECT_EQ(enemy_gold_factor(store), 1.2);
    store.services.settings->set("gold_enemy_factor_per_mode", Table::make({1, 0.5}));
    // Entries are counted from 1: mode 2 picks 0.5 and difficulty 1 picks 1.2, giving 0.6.
    EXPECT_EQ(enemy_gold_factor(store), 0.6);
}

}  // namespace
}  // namespace zq
