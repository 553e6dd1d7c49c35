/*
 * Checks the level arithmetic with plain calls, and the two experience systems by running them in
 * a TestStage. Hero tests push damage records into the queue and let the health system resolve
 * them before the experience is counted. Power tests prepare settings, a selection and a save
 * slot, start the system so that its init reads them, and then insert entities that stand for
 * uses. Settings must therefore be changed before `start()` where init depends on them.
 */
#include "framework/sim/xp_tracking_systems.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/sim/health_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The tower has no `hero` component, which lets it act as a source that can't receive experience
// itself.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
    db.add_comps(db.register_t("enemy"), {"pos", "health", "enemy"});
    db.add_comps(db.register_t("hero"), {"pos", "health", "hero"});
    db.add_comps(db.register_t("tower"), {"pos"});
    db.add_comps(db.register_t("power_use"), {"pos", "user_power"});
}

TEST(UnitLevel, CountsTheThresholdsReachedUpToTheMaximum) {
    const std::vector<double> hero = {1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000};
    struct Case {
        double xp;
        double max;
        double level;
        // Empty where the progress is not checked.
        std::optional<double> progress;
    };
    // The fraction for 71999 is the way from 52000 to 72000: 19999 of 20000. The last two rows
    // share one `xp` and differ in the maximum, which stops the level at 6 instead of 10.
    const Case cases[] = {
        {0, 10, 1, 0},      {2500, 10, 2, 0.5},  {4000, 10, 3, 0},   {71999, 10, 9, 19999.0 / 20000},
        {72000, 10, 10, 1}, {500000, 10, 10, 1}, {500000, 6, 6, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xp);
        const UnitLevel l = unit_level(c.xp, hero, c.max);
        EXPECT_EQ(l.level, c.level);
        if (c.progress) {
            EXPECT_DOUBLE_EQ(l.progress, *c.progress);
        }
    }
    // With no thresholds level 1 already lies past the last one, hence full progress.
    const UnitLevel none = unit_level(300, {}, 10);
    EXPECT_EQ(none.level, 1);
    EXPECT_EQ(none.progress, 1);
}

struct HeroXpTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    void SetUp() override {
        SystemTable systems{{"health", make_health_system(stage.hub)},
                            {"hero_xp_tracking", make_hero_xp_tracking_system(stage.hub)}};
        // Health comes first because it fills in the applied damage that the experience system
        // reads in the same tick.
        stage.start(systems, {"health", "hero_xp_tracking"});
    }
    EntityPtr spawn(const char* name) {
        EntityPtr e = stage.spawn(name);
        // The tick lets the queued entity enter the world, so that looking it up by id finds it.
        stage.ticks(1);
        return e;
    }
    // Queues the record directly, without a tick, so a test can still change the returned record
    // before it is resolved.
    EntityPtr hit(const EntityPtr& target, double value, const EntityPtr& source, double factor) {
        EntityPtr d = stage.db.create_entity("damage");
        d->damage->value = value;
        d->damage->target_id = target->id;
        d->damage->source_id = source->id;
        d->damage->xp_gain_factor = factor;
        stage.store.damage_queue.push_back(d);
        return d;
    }
};

TEST_F(HeroXpTest, DestinationHeroGetsDamageTimesFactorOnce) {
    EntityPtr hero = spawn("hero");
    EntityPtr tower = spawn("tower");
    EntityPtr enemy = spawn("enemy");
    enemy->health->hp = 100;
    EntityPtr d = hit(enemy, 40, tower, 0.5);
    d->damage->xp_dest_id = hero->id;
    // Three ticks for one record: 40 x 0.5 is credited once, so the sum stays 20 and a single line
    // is logged.
    stage.ticks(3);
    EXPECT_EQ(hero->hero->xp_queued, 20);
    const std::string line = "XP QUEUE DAMAGE: (" + std::to_string(hero->id) +
                             ")hero xp:20.00 damage:40.00 factor:0.50 to:(" + std::to_string(enemy->id) +
                             ")enemy via:" + std::to_string(tower->id);
    EXPECT_EQ(stage.logs(LogLevel::debug), (std::vector<std::string>{line}));
}

TEST_F(HeroXpTest, SourceHeroIsCreditedAndFractionsKept) {
    EntityPtr hero = spawn("hero");
    EntityPtr enemy = spawn("enemy");
    enemy->health->hp = 100;
    hit(enemy, 5, hero, 0.3);
    stage.ticks(1);
    // 5 x 0.3 must arrive as 1.5, neither rounded nor cut.
    EXPECT_DOUBLE_EQ(hero->hero->xp_queued, 1.5);
}

// Each hit breaks one condition of the credit and meets the others, so a single lost check would
// show as experience.
TEST_F(HeroXpTest, NoExperienceWithoutDamageFactorOrHeroReceiver) {
    EntityPtr hero = spawn("hero");
    EntityPtr tower = spawn("tower");
    EntityPtr enemy = spawn("enemy");
    EntityPtr immune = spawn("enemy");
    immune->health->immune_to = DAMAGE_TRUE;
    hit(immune, 10, hero, 1);                           // nothing applied
    hit(enemy, 1, hero, 0);                             // no factor
    hit(enemy, 1, tower, 1);                            // the tower is no hero
    // The destination is filled in after queuing but before the tick, with an id that no entity
    // has.
    hit(enemy, 1, tower, 1)->damage->xp_dest_id = 999;  // the receiver is gone
    stage.ticks(1);
    EXPECT_EQ(hero->hero->xp_queued, 0);
    // The three hits of 1 did land, so the missing experience is not due to missing damage.
    EXPECT_EQ(enemy->health->hp, 7);
}

