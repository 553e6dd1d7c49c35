/*
 * Checks group generation, progression values, entity scaling and boss settings against small
 * tables written inline. Tests that need an exact path through the generator feed it scripted
 * draws, which ties them to the order and number of draws in group(). The others use a fixed seed
 * and compare sorted or seed-independent results. The fixture collects log messages, so the error
 * cases can be checked by their text.
 */
#include "framework/world/endless_waves.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

// A parse error fails the test but does not stop it; the empty table lets the remaining checks run
// without a null pointer.
TablePtr data(std::string_view text) {
    ReadResult r = read_notation(text, NotationMode::data);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
    return r.ok() ? r.value.as_table() : Table::make();
}

struct EndlessTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    void SetUp() override { hub.add_sink(capture); }
    // Every call gives a generator with fresh state, so tier, uses and first waves never leak
    // between cases.
    EndlessWaves waves(std::string_view text) { return EndlessWaves(Logger(hub, "wave_db"), data(text)); }
};

// The creeps of each wave of a group, "creep@path" per wave.
std::vector<std::string> wave_creeps(const TablePtr& group) {
    std::vector<std::string> out;
    for (const Value& w : group->get("waves").as_table()->array()) {
        const Table& wave = *w.as_table();
        // Lists count from 1, so at(1) is the first spawn; further spawns of a wave are not looked
        // at.
        out.push_back(wave.get("spawns").as_table()->at(1).as_table()->get("creep").as_string() + "@" +
                      std::to_string(static_cast<int>(wave.get("path_index").as_number())));
    }
    return out;
}

std::size_t wave_count(const TablePtr& group) {
    return group->get("waves").as_table()->length();
}

TEST_F(EndlessTest, LaterGroupsUseMorePathsByChanceButGroupOneNever) {
    EndlessWaves e = waves(R"(return {
        pathConfig = { { 0 }, { 1 }, { 2 } },
        difficulties = { { max_paths = 3, multiple_paths_chance = 100, waves = {
            { spawns = { { creep = "a" } } }, { spawns = { { creep = "b" } } }, { spawns = { { creep = "c" } } } } } },
    })");
    // A chance of 100 becomes 1, and a slot is skipped only by a draw above the chance. Group 1
    // has its chance forced to 0, which leaves slot 1 alone.
    Random random = Random::from_seed(7);
    const TablePtr g1 = e.group(1, random, nullptr);
    EXPECT_EQ(wave_count(g1), 1u);
    EXPECT_EQ(g1->get("interval"), Value(100));  // no template gives an interval
    const TablePtr g2 = e.group(2, random, nullptr);
    ASSERT_EQ(wave_count(g2), 3u);
    // Each slot takes one of the shuffled paths, counted from 1.
    std::vector<double> paths;
    for (const Value& w : g2->get("waves").as_table()->array())
        paths.push_back(w.as_table()->get("path_index").as_number());
    // The shuffle decides which slot gets which path, so only the set of paths is compared.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<double>{1, 2, 3}));
}

