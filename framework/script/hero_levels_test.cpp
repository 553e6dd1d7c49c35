/*
 * Checks how experience is queued, weighed and turned into levels, on a bare hero without a
 * running game. The fixture records the level signal and the requested sounds, so a test can see
 * both the changed hero and what was announced. Most tests write `xp_queued` directly and call
 * `hero_level_up` once, while the skill tests go through the gain functions and read the queue.
 * Tables of cases reuse the same hero, which is why their loops set the fields they depend on
 * afresh.
 */
#include "framework/script/hero_levels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Builds a table used as a list. The code under test reads it with keys from 1, so the first value
// belongs to level 1.
TablePtr list(std::initializer_list<Value> values) {
    return Table::make(values);
}

// Members are destroyed in reverse order: the subscription goes first, before the vector its
// callback writes to and before the stage that holds the signals.
struct HeroLevels : ::testing::Test {
    TestStage stage;
    RecordingSoundDb sounds;
    EntityPtr hero = EntityPtr::make();
    std::vector<double> raised;
    Subscription sub;

    HeroLevels() {
        stage.store.services.sounds = &sounds;
        // A recognisable id, which the signal tests expect back as the first argument.
        hero->id = 7;
        hero->template_name = "hero_test";
        // A new hero component starts at level 1 with no experience, and several tests below rely
        // on that instead of setting it.
        hero->hero = Ref<Hero>::make();
        sub = stage.signals.subscribe("hero-level-increased",
                                      [this](std::span<const Value> args) { raised.push_back(args[0].number_or(0)); });
    }
    // Replaces the whole settings table, so entries from an earlier call do not linger. A test
    // that does not call it gets the built-in thresholds and factors of 1.
    void settings(std::initializer_list<std::pair<std::string_view, Value>> fields) {
        stage.store.services.settings = Table::make_record(fields);
    }
    // Passes no level-up function, so the hero's own is used, or the framework's when it has none.
    bool level_up() { return hero_level_up(stage.store, hero); }
};

// One case per figure of the thresholds and the one-level-per-call rule.
TEST_F(HeroLevels, ThresholdsRaiseAtMostOneLevelPerCall) {
    struct Case {
        const char* what;
        double level, xp, queued;
        bool rises;
        double level_after, xp_after;
    };
    // In each row the expected experience is the old value plus the rounded queue, since without
    // settings the factors are 1. The rows at levels 9 and 10 cover the last step and the cap:
    // 71000 + 1000 reaches 72000 exactly, while level 10 still collects but stays.
    const Case cases[] = {
        {"8400 + 300 passes 8500 at level 3", 3, 8400, 300, true, 4, 8700},
        {"900 to 5000 passes two thresholds, rises one", 1, 900, 4100, true, 2, 5000},
        {"exactly on the threshold rises", 1, 0, 1000, true, 2, 1000},
        {"one point short stays", 1, 0, 999, false, 1, 999},
        {"level 10 keeps gaining, never rises", 10, 80000, 5000, false, 10, 85000},
        {"level 9 rises to 10 at 72000", 9, 71000, 1000, true, 10, 72000},
        {"10.4 adds 10, the fraction is lost", 1, 0, 10.4, false, 1, 10},
        {"10.5 rounds up", 1, 0, 10.5, false, 1, 11},
    };
    for (const Case& c : cases) {
        hero->hero->level = c.level;
        hero->hero->xp = c.xp;
        hero->hero->xp_queued = c.queued;
        // Signals and sounds add up over the cases, so both records are emptied to let the counts
        // below speak for one call.
        raised.clear();
        sounds.requests.clear();
        EXPECT_EQ(level_up(), c.rises) << c.what;
        EXPECT_EQ(hero->hero->level, c.level_after) << c.what;
        EXPECT_EQ(hero->hero->xp, c.xp_after) << c.what;
        // The queue must be empty whether or not the hero rose, or the next call would add the
        // same experience again.
        EXPECT_EQ(hero->hero->xp_queued, 0) << c.what;
        // A call that does not raise the level must announce nothing.
        EXPECT_EQ(raised.size(), c.rises ? 1u : 0u) << c.what;
        EXPECT_EQ(sounds.requests.size(), c.rises ? 1u : 0u) << c.what;
        if (c.rises) {
            EXPECT_EQ(raised[0], 7) << c.what;
            EXPECT_EQ(sounds.requests[0].id, "HeroLevelUp") << c.what;
        }
    }
}

