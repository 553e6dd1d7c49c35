// Stage 3 played whole on normal with each of the light priestess, sniper,
// miners, alchemist, forger and owl towers: its plan builds the tower,
// takes it to level 4 and wins without an error.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

TEST(TowersIIPlans, EachTowerHelpsWinStageThree) {
    for (const char* kind : {"light_priestess", "sniper", "miners", "alchemist", "forger", "owl"}) {
        SCOPED_TRACE(kind);
        StageRunOptions o;
        o.data_dir = "data";
        o.level = "level03";
        o.seed = 1;
        o.log_to_stderr = false;
        o.plan = "game/stages/testdata/level03_" + std::string(kind) + ".plan";
        StageRun run(game_stage_program(), o);
        std::set<std::string> seen;
        while (!run.over()) {
            run.tick();
            for (const auto& [id, e] : run.store().entities)
                if (e->tower) seen.insert(std::string(e->template_name.view()));
        }
        const StageReport r = run.report();
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_GE(r.stars, 2);
        EXPECT_EQ(r.errors, 0);
        for (int level = 1; level <= 4; ++level) {
            const std::string t = "tower_" + std::string(kind) + "_lvl" + std::to_string(level);
            EXPECT_TRUE(seen.count(t)) << t << " never stood on the stage";
        }
    }
}

}  // namespace
}  // namespace zq::game
