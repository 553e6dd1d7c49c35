// Every hero of the second set wins stage 3 on normal with a plan that
// chooses it: the run plays that hero alone, and the hero earns experience
// on the way (it fought), with no error line.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

struct HeroPlan {
    const char* hero;
    const char* plan;
};

const HeroPlan k_hero_plans[] = {
    {"hero_dazazad", "game/stages/testdata/level03_dazazad_win.plan"},
    {"hero_raduz", "game/stages/testdata/level03_raduz_win.plan"},
    {"hero_princess", "game/stages/testdata/level03_princess_win.plan"},
};

TEST(HeroPlans, EachChosenHeroWinsStage3Alone) {
    for (const HeroPlan& c : k_hero_plans) {
        SCOPED_TRACE(c.hero);
        StageRunOptions o;
        o.data_dir = "data";
        o.level = "level03";
        o.seed = 1;
        o.log_to_stderr = false;
        o.plan = c.plan;
        const std::vector<PlanAction> actions = read_plan(c.plan);
        ASSERT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const PlanAction& a) {
            return a.kind == PlanAction::Kind::hero && a.template_name == c.hero;
        }));
        const StageProgram p = game_stage_program();
        StrictStageRun run(p, o);
        EntityPtr hero;
        bool others = false;
        while (!run.over()) {
            run.tick();
            for (const auto& [id, e] : run.store().entities) {
                if (!e->hero || e->hero->stage_hero) continue;
                if (e->template_name == Name(c.hero)) {
                    hero = e;
                } else {
                    others = true;
                }
            }
        }
        const StageReport r = run.report();
        EXPECT_EQ(r.outcome, "victory");
        EXPECT_EQ(r.errors, 0);
        ASSERT_TRUE(hero) << "the chosen hero played";
        EXPECT_FALSE(others) << "and no other";
        EXPECT_GT(hero->hero->xp + hero->hero->xp_queued, 0) << "and fought";
    }
}

}  // namespace
}  // namespace zq::game
