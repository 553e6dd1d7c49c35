/*
 * Runs the hooks against a small stage with a fake upgrade tree. A test grants records through the
 * fixture, spawns entities from templates registered here, sets the clock by hand and calls a hook
 * directly. Queued modifiers and removals take effect when the stage ticks, so tests move on with
 * `at` before counting, and write `tick_ts` directly where just the time should change. Expected
 * numbers are worked out from the increments and factors given in the same test.
 */
#include "framework/script/upgrade_hooks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/script/modifier_ops.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {
namespace {

// The player owns exactly the upgrades put in here.
struct FakeUpgrades : UpgradeTree {
    // The transparent comparison lets `find` take a `string_view` without building a string.
    std::map<std::string, TablePtr, std::less<>> owned;
    TablePtr get_upgrade(std::string_view name) const override {
        auto it = owned.find(name);
        // Null stands for "not owned", the answer on which the hooks return early.
        return it == owned.end() ? nullptr : it->second;
    }
};

// The two hero templates let each count as the other's "other hero", which goes by template name.
// The name "damage" matters as well, since the keen-accuracy hook compares it.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("hero_a"), {"pos", "health", "unit", "hero", "soldier"});
    db.add_comps(db.register_t("hero_b"), {"pos", "health", "unit", "hero", "soldier"});
    db.add_comps(db.register_t("soldier_courage"), {"pos", "health", "unit", "soldier"});
    db.add_comps(db.register_t("mod_upgrade"), {"pos", "modifier"});
    db.add_comps(db.register_t("tower_fixture"), {"pos", "tower"});
    db.add_comps(db.register_t("tower_holder_fixture"), {"pos", "tower", "tower_holder"});
    db.add_comps(db.register_t("damage"), {"damage"});
    db.add_comps(db.register_t("bullet_fixture"), {"pos", "bullet"});
}

// The tree is declared before the stage, so it is destroyed after it and the pointer held in the
// services stays valid for the stage's whole life.
struct UpgradeHooks : ::testing::Test {
    FakeUpgrades upgrades;
    TestStage stage{{&register_components, &register_fixture_templates}};

    UpgradeHooks() {
        stage.store.services.upgrades = &upgrades;
        stage.start({}, {});
    }
    // Takes effect at once, because the hooks look the record up on every call; owning the same
    // name again replaces the record.
    void own(std::string name, std::initializer_list<std::pair<std::string_view, Value>> fields) {
        upgrades.owned[std::move(name)] = Table::make_record(fields);
    }
    EntityPtr spawn_at(std::string_view name, double x, double y) {
        EntityPtr e = stage.spawn(name);
        // Some templates, such as "damage", have no position.
        if (e->pos) {
            e->pos->x = x;
            e->pos->y = y;
        }
        return e;
    }
    EntityPtr tower(std::string_view team) {
        EntityPtr t = stage.spawn("tower_fixture");
        t->tower->extra.set("team", team);
        return t;
    }
    // Runs the queues and moves the clock to `t` seconds.
    void at(double t) {
        // The tick comes first and the clock is set after it, so the time is exactly `t` whatever
        // the tick did to it.
        stage.ticks(1);
        stage.store.tick_ts = t;
    }
    std::size_t modifiers_on(const EntityPtr& e) {
        // Counts the modifiers found on the entity, so doubles show up as 2 rather than as a plain
        // yes.
        return has_modifiers(stage.store, e, Name("mod_upgrade")).list.size();
    }
};

// --- power levels -------------------------------------------------------------

Ref<Attack> power_attack(std::string_view power) {
    // Starts disabled at level 0, so a test can tell whether an upgrade reached the attack.
    Ref<Attack> a = Ref<Attack>::make();
    a->extra.set("power_name", power);
    a->disabled = true;
    a->level = 0;
    return a;
}