TEST_F(HeroLevels, SecondThresholdWaitsForTheNextCallWithExperienceQueued) {
    hero->hero->xp = 900;
    // 900 + 4100 = 5000, which passes both the 1000 of level 1 and the 4000 of level 2.
    hero->hero->xp_queued = 4100;
    EXPECT_TRUE(level_up());
    EXPECT_EQ(hero->hero->level, 2);
    EXPECT_FALSE(level_up()) << "nothing queued: nothing happens, although 5000 passes 4000";
    EXPECT_EQ(hero->hero->level, 2);
    // A single point is enough to have the total looked at again: 5001 passes 4000 and the hero
    // reaches level 3.
    hero->hero->xp_queued = 1;
    EXPECT_TRUE(level_up());
    EXPECT_EQ(hero->hero->level, 3);
    EXPECT_EQ(hero->hero->xp, 5001);
}

// Stands in for a game's level-up function. It changes no stats and notes on the hero the level
// and the flag it was called with, for the test to read afterwards.
void count_level_up(const EntityPtr& hero, Store&, bool initial) {
    hero->extra.set("stats_level", hero->hero->level);
    hero->extra.set("initial", initial);
}

TEST_F(HeroLevels, LevelUpFunctionSeesTheNewLevel) {
    hero->hero->xp_queued = 1000;
    EXPECT_TRUE(hero_level_up(stage.store, hero, &count_level_up));
    // 2 and not 1: the level has to be raised before the function is called.
    EXPECT_EQ(hero->extra.get("stats_level").number_or(0), 2);
    // A level-up passes false. Comparing with a real false also fails if the function never ran
    // and the field is still nil.
    EXPECT_EQ(hero->extra.get("initial"), Value(false));
}

TEST_F(HeroLevels, TheHerosOwnLevelUpFunctionIsCalledWhenNoneIsGiven) {
    hero->hero->fn_level_up = &count_level_up;
    hero->hero->xp_queued = 1000;
    EXPECT_TRUE(level_up());
    EXPECT_EQ(hero->extra.get("stats_level").number_or(0), 2);
    // The lookup must give the same function that the level-up has just used.
    EXPECT_EQ(hero_level_up_fn(*hero), &count_level_up);
}

// A hero that names no level-up function takes the stats of its level_stats.
TEST_F(HeroLevels, WithoutALevelUpFunctionTheLevelStatsApply) {
    EntityDb& db = stage.db;
    db.add_comps(hero, {"health", "regen", "melee", "ranged"});
    // The hero gets its own attack objects, as the level-up writes the melee damage straight into
    // the first one.
    hero->melee->attacks = {db.clone_c<Attack>("melee_attack")};
    hero->ranged->attacks = {db.clone_c<Attack>("bullet_attack")};
    // The attack names its bullet, and the level-up finds the template by that name in the
    // database, so the name must match the one registered next.
    hero->ranged->attacks[0]->bullet = Name("arrow_hero");
    EntityPtr arrow = db.register_t("arrow_hero");
    db.add_comps(arrow, {"bullet"});
    // Only `hp_max` has a third entry. At level 3 it changes while the other stats have nothing to
    // take, which the end of the test uses.
    hero->hero->level_stats = Value(Table::make_record({
        {"hp_max", list({100, 150, 200})},
        {"armor", list({0.1, 0.2})},
        {"regen_health", list({5, 6})},
        {"melee_damage_min", list({3, 4})},
        {"melee_damage_max", list({5, 7})},
        {"ranged_damage_min", list({10, 12})},
        {"ranged_damage_max", list({20, 24})},
    }));
    // Differs from every armour value in the lists, so a write to the wrong field would show.
    hero->health->raw_armor = 0.5;
    // Below both the old and the new maximum, so the full heal can be told from health that was
    // merely left alone.
    hero->health->hp = 40;
    // Exactly the threshold of level 1, so the hero reaches level 2 and takes the second entry of
    // each list.
    hero->hero->xp_queued = 1000;
    ASSERT_TRUE(level_up());
    ASSERT_EQ(hero->hero->level, 2);
    EXPECT_EQ(hero->health->hp_max, 150);
    EXPECT_EQ(hero->health->hp, 150) << "a level-up heals fully";
    EXPECT_EQ(hero->health->armor, 0.2);
    EXPECT_EQ(hero->health->raw_armor, 0.5) << "the raw armour sum is not touched";
    EXPECT_EQ(hero->regen->health, 6);
    EXPECT_EQ(hero->melee->attacks[0]->damage_min, 4);
    EXPECT_EQ(hero->melee->attacks[0]->damage_max, 7);
    EXPECT_EQ(arrow->bullet->damage_min, Value(12)) << "the template, so later bullets carry it";
    EXPECT_EQ(arrow->bullet->damage_max, Value(24));

    // A level without entries leaves those stats as they are.
    hero->hero->xp_queued = 3000;
    // 1000 + 3000 = 4000 meets the threshold of level 2, and the hero reaches level 3.
    ASSERT_TRUE(level_up());
    EXPECT_EQ(hero->health->hp_max, 200);
    // Still the value of level 2, as the armour list ends there.
    EXPECT_EQ(hero->health->armor, 0.2);
    EXPECT_EQ(hero->melee->attacks[0]->damage_min, 4);
}

