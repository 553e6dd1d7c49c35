/*
 * Checks the table-driven wave system by writing a small wave table to disk, loading it and
 * stepping a stage tick by tick. The fixture's start connects the database, a kill function that
 * only counts, and a recorder of signals; call_group plays the part of the player's button. Tests
 * then read the store's counters, the recorded signals, the log and the creeps made so far. A tick
 * lasts 1/8 second and 30 table frames make a second, so the tick of each event can be worked out
 * exactly. Only wave_spawn runs, so no other system touches the creeps.
 */
#include "framework/stage/wave_spawn_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/core/constants.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {
namespace {

// The orc, troll and bat carry hp_max alone, the value that endless scaling changes. The grunt and
// boss also need vis and a current hp, because the default kill function is tested on them and no
// health system runs here to fill hp from hp_max.
void register_fixture_templates(EntityDb& db) {
    for (const char* name : {"orc", "troll", "bat"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"enemy", "health"});
        t->health->hp_max = 10;
        t->enemy->gold = 5;
    }
    db.add_comps(db.register_t("tower"), {"health"});
    for (const char* name : {"grunt", "boss"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"enemy", "health", "vis"});
        t->health->hp_max = 10;
        t->health->hp = 10;
        t->enemy->gold = 5;
    }
    db.find_template("boss")->vis->flags = F_BOSS;
}

struct SignalRecord {
    std::string name;
    // Copied out of the emitter's span, which does not own its values and need not outlive the
    // callback.
    std::vector<Value> args;
};

// Each test writes its wave table into a folder of its own.
struct WaveSpawnTest : ::testing::Test {
    // Initialisers run in declaration order: waves uses both stage and dir, so it has to stay
    // below them.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (std::string("zq_wave_spawn_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TestStage stage{{&register_components, &register_fixture_templates}};
    WaveDb waves{stage.hub, dir, /*developer_build=*/false};
    SystemTable systems;
    std::vector<SignalRecord> signals;
    std::vector<Subscription> subscriptions;
    int kills = 0;
    Store& store = stage.store;

    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The order matters: the table must be loaded before stage.start, where the system's init
    // reads it, and the subscriptions must exist by then so that nothing sent in the first tick is
    // missed. A failed ASSERT here leaves only start, not the calling test.
    void start(std::string_view table, double mode = GAME_MODE_CAMPAIGN) {
        std::ofstream(dir / (std::string("waves_t_waves_") + std::string(*WaveDb::mode_suffix(mode)) + ".tbl"))
            << table;
        store.level_mode = mode;
        store.services.waves = &waves;
        ASSERT_TRUE(waves.load("waves_t", mode, {}));
        systems["wave_spawn"] = make_wave_spawn_system(stage.hub, [this](Store&) { ++kills; });
        for (const char* name : {"next-wave-ready", "next-wave-sent", "early-wave-called", "wave-notification"}) {
            subscriptions.push_back(
                stage.signals.subscribe(name, [this, n = std::string(name)](std::span<const Value> a) {
                    signals.push_back({n, {a.begin(), a.end()}});
                }));
        }
        stage.start(systems, {"wave_spawn"}, 0.125);  // ticks of 1/8 second add up exactly
    }
    // The tick spent here counts: a test that has run 1 tick gets its group sent in tick 2.
    void call_group() {
        store.send_next_wave = true;
        stage.ticks(1);
    }
    // Looks in the world and in the insert queue, as a creep created in the latest tick may still
    // be queued. An empty name matches every template.
    std::vector<EntityPtr> made(std::string_view name = {}) const {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store.entities) {
            if (name.empty() || e->template_name == name) out.push_back(e);
        }
        for (const EntityPtr& e : store.pending_inserts) {
            if (name.empty() || e->template_name == name) out.push_back(e);
        }
        // Ids rise as entities are created, so this is the spawn order that the tests compare.
        std::sort(out.begin(), out.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
        return out;
    }
    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        for (const SignalRecord& s : signals) {
            if (s.name == "wave-notification") out.push_back(s.args[0].as_string() + " " + s.args[1].as_string());
        }
        return out;
    }
    // The pointers lead into signals, which may move its records when it grows, so use them before
    // the next tick.
    std::vector<const SignalRecord*> sent(std::string_view name) const {
        std::vector<const SignalRecord*> out;
        for (const SignalRecord& s : signals) {
            if (s.name == name) out.push_back(&s);
        }
        return out;
    }
};