// Maximum health goes from 100 to 120 to 140, one increment of 20 per call.
TEST_F(UpgradeHooks, TwoHealthLevelsAddTheirIncrementAndHealFully) {
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    s->health->hp_max = 100;
    s->health->hp = 30;
    s->health->extra.set("power_name", "toughness");
    s->health->extra.set("hp_inc", 20);
    s->health->extra.set("armor_power_name", "plate");
    s->health->extra.set("armor_inc", 0.7);
    s->health->armor = 0.5;

    soldier_power_upgrade(s, "toughness");
    // Hurt again between the levels, so that the second refill shows as well.
    s->health->hp = 10;
    soldier_power_upgrade(s, "toughness");
    EXPECT_DOUBLE_EQ(s->health->hp_max, 140);
    EXPECT_EQ(s->health->hp, 140);
    EXPECT_DOUBLE_EQ(s->health->armor, 0.5) << "another power's armour is untouched";

    // Only the armour names this power: 0.5 + 0.7 is capped at 1, and the maximum health stays.
    soldier_power_upgrade(s, "plate");
    EXPECT_DOUBLE_EQ(s->health->armor, 1) << "kept within 0..1";
    EXPECT_DOUBLE_EQ(s->health->hp_max, 140);
}

// One upgrade touches chance, damage and cooldown together, so both follow-up steps after the
// attack loop have to run.
TEST_F(UpgradeHooks, MeleeLevelReordersAttacksAndPullsTheForcedCooldownDown) {
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    s->melee = Ref<Melee>::make();
    Ref<Attack> plain = Ref<Attack>::make();
    plain->chance = 0.5;
    plain->cooldown = 1;
    Ref<Attack> strike = power_attack("strike");
    strike->chance = 0.2;
    // 0.2 + 0.4 lifts the strike to 0.6, past the plain attack's 0.5, which turns the order
    // around.
    strike->chance_inc = 0.4;
    strike->cooldown = 3;
    // 3 - 2.5 leaves 0.5, shorter than the forced cooldown of 0.8.
    strike->extra.set("cooldown_inc", -2.5);
    strike->damage_min = 10;
    strike->damage_max = 20;
    // Given along with the separate increments to show that they add up: 10 + 5 + 1 and 20 + 5 +
    // 2.
    strike->damage_inc = 5;
    strike->damage_min_inc = 1;
    strike->damage_max_inc = 2;
    s->melee->attacks = {plain, strike};
    // Positions counted from 1; the strike stands first while its chance is the lower one.
    s->melee->order = {2, 1};
    s->melee->forced_cooldown = 0.8;

    soldier_power_upgrade(s, "strike");
    EXPECT_EQ(strike->level, 1);
    EXPECT_FALSE(strike->disabled);
    EXPECT_DOUBLE_EQ(*strike->chance, 0.6);
    EXPECT_EQ(s->melee->order, (std::vector<std::int64_t>{1, 2})) << "the stronger chance now goes last";
    EXPECT_DOUBLE_EQ(*strike->damage_min, 16);
    EXPECT_DOUBLE_EQ(*strike->damage_max, 27);
    EXPECT_DOUBLE_EQ(*strike->cooldown, 0.5);
    EXPECT_DOUBLE_EQ(*s->melee->forced_cooldown, 0.5) << "no longer than the shortest cooldown";
    // The plain attack has no power name and must come through unchanged.
    EXPECT_DOUBLE_EQ(*plain->chance, 0.5);
}

