// Stages 9 to 12 played whole through the headless runner on the game's
// data, and their scripts watched inside a running stage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/signal_test_kit.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/templates/templates.hpp"
#include "framework/world/wave_defs.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"
#include "game/registration/game_registration.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_paths.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

const std::vector<const char*> k_levels{"level09", "level10"};

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }

StageRunOptions options(const char* level, double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options(level, mode);
}

using stage_play_kit::read_text;

using stage_play_kit::tick_until;

TEST(Stages0912Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    for (const char* level : k_levels) {
        SCOPED_TRACE(level);
        const std::string text = stage_play_kit::expect_lanes_regenerated(level);
        std::string error;
        const std::optional<PathFile> file = read_paths_file(text, error);
        ASSERT_TRUE(file && file->paths) << error;
        for (const auto& lanes : *file->paths) EXPECT_EQ(lanes.size(), 3u) << "three lanes a path";
    }
}

// A plan wins with three stars and no plan loses, on normal.
TEST(Stages0912Play, APlanWinsWithThreeStarsAndNoPlanLoses) {
    for (const char* level : k_levels) {
        SCOPED_TRACE(level);
        const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan(level);
        const StageReport& w = plays.with_plan;
        EXPECT_EQ(w.outcome, "victory");
        EXPECT_EQ(w.stars, 3);
        EXPECT_EQ(w.errors, 0);
        const StageReport& l = plays.without_plan;
        EXPECT_EQ(l.outcome, "defeat");
        EXPECT_EQ(l.errors, 0);
    }
}

// The campaign breaks the stones at the fourth wave and opens the north
// road; the other modes take the stones away at once and keep it shut.
TEST(Stage09Script, TheStonesBreakAtTheFourthWaveInTheCampaignOnly) {
    struct Case {
        double mode;
        bool opens;
    };
    for (const Case c : {Case{GAME_MODE_CAMPAIGN, true}, Case{GAME_MODE_HEROIC, false}, Case{GAME_MODE_ZQ1, false}}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)));
        StrictStageRun run(program(), options("level09", c.mode));
        Store& store = run.store();
        run.tick();
        run.tick();
        store.lives = 1000;  // no towers: the enemies walk through
        const PathDb& paths = *store.services.path_db;
        EXPECT_FALSE(paths.active_paths().at(3));
        const auto cover = [&] { return find_all_t(&store, "decal_stage_09_entrance_cover"); };
        EXPECT_EQ(cover().size(), c.opens ? 1u : 0u);
        tick_until(run, [&] { return store.wave_group_number >= 3; });
        EXPECT_FALSE(paths.active_paths().at(3));
        tick_until(run, [&] { return paths.active_paths().at(3) || store.wave_group_number >= 5; });
        EXPECT_EQ(paths.active_paths().at(3), c.opens);
        if (c.opens) {
            EXPECT_EQ(store.wave_group_number, 4);
            run.tick();
            EXPECT_TRUE(cover().empty());
        }
        tick_until(run, [] { return false; }, 30 * 1200);
        EXPECT_TRUE(run.over());
        EXPECT_EQ(run.report().errors, 0);
    }
}

// The campaign on normal with its plan: the bell thaws at the fifth wave,
// the boss comes out of the door onto path 4 after the last wave, its fight
// is framed and its death ends the chapter.
TEST(Stage10Script, TheBossComesOutAfterTheLastWaveAndItsDeathEndsTheChapter) {
    StageRunOptions o = options("level10");
    o.plan = fs::path("game/stages/testdata/level10_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"boss_fight_start", "boss_fight_end", "boss-killed", "start-cinematic"});
    run.tick();
    const EntityPtr swipe = find_all_t(&store, "controller_stage_10_jt_swipe").front();
    tick_until(run, [&] { return store.wave_group_number >= 4; });
    EXPECT_FALSE(swipe->extra.get("swipe_active").truthy()) << "the bell is frozen before the fifth wave";
    tick_until(run, [&] { return swipe->extra.get("swipe_active").truthy(); }, 30 * 120);
    EXPECT_GE(store.wave_group_number, 5);
    tick_until(run, [&] { return !find_all_t(&store, "enemy_boss_stage_10").empty(); }, 30 * 600);
    const std::vector<EntityPtr> bosses = find_all_t(&store, "enemy_boss_stage_10");
    ASSERT_EQ(bosses.size(), 1u);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_EQ(bosses.front()->nav_path->pi, 4);
    EXPECT_GE(bosses.front()->nav_path->ni, 75);
    EXPECT_EQ(signals["start-cinematic"], 1);
    tick_until(run, [] { return false; }, 30 * 900);
    ASSERT_TRUE(run.over());
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(signals["boss_fight_start"], 1);
    EXPECT_EQ(signals["boss-killed"], 1);
    EXPECT_EQ(signals["boss_fight_end"], 1);
    const Table* end = store.custom_game_outcome.if_table();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->get("next_item_name"), Value("level_10_end"));
    EXPECT_EQ(run.report().errors, 0);
}