TEST_F(EndlessTest, EveryTenthGroupPlacesTheTiersBossWavesFirst) {
    EndlessWaves e = waves(R"(return {
        pathConfig = { { 0 }, { 1 }, { 2 } },
        difficulties = {
            { max_paths = 3, multiple_paths_chance = 0,
              waves = { { next_wave_interval = 200, spawns = { { creep = "w" } } } },
              bossWaves = { { next_wave_interval = 900, spawns = { { creep = "boss1" } } },
                            { next_wave_interval = 600, spawns = { { creep = "boss2" } } } } },
            { max_paths = 1, waves = { { spawns = { { creep = "tier2" } } } } },
        },
    })");
    // Group 10, one slot path each: 2 shuffle draws, 3 path picks; slot 1 boss
    // (pick), slot 2 boss (pick), slot 3 skipped by the multi-path draw.
    Random random = Random::scripted({0, 0, 0, 0, 0, 0.5, 0.0, 0.9});
    // Groups 1 to 9 draw from generators of their own, which leaves the whole script above for
    // group 10.
    for (int i = 1; i <= 9; ++i) {
        Random seeded = Random::from_seed(static_cast<std::uint64_t>(i));
        e.group(i, seeded, nullptr);
    }
    const TablePtr g10 = e.group(10, random, nullptr);
    std::vector<std::string> creeps = wave_creeps(g10);
    ASSERT_EQ(creeps.size(), 2u);
    // The path number is cut off because this test is about which templates were placed, not
    // where.
    for (std::string& c : creeps) c = c.substr(0, c.find('@'));
    std::sort(creeps.begin(), creeps.end());
    EXPECT_EQ(creeps, (std::vector<std::string>{"boss1", "boss2"}));  // no repeat
    // The larger of the two boss intervals, 900 and 600, wins.
    EXPECT_EQ(g10->get("interval"), Value(900));
    // Groups 11 to 20 come from tier 2.
    Random seeded = Random::from_seed(3);
    const std::vector<std::string> g11 = wave_creeps(e.group(11, seeded, nullptr));
    ASSERT_EQ(g11.size(), 1u);
    // Tier 2 has a single path slot and a single template, so the creep is certain whatever the
    // seed; only the path varies.
    EXPECT_EQ(g11.front().substr(0, 6), "tier2@");
    EXPECT_EQ(e.dif_idx(), 2);
}

TEST_F(EndlessTest, NextTierChancesApplyAtTheEndOfEachCycleAndHalveWithUse) {
    const char* const text = R"(return {
        pathConfig = { { 0 } },
        chancesToUseNextDifficulty = { 0.9, 0.9, 0.9 },
        difficulties = {
            { max_paths = 1, waves = { { spawns = { { creep = "t1" } } } } },
            { max_paths = 1, waves = { { spawns = { { creep = "t2" } } } } },
        },
    })";
    // Per group three draws: the path pick, the next-tier draw, the template pick.
    struct Step {
        int group;
        // Compared with the chance after halving; the next tier is used only if the draw is
        // strictly below it.
        double draw;
        const char* creep;
        // The expected next_dif_uses() once the group has been built, including the restart after
        // group 10.
        int uses_after;
    };
    const auto run = [&](std::vector<Step> steps) {
        // One generator serves all steps of a sequence, because the halving depends on the uses
        // left by earlier steps. Group numbers may skip or repeat here, since the cycle position
        // comes from the number alone.
        EndlessWaves e = waves(text);
        for (const Step& s : steps) {
            Random random = Random::scripted({0, s.draw, 0});
            EXPECT_EQ(wave_creeps(e.group(s.group, random, nullptr)), std::vector<std::string>{s.creep}) << s.group;
            EXPECT_EQ(e.next_dif_uses(), s.uses_after) << s.group;
        }
    };
    // Group 9 runs twice on purpose: the failed draw of 0.46 leaves the uses at 1, so the chance
    // is still 0.45 when 0.44 is tried.
    run({
        {1, 0.0, "t1@1", 0},  // positions 1 to 7 have no entry: a draw of 0 is not below 0
        {7, 0.0, "t1@1", 0},
        {8, 0.89, "t2@1", 1},  // chance 0.9
        {9, 0.46, "t1@1", 1},  // halved: 0.45
        {9, 0.44, "t2@1", 2},
        {10, 0.226, "t1@1", 0},  // quartered: 0.225; the tier rises after group 10 and the uses restart
    });
    // The same path with the last draw just below 0.9 x 0.25 = 0.225, so group 10 borrows as well.
    // Its use is counted and then reset with the rise of the tier.
    run({{8, 0.89, "t2@1", 1}, {9, 0.44, "t2@1", 2}, {10, 0.224, "t2@1", 0}});
}