// Puts attacks of the power beside one of another power, and optional fields that are set beside
// ones that are not, to pin down what a level leaves alone.
TEST_F(UpgradeHooks, RangedTimedAndReactionsOfThePowerOnly) {
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    s->ranged = Ref<Ranged>::make();
    Ref<Attack> shot = power_attack("volley");
    shot->cooldown = 2;
    shot->extra.set("cooldown_inc", -0.5);
    shot->max_range = 100;
    shot->range_inc = 20;
    Ref<Attack> other = power_attack("other");
    Ref<Attack> holder_cooldown = power_attack("volley");  // none of its own: stays so
    holder_cooldown->extra.set("cooldown_inc", -0.5);
    s->ranged->attacks = {shot, other, holder_cooldown};
    s->timed_actions = Ref<TimedActions>::make();
    Ref<Attack> cast = power_attack("volley");
    Ref<Attack> unlevelled = power_attack("volley");
    // Without a level the action should be enabled but not given one.
    unlevelled->level.reset();
    s->timed_actions->list = {cast, unlevelled};
    s->revive = Ref<Revive>::make();
    // A typed field for revive; the dodge and pickpocket below name their power in the free
    // fields.
    s->revive->power_name = Name("volley");
    s->revive->extra.set("chance_inc", 0.1);
    s->revive->health_recover = 0.2;
    s->revive->health_recover_inc = 0.1;
    s->dodge = Ref<Dodge>::make();
    s->dodge->extra.set("power_name", "volley");
    s->dodge->extra.set("chance_inc", 0.25);
    // Has its own power name, as the counter-attack is matched apart from the dodge.
    s->dodge->counter_attack = power_attack("volley");
    s->dodge->counter_attack->damage_min = 4;
    s->dodge->counter_attack->damage_max = 6;
    s->dodge->counter_attack->damage_inc = 3;
    s->pickpocket = Ref<Pickpocket>::make();
    s->pickpocket->extra.set("power_name", "volley");
    s->pickpocket->chance_inc = 0.05;

    soldier_power_upgrade(s, "volley");
    EXPECT_EQ(shot->level, 1);
    EXPECT_FALSE(shot->disabled);
    EXPECT_DOUBLE_EQ(*shot->cooldown, 1.5);
    EXPECT_DOUBLE_EQ(*shot->max_range, 120);
    EXPECT_FALSE(holder_cooldown->cooldown.has_value());
    EXPECT_TRUE(other->disabled);
    // The attack of the other power keeps both starting values, so the name test holds for level
    // and enabling alike.
    EXPECT_EQ(other->level, 0);
    EXPECT_EQ(cast->level, 1);
    EXPECT_FALSE(cast->disabled);
    EXPECT_FALSE(unlevelled->level.has_value());
    EXPECT_FALSE(unlevelled->disabled);
    EXPECT_FALSE(s->revive->disabled);
    EXPECT_DOUBLE_EQ(s->revive->chance, 0.1);
    // 0.2 + 0.1: the recovery increment is applied in the same step as the chance.
    EXPECT_DOUBLE_EQ(s->revive->health_recover, 0.3);
    EXPECT_DOUBLE_EQ(s->dodge->chance, 0.25);
    EXPECT_DOUBLE_EQ(*s->dodge->counter_attack->damage_min, 7);
    EXPECT_DOUBLE_EQ(*s->dodge->counter_attack->damage_max, 9);
    EXPECT_DOUBLE_EQ(s->pickpocket->chance, 0.05);
}

// `record_hook` is a plain function without state of its own, so its calls are collected in a
// global.
std::vector<std::string> g_hook_calls;
void record_hook(const EntityPtr& soldier, std::string_view power_name, Power& power) {
    // Written as id, power and level, so one comparison checks that the right three arguments
    // arrived.
    g_hook_calls.push_back(std::to_string(soldier->id) + ":" + std::string(power_name) + ":" +
                           std::to_string(static_cast<int>(power.level)));
}

TEST_F(UpgradeHooks, PowerHookRunsForItsOwnPowerOnly) {
    // The list outlives a single test, so calls left from an earlier run are dropped first.
    g_hook_calls.clear();
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    s->power = Ref<Power>::make();
    s->power->name = Name("volley");
    s->power->level = 2;
    s->power->on_power_upgrade = &record_hook;
    soldier_power_upgrade(s, "strike");
    soldier_power_upgrade(s, "volley");
    // One entry shows that "strike" did not run the hook. The level reads 2 as set, since the
    // upgrade does not raise the power record itself.
    EXPECT_EQ(g_hook_calls, (std::vector<std::string>{std::to_string(s->id) + ":volley:2"}));
}

// --- courage ------------------------------------------------------------------

TEST_F(UpgradeHooks, CourageHealsByItsFactorRoundedOnceEachCooldown) {
    own("barrack_courage", {{"regen_cooldown", 5}, {"regen_factor", 0.1}});
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    // `courage_ts` starts at 0, so 6 seconds are more than the cooldown of 5.
    at(6);
    s->health->hp_max = 94;
    s->health->hp = 50;
    soldier_courage_upgrade(stage.store, s);
    EXPECT_EQ(s->health->hp, 59) << "59.4 rounded";
    EXPECT_DOUBLE_EQ(s->soldier->courage_ts, 6);
    // 11 - 6 is exactly 5, which the strict comparison refuses.
    stage.store.tick_ts = 11;
    soldier_courage_upgrade(stage.store, s);
    EXPECT_EQ(s->health->hp, 59) << "exactly the cooldown is not more than it";
    stage.store.tick_ts = 11.1;
    soldier_courage_upgrade(stage.store, s);
    // 59 + 9.4 is 68.4, rounded to 68. The next heal starts from the rounded value, not from 59.4.
    EXPECT_EQ(s->health->hp, 68);
    // 90 + 9.4 would round to 99, so the limit of 94 has to cut it.
    s->health->hp = 90;
    stage.store.tick_ts = 20;
    soldier_courage_upgrade(stage.store, s);
    EXPECT_EQ(s->health->hp, 94) << "never above the maximum";
}