TEST_F(HeroLevels, ExperienceIsWeighedByExpectedLevelModeAndDifficulty) {
    struct Case {
        const char* what;
        double hero_level;
        bool use_player_level;
        double factor;  // expected net of 100 queued
    };
    // Expected level 4 at player level 2 and 6 at stage index 3.
    const Case cases[] = {
        {"one below the expected level: first factor", 3, true, 100 * 1.5 * 2 * 0.5},
        {"three below: second factor (clamped to 2)", 1, true, 100 * 3 * 2 * 0.5},
        {"two above: second above factor", 6, true, 100 * 0.25 * 2 * 0.5},
        {"on the expected level: 1", 4, true, 100 * 1 * 2 * 0.5},
        {"stage index lookup without use_player_level", 5, false, 100 * 1.5 * 2 * 0.5},
    };
    for (const Case& c : cases) {
        // Mode 2 and difficulty 2 select the second entries, 2 and 0.5. The first row therefore
        // gives 100 x 1.5 x 2 x 0.5 = 150, and the hero two levels above the expected one gets 100
        // x 0.25 x 2 x 0.5 = 25.
        settings({{"hero_level_expected", list({1, 4, 6})},
                  {"use_player_level", c.use_player_level},
                  {"hero_level_expected_multipliers_below", list({1.5, 3})},
                  {"hero_level_expected_multipliers_above", list({0.5, 0.25})},
                  {"hero_xp_multipliers_per_mode", list({9, 2})},
                  {"hero_xp_gain_per_difficulty_mode", list({1, 0.5})}});
        stage.store.player_level = 2;
        // Differs from the player level so that the two lookups give different expected levels: 4
        // by player level and 6 by stage index. A hero at level 5 is one below the latter and gets
        // the factor 1.5.
        stage.store.level_idx = 3;
        stage.store.level_mode = 2;
        stage.store.level_difficulty = 2;
        hero->hero->level = c.hero_level;
        // Starts from zero, so the total after the call is the net gain itself.
        hero->hero->xp = 0;
        hero->hero->xp_queued = 100;
        (void)level_up();
        EXPECT_EQ(hero->hero->xp, c.factor) << c.what;
    }
}

TEST_F(HeroLevels, NoExpectedLevelMeansFactorOneTimesMode) {
    settings({{"hero_level_expected", list({1})},
              {"use_player_level", true},
              {"hero_level_expected_multipliers_below", list({1.5, 3})},
              {"hero_xp_multipliers_per_mode", list({1, 2})},
              {"hero_xp_gain_per_difficulty_mode", list({1})}});
    // The list of expected levels has a single entry, so player level 5 finds none. The level
    // factor stays 1 and the mode still doubles: 100 x 1 x 2 = 200.
    stage.store.player_level = 5;
    stage.store.level_mode = 2;
    hero->hero->xp_queued = 100;
    (void)level_up();
    EXPECT_EQ(hero->hero->xp, 200);
}