TEST_F(EndlessTest, CreepCountsGrowWithTheCyclePosition) {
    EndlessWaves e = waves(R"(return {
        pathConfig = { { 0 } },
        chancesToUseNextDifficulty = { 0, 1 },
        difficulties = {
            { max_paths = 1, waves = { { spawns = { { creep = "a", creep_aux = "b", max_same = 2, cant = 4,
                cant_increment = 1, cant_cicle = 3, interval = 15, interval_next = 45, use_fixed_path = 1, path = 2 } } } } },
            { max_paths = 1, waves = { { spawns = { { creep = "n", cant = 4, cant_increment = 1, cant_cicle = 3 } } } } },
        },
    })");
    // Collects the creep count of each position, to be compared as one series at the end.
    std::vector<double> counts;
    for (int i = 1; i <= 10; ++i) {
        // Only position 10 has a next-tier chance (1): group 10 takes it.
        Random random = Random::scripted({0, i == 9 ? 0.99 : 0.5, 0});
        const TablePtr g = e.group(i, random, nullptr);
        const Table& spawn = *g->get("waves").as_table()->at(1).as_table()->get("spawns").as_table()->at(1).as_table();
        counts.push_back(spawn.get("max").as_number());
        if (i == 1) {
            EXPECT_EQ(spawn.get("creep_aux"), Value("b"));
            EXPECT_EQ(spawn.get("max_same"), Value(2));
            EXPECT_EQ(spawn.get("interval"), Value(15));
            EXPECT_EQ(spawn.get("interval_next"), Value(45));
            EXPECT_EQ(spawn.get("fixed_sub_path"), Value(1));
            EXPECT_EQ(spawn.get("path"), Value(3));  // lanes count from 0 in the table
        }
        // Both templates have the same count settings. At position 10 the count would be 4 +
        // floor(10 / 3) = 7, so the 4 expected below shows that the borrowed template was counted
        // as position 1.
        if (i == 10) {
            EXPECT_EQ(spawn.get("creep"), Value("n"));
        }
    }
    // 4 at positions 1 and 2, 5 at 3 to 5, 6 at 6 to 8, 7 at 9; group 10 takes
    // the next tier's template, counted as position 1.
    EXPECT_EQ(counts, (std::vector<double>{4, 4, 5, 5, 5, 6, 6, 6, 7, 4}));
}

TEST_F(EndlessTest, ATierUsesEveryTemplateBeforeRepeatingAndTheLastTierStays) {
    EndlessWaves e = waves(R"(return {
        pathConfig = { { 0 } },
        difficulties = { { max_paths = 1, waves = {
            { spawns = { { creep = "a" } } }, { spawns = { { creep = "b" } } },
            { spawns = { { creep = "c" } } }, { spawns = { { creep = "d" } } } } } },
    })");
    Random random = Random::from_seed(11);
    std::vector<std::string> seen;
    // Four groups stay within the first cycle, so nothing but an exhausted pool could clear the
    // used set, and each template has to appear once.
    for (int i = 1; i <= 4; ++i) seen.push_back(wave_creeps(e.group(i, random, nullptr)).front());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"a@1", "b@1", "c@1", "d@1"}));
    // Group 5 finds the pool used up and refills it. Groups 10, 20 and 30 also go through the end
    // of a cycle, where the only tier has to remain.
    for (int i = 5; i <= 30; ++i) EXPECT_EQ(wave_count(e.group(i, random, nullptr)), 1u);
    EXPECT_EQ(e.dif_idx(), 1);  // one tier: it stays, and is its own next tier
}

TEST_F(EndlessTest, BrokenSettingsGiveEmptyGroupsNotACrash) {
    Random random = Random::from_seed(1);
    // Without any tier the generator returns early, still with an empty wave list and the default
    // interval.
    EndlessWaves none = waves("return {}");
    const TablePtr g = none.group(1, random, nullptr);
    EXPECT_EQ(wave_count(g), 0u);
    EXPECT_EQ(g->get("interval"), Value(100));
    // Here the tier exists but has no template list, so each slot that is tried logs an error and
    // adds no wave.
    EndlessWaves empty_tier = waves("return { difficulties = { { max_paths = 2 } } }");
    EXPECT_EQ(wave_count(empty_tier.group(1, random, nullptr)), 0u);
    EXPECT_EQ(wave_count(empty_tier.group(2, random, nullptr)), 0u);
    EXPECT_FALSE(capture->texts(LogLevel::error).empty());
}