TEST_F(UpgradeHooks, CourageSkipsUnownedDeadAndNonSoldiers) {
    EntityPtr s = spawn_at("soldier_courage", 0, 0);
    at(10);
    s->health->hp = 5;
    soldier_courage_upgrade(stage.store, s);
    EXPECT_EQ(s->health->hp, 5) << "not owned";

    // Owned and with the cooldown long over, so the dead flag alone must stop the heal.
    own("barrack_courage", {{"regen_cooldown", 1}, {"regen_factor", 0.5}});
    s->health->hp = 0;
    s->health->dead = true;
    soldier_courage_upgrade(stage.store, s);
    EXPECT_EQ(s->health->hp, 0) << "the dead are not healed";
    // The time of the last heal is untouched too, so the call ended before the healing step.
    EXPECT_DOUBLE_EQ(s->soldier->courage_ts, 0);

    // Neither an entity without a soldier nor a null pointer may be dereferenced; getting through
    // these calls is the check.
    EntityPtr t = spawn_at("tower_fixture", 0, 0);
    soldier_courage_upgrade(stage.store, t);
    soldier_courage_upgrade(stage.store, EntityPtr());
}

// --- hero hooks -----------------------------------------------------------------

TEST_F(UpgradeHooks, DesperateEffortPutsOneModifierOnABadlyHurtHero) {
    own("heroes_desperate_effort", {{"health_trigger", 0.3}, {"modifier", "mod_upgrade"}});
    EntityPtr h = spawn_at("hero_a", 0, 0);
    at(1);
    h->health->hp_max = 100;
    // Exactly at the trigger, 0.3 x 100, where the strict comparison must not act.
    h->health->hp = 30;
    heroes_desperate_effort_upgrade(stage.store, h);
    // Runs the queues, so a modifier added wrongly would be on the hero when it is counted.
    at(2);
    EXPECT_EQ(modifiers_on(h), 0U) << "30 is not below 30";

    h->health->hp = 29;
    heroes_desperate_effort_upgrade(stage.store, h);
    // Brings the first modifier into the world, where the second call has to find it.
    at(3);
    heroes_desperate_effort_upgrade(stage.store, h);
    at(4);
    ASSERT_EQ(modifiers_on(h), 1U) << "none while one is on";
    const EntityPtr m = has_modifiers(stage.store, h, Name("mod_upgrade")).list.front();
    EXPECT_EQ(m->modifier->source_id, h->id);
    EXPECT_EQ(m->modifier->target_id, h->id);
}

// Checks fall at 1, 3, 5 and 7 seconds; the call at 4.9 is too early. The hero is near enough at 5
// and 7, which makes two modifiers.
TEST_F(UpgradeHooks, VisualLearningNearTheOtherHeroAtEachCheck) {
    own("heroes_visual_learning", {{"check_cooldown", 2}, {"distance_to_trigger", 100}, {"modifier", "mod_upgrade"}});
    EntityPtr a = spawn_at("hero_a", 0, 0);
    EntityPtr twin = spawn_at("hero_a", 10, 0);  // same template: not the other hero
    at(1);
    heroes_visual_learning_upgrade(stage.store, a);
    at(1.5);
    EXPECT_EQ(modifiers_on(a), 0U) << "no other hero, no modifier";

    // sqrt(60² + 80²) is exactly 100, the trigger itself.
    EntityPtr b = spawn_at("hero_b", 60, 80);  // 100 away: not below
    at(3);
    heroes_visual_learning_upgrade(stage.store, a);
    at(3.1);
    EXPECT_EQ(modifiers_on(a), 0U);
    // Moves the other hero to about 94.3 away, so from here on only the timer can hold the upgrade
    // back.
    b->pos->x = 50;
    // 1.9 seconds after the check at 3. That check led to no modifier but still used up its
    // interval.
    stage.store.tick_ts = 4.9;
    heroes_visual_learning_upgrade(stage.store, a);
    at(4.95);
    EXPECT_EQ(modifiers_on(a), 0U) << "checks only every 2 s";
    stage.store.tick_ts = 5;
    heroes_visual_learning_upgrade(stage.store, a);
    at(7);
    heroes_visual_learning_upgrade(stage.store, a);
    at(7.1);
    EXPECT_EQ(modifiers_on(a), 2U) << "one per check, whether or not one is on";
    (void)twin;
}

