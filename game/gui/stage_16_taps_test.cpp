// The tap-driven objects of stage 16 reached through the GUI's input on the
// game's own data: the treant killer's tongue, the sprout that runs off,
// and the swap of two treants on their ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

EntityPtr killer(GuiPlay& play, std::string_view tree) {
    for (const EntityPtr& k : play.find_all("tower_stage_16_treant_killer"))
        if (k->tower && k->tower->extra.get("tree_name").string_or("") == tree) return k;
    return nullptr;
}

// An enemy standing on the road at the killer's aim point.
EntityPtr prey_at(GuiPlay& play, Vec2 at) {
    EntityPtr e = play.store().services.db->create_entity("enemy_brigand");
    const PathDb& paths = *play.store().services.path_db;
    NearestQuery q;
    const std::vector<NearestNode> n = paths.nearest_nodes(at.x, at.y, q);
    const NearestNode best = *std::min_element(n.begin(), n.end(), [](auto& a, auto& b) { return a.dist < b.dist; });
    e->nav_path->pi = best.pi;
    e->nav_path->spi = 1;
    e->nav_path->ni = best.ni;
    const Vec2 p = *paths.node_pos({best.pi, 1, best.ni});
    e->pos->x = p.x;
    e->pos->y = p.y;
    e->motion->max_speed = 0;
    play.store().services.simulation->queue_insert_entity(e);
    return e;
}

TEST(Stage16Taps, TheOakSleepsUntilTheFirstWaveThenATapEatsThePreyAtItsAimAndItSleepsAgain) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    SignalCount eaten(play, {"last-march-of-the-treants-stage16"});
    const EntityPtr oak = killer(play, "golden_oak_east");
    ASSERT_TRUE(oak);
    play.frames(3);
    EXPECT_FALSE(oak->ui->can_click) << "asleep before the first wave";
    play.store().wave_group_number = 1;
    ASSERT_TRUE(play.play_until([&] { return oak->ui->can_click; }, 5)) << "it wakes up";
    // A tap with nothing in reach: the strike eats nothing and leaves it awake.
    tap(play, oak);
    ASSERT_TRUE(play.play_until([&] { return !oak->ui->can_click; }, 1));
    ASSERT_TRUE(play.play_until([&] { return oak->ui->can_click; }, 5)) << "no cooldown after a miss";
    EXPECT_EQ(eaten["last-march-of-the-treants-stage16"], 0);
    const Ref<Pos> aim = oak->tower->default_rally_pos;
    ASSERT_TRUE(aim);
    const EntityPtr prey = prey_at(play, {aim->x, aim->y});
    play.frames(2);
    tap(play, oak);
    ASSERT_TRUE(play.play_until([&] { return eaten["last-march-of-the-treants-stage16"] == 1; }, 3));
    EXPECT_TRUE(play.play_until([&] { return !play.store().entities.contains(prey->id); }, 10)) << "swallowed whole";
    play.frames(60);
    EXPECT_FALSE(oak->ui->can_click) << "asleep after a meal";
    EXPECT_EQ(oak->render->sprites[1]->name.str(), "sleep_loop");
}

TEST(Stage16Taps, TheSproutRunsOffWhenTappedEvenInTheMiddleOfItsShake) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    const EntityPtr sprout = play.find("easter_egg_stage_16_sprout");
    ASSERT_TRUE(sprout);
    ASSERT_TRUE(play.play_until([&] { return sprout->render->sprites[0]->name.str() == "shake"; }, 12));
    tap(play, sprout);
    play.frames(2);
    EXPECT_EQ(sprout->render->sprites[0]->name.str(), "run") << "the shake is cut short";
    EXPECT_TRUE(play.play_until([&] { return !play.store().entities.contains(sprout->id); }, 5)) << "it leaves";
}

TEST(Stage16Taps, TheAttackersRingEntryForTheRooterSwapsTheirPlacesAndTheRootersAuraFollows) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    const EntityPtr cut = play.find("controller_stage_16_tree_cut");
    ASSERT_TRUE(cut);
    cut->extra.set("tree_cut", true);
    ASSERT_TRUE(play.play_until([&] { return play.find("controller_stage_16_treant_swapper") != nullptr; }, 20));
    play.frames(2);
    const EntityPtr attacker = play.find("tower_stage_16_treant_attacker");
    const EntityPtr rooter = play.find("tower_stage_16_treant_rooter");
    ASSERT_TRUE(attacker && rooter);
    const Vec2 a0{attacker->pos->x, attacker->pos->y}, r0{rooter->pos->x, rooter->pos->y};
    tap(play, attacker);
    ASSERT_EQ(play.gui->menu_entity(), attacker) << "a tap on the treant opens its ring";
    const std::string entry = "tower_menu_tw_free_action_rooter";
    ASSERT_TRUE(play.view(entry));
    play.click_view(entry);
    play.click_view(entry);
    play.frames(2);
    // While the two travel neither ring offers a swap.
    play.key("escape");
    tap(play, rooter);
    ASSERT_EQ(play.gui->menu_entity(), rooter);
    ASSERT_TRUE(play.view("tower_menu_tw_free_action_attacker"));
    EXPECT_TRUE(play.view_at("tower_menu_tw_free_action_attacker").disabled()) << "no second swap on the way";
    play.key("escape");
    ASSERT_TRUE(play.play_until(
        [&] { return std::abs(attacker->pos->x - r0.x) < 1 && std::abs(rooter->pos->x - a0.x) < 1; }, 10))
        << "each flies to the other's place";
    EXPECT_NEAR(attacker->pos->y, r0.y, 1);
    EXPECT_NEAR(rooter->pos->y, a0.y, 1);
    play.frames(10);
    const std::vector<EntityPtr> auras = play.find_all("aura_stage_16_treant_rooter");
    ASSERT_EQ(auras.size(), 1u) << "one aura at a time";
    EXPECT_LT(std::hypot(auras[0]->pos->x - rooter->pos->x, auras[0]->pos->y - rooter->pos->y), 30)
        << "the rooter's aura stands at its new place";
    tap(play, attacker);
    ASSERT_EQ(play.gui->menu_entity(), attacker);
    EXPECT_FALSE(play.view_at(entry).disabled()) << "the swap is offered again once both have arrived";
}

}  // namespace
}  // namespace zq
