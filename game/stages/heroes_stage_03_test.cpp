// Stage 3 played whole with each hero of the second set as the one chosen
// hero: the plan picks the hero, the hero fights in the stage, and the
// plan wins without an error line.

#include <gtest/gtest.h>

#include <string>

#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

const char* const k_heroes[] = {"hero_connor", "hero_drakkan", "hero_ignus", "hero_oni", "hero_myriath", "hero_rizador"};

TEST(HeroesStage03, EachChosenHeroFightsAndItsPlanWins) {
    const StageProgram program = game_stage_program();
    for (const char* hero : k_heroes) {
        SCOPED_TRACE(hero);
        StageRunOptions o;
        o.data_dir = "data";
        o.level = "level03";
        o.seed = 1;
        o.log_to_stderr = false;
        o.plan = std::string("game/stages/testdata/level03_") + hero + ".plan";
        StrictStageRun run(program, o);
        bool present = false, others = false;
        double xp = 0;
        while (!run.over()) {
            run.tick();
            for (const auto& [id, e] : run.store().entities) {
                if (!e->hero || e->hero->stage_hero) continue;
                if (e->template_name == Name(hero)) {
                    present = true;
                    xp = e->hero->xp + e->hero->xp_queued;
                } else {
                    others = true;
                }
            }
        }
        const StageReport r = run.report();
        EXPECT_TRUE(present) << "the plan's hero entered the stage";
        EXPECT_FALSE(others) << "no other hero of the team came";
        EXPECT_GT(xp, 0) << "the hero fought";
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_EQ(r.errors, 0);
    }
}

}  // namespace
}  // namespace zq::game
