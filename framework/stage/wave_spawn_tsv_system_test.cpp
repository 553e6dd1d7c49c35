/*
 * Runs small command sheets through the sheet runner in a simulated stage and checks what comes
 * out: entities, store fields, signals and log lines. A test builds its rows with the helpers
 * below, loads them into a wave database, starts the stage and moves time only by ticking it. The
 * fixture subscribes to the runner's signals and keeps a copy of each, so a test can look back
 * after the tick. Loading must come before the start, because the system reads the sheet and the
 * mode at its init. Tests that go through several modes build a fresh stage for each one instead
 * of using the fixture's.
 */
#include "framework/stage/wave_spawn_tsv_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/tsv_fixture.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {
namespace {

// A: note, B: command, C: value, D: increment, E: path 1 any lane, F: path 2 lane 3.
const TsvRow header{"", "column_names", "", "inc", "1", "2:3"};
// The wait goes in the increment column as text, in seconds: "10" counts down, "0" sends at once
// and "-1" waits for the player.
TsvRow wave(const char* wait) {
    return {"", "wave", "", wait};
}
// An empty command cell makes the row a spawn row. A path cell left empty spawns nothing there, so
// spawn("1", "orc") makes one orc on path 1 after a second.
TsvRow spawn(const char* inc, const char* path1, const char* path2 = "") {
    return {"", "", "", inc, path1, path2};
}

// The listener's handler writes "<event>:<args...>" to the store's scratch list.
void on_event(const EntityPtr&, Store& store, std::string_view name, std::span<const Value> args) {
    // Every argument adds a colon even when its text is empty, so the texts "1", "" and "3" give
    // "bushes:1::3" and a lost empty parameter would show.
    std::string line(name);
    for (const Value& a : args) {
        line += ':';
        line += to_display(a);
    }
    // The list is made by the first call, so a missing "calls" entry means that no event has
    // reached the listener yet.
    Value calls = store.ephemeral->get("calls");
    if (!calls.is_table()) {
        calls = Table::make();
        store.ephemeral->set("calls", calls);
    }
    // The table is shared between this handle and the store, so the push needs no second set.
    calls.as_table()->push(line);
}

// The name "ghost" is left out on purpose: a test spawns it to see how a missing template is
// handled. The listener answers to "bushes" alone, so an event of another name leaves no trace in
// the list.
void register_fixture_templates(EntityDb& db) {
    for (const char* name : {"orc", "troll", "bat"}) db.add_comps(db.register_t(name), {"enemy"});
    db.register_t("rock");  // not an enemy: never a gem keeper
    EntityPtr listener = db.register_t("listener");
    db.add_comps(listener, {"events"});
    Ref<Event> e = Ref<Event>::make();
    e->name = Name("bushes");
    e->on_event = on_event;
    listener->events->list = {e};
}

// The arguments are copied because a handler gets only a span, a view of values it does not own,
// while the tests read them after the tick.
struct SignalRecord {
    std::string name;
    std::vector<Value> args;
};

// Member order matters. The database and the store reference are built from `stage`, so it comes
// first, and since destruction runs backwards the subscriptions go before the `signals` list they
// write to and before the stage.
struct SheetRunnerTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    // The developer build flag is what lets the tests hand in their own rows: such rows count as a
    // downloaded sheet, with its limits on signals.
    WaveDb waves{stage.hub, "framework/world/testdata", /*developer_build=*/true};
    SystemTable systems;
    std::vector<SignalRecord> signals;
    std::vector<Subscription> subscriptions;
    int kills = 0;
    Store& store = stage.store;