// At 30 frames a second the orc wave has a delay of 0.5 s and an interval of 1 s, and the second
// group an interval of 10 s. The bat wave has neither, so the orcs alone decide when group 1 ends.
constexpr const char* two_groups = R"(return {
    groups = {
        { interval = 0, waves = {
            { delay = 15, path_index = 2, notification = "TIP_A", notification_second_level = "ICON_A",
              spawns = { { creep = "orc", max = 3, interval = 30, on_end_signal = "orcs_done", spawn_data = { x = 1 } } } },
            { delay = 0, path_index = 1, notification = "TIP_B", spawns = { { creep = "bat", max = 3, interval = 0 } } } } },
        { interval = 300, waves = { { delay = 0, path_index = 1, notification = "TIP_C",
            spawns = { { creep = "troll", max = 1, fixed_sub_path = 1, path = 3 } } } } },
    },
})";

TEST_F(WaveSpawnTest, TheFirstGroupWaitsForThePlayerAlone) {
    start(two_groups);
    stage.ticks(1);
    ASSERT_TRUE(store.next_wave_group_ready);
    EXPECT_EQ(store.next_wave_group_ready->get("group_idx"), Value(1));
    EXPECT_EQ(notifications(), (std::vector<std::string>{"view TIP_A", "view TIP_B"}));  // when announced
    stage.ticks(400);
    store.force_next_wave = true;
    stage.ticks(1);
    EXPECT_EQ(store.wave_group_number, 0);  // neither time nor a forced wave sends it
    EXPECT_TRUE(made().empty());
    call_group();
    EXPECT_EQ(store.wave_group_number, 1);
    EXPECT_FALSE(store.next_wave_group_ready);
    // The orcs' icon waits for their wave's delay: it comes when their spawn record begins.
    EXPECT_EQ(notifications(), (std::vector<std::string>{"view TIP_A", "view TIP_B", "icon ICON_A", "icon bat"}));
    // These 4 ticks are the orc wave's 0.5 s delay. The icon comes then, 8 ticks before the first
    // orc itself.
    stage.ticks(4);
    EXPECT_EQ(notifications().back(), "icon orc");
    EXPECT_EQ(sent("next-wave-sent").size(), 1u);
}

TEST_F(WaveSpawnTest, CreepsComeAtTheirIntervalAfterTheWavesDelay) {
    start(two_groups);
    stage.ticks(1);
    call_group();                       // sent at tick 2
    EXPECT_EQ(made("bat").size(), 3u);  // interval 0: all in the tick the group is sent
    // Orcs: delay 0.5 s, then one each second.
    std::vector<int> orc_ticks;
    for (int tick = 3; tick <= 40; ++tick) {
        const std::size_t before = made("orc").size();
        stage.ticks(1);
        if (made("orc").size() > before) orc_ticks.push_back(tick);
    }
    // Sent at tick 2, plus 4 ticks of delay and 8 of interval gives 14: the interval also runs
    // before the first creep. The others follow 8 ticks apart.
    EXPECT_EQ(orc_ticks, (std::vector<int>{14, 22, 30}));  // 1.5, 2.5 and 3.5 s after the send
    const EntityPtr orc = made("orc").front();
    EXPECT_EQ(orc->nav_path->pi, 2);
    EXPECT_EQ(orc->extra.get("spawn_data").as_table()->get("x"), Value(1));
    EXPECT_TRUE(store.wave_signals->has("orcs_done"));
    const auto infos = stage.logs(LogLevel::info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "sending WAVE group 01 (02 waves)"), infos.end());
    EXPECT_EQ(infos.back(), "Sending spawner on_end_signal: orcs_done");
}

