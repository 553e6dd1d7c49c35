#include "game/enemies/dark_constructs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::balance;
using enemy_test::GameEnemyScene;

constexpr const char* k_construct = "enemy_dark_construct";
constexpr const char* k_darkling = "enemy_darkling";

double army(std::string_view key) { return balance(std::string("enemies.dark_army.") + std::string(key)); }


// The game's construct throws its three darklings 8 to 16 nodes ahead, or a
// node on when fewer than 15 nodes are left to the goal (the lane has 100).
TEST(DarkConstruct, ThrowsItsDarklingsAheadUnlessKilledWithoutSpawns) {
    struct Case {
        const char* name;
        int node;
        std::uint32_t kill_type;
        bool forced;
        std::size_t darklings;
        int least, most;  ///< the nodes the darklings land between
    };
    const Case cases[] = {
        {"far from the goal", 30, DAMAGE_TRUE, false, 3, 38, 46},
        {"near the goal: one node on", 88, DAMAGE_TRUE, false, 3, 89, 89},
        {"eaten", 30, DAMAGE_EAT, false, 0, 0, 0},
        {"forced death", 30, DAMAGE_TRUE, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr construct = s.enemy_at_node(k_construct, c.node);
        construct->motion->max_speed = 0;
        // A wave still to come keeps the stage from being over.
        s.store().waves_finished = false;
        if (c.forced) construct->extra.set("forced_death", true);
        enemy_test::kill_by_damage(s, construct, c.kill_type);
        // Each darkling held where it lands, so its node is where it was thrown.
        for (int t = 0; t < s.ticks_of(2); ++t) {
            s.b.ticks(1);
            for (const EntityPtr& d : s.b.made(k_darkling)) d->motion->max_speed = 0;
        }
        const std::vector<EntityPtr> darklings = s.b.made(k_darkling);
        ASSERT_EQ(darklings.size(), c.darklings);
        for (const EntityPtr& d : darklings) {
            EXPECT_EQ(d->nav_path->pi, 1);
            EXPECT_GE(d->nav_path->ni, c.least);
            EXPECT_LE(d->nav_path->ni, c.most);
        }
    }
}

TEST(DarkConstruct, TheLastEnemyOfAFinishedStageThrowsNothing) {
    GameEnemyScene s;
    EntityPtr construct = s.enemy_at_node(k_construct, 30);
    s.store().waves_finished = true;
    enemy_test::kill_by_damage(s, construct);
    s.run(2);
    EXPECT_TRUE(s.b.made(k_darkling).empty());
}

TEST(Darkling, RollsFasterOnlyWhileASoldierIsAheadAndNeverFights) {
    GameEnemyScene s;
    EntityPtr darkling = s.enemy_at_node(k_darkling, 20);
    const double walk = army("darkling.speed");
    s.run(0.3);
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, walk);
    // A soldier behind it changes nothing; one ahead in its roll range starts a roll.
    s.unit_at("scene_soldier", where(*darkling) + Vec2{-40, 0});
    s.run(0.3);
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, walk);
    EntityPtr ahead = s.unit_at("scene_soldier", where(*darkling) + Vec2{60, 0});
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, army("darkling.roll.speed"));
    block_enemy(s.store(), *ahead, *darkling);
    const double x = darkling->pos->x;
    s.run(0.5);
    EXPECT_GT(darkling->pos->x, x + 20);
    EXPECT_DOUBLE_EQ(ahead->health->hp.value_or(1000), 1000);
    s.run(army("darkling.roll.duration"));
    EXPECT_DOUBLE_EQ(darkling->motion->max_speed, walk);
}

}  // namespace
}  // namespace zq::game