TEST_F(EndlessTest, ProgressionValuesFollowTheirRecords) {
    const char* const text = R"(return { enemyProgression = {
        DEFAULT = { health = { factor = 1.1, cicle = 5 }, gold = { factor = 0.9 }, armor = { factor = 2, limit = 3 },
                    magicArmor = { factor = 0.5, limit_value = 0.2 }, damage = { activeAfterWave = 4, factor = 2 } },
        stepper = { health = { factor_steps = { 1, 1.5, 2 }, cicle = 10 } },
        boss = { special = { base = 3 } },
    } })";
    struct Case {
        const char* tpl;
        const char* key;
        // The number of waves n is wave minus first_wave, except for a record with
        // activeAfterWave, which counts from that wave instead.
        double raw, first_wave, wave;
        double expected;
    };
    // "orc" has no settings of its own and shows the DEFAULT records. "stepper" inherits factor
    // 1.1 from DEFAULT, yet its factor_steps take precedence.
    const Case cases[] = {
        {"orc", "health", 100, 3, 14, 121.00000000000001},  // n = 11: two steps of 1.1
        {"stepper", "health", 10, 0, 10, 10},               // n = 10: step 1
        {"stepper", "health", 10, 0, 11, 15},
        {"stepper", "health", 10, 0, 20, 15},
        {"stepper", "health", 10, 0, 21, 20},
        {"stepper", "health", 10, 0, 99, 20},
        {"orc", "gold", 20, 0, 3, 14.580000000000002},
        {"orc", "armor", 1, 0, 5, 3},         // 2^5 held at the limit
        {"orc", "magicArmor", 1, 0, 3, 0.2},  // 0.125 held at the least value
        {"orc", "damage", 10, 0, 3, 10},      // not active before wave 4
        {"orc", "damage", 10, 0, 6, 40},      // n = 2
        {"orc", "unknown", 7, 0, 9, 7},       // no record: unchanged
        {"orc", "boss.special", 2, 0, 1, 6},  // a dotted key names its record
    };
    for (const Case& c : cases) {
        EndlessWaves fresh = waves(text);
        // The result is ignored; the call only registers the start. The next call must not
        // overwrite it, or n would be 0 in every case.
        fresh.progression_value(c.tpl, "health", 1, c.first_wave);  // the template's first wave
        EXPECT_DOUBLE_EQ(fresh.progression_value(c.tpl, c.key, c.raw, c.wave), c.expected) << c.tpl << " " << c.key;
    }
    // The cases above may have logged, and the list compared below has to hold this one message
    // only.
    capture->clear();
    EndlessWaves e = waves(text);
    // A dotted key without a record returns the raw value and logs, unlike an unknown plain key,
    // which passes silently.
    EXPECT_EQ(e.progression_value("orc", "boss.nothing", 5, 1), 5);
    EXPECT_EQ(capture->texts(LogLevel::error),
              std::vector<std::string>{"entity progression not found for key boss.nothing"});
}

TEST_F(EndlessTest, EnemiesAreScaledByTheirProgressionOnce) {
    EntityDb registry(hub, {&register_components});
    registry.load();
    EndlessWaves e = waves(R"(return { enemyProgression = {
        DEFAULT = { health = { factor = 1.1, cicle = 5 }, gold = { factor = 0.9 }, damage = { base = 1.5 },
                    megaHealth = { base = 2 }, speed = { factor = 2 } },
        rich = { gold = { factor = 1.5 } },
    } })");
    // Registers a template with known round numbers and returns an entity created from it. Further
    // entities of the same name can then be made from the registry.
    const auto enemy = [&](const char* name) {
        EntityPtr t = registry.register_t(name);
        registry.add_comps(t, {"enemy", "health", "melee", "endless", "motion"});
        t->enemy->gold = 20;
        t->health->hp_max = 100;
        Ref<Attack> a = Ref<Attack>::make();
        a->damage_min = 3;
        a->damage_max = 5;
        t->melee->attacks = {a};
        t->motion->max_speed = 10;
        // One entry: progression key "speed", the field it scales, and true to round the result.
        t->endless->factor_map = Table::make({Value(Table::make({"speed", "motion.max_speed", true}))});
        return registry.create_entity(name);
    };
    EntityPtr first = enemy("orc");
    e.set_entity_progression(*first, 3);    // the template's first wave: n = 0
    EXPECT_EQ(first->health->hp_max, 200);  // megaHealth doubles
    EXPECT_EQ(first->enemy->gold, 20);
    // A new entity has to start from the template's numbers. Had the first one shared its attack,
    // the maximum damage would now be 8 x 1.5 = 12 and not 8.
    EntityPtr later = registry.create_entity("orc");
    e.set_entity_progression(*later, 14);                      // n = 11
    EXPECT_EQ(later->health->hp_max, 242);                     // 121, doubled
    EXPECT_EQ(later->enemy->gold, 6);                          // 20 x 0.9^11 = 6.28
    EXPECT_EQ(*later->melee->attacks.front()->damage_max, 8);  // 7.5 rounds up
    EXPECT_EQ(*later->melee->attacks.front()->damage_min, 5);  // 4.5 rounds up
    EXPECT_EQ(later->motion->max_speed, 20480);                // 10 x 2^11
    // Scaling at wave 14 did not move the start recorded at wave 3.
    EXPECT_EQ(e.first_entity_wave().at("orc"), 3);

    EntityPtr rich = enemy("rich");
    e.set_entity_progression(*rich, 5);
    // n = 4 gives 20 x 1.5^4 = 101.25, which is then held at 20.
    e.set_entity_progression(*rich, 9);
    EXPECT_EQ(rich->enemy->gold, 20);  // gold never rises above the unscaled value
}

