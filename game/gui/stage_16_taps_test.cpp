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

// Several killers share one template and differ in the tree_name kept in their tower's extra data,
// so the template name alone isn't enough to pick one. Returns null when no killer carries the
// given name.
EntityPtr killer(GuiPlay& play, std::string_view tree) {
    for (const EntityPtr& k : play.find_all("tower_stage_16_treant_killer"))
        if (k->tower && k->tower->extra.get("tree_name").string_or("") == tree) return k;
    return nullptr;
}

// An enemy standing on the road at the killer's aim point.
EntityPtr prey_at(GuiPlay& play, Vec2 at) {
    return gui_play_kit::stand_on_road(play, "enemy_brigand", at);
}

// Follows one oak through its whole cycle: asleep, woken by the wave count, a strike that misses,
// a strike that eats, asleep again. Whether it can be clicked stands for being awake throughout.
TEST(Stage16Taps, TheOakSleepsUntilTheFirstWaveThenATapEatsThePreyAtItsAimAndItSleepsAgain) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    SignalCount eaten(play, {"last-march-of-the-treants-stage16"});
    const EntityPtr oak = killer(play, "golden_oak_east");
    ASSERT_TRUE(oak);
    play.frames(3);
    EXPECT_FALSE(oak->ui->can_click) << "asleep before the first wave";
    // Raising the count by hand wakes the oak without calling a wave, so the first strike can be
    // made with nothing at its aim.
    play.store().wave_group_number = 1;
    ASSERT_TRUE(play.play_until([&] { return oak->ui->can_click; }, 5)) << "it wakes up";
    // A tap with nothing in reach: the strike eats nothing and leaves it awake.
    tap(play, oak);
    // Waits for the strike to begin before waiting for it to end. Without this step the next
    // condition would already hold from before the tap, and the miss would go unobserved.
    ASSERT_TRUE(play.play_until([&] { return !oak->ui->can_click; }, 1));
    ASSERT_TRUE(play.play_until([&] { return oak->ui->can_click; }, 5)) << "no cooldown after a miss";
    EXPECT_EQ(eaten["last-march-of-the-treants-stage16"], 0);
    // The killer's aim is stored as its default rally position; the prey is stood there so the
    // second strike finds it.
    const Ref<Pos> aim = oak->tower->default_rally_pos;
    ASSERT_TRUE(aim);
    const EntityPtr prey = prey_at(play, {aim->x, aim->y});
    play.frames(2);
    tap(play, oak);
    ASSERT_TRUE(play.play_until([&] { return eaten["last-march-of-the-treants-stage16"] == 1; }, 3));
    EXPECT_TRUE(play.play_until([&] { return !play.store().entities.contains(prey->id); }, 10)) << "swallowed whole";
    play.frames(60);
    // After the miss the oak became clickable again, but sixty frames after a meal it still isn't:
    // eating is what starts the long sleep.
    EXPECT_FALSE(oak->ui->can_click) << "asleep after a meal";
    EXPECT_EQ(oak->render->sprites[1]->name.str(), "sleep_loop");
}

TEST(Stage16Taps, TheSproutRunsOffWhenTappedEvenInTheMiddleOfItsShake) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    const EntityPtr sprout = play.find("easter_egg_stage_16_sprout");
    ASSERT_TRUE(sprout);
    // The tap has to land while the shake is playing, so the test waits for that animation to come
    // round.
    ASSERT_TRUE(play.play_until([&] { return sprout->render->sprites[0]->name.str() == "shake"; }, 12));
    tap(play, sprout);
    play.frames(2);
    EXPECT_EQ(sprout->render->sprites[0]->name.str(), "run") << "the shake is cut short";
    EXPECT_TRUE(play.play_until([&] { return !play.store().entities.contains(sprout->id); }, 5)) << "it leaves";
}

