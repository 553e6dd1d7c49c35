/*
 * Drives the harasser tick by tick with its walking speed at zero, so a change of node can only
 * come from a jump. One test raises the dodge flag by hand, from the middle and from near the end
 * of the path; the other creates the unit with its entry animation set, then gives it a soldier to
 * shoot.
 */
#include "game/enemies/twilight_harasser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;

// The game's harasser at normal, held still so only its jumps move it: a
// dodge sends it 12 to 18 nodes on, never within 10 nodes of its path's end
// (the default lane has 100 nodes).
EntityPtr harasser(GameEnemyScene& s, int node) {
    EntityPtr h = s.enemy_at_node("enemy_twilight_harasser", node);
    h->motion->max_speed = 0;
    return h;
}

TEST(TwilightHarasser, ADodgeSendsItAlongThePathOutOfReachThenItShootsTheNearestSoldier) {
    struct Case {
        const char* name;
        int node;
        int least, most;  ///< the node it lands on
    };
    // From node 30 a jump of 12 to 18 lands on 42 to 48. From 80 it would reach 92 to 98, and each
    // of those is cut to 90.
    const Case cases[] = {
        {"mid path", 30, 42, 48},
        {"near the end: kept 10 nodes off it", 80, 90, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr h = harasser(s, c.node);
        EntityPtr holder = s.unit_at("scene_soldier", where(*h) + Vec2{10, 0});
        // Blocked first, so the test also shows that the jump frees it from its blocker.
        block_enemy(s.store(), *holder, *h);
        s.b.ticks(2);
        h->dodge->active = true;
        // Sampled on each tick, because the ban is lifted again before the run ends.
        bool untargetable = false;
        for (int t = 0; t < s.ticks_of(1.5); ++t) {
            s.b.ticks(1);
            untargetable = untargetable || h->vis->bans == F_ALL;
        }
        EXPECT_TRUE(untargetable);
        EXPECT_GE(h->nav_path->ni, c.least);
        EXPECT_LE(h->nav_path->ni, c.most);
        // The position must match the node index; a jump that changed only one of them would fail
        // here.
        EXPECT_NEAR(h->pos->x, s.b.path_db.node_pos({1, 1, static_cast<int>(h->nav_path->ni)})->x, 1e-6);
        EXPECT_TRUE(h->enemy->blockers.empty());
        EXPECT_NE(h->vis->bans, F_ALL);
        EXPECT_FALSE(h->dodge->active);
        EXPECT_EQ(s.b.made("arrow_twilight_harasser_shadow").size(), 1u);
    }
}

TEST(TwilightHarasser, EntersWithAJumpAndMarksTheSoldierItShoots) {
    GameEnemyScene s;
    // Built by hand because the sprite name must be in place before the update starts: it is read
    // once, at the beginning.
    EntityPtr h = s.b.db().create_entity("enemy_twilight_harasser");
    h->motion->max_speed = 0;
    h->render->sprites.front()->name = Name("jumpIn");
    h->nav_path->ni = 10;
    h->pos->x = 160;
    h->pos->y = 300;
    s.store().services.simulation->queue_insert_entity(h);
    s.b.ticks(2);
    // Node 10 plus 12 to 18. The move is made before the animation, so two ticks are enough to see
    // it.
    EXPECT_GE(h->nav_path->ni, 22);
    EXPECT_LE(h->nav_path->ni, 28);
    // Still in the middle of the jump, hence still banned.
    EXPECT_EQ(h->vis->bans, F_ALL);
    s.run(0.5);
    EXPECT_NE(h->vis->bans, F_ALL);
    // A soldier in bow range (75 to 175) but not blocking it.
    EntityPtr soldier = s.unit_at("scene_soldier", where(*h) + Vec2{100, 0});
    // Remembered across ticks, since an arrow may be gone by the end of the run.
    bool arrows = false;
    for (int t = 0; t < s.ticks_of(5); ++t) {
        s.b.ticks(1);
        arrows = arrows || !s.b.made("arrow_twilight_harasser").empty();
    }
    const std::vector<EntityPtr> marks = s.b.made("mod_twilight_harasser_mark");
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front()->modifier->target_id, soldier->id);
    EXPECT_TRUE(arrows);
}

}  // namespace
}  // namespace zq::game