TEST_F(EndlessTest, ScoreRewardAndBossSettings) {
    EndlessWaves e = waves(R"(return {
        score = { scorePerWave = 10, scoreNextWaveMultiplier = 2 },
        nextWaveRewardMoneyMultiplier = 1.5,
        bossConfig = { powerConfig = { fire = 1 } },
        difficulties = {
            { bossConfig = { powerChance = 0.1, powerChanceIncrement = 0.05, powerCooldownMin = 5, powerCooldownMax = 5,
                             powerMultiChance = 0.3, powerDistribution = { 1, 2 }, powerConfig = { ice = 2 } } },
            { bossConfig = { powerChance = 0.2, powerChanceIncrement = 0.1, powerCooldownMin = 3, powerCooldownMax = 9 } },
        },
    })");
    const TablePtr score = e.score_config();
    // Stops the test on null, because the lines below dereference the pointer.
    ASSERT_TRUE(score);
    EXPECT_EQ(score->get("scorePerWave"), Value(10));
    // Changing the returned table must not reach the settings, which the next line confirms by
    // asking again.
    score->set("scorePerWave", 0);
    EXPECT_EQ(e.score_config()->get("scorePerWave"), Value(10));  // a copy
    EXPECT_EQ(e.early_wave_reward_factor(), 1.5);
    EXPECT_EQ(waves("return {}").early_wave_reward_factor(), 1);
    EXPECT_FALSE(waves("return {}").score_config());

    Random random = Random::from_seed(5);
    // Group 10 is still level 1: 0.1 + 0.05 x 1 = 0.15. Equal cooldown bounds leave only 5,
    // whatever the seed.
    const TablePtr b10 = e.boss_config(10, random);
    EXPECT_DOUBLE_EQ(b10->get("chance").as_number(), 0.15);
    EXPECT_EQ(b10->get("cooldown"), Value(5));
    EXPECT_EQ(b10->get("multiple_attacks_chance"), Value(0.3));
    // powers_config_dif comes from the tier's own settings and powers_config from the shared ones
    // at the top of the table; the different keys, ice and fire, tell them apart.
    EXPECT_EQ(b10->get("powers_config_dif").as_table()->get("ice"), Value(2));
    EXPECT_EQ(b10->get("powers_config").as_table()->get("fire"), Value(1));
    const TablePtr b35 = e.boss_config(35, random);  // level 4: the last tier, the increment unclamped
    // The second tier's numbers with level 4: 0.2 + 0.1 x 4 = 0.6. A level clamped to the two
    // tiers would give 0.4.
    EXPECT_DOUBLE_EQ(b35->get("chance").as_number(), 0.6);
    const double cooldown = b35->get("cooldown").as_number();
    // The cooldown is drawn at random, so only its range is checked, both ends included.
    EXPECT_TRUE(cooldown >= 3 && cooldown <= 9);
}

}  // namespace
}  // namespace zq
