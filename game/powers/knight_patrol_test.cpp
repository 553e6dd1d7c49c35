/*
 * Launches the knight patrol on small scenes and checks how paths share a patrol, how long the
 * knights walk, what happens at the entrance and how the second wind revives one. Tests that
 * change a template do so before the launch, then step the scene by ticks and search the store for
 * knights. Entity pointers taken early are kept, so a knight's fields can still be read after it
 * has left the store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "game/powers/knight_patrol.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

// Rounds to the nearest tick, so a quotient just under a whole number is not cut short: 2 seconds
// at 1/30 gives 60 ticks, not 59.
int ticks_for(PowerScene& scene, double s) { return static_cast<int>(std::lround(s / scene.store().tick_length)); }

std::vector<EntityPtr> knights(PowerScene& scene) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : scene.store().entities) {
        if (e->template_name.view() == "soldier_knight_patrol") out.push_back(e);
    }
    return out;
}

TEST(KnightPatrol, ExitsNearerThanSixtyShareOnePatrol) {
    struct Case {
        double apart;
        std::size_t groups;
    };
    // 59 is under the strict limit and joins the two paths; 60 itself does not. With three knights
    // to a group that makes 3 and 6.
    for (const Case c : {Case{59, 1}, Case{60, 2}}) {
        SCOPED_TRACE(c.apart);
        PowerScene scene(1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{.from = {100, 300 + c.apart}}});
        EXPECT_EQ(knight_patrol_exit_groups(scene.store()).size(), c.groups);
        scene.launch("knight_patrol", Vec2{500, 500});
        scene.ticks(3);
        EXPECT_EQ(knights(scene).size(), 3 * c.groups);
    }
}

TEST(KnightPatrol, KnightsStartAtTheExitOnEachLaneAndWalkBackForTheirVariedTime) {
    PowerScene scene;
    const double duration = scene.tpl("soldier_knight_patrol")->reinforcement->duration;
    scene.launch("knight_patrol", Vec2{500, 500});
    scene.ticks(2);
    std::vector<EntityPtr> ks = knights(scene);
    ASSERT_EQ(ks.size(), 3u);
    std::vector<double> lanes;
    for (const EntityPtr& k : ks) {
        lanes.push_back(k->nav_path->spi);
        EXPECT_EQ(k->nav_path->ni, 100);
    }
    EXPECT_EQ(lanes, (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(ks[1]->render->sprites[0]->hidden) << "the later two wait half a second unseen";
    EXPECT_TRUE(ks[1]->health->ignore_damage);
    scene.ticks(ticks_for(scene, 2));
    for (const EntityPtr& k : ks) {
        EXPECT_LT(k->nav_path->ni, 100) << "walks toward the entrance";
        EXPECT_FALSE(k->health->ignore_damage);
        EXPECT_GE(k->reinforcement->duration, 0.8 * duration);
        EXPECT_LT(k->reinforcement->duration, 1.2 * duration);
    }
    // About 0.8 * duration - 0.5 seconds have run after this step, just short of the briefest
    // varied time. The next one passes 1.2 * duration, the longest.
    scene.ticks(ticks_for(scene, 0.8 * duration - 2.5));
    EXPECT_EQ(knights(scene).size(), 3u);
    scene.ticks(ticks_for(scene, 0.4 * duration + 2));
    EXPECT_TRUE(knights(scene).empty());
    // A recorded hp above zero shows that they left because their time ran out, not because they
    // were killed.
    for (const EntityPtr& k : ks) EXPECT_GT(k->reinforcement->hp_before_timeout.value_or(0), 0);
}

TEST(KnightPatrol, AKnightAtTheEntranceLeavesWhateverTimeItHasLeft) {
    PowerScene scene(1.0 / 30, {behaviour_test::Lane{.count = 12}});
    // With 100 seconds to live, only the end of the short path can remove the knights within 5
    // seconds.
    scene.tpl("soldier_knight_patrol")->reinforcement->duration = 100;
    scene.launch("knight_patrol", Vec2{500, 500});
    scene.ticks(ticks_for(scene, 5));
    EXPECT_TRUE(knights(scene).empty());
}

TEST(KnightPatrol, TheSecondWindBringsAKnightBackOnce) {
    PowerScene scene;
    Entity& launcher = *scene.tpl("power_knight_patrol_control");
    launcher.extra.set("second_wind_extra_duration", 3);
    launcher.extra.set("second_wind_extra_hp", 100);
    scene.launch("knight_patrol", Vec2{500, 500});
    scene.ticks(3);
    const EntityPtr k = knights(scene).at(0);
    const double duration = k->reinforcement->duration;
    k->health->hp = 0;
    scene.ticks(3);
    EXPECT_FALSE(is_dead(*k));
    EXPECT_EQ(k->health->hp, 100);
    EXPECT_EQ(k->reinforcement->duration, duration + 3);
    k->health->hp = 0;
    scene.ticks(ticks_for(scene, 3));
    EXPECT_FALSE(find_entity(scene.store(), k->id));
}

}  // namespace
}  // namespace zq::game
