// The sniper on the game's own templates: no shot inside its least range,
// the mode kept through an upgrade and taken only between shots, the mode
// that picks the most maximum health, two snipers that do not waste shots
// on one enemy, the crosshair's announced damage coming off again, and the
// triple shot.

#include <gtest/gtest.h>

#include <string>

#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/sniper_tower.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::TowerKitStage;

void register_sniper_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("sniper_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class SniperStage : public TowerKitStage {
public:
    SniperStage() : TowerKitStage(&register_sniper_targets, "sniper_test_enemy") {}
    static double mode(const EntityPtr& t) {
        return t->tower_upgrade_persistent_data->extra.get("current_mode").number_or(-1);
    }
    static double announced(const EntityPtr& e) { return e->extra.get("_sniper_pred_damage").number_or(0); }
};

// Far from the path: every enemy lies beyond the rifle's least range.
constexpr Vec2 k_far = {300, 520};

TEST(SniperScene, ShootsBeyondItsLeastRangeOnly) {
    SniperStage b;
    b.start();
    const EntityPtr close = b.enemy_at(60);  // x 454, y 300: within the least range of a tower at (450, 330)
    b.spawn_at("tower_sniper_lvl1", {450, 330});
    b.ticks(b.secs(8));
    EXPECT_EQ(SniperStage::lost(close), 0);
    const EntityPtr far = b.enemy_at(20);
    b.ticks(b.secs(8));
    EXPECT_GT(SniperStage::lost(far), 0);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(SniperScene, ModeIsKeptThroughAnUpgradeAndPicksTheMostMaximumHealth) {
    SniperStage b;
    b.start();
    const EntityPtr ahead = b.enemy_at(40);
    const EntityPtr strong = b.enemy_at(20);
    strong->health->hp_max = 200000;
    const EntityPtr t = b.spawn_at("tower_sniper_lvl1", k_far);
    b.ticks(1);
    t->extra.set("change_mode", true);  // what the menu's mode item asks
    b.ticks(2);
    EXPECT_EQ(SniperStage::mode(t), SNIPER_MODE_HP);
    t->tower->upgrade_to = Name("tower_sniper_lvl2");
    b.ticks(3);
    ASSERT_EQ(b.made("tower_sniper_lvl2").size(), 1u);
    const EntityPtr next = b.made("tower_sniper_lvl2")[0];
    EXPECT_EQ(SniperStage::mode(next), SNIPER_MODE_HP);
    b.ticks(b.secs(9));
    EXPECT_GT(SniperStage::lost(strong), 0) << "the most maximum health is the target";
    EXPECT_EQ(SniperStage::lost(ahead), 0);
}

TEST(SniperScene, ModeRequestDuringAnAimWaitsForTheReload) {
    SniperStage b;
    b.start();
    b.enemy_at(30);
    const EntityPtr t = b.spawn_at("tower_sniper_lvl1", k_far);
    b.ticks_until([&] { return !b.made("mod_sniper_crosshair").empty(); }, b.secs(8));
    EXPECT_TRUE(t->tower_upgrade_persistent_data->extra.get("disable_change_mode").truthy())
        << "the menu's mode item is off while the rifle aims";
    t->extra.set("change_mode", true);
    b.ticks(2);
    EXPECT_EQ(SniperStage::mode(t), SNIPER_MODE_FOREMOST);
    b.ticks(b.secs(3));
    EXPECT_EQ(SniperStage::mode(t), SNIPER_MODE_HP);
}

// Two snipers and an enemy the first one's shot will kill: the second aims
// at the other enemy; the announced damage comes off when the mark ends.
TEST(SniperScene, CoordinatedSnipersDoNotWasteShotsOnOneEnemy) {
    SniperStage b;
    b.start();
    const EntityPtr weak = b.enemy_at(40);
    weak->health->hp = 30;
    const EntityPtr other = b.enemy_at(20);
    const EntityPtr first = b.spawn_at("tower_sniper_lvl1", k_far);
    b.ticks_until([&] { return SniperStage::announced(weak) > 0; }, b.secs(8));
    const double announced = SniperStage::announced(weak);
    EXPECT_GE(announced, tower_kit::kit_balance("towers.sniper.basic_attack.damage_min[1]"));
    b.spawn_at("tower_sniper_lvl1", k_far + Vec2{40, 0});
    b.ticks(b.secs(6));
    EXPECT_GT(SniperStage::lost(other), 0) << "the second sniper took the other enemy";
    EXPECT_TRUE(is_dead(*weak));
    double marked = 0;
    for (const EntityPtr& m : b.made("mod_sniper_crosshair"))
        if (m->modifier->target_id == other->id && !m->pending_removal) marked += m->extra.get("pred_damage").number_or(0);
    EXPECT_NEAR(SniperStage::announced(other), marked, 1e-9) << "the sum is what the live marks announce";
    (void)first;
}

TEST(SniperScene, UltimateFiresThreeShotsAfterTheFirstWave) {
    SniperStage b;
    b.start();
    const EntityPtr e = b.enemy_at(30);
    const EntityPtr live = b.spawn_at("tower_sniper_lvl4", k_far);
    tower_power(*live, "ultimate")->set("active", true);
    b.ticks(3);
    b.store().wave_group_number = 1;
    b.ticks(1);
    live->attacks->list[2]->ts = b.now() - 1000;
    live->attacks->list[0]->ts = b.now() + 1000;  // the ultimate alone
    b.ticks(b.secs(4));
    EXPECT_GE(SniperStage::lost(e), 3 * tower_kit::kit_balance("towers.sniper.basic_attack.damage_min[4]"));
}

}  // namespace
}  // namespace zq::game