TEST_F(WaveSpawnTest, GroupsFollowTheirIntervalFromTheEndOfThePreviousGroup) {
    start(two_groups);
    stage.ticks(1);
    call_group();
    stage.ticks(28);  // tick 30: the last orc; its spawner ends
    EXPECT_TRUE(store.current_wave_group);
    stage.ticks(1);  // tick 31: the group ends
    EXPECT_FALSE(store.current_wave_group);
    EXPECT_EQ(store.last_wave_ts, 31 * 0.125);
    EXPECT_EQ(store.next_wave_group_ready->get("group_idx"), Value(2));
    // Stops at tick 110, 79 / 8 = 9.875 s after the end; the 80th tick completes the 10 s.
    stage.ticks(79);
    EXPECT_EQ(store.wave_group_number, 1);
    stage.ticks(1);  // 10 seconds after the end of group 1
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(store.early_wave_reward, 0);
    const EntityPtr troll = made("troll").front();
    EXPECT_EQ(troll->nav_path->spi, 3);
    EXPECT_EQ(notifications().back(), "icon troll");
    EXPECT_EQ(notifications()[notifications().size() - 2], "view TIP_C");  // later groups: when sent
    stage.ticks(2);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_FALSE(store.wave_spawn_thread);
    EXPECT_EQ(stage.logs(LogLevel::debug).back(), "++++ WAVES FINISHED");
}

TEST_F(WaveSpawnTest, CreepsAlternateAfterMaxSameInARow) {
    // The first record switches after every 2 creeps, so its 7 are 2 orcs, 2 trolls, 2 orcs and 1
    // troll. The second makes 1 orc, then turns to ghost, which has no template.
    start(R"(return { groups = { { waves = { { delay = 0, path_index = 1, spawns = {
        { creep = "orc", creep_aux = "troll", max_same = 2, max = 7, interval = 0 },
        { creep = "orc", creep_aux = "ghost", max_same = 1, max = 4, interval = 0 } } } } } } })");
    stage.ticks(1);
    call_group();
    std::vector<std::string> order;
    for (const EntityPtr& e : made()) order.push_back(std::string(e->template_name.view()));
    // A missing template is logged and does not count towards the run, so
    // the run never reaches max_same again.
    EXPECT_EQ(order, (std::vector<std::string>{"orc", "orc", "troll", "troll", "orc", "orc", "troll", "orc"}));
    const auto errors = stage.logs(LogLevel::error);
    // Here max counts attempts, not creeps: 4 attempts are 1 orc and 3 failed ghosts.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Entity template not found for ghost."), 3);
}

TEST_F(WaveSpawnTest, AnEarlyCallPaysTheSecondsLeft) {
    start(two_groups);
    stage.ticks(1);
    call_group();
    stage.ticks(29);  // group 1 ended at tick 31
    stage.ticks(31);  // tick 62: 3.875 s later
    call_group();     // tick 63: 4 s after the end, 6 of 10 left
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(store.early_wave_reward, 6);
    EXPECT_EQ(store.player_gold, 6);
    const auto called = sent("early-wave-called");
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(called[0]->args[1], Value(6));
    EXPECT_EQ(called[0]->args[2], Value(6));
    EXPECT_TRUE(called[0]->args[3].is_nil());
}

// One orc a group and a 10 s interval. The health factor of 2 applies from wave 0, so hit points
// double with each group sent, which makes the scaled values easy to trace.
constexpr const char* endless = R"(return {
    lifes = 10,
    pathConfig = { { 0 } },
    score = { scorePerWave = 100, scoreNextWaveMultiplier = 2, scoreEnemyMultiplier = 1 },
    nextWaveRewardMoneyMultiplier = 2,
    enemyProgression = { DEFAULT = { health = { activeAfterWave = 0, factor = 2 } } },
    difficulties = { { max_paths = 1, waves = { { next_wave_interval = 300, spawns = { { creep = "orc", cant = 1 } } } } } },
})";

TEST_F(WaveSpawnTest, EndlessEarlyCallsScoreByTheTimeLeft) {
    store.services.settings = Table::make_record({{"endless_gems_for_wave", 3}});
    start(endless, GAME_MODE_ENDLESS);
    EXPECT_EQ(store.wave_group_total, 0);
    EXPECT_EQ(store.gems_per_wave, 0);
    EXPECT_TRUE(store.endless_config);
    stage.ticks(1);
    call_group();  // tick 2; its spawner ends at once, the group at tick 3
    // The first tick reaches tick 3, where group 1 ends; 31 more and the tick of the call make 32,
    // or 4 s.
    stage.ticks(1 + 31);
    call_group();  // 4 s after the end of group 1
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(store.early_wave_reward, 12);    // 6 s x 1 gold x 2
    EXPECT_EQ(store.player_score, 120 + 100);  // 1 x 100 x 2 x 0.6 x 1 wave, and 1 x 100 for the group
    // The multiplier is one less than the group number: the first group adds nothing, the second 1
    // x 3.
    EXPECT_EQ(store.gems_collected, 3);
    const auto called = sent("early-wave-called");
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(called[0]->args[3], Value(120));
}

