// Each tower's kind on the game's templates: the one its room's type line
// names, and the one the wizard's empowerment reads to pass over barracks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/templates/template_builder.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

void register_kinds_scene_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("kinds_scene_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class KindsStage : public tower_kit::TowerKitStage {
public:
    KindsStage() : TowerKitStage(&register_kinds_scene_targets, "kinds_scene_enemy") {}
};

// The wizard's empowerment, bought beside one tower of each kind: the
// shooters deal more for a while, a barracks' soldiers do not.
TEST(TowerKinds, TheEmpowermentPassesOverBarracks) {
    const struct {
        const char* tower;
        bool buffed;
    } cases[] = {
        {"tower_archers_lvl1", true}, {"tower_catapult_lvl1", true}, {"tower_sunray_master_lvl1", true},
        {"tower_knights_lvl1", false}, {"tower_elven_barrack_lvl1", false}, {"tower_miners_lvl1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tower);
        KindsStage b;
        b.start();
        b.enemy_at(40);
        const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
        const EntityPtr other = b.spawn_at(c.tower, {380, 250});
        ASSERT_TRUE(w && other);
        b.ticks(2);
        b.buy(w, "skill_b");
        const auto buffs = b.watch_all("mod_tower_arcane_wizard_power_empowerment", b.secs(2));
        const double factor = kit_balance("towers.wizard.skill_b.damage_factor[1]");
        EXPECT_NEAR(other->tower->damage_factor, c.buffed ? factor : 1.0, 1e-9);
        EXPECT_EQ(buffs.size(), c.buffed ? 1u : 0u);
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq::game
