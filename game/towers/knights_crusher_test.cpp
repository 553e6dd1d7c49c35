// Knights of every level against the stage-13 troll crusher, with the game's
// own templates, balance and animation tables: the knights that block it
// are seen to swing, and their blows take its hit points.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "framework/script/animation.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

void register_no_targets(EntityDb&) {}

class CrusherStage : public tower_kit::TowerKitStage {
public:
    CrusherStage() : TowerKitStage(&register_no_targets, "enemy_troll_crusher") {}
};

bool swinging(const EntityPtr& knight) {
    const std::string_view drawn = sprite_at(knight, 1).name.view();
    return drawn.starts_with("attack");
}

struct Seen {
    bool hurt = false;            // the crusher's hit points fell below its maximum
    std::vector<EntityId> swung;  // blockers seen drawn in a swing
};

// Ticks until the crusher has lost hit points and two of its blockers have
// been drawn swinging, or `limit` ticks pass.
Seen watch_fight(CrusherStage& b, const EntityPtr& crusher, int limit) {
    Seen seen;
    for (int n = 0; n < limit; ++n) {
        b.ticks(1);
        if (is_dead(*crusher)) break;
        if (CrusherStage::lost(crusher) > 0) seen.hurt = true;
        for (EntityId id : crusher->enemy->blockers) {
            const EntityPtr k = find_entity(b.store(), id);
            if (!k || is_dead(*k) || !swinging(k)) continue;
            if (std::find(seen.swung.begin(), seen.swung.end(), id) == seen.swung.end()) seen.swung.push_back(id);
        }
        if (seen.hurt && seen.swung.size() >= 2) break;
    }
    return seen;
}

// The crusher walks into the knights' rally point; within four seconds of
// the first block its hit points fall and at least two blocking knights
// are drawn in their swing, at both tick lengths and every tower level.
TEST(KnightsAgainstTheCrusher, BlockersSwingAndTheCrushersHitPointsFall) {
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

            const Seen seen = watch_fight(b, crusher, b.secs(4));
            EXPECT_TRUE(seen.hurt) << "the blows took no hit point";
            EXPECT_GE(seen.swung.size(), 2u) << "blocking knights stood still while they fought";
        }
    }
}

}  // namespace
}  // namespace zq::game
