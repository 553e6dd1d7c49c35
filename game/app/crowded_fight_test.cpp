// The crowded fight the crowded-tick benchmark measures is a fight: on
// stage 8 with the game's own records, the top towers kill enemies that
// have their own hit points, each kill pays its bounty, and the crowd is
// kept at its size by newcomers from the list of kinds.

#include <gtest/gtest.h>

#include <set>

#include "bench/crowded_fight.hpp"
#include "game/app/zq6_app.hpp"
#include "game/stages/stages.hpp"

namespace zq {
namespace {

TEST(CrowdedFight, TheTowersKillTheCrowdForItsBountiesAndTheCrowdKeepsItsSize) {
    StageProgram program;
    program.registrations = zq6_registrations("data");
    program.scripts = game::game_stage_scripts();
    StageRunOptions options;
    options.data_dir = "data";
    options.level = "level08";
    options.difficulty = 2;
    options.log_to_stderr = false;
    constexpr int k_size = 125;
    CrowdedFight fight(program, options, k_size);
    Store& store = fight.store();
    const double gold = store.player_gold;
    for (int i = 0; i < 300; ++i) fight.tick();

    // Ten seconds of thirty top towers kill dozens, and each kill pays.
    EXPECT_GE(fight.died(), 20u);
    EXPECT_GE(fight.gone(), fight.died());
    EXPECT_GE(store.player_gold - gold, static_cast<double>(fight.died())) << "every kill pays at least one";
    // The crowd: as many enemies as asked, alive, each once, with the hit
    // points of their kind.
    std::set<EntityId> ids;
    for (const EntityPtr& e : fight.members()) {
        ASSERT_TRUE(e->enemy && e->health);
        EXPECT_FALSE(e->health->dead);
        EXPECT_LT(e->health->hp_max, 1e4) << e->template_name.view();
        ids.insert(e->id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(k_size));
    int in_world = 0;
    for (const EntityPtr& e : fight.members()) in_world += store.entities.contains(e->id);
    EXPECT_GE(in_world, k_size - 10) << "the newcomers of the last tick enter in the next";
}

}  // namespace
}  // namespace zq
