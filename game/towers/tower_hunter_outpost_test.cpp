// Stage 3 played whole on normal with a hunter outpost where the roads
// meet: its hunters come out and hold the crossing, and the plan wins
// without an error.

#include <gtest/gtest.h>

#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

TEST(HunterOutpostPlan, ItsHuntersHelpWinStageThree) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level03";
    o.seed = 1;
    o.log_to_stderr = false;
    o.plan = "game/stages/testdata/level03_hunter_outpost.plan";
    StageRun run(game_stage_program(), o);
    double hunters_made = 0;
    double hunter_kills = 0;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : run.store().entities) {
            if (e->template_name != Name("tower_update1_hunter_outpost") || !e->tower_upgrade_persistent_data) continue;
            const Table* counts = e->tower_upgrade_persistent_data->extra.ensure().get("spawns_count").if_table();
            if (counts) hunters_made = counts->get("soldier_tower_update1_hunter_outpost").number_or(0);
        }
        for (const EntityPtr& d : run.store().damage_queue) {
            const EntityPtr src = find_entity(run.store(), d->damage->source_id);
            if (src && src->template_name == Name("soldier_tower_update1_hunter_outpost")) ++hunter_kills;
        }
    }
    const StageReport r = run.report();
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_GE(r.stars, 2);
    EXPECT_EQ(r.errors, 0);
    EXPECT_GE(hunters_made, 3) << "its three hunters came out";
    EXPECT_GT(hunter_kills, 0) << "the hunters fought";
}

}  // namespace
}  // namespace zq::game