    void listen(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            subscriptions.push_back(
                stage.signals.subscribe(name, [this, n = std::string(name)](std::span<const Value> a) {
                    signals.push_back({n, {a.begin(), a.end()}});
                }));
        }
    }
    // Ticks of 1/8 second add up exactly.
    void start_loaded(double mode = GAME_MODE_CAMPAIGN, double tick_length = 0.125) {
        // The mode and the database must be in the store before the stage starts, since init
        // decides from them whether the system stays. Listening also begins before the start, so
        // that no early signal is missed.
        store.level_mode = mode;
        store.services.waves = &waves;
        systems["wave_spawn_tsv"] = make_wave_spawn_tsv_system(stage.hub, [this](Store&) { ++kills; });
        systems["events"] = make_events_system(stage.hub);
        listen({"next-wave-ready", "next-wave-sent", "early-wave-called", "wave-notification"});
        stage.start(systems, {"wave_spawn_tsv", "events"}, tick_length);
    }
    // The mode goes to the load and to the store alike, so that the two agree. A failed load
    // leaves only this helper: the test body goes on with a stage that was never started.
    void start(const std::vector<TsvRow>& rows, double mode = GAME_MODE_CAMPAIGN, double tick_length = 0.125) {
        ASSERT_TRUE(waves.load("waves_none", mode, sheet(rows)));
        start_loaded(mode, tick_length);
    }
    // The call is a request that the system takes up in its next tick. That tick also counts
    // towards the countdown, which matters for the seconds left.
    void call_wave() {
        store.send_next_wave = true;
        stage.ticks(1);
    }
    // Entities of a template in the world or queued for it, in creation order.
    std::vector<EntityPtr> made(std::string_view name) const {
        // A new enemy may still stand in the insert queue when the tick ends, so both places are
        // searched. Sorting by id then restores the order of creation, whatever order the
        // containers have.
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store.entities) {
            if (e->template_name == name) out.push_back(e);
        }
        for (const EntityPtr& e : store.pending_inserts) {
            if (e->template_name == name) out.push_back(e);
        }
        std::sort(out.begin(), out.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
        return out;
    }
    // The pointers lead into `signals` and go stale once another signal is recorded or the list is
    // cleared, so use them before the next tick.
    std::vector<const SignalRecord*> sent(std::string_view name) const {
        std::vector<const SignalRecord*> out;
        for (const SignalRecord& s : signals) {
            if (s.name == name) out.push_back(&s);
        }
        return out;
    }
};

TEST_F(SheetRunnerTest, CallingAWaveEarlyPaysTheSecondsLeftButNotForTheFirstWave) {
    start({header, wave("10"), spawn("0", "orc"), wave("20"), spawn("0", "orc")}, GAME_MODE_CAMPAIGN, 0.1);
    stage.ticks(1);
    ASSERT_TRUE(store.next_wave_group_ready);
    EXPECT_EQ(store.next_wave_group_ready->get("group_idx"), Value(1));
    // The record holds 300 for a wait of 10 seconds, so it counts 30 to the second, whatever the
    // tick length of the test.
    EXPECT_EQ(store.next_wave_group_ready->get("interval"), Value(300));
    stage.ticks(20);
    call_wave();  // the first wave, 2 seconds into its 10
    EXPECT_EQ(store.wave_group_number, 1);
    EXPECT_EQ(store.early_wave_reward, 0);
    EXPECT_EQ(store.player_gold, 0);
    EXPECT_TRUE(sent("early-wave-called").empty());
    // The call is used up by the wave it sends. Left set, it would also call the second wave,
    // whose countdown has begun in the same tick.
    EXPECT_FALSE(store.send_next_wave);
    ASSERT_EQ(sent("next-wave-sent").size(), 1u);
    EXPECT_TRUE(same(sent("next-wave-sent")[0]->args[0], Value(store.current_wave_group)));

    // The second countdown started in that tick; the player calls it 5.4 s in.
    stage.ticks(53);
    // With this tick 54 ticks of 0.1 have passed, 5.4 of 20 seconds. The 14.6 left pay 1 gold each
    // without a setting, and both the gold and the seconds in the signal are rounded to 15.
    call_wave();
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(store.early_wave_reward, 15);  // 14.6 seconds left, rounded
    EXPECT_EQ(store.player_gold, 15);
    const auto called = sent("early-wave-called");
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(called[0]->args[0].as_table()->get("group_idx"), Value(2));
    EXPECT_EQ(called[0]->args[1], Value(15));
    EXPECT_EQ(called[0]->args[2], Value(15));
    EXPECT_TRUE(called[0]->args[3].is_nil());
    EXPECT_EQ(made("orc").size(), 2u);
}

