// Every stage of the game's table played whole by the automatic player,
// headless, on the game's registration and the checkout's data, in each
// mode: the levels come from the table, so a new stage is played here
// without a line of its own.

#include "game/stages/stages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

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
        const StageReport r = run_stage(program, o);
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_TRUE(r.waves_finished);
        EXPECT_EQ(r.errors, 0);
    }
}

TEST(StageTable, HoldsTheEightStagesAtLeast) {
    EXPECT_GE(stage_levels().size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Stages, EveryStage, ::testing::ValuesIn(stage_levels()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace zq::game