TEST_F(HeroLevels, SettingsThresholdsReplaceTheDefaults) {
    settings({{"hero_xp_thresholds", list({50})}});
    // Meets the configured 50 exactly, far below the built-in 1000, so the rise proves which list
    // was read.
    hero->hero->xp_queued = 50;
    EXPECT_TRUE(level_up());
    // More than any built-in threshold, so a fallback to that list at level 2 would raise the hero
    // and fail the test.
    hero->hero->xp_queued = 100000;
    EXPECT_FALSE(level_up()) << "the settings list ends at level 1";
    EXPECT_EQ(hero->hero->level, 2);
}

TEST_F(HeroLevels, SkillUseQueuesByLevel) {
    struct Case {
        const char* what;
        Value level;
        Value xp_gain;
        Value factor;
        double queued;
    };
    // The rows cover both ways to an amount, the gain list and level x factor, and the two cases
    // without one: a level past the end of the list, and no level at all.
    const Case cases[] = {
        {"level 2 takes the second gain", 2, list({10, 20, 30}), {}, 20},
        {"branch flags count the set ones", list({true, false, true}), list({10, 20, 30}), {}, 20},
        {"no gain list: level x factor", 3, {}, 1.5, 4.5},
        {"no gain list and no factor: level", 3, {}, {}, 3},
        {"a level without a gain entry queues nothing", 4, list({10, 20, 30}), {}, 0},
        {"no level queues nothing", {}, list({10}), 2, 0},
    };
    for (const Case& c : cases) {
        TablePtr skill = Table::make();
        skill->set("level", c.level);
        skill->set("xp_gain", c.xp_gain);
        skill->set("xp_gain_factor", c.factor);
        hero->hero->skills = Table::make();
        // The skill also stands in the hero's table, because the log message looks up its name
        // there.
        hero->hero->skills.if_table()->set("slash", Value(skill));
        // Queuing adds to what is there, so each case must start from zero to show its own amount.
        hero->hero->xp_queued = 0;
        hero_gain_xp_from_skill(stage.store, hero, Value(skill));
        EXPECT_EQ(hero->hero->xp_queued, c.queued) << c.what;
    }
}

TEST_F(HeroLevels, QueuingLogsTheSource) {
    TablePtr skill = Table::make_record({{"level", 2}, {"xp_gain", list({10, 20})}});
    hero->hero->skills = Table::make_record({{"slash", Value(skill)}});
    hero_gain_xp_from_skill_named(stage.store, hero, "slash");
    hero_gain_xp(stage.store, hero, 5, "gift");
    // A skill the hero does not have adds nothing, which leaves 20 + 5 = 25 in the queue.
    hero_gain_xp_from_skill_named(stage.store, hero, "missing");
    EXPECT_EQ(hero->hero->xp_queued, 25);
    const std::vector<std::string> lines = stage.logs(LogLevel::debug);
    // The factor is printed as 1.00 although the amount came from the gain list, since the message
    // shows the default when the skill has no factor.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "XP QUEUE SKILL: (7)hero_test xp:20.00 skill:slash level:2 factor:1.00"),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "XP QUEUE MANUAL: (7)hero_test xp:5.00 from:gift"), lines.end());
}

TEST_F(HeroLevels, LevelUpLogsTheNetExperience) {
    hero->hero->xp = 12;
    hero->hero->xp_queued = 3;
    (void)level_up();
    const std::vector<std::string> lines = stage.logs(LogLevel::debug);
    // The widths in the format pad the numbers: 12 becomes 0012.00 with zeros, while 3 and 15 are
    // filled with spaces to six and eight characters. The queued amount still reads 3 because the
    // message is written before the queue is cleared.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "XP+: (7)hero_test xp:0012.00 + net_xp:  3.00 =    15.00 | net_xp = xp_queued:3 * "
                        "exp_lvl_mul:1 * diff_mul:1"),
              lines.end());
}

}  // namespace
}  // namespace zq