TEST_F(WaveSpawnTest, EndlessGroupsAddScoreAndGemsAndScaleEachEnemyOnce) {
    store.services.settings = Table::make_record({{"endless_gems_for_wave", 3}});
    start(endless, GAME_MODE_ENDLESS);
    stage.ticks(1);
    call_group();
    for (int group = 2; group <= 4; ++group) {
        // Forcing also calls the kill function, so groups 2 to 5 bring kills to 4, while the
        // called first group adds none.
        store.force_next_wave = true;  // forced: no early-call score
        stage.ticks(2);
        EXPECT_EQ(store.wave_group_number, group);
    }
    const double score = store.player_score;
    const double gems = store.gems_collected;
    store.force_next_wave = true;
    stage.ticks(1);
    EXPECT_EQ(store.wave_group_number, 5);
    // The fifth group is worth 4 times the unit: 4 x 100 score and 4 x 3 gems.
    EXPECT_EQ(store.player_score - score, 4 * 100);
    EXPECT_EQ(store.gems_collected - gems, 4 * 3);
    EXPECT_EQ(kills, 4);

    // Spawned by the test, not by a wave: scaling acts on insertion, so where an enemy comes from
    // makes no difference.
    const EntityPtr troll = stage.spawn("troll");
    stage.ticks(1);
    EXPECT_EQ(troll->health->hp_max, 320);  // wave index 5: 10 x 2^5
    stage.sim.queue_remove_entity(troll);
    stage.ticks(1);
    // Clears the mark left by the removal so that the same entity can enter again; a new troll
    // would be scaled for the first time and prove nothing.
    troll->pending_removal = false;
    stage.sim.queue_insert_entity(troll);
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(troll));
    EXPECT_EQ(troll->health->hp_max, 320);  // its first scaling stays
    const EntityPtr tower = stage.spawn("tower");
    stage.ticks(1);
    EXPECT_EQ(tower->health->hp_max, 10);  // neither an enemy nor endless
    EXPECT_FALSE(store.waves_finished);
}

TEST_F(WaveSpawnTest, EachWaveHasOneGemKeeperWithFourOrSixFifthsOfTheGems) {
    for (const double mode : {GAME_MODE_HEROIC, GAME_MODE_CAMPAIGN}) {
        TestStage fresh{{&register_components, &register_fixture_templates}};
        std::ofstream(dir / (std::string("waves_t_waves_") + std::string(*WaveDb::mode_suffix(mode)) + ".tbl"))
            << R"(return { groups = { { waves = { { delay = 0, path_index = 1, spawns = {
                { creep = "orc", max = 3 }, { creep = "troll", max = 2 } } } } } } })";
        WaveDb db{fresh.hub, dir, false};
        ASSERT_TRUE(db.load("waves_t", mode, {}));
        fresh.store.level_mode = mode;
        fresh.store.services.waves = &db;
        SystemTable table{{"wave_spawn", make_wave_spawn_system(fresh.hub)}};
        fresh.start(table, {"wave_spawn"}, 0.125);
        EXPECT_EQ(fresh.store.gems_per_wave, 100);  // the stage's 100 gems over its one wave
        fresh.ticks(1);
        fresh.store.send_next_wave = true;
        fresh.ticks(1);
        std::vector<EntityPtr> creeps;
        for (const auto& [id, e] : fresh.store.entities) creeps.push_back(e);
        for (const EntityPtr& e : fresh.store.pending_inserts) creeps.push_back(e);
        std::sort(creeps.begin(), creeps.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
        ASSERT_EQ(creeps.size(), 5u);
        int keepers = 0;
        for (const EntityPtr& e : creeps) {
            if (e->enemy->gems == 0) continue;
            ++keepers;
            // 100 gems for 1 keeper, less or more a fifth: 100 x 0.8 or 100 x 1.2. The sign is
            // random, so both must pass.
            EXPECT_TRUE(e->enemy->gems == 80 || e->enemy->gems == 120) << e->enemy->gems;
            // In heroic mode the keeper is taken from the end of the wave. In campaign mode one of
            // the 5 creeps is drawn, so its place cannot be checked.
            if (mode == GAME_MODE_HEROIC) {
                EXPECT_EQ(e, creeps.back());  // the last creep of the last record
            }
        }
        EXPECT_EQ(keepers, 1);
    }
}

