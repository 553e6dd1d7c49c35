// Stage 11 played whole on the game's data: won by its plan, lost without
// one, its camp raised and its boss fought in a real run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/core/signal_test_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

StageRunOptions options(double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options("level11", mode);
}

StageRunOptions with_plan() {
    StageRunOptions o = options();
    o.plan = std::filesystem::path("game/stages/testdata/level11_win.plan");
    return o;
}

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }
using stage_play_kit::tick_until;

EntityPtr first(Store& store, std::string_view name) {
    const std::vector<EntityPtr> all = find_all_t(&store, name);
    return all.empty() ? EntityPtr() : all.front();
}

bool outcome_is_hold(const Store& store) {
    const Table* t = store.game_outcome.if_table();
    return t && t->get("victory").is_nil();
}

bool defeated(const Store& store) {
    const Table* t = store.game_outcome.if_table();
    return t && t->has("victory") && !t->get("victory").truthy();
}

TEST(Stage11Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    stage_play_kit::expect_lanes_regenerated("level11");
}

// A plan wins and no plan loses, on normal.
TEST(Stage11Play, APlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level11");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// The campaign with its plan: the camp rises at waves 5 and 10 with its
// light, grid and build spots; after the last wave the giant spider comes
// down on path 1 at node 30, leaps up at her thresholds, comes down again
// on the sheets' events and her death ends the chapter.
TEST(Stage11Script, TheCampRisesAtItsWavesAndTheBossFightEndsTheChapter) {
    StrictStageRun run(program(), with_plan());
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"boss_fight_start", "boss_fight_end", "boss-killed", "protein-rich"});
    run.tick();
    run.tick();
    const EntityPtr aura = first(store, "aura_stage_11_shadow");
    ASSERT_TRUE(aura);
    EXPECT_EQ(aura->aura->radius, 300);
    EXPECT_EQ(store.services.grid->grid_key(), "default") << "a level-1 camp keeps the grid";
    EXPECT_EQ(find_all_t(&store, "tower_holder_stage_11_fow").size(), 6u);
    for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
        EXPECT_TRUE(t->render->sprites.front()->hidden) << "no torch burns before the camp's second level";
    tick_until(run, [&] { return first(store, "tower_stage_11_camp_lvl2") != nullptr; });
    EXPECT_EQ(store.wave_group_number, 5);
    run.tick();
    EXPECT_TRUE(find_all_t(&store, "tower_holder_stage_11_fow").empty()) << "the dark spots are usable from level 2";
    EXPECT_EQ(store.services.grid->grid_key(), "camp_2");
    EXPECT_EQ(aura->aura->radius, 460);
    tick_until(run, [&] {
        for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
            if (t->extra.get("camp_level").number_or(0) == 2 && t->render->sprites.front()->hidden) return false;
        return true;
    }, 30 * 10);
    for (const EntityPtr& t : find_all_t(&store, "decal_stage_11_torch"))
        EXPECT_EQ(t->render->sprites.front()->hidden, t->extra.get("camp_level").number_or(0) == 3);
    tick_until(run, [&] { return first(store, "tower_stage_11_camp_lvl3") != nullptr; });
    EXPECT_EQ(store.wave_group_number, 10);
    tick_until(run, [&] { return first(store, "enemy_boss_stage_11") != nullptr; }, 30 * 600);
    const EntityPtr boss = first(store, "enemy_boss_stage_11");
    ASSERT_TRUE(boss);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_EQ(boss->nav_path->pi, 1);
    EXPECT_EQ(boss->nav_path->ni, 30);
    bool rose = false;
    tick_until(run, [&] {
        rose = rose || boss->extra.get("rose").truthy();
        return run.over();
    }, 30 * 900);
    ASSERT_TRUE(run.over());
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_TRUE(rose) << "she leapt up at a threshold";
    EXPECT_EQ(signals["boss_fight_start"], 1);
    EXPECT_EQ(signals["boss-killed"], 1);
    EXPECT_EQ(signals["boss_fight_end"], 1);
    const Table* end = store.custom_game_outcome.if_table();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->get("next_item_name"), Value("level_11_end"));
    EXPECT_EQ(run.report().errors, 0);
}

// Outside the camp's light an enemy cannot be targeted; back in it, it can.
TEST(Stage11Darkness, AnEnemyOutsideTheLightIsUntargetableUntilItComesBack) {
    StrictStageRun run(program(), options(GAME_MODE_HEROIC));
    Store& store = run.store();
    run.tick();
    run.tick();
    const auto walker = [&](Vec2 at) {
        EntityPtr e = make_at(store, "enemy_spiderling", at);
        e->nav_path->pi = 1;
        e->nav_path->ni = 5;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        return e;
    };
    const EntityPtr far = walker({60, 420});
    const EntityPtr near = walker({470, 405});
    stage_play_kit::tick_until(run, [] { return false; }, 8);  // 0.27 s: one check at least
    const std::uint32_t bans = near->vis->bans;
    EXPECT_EQ(far->vis->bans, F_ALL);
    EXPECT_NE(bans, F_ALL);
    far->pos->x = 480;
    far->pos->y = 400;
    stage_play_kit::tick_until(run, [] { return false; }, 8);
    EXPECT_EQ(far->vis->bans, bans);
}

// An enemy at the goal takes the last lives: the outcome is held while the
// camp falls, and the defeat follows about 3.7 s later.
TEST(Stage11Defeat, TheLastLivesStartTheCampsFallAndTheDefeatFollows) {
    StageRun run(program(), options());
    Store& store = run.store();
    SignalCounts signals(*store.services.signals, {"start-cinematic", "end-cinematic"});
    for (int i = 0; i < 30 * 900 && !outcome_is_hold(store) && !defeated(store); ++i) run.tick();
    ASSERT_TRUE(outcome_is_hold(store)) << "the outcome is held while the camp falls";
    const std::vector<EntityPtr> camps = find_all_t(&store, "tower_stage_11_camp_lvl", true);
    ASSERT_EQ(camps.size(), 1u);
    const EntityPtr camp = camps.front();
    EXPECT_EQ(camp->extra.get("damage_state").number_or(0), 3) << "the tents show the worst damage at the end";
    const double held = store.tick_ts;
    for (int i = 0; i < 30 * 10 && !defeated(store); ++i) {
        run.tick();
    }
    EXPECT_TRUE(defeated(store));
    EXPECT_NEAR(store.tick_ts - held, 1 + fts(22) + fts(58), 0.2);
    EXPECT_EQ(signals["start-cinematic"], 1);
    EXPECT_EQ(signals["end-cinematic"], 1);
    const EntityPtr loss = first(store, "controller_stage_11_loss");
    EXPECT_TRUE(!loss || loss->pending_removal) << "the loss controller ends itself";
    EXPECT_TRUE(camp->extra.get("destruction_sequence").truthy());
}

// A loss routine that stops halfway still lets the stage end.
TEST(Stage11Defeat, AnEndingThatStopsReleasesTheHeldOutcome) {
    StageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    for (int i = 0; i < 30 * 900 && !outcome_is_hold(store) && !defeated(store); ++i) run.tick();
    ASSERT_TRUE(outcome_is_hold(store));
    run.tick();
    queue_remove(store, first(store, "controller_stage_11_loss"));
    for (int i = 0; i < 10 && !defeated(store); ++i) run.tick();
    EXPECT_TRUE(defeated(store)) << "the hold went with the routine that set it";
}

}  // namespace
}  // namespace zq::game