// A boss that leaves the world without dying still ends the fight, so the
// stage does not wait for it for ever.
TEST(Stage10Script, ABossThatLeavesWithoutDyingEndsTheFight) {
    StageRunOptions o = options("level10");
    o.plan = fs::path("game/stages/testdata/level10_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"boss_fight_start", "boss_fight_end"});
    tick_until(run, [&] { return signals["boss_fight_start"] > 0; }, 30 * 1200);
    ASSERT_EQ(signals["boss_fight_start"], 1);
    queue_remove(store, find_all_t(&store, "enemy_boss_stage_10").front());
    tick_until(run, [&] { return signals["boss_fight_end"] > 0; }, 30 * 5);
    EXPECT_EQ(signals["boss_fight_end"], 1);
}

// The barrage gives each kind exactly its clusters; none at all still
// opens the door but drops nothing. The sheet's cells come as text.
TEST(Stage10Icicles, ABarrageDropsExactlyTheClustersAskedFor) {
    struct Case {
        std::vector<Value> params;
        int clusters;
    };
    for (const Case& c : {Case{{Value("2"), Value("1"), Value("0")}, 3}, Case{{}, 6}, Case{{Value(0), Value(0), Value(0)}, 0}}) {
        SCOPED_TRACE(c.clusters);
        StrictStageRun run(program(), options("level10", GAME_MODE_HEROIC));
        Store& store = run.store();
        run.tick();
        run.tick();
        const EntityPtr ctrl = find_all_t(&store, "controller_stage_10_jt_icicles").front();
        const EntityPtr door = find_all_t(&store, "decal_stage_10_jt_door").front();
        ASSERT_TRUE(ctrl->events);
        const auto event = std::find_if(ctrl->events->list.begin(), ctrl->events->list.end(),
                                        [](const Ref<Event>& e) { return e->name == Name("stage_10_icicles"); });
        ASSERT_NE(event, ctrl->events->list.end()) << "the sheet's event reaches the controller";
        ASSERT_TRUE((*event)->on_event);
        (*event)->on_event(ctrl, store, "stage_10_icicles", c.params);
        std::set<EntityId> clusters;
        bool door_taken = false;
        tick_until(run, [&] {
            door_taken = door_taken || door->extra.get("in_use").truthy();
            for (const EntityPtr& e : find_all_t(&store, "controller_stage_10_jt_icicle_cluster")) clusters.insert(e->id);
            return !ctrl->extra.get("spawn_icicles").truthy();
        }, 30 * 20);
        EXPECT_TRUE(door_taken);
        EXPECT_EQ(static_cast<int>(clusters.size()), c.clusters);
        EXPECT_FALSE(ctrl->extra.get("spawn_icicles").truthy());
    }
}

// An enemy of path 2 dives under the ice at the first hole, out of reach
// and seen only by its shadow, and comes out at the second as it was; an
// enemy of path 1 is left alone.
TEST(Stage10Puddles, AnEnemyOfThePathDivesAtTheEntranceAndComesOutAtTheExit) {
    StrictStageRun run(program(), options("level10", GAME_MODE_HEROIC));
    Store& store = run.store();
    run.tick();
    const auto walker = [&](int pi) {
        EntityPtr e = make_at(store, "enemy_troll_warrior", *store.services.path_db->node_pos({pi, 1, 5}));
        e->nav_path->pi = pi;
        e->nav_path->spi = 1;
        e->nav_path->ni = 5;
        queue_insert(store, e);
        return e;
    };
    const EntityPtr diver = walker(2);
    const EntityPtr other = walker(1);
    run.tick();
    const std::uint32_t bans = diver->vis->bans;
    tick_until(run, [&] { return diver->extra.get("_passed_entrance").truthy(); }, 30 * 20);
    ASSERT_TRUE(diver->extra.get("_passed_entrance").truthy());
    EXPECT_TRUE(diver->vis->flags & F_WATER);
    EXPECT_EQ(diver->vis->bans, F_ALL & ~(F_ENEMY | F_WATER));
    EXPECT_TRUE(diver->render->sprites.front()->hidden);
    run.tick();
    EXPECT_EQ(find_all_t(&store, "decal_stage_10_ice_shadow").size(), 1u);
    tick_until(run, [&] { return !diver->extra.get("_passed_entrance").truthy(); }, 30 * 30);
    EXPECT_FALSE(diver->vis->flags & F_WATER);
    EXPECT_EQ(diver->vis->bans, bans);
    EXPECT_FALSE(diver->render->sprites.front()->hidden);
    EXPECT_FALSE(diver->extra.get("_exit_grace_period").is_nil());
    run.tick();
    EXPECT_TRUE(find_all_t(&store, "decal_stage_10_ice_shadow").empty());
    EXPECT_FALSE(other->extra.get("_passed_entrance").truthy());
    EXPECT_FALSE(other->vis->flags & F_WATER);
}

// ---- the war walker in the level editor ----

// The editor marks the walker's target on its shoot point when both
// coordinates are set, else 50 left of and 50 below the walker; the
// designer moves the marker, and after four taps every blast of the
// volleys lands where the marker was put.
TEST(Stage10Walker, TheEditorsMarkerStandsOnTheShootPointAndTheVolleysLandWhereItIsMoved) {
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    for (const stage_play_kit::EditorPointCase& c : stage_play_kit::editor_point_cases({560, 140}, {200, 200})) {
        SCOPED_TRACE(c.name);
        behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
        stage_play_kit::start_with_editor(b);
        const auto [walker, marker] = stage_play_kit::insert_in_editor(b, "decal_stage_10_walker", {250, 250}, "shoot_pos",
                                                                       c.point, "editor_pillar_rally_point");
        ASSERT_TRUE(marker);
        EXPECT_EQ(where(*marker), c.marker);
        EXPECT_EQ(marker->extra.get("tower_id").number_or(0), static_cast<double>(walker->id));
        const Vec2 moved{610, 170};
        marker->pos->x = moved.x;
        marker->pos->y = moved.y;
        b.ticks(1);
        for (int tap = 0; tap < 4; ++tap) {
            walker->ui->clicked = true;
            b.ticks(1);
        }
        std::map<EntityId, Vec2> blasts;
        for (int t = 0; t < 30 * 4; ++t) {
            for (const EntityPtr& a : b.made("aura_stage_10_walker")) blasts.emplace(a->id, where(*a));
            b.ticks(1);
        }
        EXPECT_EQ(blasts.size(), 6u) << "three volleys of two shots";
        for (const auto& [id, at] : blasts) EXPECT_EQ(at, moved);
    }
}

class IcicleFall : public ::testing::TestWithParam<double> {};

// The icicle's speed grows by the second, not by the tick: it falls as
// long at 30 and at 60 ticks a second.
TEST_P(IcicleFall, TakesTheSameTimeAtEveryTickLength) {
    const double tick = GetParam();
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
    b.start(tick);
    const EntityPtr icicle = b.spawn_at("decal_stage_10_jt_door_icicle", {500, 768});
    icicle->bullet->from = Vec2{500, 768};
    icicle->bullet->to = Vec2{500, 100};
    icicle->bullet->max_speed = 3000;  // no cap within the fall: the growth alone decides
    b.ticks(1);
    ASSERT_TRUE(b.in_world(icicle));
    const int ticks = 1 + b.ticks_until([&] { return !b.in_world(icicle); }, static_cast<int>(10 / tick));
    // From 300 units/s, growing about 10 % a tick at 30 ticks a second: 668
    // units in about 0.63 s (growth by the tick would take 0.43 s at 60).
    EXPECT_NEAR(ticks * tick, 0.64, 0.06) << ticks << " ticks";
}

INSTANTIATE_TEST_SUITE_P(TickRates, IcicleFall, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
