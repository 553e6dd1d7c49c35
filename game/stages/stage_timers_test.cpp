// The stage objects' own clocks count whole ticks: a span lasts the same
// number of ticks whichever tick it starts on, at 30 and 60 ticks a second.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/templates.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

class StageTimers : public ::testing::TestWithParam<double> {};

// The stage-5 tree's 4-s blessing on Veduzez, started on many ticks:
// the exact clock let it end one tick early from some of them.
TEST_P(StageTimers, TheTreesBlessingLastsTheSameTicksFromEveryStartTick) {
    const double tick = GetParam();
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    BehaviourStage b(parts.behaviours, parts.templates);
    b.start(tick);
    const EntityPtr veduzez = b.spawn_at("hero_stage_05_veduzez", {300, 400});
    b.ticks(2);
    std::vector<int> lengths;
    // Start ticks over which the exact clock read a hair long at least once at either rate.
    for (int wait = 0; wait < 120; wait += 3) {
        b.ticks(wait == 0 ? 0 : 3);
        EntityPtr m = b.db().create_entity("mod_stage_05_tree_buff");
        m->modifier->target_id = veduzez->id;
        b.stage.sim.queue_insert_entity(m);
        b.ticks(1);
        ASSERT_TRUE(b.in_world(m)) << wait;
        lengths.push_back(1 + b.ticks_until([&] { return !b.in_world(m); }, static_cast<int>(6 / tick)));
    }
    EXPECT_EQ(std::count(lengths.begin(), lengths.end(), lengths.front()), static_cast<long>(lengths.size()))
        << ::testing::PrintToString(lengths);
    EXPECT_NEAR(lengths.front() * tick, 4, 3 * tick);
}

INSTANTIATE_TEST_SUITE_P(TickRates, StageTimers, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game