TEST_F(WaveSpawnTest, AForcedGroupDropsItsRemainingCreepsAndSendsTheNextAtOnce) {
    start(two_groups);
    stage.ticks(1);
    call_group();
    // Tick 17: the first orc came at 14 and the second is due at 22.
    stage.ticks(15);  // one orc so far
    ASSERT_EQ(made("orc").size(), 1u);
    store.force_next_wave = true;
    stage.ticks(1);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(made("troll").size(), 1u);  // its spawner ran in the same update
    EXPECT_FALSE(store.force_next_wave);
    // Runs well past ticks 22 and 30, when the two dropped orcs would have come.
    stage.ticks(40);
    EXPECT_EQ(made("orc").size(), 1u);
    // A dropped spawner never reaches its end, so it sends no end signal.
    EXPECT_FALSE(store.wave_signals->has("orcs_done"));
}

TEST_F(WaveSpawnTest, ByDefaultAForcedGroupKillsTheEnemiesButTheBosses) {
    // Does the steps of start by hand, since start would put the counter in place of the default
    // kill function, which is what this test is about.
    std::ofstream(dir / "waves_t_waves_campaign.tbl") << two_groups;
    store.services.waves = &waves;
    ASSERT_TRUE(waves.load("waves_t", GAME_MODE_CAMPAIGN, {}));
    SystemTable table{{"wave_spawn", make_wave_spawn_system(stage.hub)}};
    stage.start(table, {"wave_spawn"}, 0.125);
    const EntityPtr grunt = stage.spawn("grunt");
    const EntityPtr boss = stage.spawn("boss");
    stage.ticks(1);
    call_group();
    store.force_next_wave = true;
    stage.ticks(1);
    EXPECT_EQ(grunt->health->hp, 0);
    EXPECT_EQ(boss->health->hp, 10);
    EXPECT_EQ(grunt->enemy->gold, 5);  // killed with their gold
    EXPECT_EQ(store.wave_group_number, 2);
}

// A group the table cannot give is a failure, never the end of the waves:
// a stage that thinks its waves are over could be won too early.
TEST_F(WaveSpawnTest, AMissingGroupFailsTheRoutineInsteadOfFinishingTheWaves) {
    // The total of 3 includes the entry that is not a table, so the failure shows only when the
    // routine asks for group 2. Group 1 has no waves and ends by itself, which lets the routine
    // get there.
    start(R"(return { groups = { { waves = {} }, "lost", { waves = {} } } })");
    EXPECT_EQ(store.wave_group_total, 3);
    stage.ticks(1);
    call_group();
    stage.ticks(12);
    EXPECT_EQ(store.wave_group_number, 1);
    EXPECT_FALSE(store.waves_finished);
    EXPECT_FALSE(store.wave_spawn_thread);
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    // One error over 12 ticks: a failed routine is released, not resumed again.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Error resuming wave_spawn_thread co"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("wave group 2 is missing"), std::string::npos) << errors[0];
}

TEST_F(WaveSpawnTest, TablesWithoutWavesHaveNoGemsAndSheetsDropTheSystem) {
    // Both groups exist but hold no wave, so the total is 2 while the wave count that gems are
    // divided by is 0.
    start(R"(return { groups = { { waves = {} }, { interval = 30, waves = {} } } })");
    EXPECT_EQ(store.gems_per_wave, 0);  // no division by a wave count of 0
    EXPECT_EQ(store.wave_group_total, 2);
    stage.ticks(1);
    call_group();
    // The second group's 30 frames are 1 s, or 8 ticks, so 12 leave room for both groups to end.
    stage.ticks(12);
    EXPECT_TRUE(store.waves_finished);

    stage.sim.destroy();
    std::ofstream(dir / "waves_s_waves_campaign.tsv") << "\tcolumn_names\t\tinc\n\twave\t\t1\n";
    ASSERT_TRUE(waves.load("waves_s", GAME_MODE_CAMPAIGN, {}));
    stage.start(systems, {"wave_spawn"}, 0.125);
    EXPECT_TRUE(stage.sim.active_systems().empty());
    EXPECT_EQ(stage.logs(LogLevel::warning).back(), "Wave format is not table, skipping wave_spawn system");
}

}  // namespace
}  // namespace zq
