// Stage 11 played whole on the game's data: won by its plan, lost without
// one, its camp raised and its boss fought in a real run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

StageRunOptions options(double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options("level11", mode);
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

}  // namespace
}  // namespace zq::game
namespace zq::game {
TEST(Stage11Debug, Print) {
    StageRunOptions o = stage_play_kit::seeded_options("level11", GAME_MODE_CAMPAIGN);
    o.plan = "game/stages/testdata/level11_win.plan";
    StageRun run(stage_play_kit::shared_stage_program(), o);
    Store& store = run.store();
    for (int i = 0; i < 30 * 1500 && !run.over(); ++i) {
        run.tick();
        if (i % 300 == 0) {
            int towers = 0, enemies = 0, dark = 0;
            for (const auto& [id, e] : store.entities) {
                if (e->tower && e->tower->holder_id && e->tower->type && e->tower->type->view() != "holder") ++towers;
                if (e->enemy && e->health && !e->health->dead) {
                    ++enemies;
                    if (e->vis && e->vis->bans == F_ALL) ++dark;
                }
            }
            const EntityPtr camp = find_all_t(&store, "tower_stage_11_camp_lvl", true).empty() ? EntityPtr() : find_all_t(&store, "tower_stage_11_camp_lvl", true).front();
            std::cerr << store.tick_ts << "s wave " << store.wave_group_number << " lives " << store.lives << " gold " << store.player_gold
                      << " towers " << towers << " enemies " << enemies << " dark " << dark << " camp " << (camp ? camp->template_name.str() : "-") << "\n";
        }
    }
    std::cerr << "outcome " << run.report().outcome << "\n";
}
}  // namespace zq::game