// The reverse of the test above: the modifier comes from being far, and one already on the hero
// blocks the next.
TEST_F(UpgradeHooks, LoneWolvesFarFromTheOtherHeroWithoutOneOn) {
    own("heroes_lone_wolves", {{"check_cooldown", 1}, {"distance_to_trigger", 100}, {"modifier", "mod_upgrade"}});
    EntityPtr a = spawn_at("hero_a", 0, 0);
    EntityPtr b = spawn_at("hero_b", 50, 0);
    at(1);
    heroes_lone_wolves_upgrade(stage.store, a);
    at(1.5);
    EXPECT_EQ(modifiers_on(a), 0U) << "near";
    // 150 away is beyond the trigger of 100, and the clock at 2 makes the check due.
    b->pos->x = 150;
    stage.store.tick_ts = 2;
    heroes_lone_wolves_upgrade(stage.store, a);
    // By now the first modifier is in the world; the check is due again but must not add a second.
    at(3);
    heroes_lone_wolves_upgrade(stage.store, a);
    at(4);
    EXPECT_EQ(modifiers_on(a), 1U) << "not a second while one is on";
    // The id of the hero found is kept under the upgrade's own entry, so later calls need no
    // search.
    EXPECT_EQ(a->extra.get("_upgrade_data").as_table()->get("heroes_lone_wolves").as_table()->get("other_hero"),
              Value(b->id));
}

// --- alliance hooks ---------------------------------------------------------------

TEST_F(UpgradeHooks, MercilessFollowsTheDarkArmyTowersAndKeepsOtherChanges) {
    own("alliance_merciless", {{"check_cooldown", 1}, {"damage_factor_per_tower", 0.05}});
    EntityPtr h = spawn_at("hero_a", 0, 0);
    EntityPtr t1 = tower(TEAM_DARK_ARMY);
    tower(TEAM_DARK_ARMY);
    tower(TEAM_LINIREA);
    // Has the right team but is a build spot, so it must not count as a third tower.
    stage.spawn("tower_holder_fixture")->tower->extra.set("team", TEAM_DARK_ARMY);
    at(1);
    alliance_merciless_upgrade(stage.store, h);
    // 1 + 2 x 0.05.
    EXPECT_DOUBLE_EQ(h->unit->damage_factor, 1.1);
    h->unit->damage_factor += 0.5;  // some other effect

    stage.sim.queue_remove_entity(t1);
    // The tick carries out the removal, but half a second after the last check the factor must not
    // move yet.
    at(1.5);
    alliance_merciless_upgrade(stage.store, h);
    EXPECT_DOUBLE_EQ(h->unit->damage_factor, 1.6) << "before the next check";
    stage.store.tick_ts = 2;
    alliance_merciless_upgrade(stage.store, h);
    // 1.6 plus the change of 0.05 - 0.1; the 0.5 added by the other effect survives.
    EXPECT_DOUBLE_EQ(h->unit->damage_factor, 1.55);
    EXPECT_DOUBLE_EQ(h->extra.get("_merciless_factor").number_or(-1), 0.05);
}