TEST_F(SheetRunnerTest, AWaveWaitingForThePlayerIsSentOnlyByACallAndPaysNothing) {
    start({header, wave("0"), wave("-1"), spawn("0", "orc"), wave("-1")});
    stage.ticks(1);
    EXPECT_EQ(store.wave_group_number, 1);  // a wait of 0 sends in the same resume
    // 600 ticks of 1/8 second are 75 seconds.
    stage.ticks(600);
    EXPECT_EQ(store.wave_group_number, 1);  // no time ends a negative wait
    call_wave();
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(store.early_wave_reward, 0);  // never negative: the formula would give -60 seconds
    EXPECT_EQ(store.player_gold, 0);
    EXPECT_TRUE(sent("early-wave-called").empty());
    EXPECT_EQ(made("orc").size(), 1u);

    stage.ticks(600);
    EXPECT_EQ(store.wave_group_number, 2);
    store.force_next_wave = true;  // the other thing that sends it
    stage.ticks(1);
    EXPECT_EQ(store.wave_group_number, 3);
    EXPECT_EQ(store.early_wave_reward, 0);
}

TEST_F(SheetRunnerTest, GemKeepersAreTheLastSpawnsOutsideCampaignAndDrawnWithin) {
    for (const double mode : {GAME_MODE_HEROIC, GAME_MODE_CAMPAIGN}) {
        TestStage fresh{{&register_components, &register_fixture_templates}};
        WaveDb db{fresh.hub, "framework/world/testdata", true};
        fresh.store.level_mode = mode;
        fresh.store.level_idx = 4;
        fresh.store.services.waves = &db;
        // Level 4 takes the fourth entry, 300. Both modes tried here expect that same figure, so
        // neither changes it by its factor.
        fresh.store.services.settings = Table::make_record({{"gems_per_level", Table::make({1, 2, 3, 300})}});
        std::vector<TsvRow> rows{{"", "gem_keepers", "3"}, header, wave("-1")};
        // Five rows of two enemies give the wave ten spawns, numbered from 1.
        for (int i = 0; i < 5; ++i) rows.push_back(spawn("0", "orc", "troll"));
        ASSERT_TRUE(db.load("waves_none", mode, sheet(rows)));
        SystemTable table{{"wave_spawn_tsv", make_wave_spawn_tsv_system(fresh.hub)}};
        fresh.start(table, {"wave_spawn_tsv"}, 0.1);
        EXPECT_EQ(fresh.store.gems_per_wave, 300);  // one wave holds all of the stage's gems
        fresh.ticks(1);
        fresh.store.send_next_wave = true;
        fresh.ticks(2);

        std::vector<double> keepers = fresh.store.gems_spawn_idx;
        ASSERT_EQ(keepers.size(), 3u);
        if (mode == GAME_MODE_HEROIC) {
            // Outside campaign the keepers run down from the last spawn, so three of ten are 10, 9
            // and 8.
            EXPECT_EQ(keepers, (std::vector<double>{10, 9, 8}));
        } else {
            std::sort(keepers.begin(), keepers.end());
            // The list is sorted, so equal neighbours would show a spawn drawn twice, which would
            // leave fewer enemies carrying gems than the sheet asks for.
            EXPECT_TRUE(std::adjacent_find(keepers.begin(), keepers.end()) == keepers.end());
            EXPECT_GE(keepers.front(), 1);
            EXPECT_LE(keepers.back(), 10);
        }
        // Spawn counts go orc, troll, orc, troll ...: the keepers carry 80 % or 120 % of a third.
        int count = 0;
        // made() reads the fixture's store and one template at a time, so the enemies of this
        // fresh stage are gathered by hand. Their order by id must match the spawn numbers, as
        // `count` is compared with the keeper list.
        std::vector<EntityPtr> all;
        for (const auto& [id, e] : fresh.store.entities) all.push_back(e);
        for (const EntityPtr& e : fresh.store.pending_inserts) all.push_back(e);
        std::sort(all.begin(), all.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
        ASSERT_EQ(all.size(), 10u);
        for (const EntityPtr& e : all) {
            ++count;
            const bool keeper = std::find(keepers.begin(), keepers.end(), count) != keepers.end();
            if (keeper) {
                // 300 gems over 3 keepers are 100 each, and 80 % or 120 % of that is 80 or 120.
                EXPECT_TRUE(e->enemy->gems == 80 || e->enemy->gems == 120) << e->enemy->gems;
            } else {
                EXPECT_EQ(e->enemy->gems, 0);
            }
        }
    }
}

TEST_F(SheetRunnerTest, ManualWaveSpawnsAfterAWaveCountAndCanKeepGems) {
    start({{"", "gem_keepers", "1"},
           header,
           wave("0"),
           spawn("0", "orc"),
           {"", "call_manual_wave", "adds"},
           {"", "manual_wave", "adds"},
           spawn("0", "troll")},
          GAME_MODE_IRON);
    // One tick is enough: the main list spawns the orc as number 1 and starts the block, whose
    // routine spawns the troll as number 2. Both lists share one spawn counter, which is why a
    // keeper number can fall on a manual spawn.
    stage.ticks(1);
    EXPECT_EQ(store.gems_spawn_idx, std::vector<double>{2});  // the wave's entries run on into the block
    ASSERT_EQ(made("troll").size(), 1u);
    EXPECT_EQ(store.current_spawn_idx, 2);
    // Without a gem setting the stage has 100 gems. The manual block does not count as a wave, so
    // the single wave and its one keeper hold them all.
    EXPECT_TRUE(made("troll")[0]->enemy->gems == 80 || made("troll")[0]->enemy->gems == 120);
    EXPECT_EQ(made("orc")[0]->enemy->gems, 0);
}

TEST_F(SheetRunnerTest, MoreGemKeepersThanSpawnsTakesEverySpawn) {
    for (const double mode : {GAME_MODE_IRON, GAME_MODE_CAMPAIGN}) {
        TestStage fresh{{&register_components, &register_fixture_templates}};
        WaveDb db{fresh.hub, "framework/world/testdata", true};
        fresh.store.level_mode = mode;
        fresh.store.services.waves = &db;
        ASSERT_TRUE(db.load("waves_none", mode,
                            sheet({{"", "gem_keepers", "5"}, header, wave("0"), spawn("0", "orc", "bat")})));
        SystemTable table{{"wave_spawn_tsv", make_wave_spawn_tsv_system(fresh.hub)}};
        fresh.start(table, {"wave_spawn_tsv"}, 0.1);
        fresh.ticks(1);
        std::vector<double> keepers = fresh.store.gems_spawn_idx;
        std::sort(keepers.begin(), keepers.end());
        // Five keepers are asked for and only two spawns exist. Both ways of choosing must stop at
        // two, without a number twice or outside 1 to 2.
        EXPECT_EQ(keepers, (std::vector<double>{1, 2}));
    }
}

TEST_F(SheetRunnerTest, ASheetWithoutWavesHasNoGemsAndFinishesAtOnce) {
    start({header, spawn("0", "orc")});
    EXPECT_EQ(store.gems_per_wave, 0);  // not a division by zero
    EXPECT_EQ(store.wave_group_total, 0);
    stage.ticks(1);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_FALSE(store.wave_spawn_co);
    EXPECT_EQ(stage.logs(LogLevel::debug).back(), "wave_spawn_tsv: waves finished");
    // A spawn row needs no wave before it: it runs in the first tick like any other row.
    EXPECT_EQ(made("orc").size(), 1u);
}

TEST_F(SheetRunnerTest, ManualWaveRepeatsItsBlockAndThenIsRemoved) {
    start({
        header,
        {"", "call_manual_wave", "adds"},
        {"", "call_manual_wave", "swarm"},
        wave("-1"),
        {"", "manual_wave", "adds"},
        spawn("1", "orc"),
        {"", "manual_wave_repeat", "2"},
        {"", "manual_wave", "swarm"},
        spawn("1", "bat"),
        {"", "manual_wave_repeat", "-1"},
    });
    // The call rows above the first wave took effect at init.
    EXPECT_EQ(waves.get_wave_status("adds")->state, WaveState::pending);
    stage.ticks(1);
    EXPECT_EQ(waves.get_wave_status("adds")->state, WaveState::running);
    // The routines begin in tick 1 and a one-second wait takes 8 ticks, so bats come in ticks 9,
    // 17, 25 and 33. These 32 ticks end exactly on the fourth, while "adds" has finished with its
    // third orc in tick 25.
    stage.ticks(32);                    // 4 seconds
    EXPECT_EQ(made("orc").size(), 3u);  // repeat count 2: three runs of the block
    EXPECT_EQ(waves.get_wave_status("adds")->state, WaveState::removed);
    EXPECT_FALSE(store.manual_wave_cos.contains("adds"));
    EXPECT_EQ(made("bat").size(), 4u);  // -1: until stopped

    // Stopping only marks the block as done. The system drops the routine in its next tick, and
    // until then a new start is refused with an error.
    waves.stop_manual_wave("swarm");
    EXPECT_EQ(waves.get_wave_status("swarm")->state, WaveState::done);
    stage.capture->clear();
    waves.start_manual_wave("swarm");  // its routine is not dropped yet
    EXPECT_EQ(
        stage.logs(LogLevel::error),
        std::vector<std::string>{"manual wave swarm pending or still running. cannot have more than one at a time."});
    stage.ticks(1);
    EXPECT_EQ(waves.get_wave_status("swarm")->state, WaveState::removed);
    EXPECT_EQ(made("bat").size(), 4u);  // dropped unresumed
    // The refused start was not remembered, so the block has to be asked for again once it is
    // removed.
    waves.start_manual_wave("swarm");
    EXPECT_EQ(waves.get_wave_status("swarm")->state, WaveState::pending);
    // One tick starts the routine and 8 more make up its second.
    stage.ticks(9);
    EXPECT_EQ(made("bat").size(), 5u);
}

TEST_F(SheetRunnerTest, AForcedWaveSkipsTheRestOfTheWaveAndSendsTheNextAtOnce) {
    start({header,
           wave("-1"),
           spawn("0", "orc"),
           spawn("5", "orc"),
           {"", "wait", "", "5"},
           spawn("5", "orc"),
           wave("30"),
           spawn("0", "bat"),
           spawn("2", "bat")});
    stage.ticks(1);
    call_wave();
    EXPECT_EQ(made("orc").size(), 1u);
    // 1.25 seconds, so the force arrives in the middle of the second row's 5-second wait.
    stage.ticks(10);
    store.force_next_wave = true;
    // In this one tick the list runs through the rest of wave 1 without waiting or spawning, skips
    // the 30-second countdown and sends wave 2.
    stage.ticks(1);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(made("orc").size(), 1u);  // the rest of wave 1 never comes
    EXPECT_EQ(store.wave_group_number, 2);
    EXPECT_EQ(made("bat").size(), 1u);  // the flag is clear for the new wave
    EXPECT_FALSE(store.force_next_wave);
    EXPECT_EQ(store.early_wave_reward, 0);  // forced, not called
    // 2.5 seconds cover the second bat's wait of 2. The kill count stays at 1, so the force acted
    // once and not in every tick.
    stage.ticks(20);
    EXPECT_EQ(made("bat").size(), 2u);
    EXPECT_EQ(kills, 1);
}

TEST_F(SheetRunnerTest, WaitSignalHoldsTheListUntilItsSignal) {
    start({header,
           {"", "wait_signal", "all_enemies_died", "-1"},
           spawn("0", "orc"),
           {"", "wait_signal", "fire_end", "0"},
           spawn("0", "orc"),
           {"", "wait_signal", "fire_end", "30"},
           spawn("0", "troll")});
    stage.ticks(50);
    EXPECT_TRUE(made("orc").empty());
    EXPECT_TRUE(sheet_waits_for_signal(store, "all_enemies_died"));
    stage.signals.emit("all_enemies_died");
    // The handler notes the arrival during the emit itself, but the list goes on only when it is
    // resumed in the next tick.
    EXPECT_EQ(store.wait_signal_done, "arrived");
    stage.ticks(1);
    EXPECT_EQ(made("orc").size(), 2u);  // a time-out of 0 does not wait
    EXPECT_FALSE(sheet_waits_for_signal(store, "all_enemies_died"));
    // The same tick has already reached the third wait, the one with a limit of 30 seconds.
    EXPECT_TRUE(sheet_waits_for_signal(store, "fire_end"));
    // A finished wait must take its handler away, or a later signal of that name would reach a
    // list that no longer waits for it.
    EXPECT_EQ(stage.signals.handler_count("all_enemies_died"), 0u);
    store.force_next_wave = true;
    stage.ticks(1);
    EXPECT_EQ(store.wait_signal_done, "interrupted");
    EXPECT_EQ(made("troll").size(), 0u);  // spawns nothing while forced
    EXPECT_TRUE(store.wait_signal_handlers.empty());
}

// A time-out that is not a number would hold the list for good: it is
// reported and the list goes on as with a time-out of 0.
TEST_F(SheetRunnerTest, WaitSignalWithoutANumberForItsTimeOutIsReportedAndDoesNotWait) {
    start({header, {"", "wait_signal", "fire_end", "soon"}, spawn("0", "orc")});
    stage.ticks(2);
    // The row after the faulty one still runs, so a typing error in a sheet cannot block the
    // stage.
    EXPECT_EQ(made("orc").size(), 1u);
    ASSERT_FALSE(stage.logs(LogLevel::error).empty());
    EXPECT_EQ(stage.logs(LogLevel::error).back(), "wait_signal fire_end has no time-out number: not waiting");
    EXPECT_TRUE(store.wait_signal_handlers.empty());
}

TEST_F(SheetRunnerTest, ASignalForOneListDoesNotEndAnothersWait) {
    start({header,
           {"", "call_manual_wave", "side"},
           {"", "wait_signal", "a", "-1"},
           spawn("0", "orc"),
           {"", "manual_wave", "side"},
           {"", "wait_signal", "b", "-1"},
           spawn("0", "bat")});
    stage.ticks(2);
    // The main list and the block each hold a handler of their own, so each waits for its own
    // signal.
    EXPECT_EQ(store.wait_signal_handlers.size(), 2u);
    stage.signals.emit("a");
    stage.ticks(1);
    EXPECT_EQ(made("orc").size(), 1u);
    EXPECT_TRUE(made("bat").empty());
    stage.signals.emit("b");
    stage.ticks(1);
    EXPECT_EQ(made("bat").size(), 1u);
}

TEST_F(SheetRunnerTest, SpawnRowsPlaceEnemiesAndAnnounceNewTemplatesOnce) {
    start({header, wave("0"), spawn("0", "orc", "orc"), spawn("0", "ghost", "troll"), spawn("1", "orc")});
    stage.ticks(1);
    const auto orcs = made("orc");
    ASSERT_EQ(orcs.size(), 2u);  // the rows of increment 0 spawn in the tick of the wave
    // Cells are spawned from left to right, so the second orc comes from the "2:3" column: path 2,
    // lane 3.
    EXPECT_EQ(orcs[1]->nav_path->pi, 2);
    EXPECT_EQ(orcs[1]->nav_path->spi, 3);
    EXPECT_EQ(orcs[1]->nav_path->ni, 1);
    EXPECT_EQ(orcs[0]->nav_path->pi, 1);
    EXPECT_TRUE(orcs[0]->nav_path->spi >= 1 && orcs[0]->nav_path->spi <= 3);
    EXPECT_EQ(made("troll").size(), 1u);  // the missing template does not stop the row
    // Four cells have been read but only three enemies made. The missing template gets no spawn
    // number.
    EXPECT_EQ(store.current_spawn_idx, 3);
    EXPECT_EQ(stage.logs(LogLevel::error).back(), "Entity template ghost not found");
    std::vector<std::string> icons;
    for (const SignalRecord* s : sent("wave-notification"))
        icons.push_back(s->args[0].as_string() + " " + s->args[1].as_string());
    // The notice goes out before the template is looked up, so "ghost" is announced although it
    // cannot spawn. The second orc of the first row is already known and stays silent.
    EXPECT_EQ(icons, (std::vector<std::string>{"icon orc", "icon ghost", "icon troll"}));
    stage.ticks(10);
    EXPECT_EQ(made("orc").size(), 3u);
    EXPECT_EQ(sent("wave-notification").size(), 3u);
    EXPECT_TRUE(is_seen(store, "orc"));
}

TEST_F(SheetRunnerTest, EventsCarryTheirParameterTexts) {
    start({{"", "column_names", "", "inc"}, {"", "event", "bushes", "2", "1", "", "3"}, {"", "event", "nobody", "0"}});
    stage.spawn("listener");
    // 9 ticks are 1.125 seconds, short of the event's 2. With the next 20 the total is 3.625.
    stage.ticks(9);
    EXPECT_FALSE(store.ephemeral->has("calls"));
    stage.ticks(20);  // the event waits 2 seconds
    const Table* calls = store.ephemeral->get("calls").if_table();
    ASSERT_TRUE(calls);
    // The "nobody" event finds no listener of that name, so one call is all that is recorded.
    EXPECT_EQ(calls->length(), 1u);
    EXPECT_EQ(calls->at(1), Value("bushes:1::3"));
}

TEST_F(SheetRunnerTest, ADownloadedSheetEmitsOnlyNotificationsTheStagesOwnSheetAnything) {
    listen({"game-victory"});
    start({{"", "column_names", "", "inc"},
           {"", "signal", "game-victory", "0", "a", "b"},
           {"", "signal", "wave-notification", "0", "view", "TIP_UPGRADES"}});
    stage.ticks(1);
    EXPECT_TRUE(sent("game-victory").empty());
    // The refusal costs only its own row: the list goes on and the notification after it is sent.
    EXPECT_EQ(
        stage.logs(LogLevel::error),
        std::vector<std::string>{"signal game-victory refused: a downloaded sheet may emit only wave-notification"});
    ASSERT_EQ(sent("wave-notification").size(), 1u);
    EXPECT_EQ(sent("wave-notification")[0]->args[1], Value("TIP_UPGRADES"));

    // The stage's own sheet file holds the same rows.
    stage.sim.destroy();
    signals.clear();
    stage.capture->clear();
    // Without rows the database reads the named sheet from its test folder, and that makes it the
    // stage's own.
    ASSERT_TRUE(waves.load("waves_signals", GAME_MODE_CAMPAIGN, {}));
    // The stage is started directly because start_loaded() would subscribe a second time and
    // record each signal twice.
    stage.start(systems, {"wave_spawn_tsv", "events"}, 0.1);
    stage.ticks(1);
    ASSERT_EQ(sent("game-victory").size(), 1u);
    EXPECT_EQ(sent("game-victory")[0]->args, (std::vector<Value>{"a", "b"}));  // its parameter texts
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

TEST_F(SheetRunnerTest, HeaderRowsTakeEffectBeforeTheFirstTick) {
    start({{"", "column_names", "", "inc", "1", "2"},
           {"", "flags", "", "", "", "hide"},
           wave("-1"),
           {"", "flags", "", "", "hide", ""}});
    EXPECT_EQ(waves.path_columns().size(), 2u);
    // The flags row stands above the first wave, so it is applied at init. Its cells lie under the
    // path columns: empty shows a flag, "hide" hides it.
    EXPECT_TRUE(waves.is_flag_visible(1));
    EXPECT_FALSE(waves.is_flag_visible(2));
    ASSERT_TRUE(store.next_wave_group_ready == nullptr);  // the wave row waits for the first tick
    stage.ticks(1);
    EXPECT_TRUE(store.next_wave_group_ready);
    call_wave();
    // The second flags row belongs to the wave and runs only once the wave is sent, here turning
    // both flags round.
    EXPECT_FALSE(waves.is_flag_visible(1));
    EXPECT_TRUE(waves.is_flag_visible(2));
}

TEST_F(SheetRunnerTest, OtherFormsAndEndlessModeDropTheSystem) {
    ASSERT_TRUE(waves.load("waves_table", GAME_MODE_CAMPAIGN, {}));
    start_loaded();
    // Only the events system is left: the runner has dropped itself at its init.
    EXPECT_TRUE(stage.sim.active_systems().size() == 1u);
    EXPECT_EQ(stage.logs(LogLevel::warning).back(), "Wave format is not tsv, skipping wave_spawn_tsv system");

    stage.sim.destroy();
    ASSERT_TRUE(waves.load("waves_none", GAME_MODE_ENDLESS, sheet({header, wave("1")})));
    // start_loaded() left the store in campaign mode. The system goes by the store's mode, so it
    // has to be changed here as well as in the load.
    store.level_mode = GAME_MODE_ENDLESS;
    stage.start(systems, {"wave_spawn_tsv", "events"}, 0.1);
    EXPECT_EQ(stage.sim.active_systems().size(), 1u);
    EXPECT_EQ(stage.logs(LogLevel::error).back(), "ENDLESS mode not supported yet in wave_spawn_tsv");
}

TEST_F(SheetRunnerTest, AStageThatDropsTheMainListEndsItsWait) {
    start({header, {"", "wait_signal", "boss_dead", "-1"}, spawn("0", "orc")});
    stage.ticks(2);
    EXPECT_TRUE(sheet_waits_for_signal(store, "boss_dead"));
    store.wave_spawn_co.reset();  // a boss's death ends the main list
    // A dropped list never reaches its end, where the flag is normally set, so whoever drops it
    // has to set the flag too.
    store.waves_finished = true;
    // Dropping the handle does not take the signal handler away at once. The system clears it in
    // the next tick, and from then on no wait is reported.
    stage.ticks(1);
    EXPECT_FALSE(sheet_waits_for_signal(store, "boss_dead"));
    EXPECT_EQ(stage.signals.handler_count("boss_dead"), 0u);
}

// Counts its resumes, one a tick, for ever.
Task<> count_resumes(int& resumes) {
    // The counter is held by reference, so it must outlive every resume of the routine.
    for (;;) {
        ++resumes;
        co_await next_tick();
    }
}

// Whether the subscriber puts another list in the place of the one it drops.
struct SheetRunnerDropTest : SheetRunnerTest, ::testing::WithParamInterface<bool> {};

// A signal's subscriber runs inside the list's step: whatever it does with
// the list's handle, the step goes on to its end on a whole routine.
TEST_P(SheetRunnerDropTest, AListDroppedOrReplacedByItsOwnSignalEndsItsStepWhole) {
    const bool replace = GetParam();
    // `ticks` goes up before each tick, so the first possible value of `fired_on` is 1 and 0 can
    // stand for "not yet".
    int ticks = 0;
    int fired_on = 0;
    int resumes = 0;
    // The one signal a sheet loaded here may send; the spawn's notice sends it too.
    start({header, {"", "wait", "", "0.125"}, {"", "signal", "wave-notification", "", "drop"}, wave("0"),
           spawn("0", "orc")});
    subscriptions.push_back(stage.signals.subscribe("wave-notification", [&](std::span<const Value> args) {
        // The spawn's own notice has "icon" as its first argument and must not set off a second
        // drop.
        if (args.empty() || args[0] != Value("drop")) return;
        fired_on = ticks;
        // The handle is let go while its routine is in the middle of a step, further down the call
        // stack. The step can end whole only if the system keeps the routine alive until then.
        store.wave_spawn_co.reset();
        if (replace) store.wave_spawn_co = Routine::start(count_resumes(resumes));
    }));
    // The limit of 4 ticks keeps the loop from running for ever if the signal does not come.
    while (fired_on == 0 && ticks < 4) {
        ++ticks;
        stage.ticks(1);
    }
    ASSERT_NE(fired_on, 0);
    EXPECT_EQ(made("orc").size(), 1u);  // the rows after the signal, in its tick
    EXPECT_EQ(sent("next-wave-sent").size(), 1u);
    EXPECT_EQ(resumes, 0);  // a list put in its place runs from the next tick
    stage.ticks(2);
    // Two ticks resume the new list twice, once each. Starting it did not run its body, or the
    // count would be 3.
    EXPECT_EQ(resumes, replace ? 2 : 0);
    // The end of the old step must not write to the handle: an emptied one stays empty and a new
    // list stays in place.
    EXPECT_EQ(static_cast<bool>(store.wave_spawn_co), replace);
}

INSTANTIATE_TEST_SUITE_P(DroppedAndReplaced, SheetRunnerDropTest, ::testing::Bool());

}  // namespace
}  // namespace zq
