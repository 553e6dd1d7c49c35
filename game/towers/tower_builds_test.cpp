// The build spot's ring offers a build order for every tower family the game
// has: an order without its template would leave the ring empty in the
// window, and one that builds a missing level would fail when tapped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/script/game_behaviours.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

TEST(TowerBuilds, EveryFamilyTheHolderOffersHasItsBuildOrder) {
    const TowerMenusRead read = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(read.table);
    const TowerMenu* holder = read.table->menu("holder", 1);
    ASSERT_TRUE(holder);
    behaviour_test::BehaviourStage probe(
        {&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
        {&register_game_projectile_templates, static_cast<Registration>(&register_game_tower_templates)});
    std::vector<std::string> built;
    for (const TowerMenuItem& it : *holder) {
        if (it.action != "tw_upgrade") continue;
        const std::string order(it.action_arg.string_or(""));
        // A family of a later content update has no first level yet.
        if (!probe.db().find_template("tower_" + it.type + "_lvl1") && !probe.db().find_template(order)) continue;
        const EntityPtr t = probe.db().find_template(order);
        ASSERT_TRUE(t) << order << " is offered for " << it.type << " but has no template";
        ASSERT_TRUE(t->tower && t->tower->type && t->tower->type->view() == "build_animation") << order;
        const std::string target(t->extra.get("build_name").string_or(""));
        EXPECT_TRUE(probe.db().find_template(target)) << order << " builds " << target << ", which has no template";
        built.push_back(it.type);
    }
    // The four first towers and the five of the second set, besides the classic ones.
    EXPECT_GE(built.size(), 9u);
}

}  // namespace
}  // namespace zq::game
