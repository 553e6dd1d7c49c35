// The barracks upgrade's low-health aura on a knight of the game: nothing in
// its first cycle, the modifier at or below the share (softening the blows
// by the balance table's factor), gone when the knight recovers, back when
// it falls again, and the aura's end with its knight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

void register_aura_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("l4b_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    register_game_build_spot(db);
}

class AuraStage : public tower_kit::TowerKitStage {
public:
    AuraStage() : TowerKitStage(&register_aura_targets, "l4b_test_enemy") {}
    // A knight out of its barracks, watched by the upgrade's aura as its
    // insertion would make it.
    std::pair<EntityPtr, EntityPtr> watched_knight() {
        const EntityPtr t = barrack_at("tower_knights_lvl1", {300, 250});
        ticks_until([&] { return !soldiers_of(t).empty(); }, secs(3));
        ticks(2);
        const EntityPtr k = soldiers_of(t).front();
        const EntityPtr a = spawn_at("aura_upgrades_barracks_l4b", pos_of(*k));
        a->aura->source_id = k->id;
        return {k, a};
    }
    std::size_t mods() {
        std::size_t n = 0;
        for (const EntityPtr& m : made("mod_upgrades_barracks_l4b")) n += in_world(m) && !m->pending_removal;
        return n;
    }
};

TEST(BarracksUpgradeAura, KeepsTheModifierWhileTheSoldierIsLow) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        AuraStage b;
        b.start(tick);
        auto [k, aura] = b.watched_knight();
        const double share = kit_balance("towers.upgrades.barracks.l4b.hp_ptg_threshold");
        k->health->hp = k->health->hp_max * share;  // exactly at the share counts as low
        b.ticks(b.secs(0.3));
        EXPECT_EQ(b.mods(), 0u) << "nothing during the first cycle";
        b.ticks(b.secs(0.3));
        EXPECT_EQ(b.mods(), 1u);
        EXPECT_NEAR(k->health->damage_factor, kit_balance("towers.upgrades.barracks.l4b.dmg_received_factor"), 1e-9);
        k->health->hp = k->health->hp_max;
        b.ticks(3);
        EXPECT_EQ(b.mods(), 0u) << "gone once it recovers";
        EXPECT_NEAR(k->health->damage_factor, 1, 1e-9);
        k->health->hp = 1.0;
        b.ticks(3);
        EXPECT_EQ(b.mods(), 1u) << "back when it falls again";
        b.hit(k, 1e6);
        b.ticks(3);
        EXPECT_FALSE(b.in_world(aura)) << "the aura ends with its soldier";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq::game
