// Stage 15 played on the game's data: won by its plan and lost without one,
// its story in a real run (the accusation ends with its signal, Zeduravur
// turns into the boss, whose death ends the stage), the swamps' risings and
// bubbles, Zeduravur's soldier form and its rays, and the level-file check
// of a sheet too short for the story.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/signal_test_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/stage/level_needs.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }

StageRunOptions options(double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options("level15", mode);
}

using stage_play_kit::first;

TEST(Stage15Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    stage_play_kit::expect_lanes_regenerated("level15");
}

// Both outcomes are needed: the plan shows that the stage can be won, and the defeat without it
// shows that it doesn't win itself. Neither run may log an error.
TEST(Stage15Play, APlanWinsAndNoPlanLosesOnNormal) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level15");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_TRUE(plays.with_plan.waves_finished);
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// The campaign's story in one real run with the plan: the accusation comes
// from the wave sheet and ends with its signal, Zeduravur's last corruption
// brings the boss, the boss's death ends the fight and the stage.
TEST(Stage15Story, TheAccusationEndsWithItsSignalAndTheBossEndsTheStage) {
    StageRunOptions o = options();
    o.plan = fs::path("game/stages/testdata/level15_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    // One tick before the counters are set up, so signals of the very first tick are not in the
    // counts below.
    run.tick();
    SignalCounts signals(*store.services.signals, {std::string(k_s15_accusation_end), "boss_fight_start", "boss-killed",
                            std::string(k_s15_won_signal), "hide-stage-hero", "change-stage-hero-image"});
    EntityPtr z;
    // The search assigns `z` while it waits. The limit is in ticks, 30 to the second, so this is
    // five seconds of play.
    stage_play_kit::tick_until(run, [&] { return (z = first(store, k_s15_hero)) != nullptr; }, 30 * 5);
    ASSERT_TRUE(z) << "Zeduravur joins at the start";
    EXPECT_TRUE(z->hero && z->hero->stage_hero);
    EXPECT_EQ(first(store, "decal_stage_15_lord_zeduravur_corrupt_level_1_idle"), nullptr)
        << "he replaces his standing look";
    // Remembered before the quarrel, to be compared once it is over.
    const double speed = z->motion->max_speed;

    // tick_until may also stop without the signal, so the count is asserted right after it; the
    // checks that follow mean nothing without that signal.
    stage_play_kit::tick_until(run, [&] { return signals[std::string(k_s15_accusation_end)] > 0; });
    ASSERT_EQ(signals[std::string(k_s15_accusation_end)], 1) << "the accusation ends with its signal";
    EXPECT_EQ(z->extra.get("corrupt_count").number_or(0), 2) << "his second corruption ran during the quarrel";
    EXPECT_FALSE(z->extra.get("cutscene").truthy());
    // What he gets back is read one tick after the signal, not in the tick that sends it.
    run.tick();
    EXPECT_TRUE(z->ui->can_select && z->ui->can_click) << "the player has him back";
    EXPECT_DOUBLE_EQ(z->motion->max_speed, speed) << "his own pace again";
    EXPECT_EQ(z->health->hp, z->health->hp_max) << "a corruption heals him to his new full health";
    EXPECT_EQ(z->render->sprites.front()->prefix.get(), std::optional<Name>(Name("stage_15_lord_zeduravur_2")));
    EXPECT_NE(first(store, "enemy_swamp_thing"), nullptr) << "a swamp thing rises by the cauldron";
    const EntityPtr field = first(store, k_s15_bubble_field);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->extra.get("bubble").truthy()) << "the swamp boils";
    // The wait may run out with the cauldron still clickable, which is why the same thing is
    // checked again below.
    stage_play_kit::tick_until(run, [&] { return !first(store, k_s15_cauldron)->ui->can_click; }, 30 * 10);
    EXPECT_FALSE(first(store, k_s15_cauldron)->ui->can_click) << "no more taps on the cauldron";

    stage_play_kit::tick_until(run, [&] { return signals["boss_fight_start"] > 0; });
    ASSERT_EQ(signals["boss_fight_start"], 1) << "the boss comes after the fourteenth wave";
    EXPECT_GE(store.wave_group_number, k_s15_story_groups);
    EXPECT_EQ(signals["hide-stage-hero"], 1) << "Zeduravur leaves the portraits";
    // `z` still holds the entity after it has left the store, so its id can be read here.
    EXPECT_FALSE(store.entities.contains(z->id));
    const EntityPtr boss = first(store, k_s15_boss);
    ASSERT_TRUE(boss);
    EXPECT_NE(boss->vis->bans, F_ALL) << "targetable once its entrance is over";
    // The limit of 36000 ticks is twenty minutes of play, there to stop a fight that doesn't end.
    stage_play_kit::tick_until(run, [&] { return run.over(); }, 30 * 1200);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(signals["boss-killed"], 1);
    EXPECT_EQ(signals[std::string(k_s15_won_signal)], 1);
    EXPECT_EQ(run.report().errors, 0);
    EXPECT_TRUE(store.custom_game_outcome.is_table()) << "the campaign's victory leads to the chapter's end";
}