// Follows one hero through a bonus, a lost tower, a level-up and a new tower, so that a wrong base
// would carry on into the later numbers.
TEST_F(UpgradeHooks, CourageousStandScalesTheMaximumAndKeepsLevelUps) {
    own("alliance_corageous_stand", {{"check_cooldown", 1}, {"hp_factor_per_tower", 0.1}});
    EntityPtr h = spawn_at("hero_a", 0, 0);
    EntityPtr t1 = tower(TEAM_LINIREA);
    tower(TEAM_LINIREA);
    tower(TEAM_LINIREA);
    tower(TEAM_DARK_ARMY);
    at(1);
    h->health->hp_max = 200;
    h->health->hp = 150;
    alliance_corageous_upgrade(stage.store, h);
    // 200 plus 3 x 0.1 x 200. The dark-army tower does not count.
    EXPECT_DOUBLE_EQ(h->health->hp_max, 260);
    EXPECT_EQ(h->health->hp, 210) << "the growth is added";

    stage.sim.queue_remove_entity(t1);
    at(2);
    alliance_corageous_upgrade(stage.store, h);
    // Two towers left give 40 on the same base of 200, not on the 260 in force.
    EXPECT_DOUBLE_EQ(h->health->hp_max, 240);
    EXPECT_EQ(h->health->hp, 210) << "only cut down when above";

    h->health->hp_max += 50;  // a level-up meanwhile
    stage.store.tick_ts = 3;
    alliance_corageous_upgrade(stage.store, h);
    EXPECT_DOUBLE_EQ(h->health->hp_max, 300) << "the level-up is kept and scaled: 250 x 1.2";
    // The hook raised the maximum from 290 to 300, so health grows by 10. The 50 of the level-up
    // were added to the maximum alone.
    EXPECT_EQ(h->health->hp, 220);

    h->health->hp = 290;
    tower(TEAM_LINIREA);
    stage.store.tick_ts = 3.5;
    alliance_corageous_upgrade(stage.store, h);
    EXPECT_DOUBLE_EQ(h->health->hp_max, 300) << "before the next check";
    at(4);
    alliance_corageous_upgrade(stage.store, h);
    // The base of 250 with three towers gets 75.
    EXPECT_DOUBLE_EQ(h->health->hp_max, 325);
    // 290 plus the growth of 25.
    EXPECT_EQ(h->health->hp, 315);
}

TEST_F(UpgradeHooks, AllianceHooksDoNothingUnowned) {
    EntityPtr h = spawn_at("hero_a", 0, 0);
    tower(TEAM_LINIREA);
    tower(TEAM_DARK_ARMY);
    at(1);
    alliance_merciless_upgrade(stage.store, h);
    alliance_corageous_upgrade(stage.store, h);
    heroes_visual_learning_upgrade(stage.store, h);
    EXPECT_DOUBLE_EQ(h->unit->damage_factor, 1);
    EXPECT_DOUBLE_EQ(h->health->hp_max, 10);
    // Without ownership the hooks leave before any bookkeeping is made, so the free fields stay
    // empty.
    EXPECT_TRUE(h->extra.empty());
    // No tree at all must act like an upgrade that is not owned.
    stage.store.services.upgrades = nullptr;
    alliance_merciless_upgrade(stage.store, h);
    EXPECT_DOUBLE_EQ(h->unit->damage_factor, 1);
}

// --- towers ---------------------------------------------------------------------

TEST_F(UpgradeHooks, KeenAccuracyMakesExactlyOneShotInFiveCritical) {
    own("towers_keen_accuracy", {{"trigger_cards", 1}, {"total_cards", 5}, {"damage_factor", 2}});
    EntityPtr t = tower(TEAM_LINIREA);
    // Four rounds of five shots go through the deck repeatedly, so the single trigger per round
    // must also hold once a deck is used up.
    for (int cycle = 0; cycle < 4; ++cycle) {
        int crits = 0;
        for (int shot = 0; shot < 5; ++shot) {
            // Created but never put into the world; the hook works on the entity handed to it.
            EntityPtr b = stage.db.create_entity("bullet_fixture");
            b->bullet->damage_min = 10;
            // A bound by level, to go through the table branch beside the plain number above.
            b->bullet->damage_max = Value(Table::make({12, 14}));
            towers_keen_accuracy_upgrade(stage.store, t, b);
            // An empty pop list marks an ordinary shot, whose damage must be unchanged.
            if (b->bullet->pop.empty()) {
                EXPECT_EQ(b->bullet->damage_min, Value(10));
                continue;
            }
            ++crits;
            EXPECT_EQ(b->bullet->pop, (std::vector<Name>{Name("pop_crit")}));
            EXPECT_EQ(b->bullet->pop_conds, DR_DAMAGE);
            EXPECT_EQ(b->bullet->damage_min, Value(20));
            EXPECT_EQ(b->bullet->damage_max, Value(Table::make({24, 28}))) << "bounds by level scale at every level";
        }
        EXPECT_EQ(crits, 1) << "cycle " << cycle;
    }
}

