// Knights of every level against the stage-13 troll crusher, with the game's
// own templates, balance and animation tables: the knights that block it
// from their slots beside the big enemy take its hit points.

#include <gtest/gtest.h>

#include <string>

#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

void register_no_targets(EntityDb&) {}

class CrusherStage : public tower_kit::TowerKitStage {
public:
    CrusherStage() : TowerKitStage(&register_no_targets, "enemy_troll_crusher") {}
};

// Ticks until the crusher has lost hit points, or `limit` ticks pass.
bool hurt_within(CrusherStage& b, const EntityPtr& crusher, int limit) {
    for (int n = 0; n < limit; ++n) {
        b.ticks(1);
        if (CrusherStage::lost(crusher) > 0) return true;
    }
    return false;
}

// The crusher walks into the knights' rally point; within four seconds of
// the first block its hit points fall, at both tick lengths and every tower
// level.
TEST(KnightsAgainstTheCrusher, TheBlockersBlowsTakeItsHitPoints) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        for (int level = 1; level <= 4; ++level) {
            SCOPED_TRACE(std::to_string(level) + " at tick " + std::to_string(tick));
            CrusherStage b;
            b.start(tick);
            const EntityPtr t = b.barrack_at("tower_knights_lvl" + std::to_string(level), {300, 250});
            b.ticks(b.secs(3));
            ASSERT_EQ(b.soldiers_of(t).size(), 3u);
            const EntityPtr crusher = b.enemy_at(35);
            // The stage's difficulty gives the crusher its hit points: casual here.
            crusher->health->hp_max = tower_kit::kit_balance("enemies.deep_trolls.troll_crusher.hp[1]");
            crusher->health->hp = crusher->health->hp_max;
            b.ticks_until([&] { return crusher->enemy->blockers.size() >= 2; }, b.secs(5));
            ASSERT_GE(crusher->enemy->blockers.size(), 2u) << "the knights never held the crusher";

            EXPECT_TRUE(hurt_within(b, crusher, b.secs(4))) << "the blocking knights' blows took no hit point";
        }
    }
}

}  // namespace
}  // namespace zq::game