// The new enemies' icons queue down the left of the window with the first
// wave; the sprout stands clear of them, so the first click reaches it.
TEST(Stage16Taps, TheFirstClickOnTheSproutReachesItWhileTheNewEnemyIconsShow) {
    // Run in a wide and a narrower window, because where the icons and the sprout fall on the
    // screen depends on its shape.
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuiPlay play(GuiPlayOptions{.level = "level16", .width = w, .height = h});
        const EntityPtr sprout = play.find("easter_egg_stage_16_sprout");
        ASSERT_TRUE(sprout);
        const ZView* icons = play.view("notification_queue_view");
        ASSERT_TRUE(icons);
        const auto icons_shown = [&] {
            return std::count_if(icons->children().begin(), icons->children().end(), [](const auto& c) { return !c->hidden; });
        };
        // The condition also acts: whenever the wave flag is showing it is clicked, calling waves
        // early until at least two icons are out.
        ASSERT_TRUE(play.play_until([&] {
            if (play.shown("wave_flag")) play.click_view("wave_flag");
            return icons_shown() >= 2;
        }, 60)) << "the first waves bring their new enemies";
        const Vec2 at = play.screen_of(gui_play_kit::rect_centre(*sprout));
        EXPECT_TRUE(at.x > 0 && at.y > 0 && at.x < w && at.y < h) << "the sprout is in view";
        NearestQuery q;
        // The nearest nodes found on the roads must lie more than 40 away from the sprout.
        for (const NearestNode& n : play.store().services.path_db->nearest_nodes(sprout->pos->x, sprout->pos->y, q))
            EXPECT_GT(n.dist, 40) << "off the roads, path " << n.pi;
        // Clicks the bare screen point, so whatever lies on top there receives it. Had an icon
        // covered the sprout, its popup would open and the sprout would not run.
        play.click(at);
        play.frames(2);
        EXPECT_TRUE(play.gui->notification_shown().empty()) << "no new-enemy popup opens over the field";
        EXPECT_EQ(sprout->render->sprites[0]->name.str(), "run") << "the click reaches the sprout";
    }
}

TEST(Stage16Taps, TheAttackersRingEntryForTheRooterSwapsTheirPlacesAndTheRootersAuraFollows) {
    GuiPlay play(GuiPlayOptions{.level = "level16"});
    const EntityPtr cut = play.find("controller_stage_16_tree_cut");
    ASSERT_TRUE(cut);
    // Sets the controller's flag directly in place of playing the stage up to the cutting; the
    // swapper appears in answer to it.
    cut->extra.set("tree_cut", true);
    ASSERT_TRUE(play.play_until([&] { return play.find("controller_stage_16_treant_swapper") != nullptr; }, 20));
    play.frames(2);
    const EntityPtr attacker = play.find("tower_stage_16_treant_attacker");
    const EntityPtr rooter = play.find("tower_stage_16_treant_rooter");
    ASSERT_TRUE(attacker && rooter);
    // Copies of both places are taken now, since the positions inside the entities change as the
    // treants travel.
    const Vec2 a0{attacker->pos->x, attacker->pos->y}, r0{rooter->pos->x, rooter->pos->y};
    tap(play, attacker);
    ASSERT_EQ(play.gui->menu_entity(), attacker) << "a tap on the treant opens its ring";
    const std::string entry = "tower_menu_tw_free_action_rooter";
    ASSERT_TRUE(play.view(entry));
    play.click_view(entry);
    // The second click confirms the choice made by the first.
    play.click_view(entry);
    play.frames(2);
    // While the two travel neither ring offers a swap.
    play.key("escape");
    tap(play, rooter);
    ASSERT_EQ(play.gui->menu_entity(), rooter);
    ASSERT_TRUE(play.view("tower_menu_tw_free_action_attacker"));
    // The entry stays on the ring during the flight but is disabled, so the view must exist and
    // refuse, not be absent.
    EXPECT_TRUE(play.view_at("tower_menu_tw_free_action_attacker").disabled()) << "no second swap on the way";
    play.key("escape");
    // Waits on x alone. With the attacker from x = 300 and the rooter from x = 500, it ends once
    // the attacker is within 1 of 500 and the rooter within 1 of 300; the heights are checked
    // afterwards.
    ASSERT_TRUE(play.play_until(
        [&] { return std::abs(attacker->pos->x - r0.x) < 1 && std::abs(rooter->pos->x - a0.x) < 1; }, 10))
        << "each flies to the other's place";
    EXPECT_NEAR(attacker->pos->y, r0.y, 1);
    EXPECT_NEAR(rooter->pos->y, a0.y, 1);
    play.frames(10);
    const std::vector<EntityPtr> auras = play.find_all("aura_stage_16_treant_rooter");
    // Exactly one aura shows that the one at the old place has gone and hasn't been left beside a
    // new one.
    ASSERT_EQ(auras.size(), 1u) << "one aura at a time";
    EXPECT_LT(std::hypot(auras[0]->pos->x - rooter->pos->x, auras[0]->pos->y - rooter->pos->y), 30)
        << "the rooter's aura stands at its new place";
    tap(play, attacker);
    ASSERT_EQ(play.gui->menu_entity(), attacker);
    EXPECT_FALSE(play.view_at(entry).disabled()) << "the swap is offered again once both have arrived";
}

}  // namespace
}  // namespace zq