// With one trigger card in two, any full deck of two draws holds exactly one: 40 x 1.5 is seen
// once.
TEST_F(UpgradeHooks, KeenAccuracyScalesDamageRecordsAndLeavesOtherThingsAlone) {
    own("towers_keen_accuracy", {{"trigger_cards", 1}, {"total_cards", 2}, {"damage_factor", 1.5}});
    EntityPtr t = tower(TEAM_LINIREA);
    int scaled = 0;
    for (int i = 0; i < 2; ++i) {
        EntityPtr d = stage.db.create_entity("damage");
        d->damage->value = 40;
        towers_keen_accuracy_upgrade(stage.store, t, d);
        if (d->damage->value == 60) ++scaled;
    }
    EXPECT_EQ(scaled, 1);
    for (int i = 0; i < 2; ++i) {  // one of these draws triggers on a plain thing
        EntityPtr other = stage.db.create_entity("tower_fixture");
        other->tower->damage_factor = 1;
        towers_keen_accuracy_upgrade(stage.store, t, other);
        // A null object still draws a card, so a pass of this loop uses two.
        towers_keen_accuracy_upgrade(stage.store, t, EntityPtr());
        EXPECT_DOUBLE_EQ(other->tower->damage_factor, 1);
    }
}

// Covers both ways to have no deck: the upgrade is not owned, or its card counts are refused.
TEST_F(UpgradeHooks, KeenAccuracyWithoutAValidDeckChangesNothing) {
    EntityPtr t = tower(TEAM_LINIREA);
    EntityPtr d = stage.db.create_entity("damage");
    d->damage->value = 40;
    towers_keen_accuracy_upgrade(stage.store, t, d);
    EXPECT_TRUE(t->extra.get("_keen_accuracy_deck").is_nil()) << "not owned: no deck";

    // As many trigger cards as cards in all, which `deck_new` rejects with a logged error.
    own("towers_keen_accuracy", {{"trigger_cards", 3}, {"total_cards", 3}, {"damage_factor", 2}});
    towers_keen_accuracy_upgrade(stage.store, t, d);
    EXPECT_DOUBLE_EQ(d->damage->value, 40);
    // A refused deck is not stored, so nothing half made is left on the tower.
    EXPECT_TRUE(t->extra.get("_keen_accuracy_deck").is_nil());
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_NE(errors[0].find("Deck cant have more or equal trigger cards than total cards"), std::string::npos);
}

TEST_F(UpgradeHooks, SwapRestartsCooldownsShowsRallyAndDropsTheMark) {
    EntityPtr t = tower(TEAM_LINIREA);
    t->tower_upgrade_persistent_data = Ref<TowerUpgradePersistentData>::make();
    t->powers = Ref<Powers>::make();
    // Would show the rally point, but its level is 0.
    t->powers->extra.set("idle", Table::make_record({{"level", 0}, {"show_rally", true}}));
    std::vector<Ref<Attack>> attacks{Ref<Attack>::make(), Ref<Attack>::make()};
    at(7);

    // Called at 7 seconds without the mark, so the attack times must stay at 0.
    towers_swaped(stage.store, t, attacks);
    EXPECT_DOUBLE_EQ(attacks[0]->ts, 0) << "no mark, no change";

    t->tower_upgrade_persistent_data->extra.set("swaped", true);
    towers_swaped(stage.store, t, attacks);
    EXPECT_DOUBLE_EQ(attacks[0]->ts, 7);
    EXPECT_DOUBLE_EQ(attacks[1]->ts, 7);
    EXPECT_TRUE(t->tower->extra.get("show_rally").is_nil()) << "no power with a level shows the rally";
    // The mark goes even though no rally point was shown.
    EXPECT_TRUE(t->tower_upgrade_persistent_data->extra.get("swaped").is_nil());

    // Level 1 beside the idle power at 0: one fitting power is enough.
    t->powers->extra.set("rally", Table::make_record({{"level", 1}, {"show_rally", true}}));
    t->tower_upgrade_persistent_data->extra.set("swaped", true);
    stage.store.tick_ts = 9;
    towers_swaped(stage.store, t, attacks);
    EXPECT_TRUE(t->tower->extra.get("show_rally").truthy());
    // Time moves on but the mark is not set again, so the attacks keep the 9 of the last swap.
    stage.store.tick_ts = 12;
    towers_swaped(stage.store, t, attacks);
    EXPECT_DOUBLE_EQ(attacks[0]->ts, 9) << "the mark was used up";
}

}  // namespace
}  // namespace zq