// A boss that walks out of the stage instead of dying (a player with lives
// to spare, as the automatic player has) takes its endless boss waves along:
// the field clears and the stage ends.
TEST(Stage15Story, ABossThatWalksOutStopsItsWavesAndTheStageEnds) {
    StageRunOptions o = options();
    o.plan = fs::path("game/stages/testdata/level15_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    run.tick();
    SignalCounts signals(*store.services.signals, {"boss_fight_start"});
    stage_play_kit::tick_until(run, [&] { return signals["boss_fight_start"] > 0; });
    ASSERT_EQ(signals["boss_fight_start"], 1);
    const EntityPtr boss = first(store, k_s15_boss);
    ASSERT_TRUE(boss);
    // Lives to spare keep leaks and the boss's leaving from ending the run in defeat before the
    // waves are looked at.
    store.lives = 1000;
    run.tick();
    // Taken off the stage without dying, which stands for walking out: the boss's death script
    // must not be what stops the waves.
    queue_remove(store, boss);
    WaveDb* waves = wave_db_of(store);
    ASSERT_TRUE(waves);
    // A pending wave counts as running too, since it would still send enemies. A wave without a
    // status does not.
    const auto running = [&](const char* name) {
        const WaveStatus* w = waves->get_wave_status(name);
        return w && (w->state == WaveState::pending || w->state == WaveState::running);
    };
    stage_play_kit::tick_until(run, [&] { return !running("BOSS1") && !running("BOSS_BUBBLES"); }, 30 * 10);
    EXPECT_FALSE(running("BOSS1")) << "the boss waves go on without the boss";
    EXPECT_FALSE(running("BOSS_BUBBLES"));
    // With the boss waves stopped, the field has five minutes to empty; if they went on, the run
    // would not be over and the outcome below would differ.
    stage_play_kit::tick_until(run, [&] { return run.over(); }, 30 * 300);
    EXPECT_EQ(run.report().outcome, "victory") << "the stage never ends";
    EXPECT_EQ(run.report().errors, 0);
}

// Zeduravur with the cutscenes skipped: his starting look at once, and a
// corruption step that heals him to his new full health, keeps a mind
// control on him and drops every other modifier.
TEST(Stage15Hero, ACorruptionStepHealsHimKeepsTheMindControlAndDropsTheRest) {
    StageRunOptions o = options();
    // Without the cutscenes he shows his first look from the start, so the test can reach a
    // corruption step without playing the story.
    o.start_switches = {"skip_cutscenes"};
    o.plan = fs::path("game/stages/testdata/level15_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    EntityPtr z;
    stage_play_kit::tick_until(run, [&] { return (z = first(store, k_s15_hero)) != nullptr; }, 30 * 5);
    ASSERT_TRUE(z);
    run.tick();
    run.tick();
    EXPECT_EQ(z->render->sprites.front()->prefix.get(), std::optional<Name>(Name("stage_15_lord_zeduravur_1")));
    EXPECT_EQ(z->render->sprites.front()->name.get(), Name("idle")) << "no intro to wait for";
    EXPECT_TRUE(first(store, k_s15_witch)->render->sprites.front()->hidden) << "the witch is in her cauldron";
    EXPECT_EQ(first(store, k_s15_cauldron)->render->sprites.front()->name.get(), Name("idle"));
    // Target and position are set before the insert, as a modifier needs to know whom it is on
    // when it joins.
    const auto modifier = [&](std::string_view t) {
        EntityPtr m = store.services.db->create_entity(t);
        m->modifier->target_id = z->id;
        m->extra.set("target_pos", Value(Table::make_record({{"x", z->pos->x}, {"y", z->pos->y}})));
        queue_insert(store, m);
        return m;
    };
    const EntityPtr control = modifier(k_s15_mind_control);
    const EntityPtr slow = modifier("mod_slow");
    run.tick();
    run.tick();
    // Makes sure the mind control took hold at all; otherwise the check that it stays would be
    // about nothing.
    ASSERT_TRUE(store.entities.contains(control->id));
    // Nearly dead on purpose, so that full health at the end can come from nothing but the
    // healing.
    z->health->hp = 10;
    const double before = z->health->hp_max;
    // Asks for a step by the flag alone; `corrupting` then tells when it begins and when it is
    // over.
    z->extra.set("corrupt", true);
    stage_play_kit::tick_until(run, [&] { return z->extra.get("corrupting").truthy(); }, 30);
    run.tick();
    EXPECT_TRUE(store.entities.contains(control->id)) << "the mind control stays";
    // Passes when the slow is gone or at least queued for removal, as the tick that takes it out
    // may still be to come.
    EXPECT_FALSE(store.entities.contains(slow->id) && !slow->pending_removal) << "every other modifier goes";
    stage_play_kit::tick_until(run, [&] { return !z->extra.get("corrupting").truthy(); }, 30 * 20);
    EXPECT_EQ(z->extra.get("corrupt_count").number_or(0), 2);
    EXPECT_GT(z->health->hp_max, before);
    EXPECT_EQ(z->health->hp, z->health->hp_max) << "healed to the full health of his new step";
    EXPECT_EQ(z->render->sprites.front()->prefix.get(), std::optional<Name>(Name("stage_15_lord_zeduravur_2")));
    EXPECT_TRUE(z->ui->can_click);
}

// ---- a running stage without the story: heroic, its enemies taken away ----

struct SwampStage : ::testing::Test {
    // `run` must stay above `store`: members are initialised in the order they are declared, and
    // the reference is taken from the run.
    StrictStageRun run{program(), options(GAME_MODE_HEROIC)};
    Store& store = run.store();

    void SetUp() override {
        run.tick();
        run.tick();
        // Heroic has one life; these cases are not about leaks.
        store.lives = 1000;
        clear_enemies();
    }
    void clear_enemies() {
        // The removals are queued while the entities are walked through; the tick after the loop
        // carries them out.
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        run.tick();
    }
    void seconds(double s) {
        // Thirty ticks to the second, rounded down: 0.5 gives 15. It stops early once the run is
        // over, so a test may end with less time played than it asked for.
        for (int i = 0; i < static_cast<int>(s * 30) && !run.over(); ++i) run.tick();
    }
    void event(std::string_view name, std::vector<Value> args) { dispatch_event(store, name, args); }
    std::vector<EntityPtr> all(std::string_view t) { return find_all_t(&store, t); }
};

TEST_F(SwampStage, BubblesBoilOnTheirSwampAndStopOneByOne) {
    std::vector<EntityPtr> fields = all(k_s15_bubble_field);
    // Asserted because the next line reads both entries.
    ASSERT_EQ(fields.size(), 2u);
    // The field with the greater y is the one that path 5 belongs to.
    const EntityPtr north = where(*fields[0]).y > where(*fields[1]).y ? fields[0] : fields[1];
    // The path goes in as text, as it comes from a wave sheet.
    event(k_s15_event_bubbles_start, {Value("5")});
    // The bubbles rise one after another with random pauses, so the count is taken after four
    // seconds and not at once.
    seconds(4);
    const std::vector<EntityPtr> bubbles = all("decal_stage_15_bubble");
    EXPECT_GE(bubbles.size(), 6u);
    EXPECT_LE(bubbles.size(), 10u);
    // The bound ties each bubble to the northern field; one from the other field would lie outside
    // it.
    for (const EntityPtr& b : bubbles)
        EXPECT_LT(distance(where(*b), where(*north)), 61) << "path 5's bubbles boil on its swamp";
    event(k_s15_event_bubbles_end, {Value("5")});
    // Leaves time for the pauses between the bursts and for the last bubble's "out" animation.
    seconds(8);
    EXPECT_TRUE(all("decal_stage_15_bubble").empty());
}

TEST_F(SwampStage, HusksRiseOnTheirRoadAndASwampThingAtItsCentre) {
    int thing_notes = 0;
    const Subscription sub = store.services.signals->subscribe("wave-notification", [&](std::span<const Value> args) {
        // The signal sends "icon" first and the enemy's name second, so the name is in args[1].
        // Husk notifications are passed over.
        if (args.size() > 1 && args[1] == Value("enemy_swamp_thing")) ++thing_notes;
    });
    // Counts by path, so that husks which the sheet itself raises elsewhere don't spoil the
    // numbers.
    const auto on_path = [&](std::string_view t, int pi) {
        int n = 0;
        for (const EntityPtr& e : all(t)) n += e->nav_path->pi == pi ? 1 : 0;
        return n;
    };
    // Path 9 has no entry that leads to a swamp, so the event ends in the error branch of
    // spawn_event without a spawner.
    event(k_s15_event_swamp, {Value("9"), Value("3")});
    seconds(1);
    EXPECT_EQ(on_path("enemy_swamp_husk", 9), 0) << "a path without a swamp raises no one";
    // The heroic sheet raises its own husks on path 5 only in its first wave.
    event(k_s15_event_swamp, {Value("6"), Value("6")});
    // Six husks at the default interval of 0.5 take about three seconds; five leave some room.
    seconds(5);
    EXPECT_EQ(on_path("enemy_swamp_husk", 6), 6);
    for (const EntityPtr& h : all("enemy_swamp_husk")) {
        if (h->nav_path->pi != 6) continue;
        EXPECT_LT(distance(where(*h), {300, 110}), 200) << "it rose out of path 6's swamp";
    }
    // Both events are sent before the next tick, so the one notification expected below can't come
    // from the two being far apart.
    for (int i = 0; i < 2; ++i) event(k_s15_event_swamp_thing, {Value("6")});
    // Two ticks, because there are two queues to pass: the event queues a spawner, and the spawner
    // queues the swamp thing.
    run.tick();
    run.tick();
    const std::vector<EntityPtr> things = all("enemy_swamp_thing");
    ASSERT_EQ(things.size(), 2u);
    for (const EntityPtr& thing : things) {
        EXPECT_EQ(thing->nav_path->pi, 6);
        EXPECT_EQ(thing->nav_path->spi, 1);
        EXPECT_EQ(thing->nav_path->ni, 1) << "a swamp thing always starts at its road's first node";
        EXPECT_TRUE(thing->motion->forced_waypoint) << "it walks out of the swamp first";
    }
    EXPECT_EQ(thing_notes, 1) << "the first swamp thing is announced, the second is not";
}

TEST_F(SwampStage, TheLastSoldierFormsDeathRainsRaysOnHalfTheTowersAndTheLivesRunOut) {
    // Enough gold for all seven towers, so none is refused for its price.
    store.player_gold = 10000;
    int built = 0;
    for (const char* holder : {"1", "2", "3", "4", "5", "6", "7"})
        built += build_tower(store, holder, "tower_archers_lvl1").ok() ? 1 : 0;
    // An odd number on purpose shown by its half: 7 / 2 is 3.5 and three towers must fall, not
    // four.
    ASSERT_EQ(built, 7);
    seconds(2);
    // The relay has to be there before the first death, or the rally point would be lost between
    // the forms.
    EntityPtr relay = make_at(store, k_s15_relay, {512, 384});
    queue_insert(store, relay);
    EntityPtr form = make_at(store, "soldier_stage_15_lord_zeduravur_1", {600, 470});
    // Set before the insert, so that his script finds it in its first step and goes straight to
    // the fight.
    form->extra.set("skip_cutscene", true);
    queue_insert(store, form);
    EntityPtr wp = make_at(store, k_s15_waypoints, {512, 384});
    queue_insert(store, wp);
    run.tick();
    // Coordinates as text, which also exercises number_in on the way to the new rally point.
    event(k_s15_event_waypoint, {Value("640"), Value("470")});
    seconds(3);
    EXPECT_EQ(form->nav_rally->pos->x, 640) << "the sheet's waypoint moves him";
    form->health->hp = 0;
    // Set by hand because soldier_update looks at the dead flag, not at the health itself.
    form->health->dead = true;
    seconds(5);
    const EntityPtr second = first(store, "soldier_stage_15_lord_zeduravur_2");
    ASSERT_TRUE(second) << "a death brings the next form";
    EXPECT_EQ(second->nav_rally->pos->x, 640) << "it keeps the dead form's rally point";

    // Counts standing towers without the empty build spots, the same split that the rays make.
    const auto towers = [&] {
        int n = 0;
        for (const auto& [id, e] : store.entities)
            if (e->tower && e->tower->type && e->tower->type->view() != "holder" && !e->pending_removal) ++n;
        return n;
    };
    // A set, because a tower and its build spot may share one holder id and must count as one
    // place.
    const auto holders = [&] {
        std::set<std::string> ids;
        for (const auto& [id, e] : store.entities)
            if (e->tower && e->tower->holder_id && !e->pending_removal) ids.insert(*e->tower->holder_id);
        return ids.size();
    };
    ASSERT_EQ(towers(), 7);
    const std::size_t spots = holders();
    EntityPtr last = make_at(store, "soldier_stage_15_lord_zeduravur_3", where(*second));
    last->extra.set("skip_cutscene", true);
    queue_insert(store, last);
    // The second form is taken away and the last one put in by hand at its place, so just one form
    // is on the stage when the rays fall.
    queue_remove(store, second);
    run.tick();
    run.tick();
    int rays = 0;
    // A ray lives for several ticks and is met again in each; its id lets it count once.
    std::set<EntityId> seen;
    last->health->hp = 0;
    last->health->dead = true;
    // At most twenty seconds, and less if the lives run out before.
    for (int i = 0; i < 30 * 20 && !run.over(); ++i) {
        run.tick();
        for (const EntityPtr& r : all(k_s15_ray))
            if (seen.insert(r->id).second) ++rays;
    }
    // 7 towers less the 3 that are hit leaves 4, and as many build spots go with them.
    EXPECT_EQ(towers(), 4) << "floor(7 / 2) towers are hit";
    EXPECT_EQ(holders(), spots - 3) << "their build spots are gone for good";
    // Three rays on towers and three to five on free points: between 6 and 8 in all.
    EXPECT_GE(rays, 3 + 3);
    EXPECT_LE(rays, 3 + 5);
    EXPECT_EQ(store.lives, 0) << "the last death costs every life";
    EXPECT_EQ(run.report().outcome, "defeat");
}

// ---- the level-file check of a sheet too short for the story ----

TEST(Stage15LevelData, ASheetWithFewerThanFourteenGroupsIsALevelFileError) {
    const fs::path dir = fs::temp_directory_path() / "zq_stage15_short_sheet";
    fs::create_directories(dir);
    // Writes a sheet with a single ordinary group. Both manual boss waves are in it, so they can't
    // be what is found lacking. The stream is a temporary that closes at the end of the statement,
    // so the file is complete before it is loaded.
    std::ofstream(dir / "level15_waves_campaign.tsv")
        << "\tsheet_name\tshort\n\tgold\t100\n\tenemy_prefix\tenemy_\n\tcolumn_names\t\tinc\t1\n"
        << "\twave\t\t-1\n\t\t\t1\tskeleton\n\tmanual_wave\tBOSS1\n\t\t\t1\tskeleton\n"
        << "\tmanual_wave\tBOSS_BUBBLES\n\t\t\t1\tskeleton\n";
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    const StageScript script = stage_15_script();
    struct Case {
        const char* what;
        fs::path dir;
        bool short_sheet;
    };
    // The first case guards against a check that complains about every sheet. Its path is
    // relative, so the test has to run from the folder that holds data.
    for (const Case& c : {Case{"the game's sheet", "data/waves", false}, Case{"one group", dir, true}}) {
        SCOPED_TRACE(c.what);
        WaveDb waves{hub, c.dir, false};
        // The short sheet must load without trouble: it is well formed, and the check alone has to
        // turn it down.
        ASSERT_TRUE(waves.load("level15", GAME_MODE_CAMPAIGN, Value()));
        Store store;
        store.level_mode = GAME_MODE_CAMPAIGN;
        store.services.waves = &waves;
        bool named = false;
        // Looks for the one line about wave groups. A bare store may lack other things as well,
        // and those lines don't matter here.
        for (const std::string& line : missing_level_needs(script, store))
            named = named || line.find("wave groups") != std::string::npos;
        EXPECT_EQ(named, c.short_sheet);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zq::game