struct PowerXpTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    // `power_level_expected` is read by player level and the two multiplier lists by distance,
    // entry 1 for one level and entry 2 for two or more.
    TablePtr settings = Table::make_record({
        {"powers_xp_thresholds", Table::make({100, 200, 300, 400, 500})},
        {"powers_starting_level", Table::make_record({{"power_b", 3}})},
        {"power_level_expected", Table::make({4})},
        {"power_level_expected_multipliers_below", Table::make({1.5, 2})},
        {"power_level_expected_multipliers_above", Table::make({0.8, 0.5})},
    });

    void SetUp() override {
        stage.store.services.settings = settings;
        stage.store.player_level = 1;
        // The three selected powers cover three starts: saved only, saved but raised by a starting
        // level, and not saved at all. `power_x` is the reverse, saved but not selected.
        stage.store.selected_powers = Table::make({"power_a", "power_b", "power_c"});
        TablePtr status = Table::make_record({
            {"power_a", Table::make_record({{"xp", 150}})},
            {"power_b", Table::make_record({{"xp", 50}})},
            {"power_x", Table::make_record({{"xp", 1000}})},
        });
        stage.slots.save_slot(Table::make_record({{"powers", Table::make_record({{"status", status}})}}));
    }
    // Each call builds a new system and runs its init again, so `powers_xp` starts afresh from the
    // slot and the current settings.
    void start() {
        SystemTable systems{{"power_xp_tracking", make_power_xp_tracking_system(stage.hub)}};
        stage.start(systems, {"power_xp_tracking"});
    }
    // Follows the tables without checks, so it may be asked only about selected powers and after
    // `start()`.
    const Table& status(const char* power) const {
        return *stage.store.ephemeral->get("powers_xp").as_table()->get(power).as_table();
    }
    // The tick carries the queued entity through on_insert, so the use is counted by the time this
    // returns.
    EntityPtr use(const Value& power, std::optional<double> xp_per_use = 10) {
        EntityPtr e = stage.db.create_entity("power_use");
        e->user_power->power_id = power;
        e->user_power->xp_per_use = xp_per_use;
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        return e;
    }
};

TEST_F(PowerXpTest, StartsEverySelectedPowerFromTheSlotAndItsStartingLevel) {
    start();
    const Table& powers = *stage.store.ephemeral->get("powers_xp").as_table();
    EXPECT_EQ(powers.size(), 3u);
    EXPECT_EQ(status("power_a").get("xp"), Value(150));
    EXPECT_EQ(status("power_a").get("xp_gain"), Value(0));
    EXPECT_EQ(status("power_a").get("level"), Value(2));
    EXPECT_EQ(status("power_b").get("xp"), Value(200)) << "raised to the threshold of starting level 3";
    EXPECT_EQ(status("power_b").get("level"), Value(3));
    // Nothing is saved for `power_c`, so it begins at 0 and level 1.
    EXPECT_EQ(status("power_c").get("xp"), Value(0));
    EXPECT_EQ(status("power_c").get("level"), Value(1));
}

TEST_F(PowerXpTest, UseEarnsByDistanceFromTheExpectedLevel) {
    struct Case {
        const char* what;
        Value expected_level;  // for player level 1; nil: none expected
        double gain;
    };
    // `power_a` starts with 150, which is level 2. Expected 4 is two above it, so 10 x 2 = 20;
    // expected 3 gives 10 x 1.5 = 15; expected 1 gives 10 x 0.8 = 8.
    const Case cases[] = {
        {"two below", 4, 20}, {"three below", 5, 20}, {"one below", 3, 15},
        {"equal", 2, 10},     {"one above", 1, 8},    {"none expected", Value(), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the nil case a string takes the entry's place, which is no number and so counts as
        // no expected level.
        settings->set("power_level_expected",
                      Table::make({c.expected_level.is_nil() ? Value("none") : c.expected_level}));
        // Starting again in each round clears the gain of the round before.
        start();
        EntityPtr e = use("power_a");
        EXPECT_TRUE(stage.in_world(e));
        EXPECT_EQ(status("power_a").get("xp_gain"), Value(c.gain));
    }
}

TEST_F(PowerXpTest, ModeFactorAppliesAndTheLevelFollowsTheGain) {
    settings->set("power_xp_multipliers_per_mode", Table::make({1, 1, 3}));
    stage.store.level_mode = 3;
    start();
    use("power_a");  // two below: 10 x 2 x 3
    EXPECT_EQ(status("power_a").get("xp_gain"), Value(60));
    // 150 + 60 = 210 passes the threshold of 200, so the level rises to 3 while `xp` itself stays
    // at 150.
    EXPECT_EQ(status("power_a").get("level"), Value(3));
    EXPECT_EQ(status("power_a").get("xp"), Value(150));
}

TEST_F(PowerXpTest, UsesOfUnselectedPowersOrWithoutExperienceEarnNothing) {
    start();
    EXPECT_TRUE(stage.in_world(use("power_x")));
    EXPECT_TRUE(stage.in_world(use("power_a", std::nullopt)));
    // A table can't name a power, so the use is ignored, yet the entity still enters the world.
    EXPECT_TRUE(stage.in_world(use(Table::make())));
    EXPECT_EQ(status("power_a").get("xp_gain"), Value(0));
    EXPECT_FALSE(stage.store.ephemeral->get("powers_xp").as_table()->has("power_x"));
}

// Gains live in the ephemeral table and not in the slot, so a second start forgets them.
TEST_F(PowerXpTest, RestartRebuildsTheStatusFromTheSlot) {
    start();
    use("power_a");
    start();
    EXPECT_EQ(status("power_a").get("xp_gain"), Value(0));
}

}  // namespace
}  // namespace zq
