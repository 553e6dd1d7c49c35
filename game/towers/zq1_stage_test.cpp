// The zq1 towers hold stage 1 in zq1 mode (3 lives), where the stage stops
// them at level 1: a plan builds them and wins without an error, and the
// stage refuses their next level.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

TEST(Zq1Stage, APlanOfZq1TowersWinsStageOneInZq1Mode) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level01";
    o.mode = GAME_MODE_ZQ1;
    o.seed = 7;
    o.max_seconds = 900;
    o.plan = std::string("game/towers/testdata/level01_zq1_plan.tbl");
    // A player who has learnt the team's skills: the plan counts on them.
    o.edit_slot = [](Table& slot) {
        Table& status = *slot.get("heroes").as_table()->get("status").as_table();
        for (const char* hero : {"hero_zudova", "hero_ravazu"}) {
            Table& skills = *status.get(hero).as_table()->get("skills").as_table();
            for (const char* key : {"skill_a", "skill_b", "skill_c", "ultimate"}) skills.set(key, 1);
        }
    };
    StageRun run(game_stage_program(), o);
    std::set<std::string> seen;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : run.store().entities) {
            if (e->tower) seen.insert(std::string(e->template_name.view()));
        }
    }
    const StageReport r = run.report();
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.errors, 0);
    for (const char* t : {"tower_archer_zq1_lvl1", "tower_barrack_zq1_lvl1", "tower_mage_zq1_lvl1",
                          "tower_engineer_zq1_lvl1"}) {
        EXPECT_TRUE(seen.count(t)) << t << " never stood on the stage";
    }
    for (const char* t : {"tower_archer_zq1_lvl2", "tower_mage_zq1_lvl2", "tower_barrack_zq1_lvl2", "tower_engineer_zq1_lvl2"}) {
        EXPECT_FALSE(seen.count(t)) << t << " stood on a stage that locks it";
        EXPECT_EQ(upgrade_tower(run.store(), "4", t).refusal, Refusal::locked);
    }
}

}  // namespace
}  // namespace zq::game
