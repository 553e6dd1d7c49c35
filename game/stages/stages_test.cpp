// Every stage of the game's table played whole by the automatic player,
// headless, on the game's registration and the checkout's data, in each
// mode: the levels come from the table, so a new stage is played here
// without a line of its own.

#include "game/stages/stages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

std::vector<std::string> stage_levels() {
    std::vector<std::string> out;
    for (const auto& [level, script] : game_stage_scripts()) out.push_back(level);
    return out;
}

class EveryStage : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryStage, TheAutomaticPlayerWinsEveryMode) {
    const StageProgram program = game_stage_program();
    for (const double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_HEROIC, GAME_MODE_IRON}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
        StageRunOptions o;
        o.data_dir = "data";
        o.level = GetParam();
        o.mode = mode;
        o.seed = 1;
        o.log_to_stderr = false;
        o.auto_player = true;
        const StageReport r = strict_run_stage(program, o);
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_TRUE(r.waves_finished);
        EXPECT_EQ(r.errors, 0);
    }
}

// Stages 17 to 24, each on its own files: its stored lanes are what the
// generator makes of its curves; its plan wins on normal and no plan loses,
// both without an error (stage 21's story test plays its plan itself).
class LaterStageLanes : public ::testing::TestWithParam<const char*> {};
class LaterStagePlan : public ::testing::TestWithParam<const char*> {};

TEST_P(LaterStageLanes, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    stage_play_kit::expect_lanes_regenerated(GetParam());
}

TEST_P(LaterStagePlan, APlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan(GetParam());
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_TRUE(plays.with_plan.waves_finished);
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, LaterStageLanes,
                         ::testing::Values("level17", "level18", "level19", "level20", "level21", "level22", "level23",
                                           "level24"));
INSTANTIATE_TEST_SUITE_P(Stages, LaterStagePlan,
                         ::testing::Values("level17", "level18", "level19", "level20", "level22", "level23", "level24"));

// The automatic player buys through the player's commands: what the stage
// locks or the mode does not offer never stands.
// The exits and entrances a stage registers stand where the objects that
// place them stand in the level data: each record's own position.
TEST_P(EveryStage, ExitsAndEntrancesTakeThePositionsOfTheirObjects) {
    const StageProgram program = game_stage_program();
    StageRunOptions o;
    o.data_dir = "data";
    o.level = GetParam();
    o.seed = 1;
    o.log_to_stderr = false;
    StageRun run(program, o);
    run.tick();
    run.tick();
    const Store& store = run.store();
    const Table& data = *store.level->data;
    const Table* locations = store.level->locations.get();
    ASSERT_TRUE(locations);
    const auto list = [&](const char* name) {
        const Table* t = locations->get(name).if_table();
        return t ? t->array() : std::vector<Value>{};
    };
    std::vector<std::string> placed_exits, placed_entrances, listed_exits, listed_entrances;
    const auto point = [](const Value& v) {
        const Table* t = v.if_table();
        return t ? zq::format("(%s, %s)", t->get("x"), t->get("y")) : std::string("none");
    };
    for (const Value& v : data.get("entities_list").as_table()->array()) {
        const Table& item = *v.as_table();
        if (!item.get("editor.exit_id").is_nil())
            placed_exits.push_back(zq::format("%s at %s", item.get("editor.exit_id"), point(item.get("pos"))));
        if (item.get("template") == Value("editor_wave_flag"))
            placed_entrances.push_back(zq::format("%s at %s r %s len %s", item.get("editor.path_id"),
                                                  point(item.get("pos")), item.get("editor.r"),
                                                  item.get("editor.len")));
    }
    for (const Value& v : list("exits"))
        listed_exits.push_back(zq::format("%s at %s", v.as_table()->get("exit_id"), point(v.as_table()->get("pos"))));
    for (const Value& v : list("entrances")) {
        const Table& e = *v.as_table();
        listed_entrances.push_back(zq::format("%s at %s r %s len %s", e.get("path_id"), point(e.get("pos")),
                                              e.get("r"), e.get("len")));
    }
    std::sort(placed_exits.begin(), placed_exits.end());
    std::sort(listed_exits.begin(), listed_exits.end());
    std::sort(placed_entrances.begin(), placed_entrances.end());
    std::sort(listed_entrances.begin(), listed_entrances.end());
    EXPECT_EQ(listed_exits, placed_exits);
    EXPECT_EQ(listed_entrances, placed_entrances);
}

TEST(AutoPlayerOnStageOne, BuildsOnlyTheModesTowersAndNoneAboveTheLockedLevel) {
    struct Case {
        double mode;
        std::vector<std::string> types;  ///< what the mode offers; empty: the deck's
    };
    for (const Case& c : {Case{GAME_MODE_HEROIC, {}}, Case{GAME_MODE_IRON, {"archers", "catapult"}}}) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)));
        StageRunOptions o;
        o.data_dir = "data";
        o.level = "level01";
        o.mode = c.mode;
        o.seed = 1;
        o.log_to_stderr = false;
        o.auto_player = true;
        o.max_seconds = 120;
        StrictStageRun run(game_stage_program(), o);
        int towers = 0;
        while (!run.over() && run.store().tick_ts < 120) {
            run.tick();
            for (const auto& [id, e] : run.store().entities) {
                if (!e->tower || e->tower_holder || !e->tower->holder_id || !e->tower->type) continue;
                const std::string name(e->template_name.view());
                if (name.starts_with("tower_build_")) continue;
                ++towers;
                EXPECT_EQ(e->tower->level.value_or(1), 1) << name;
                if (!c.types.empty()) {
                    EXPECT_NE(std::find(c.types.begin(), c.types.end(), e->tower->type->str()), c.types.end()) << name;
                }
            }
        }
        EXPECT_GT(towers, 0) << "the player builds";
    }
}

TEST(StageTable, HoldsTheEightStagesAtLeast) {
    EXPECT_GE(stage_levels().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Stages, EveryStage, ::testing::ValuesIn(stage_levels()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zq::game
