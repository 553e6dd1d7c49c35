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

// The automatic player buys through the player's commands: what the stage
// locks or the mode does not offer never stands.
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
