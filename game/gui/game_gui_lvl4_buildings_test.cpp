// The sniper and the alchemist go from level 3 to level 4 through their
// ring's upgrade button, and at level 4 their building draws its own frame
// from their animation table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/stage/player_commands.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

constexpr const char* k_spot = "2";

// The slot plays with three fixed towers and `deck` as the fourth, such as archers, knights,
// wizard, sniper. The template's own selection is replaced as a whole.
TablePtr slot_with_tower(const std::string& deck) {
    TablePtr slot = load_slot_template("data/slot_template.tbl", nullptr)->deep_copy();
    TablePtr towers = Table::make();
    for (const char* t : {"archers", "knights", "wizard"}) towers->push(Value(t));
    towers->push(Value(deck));
    slot->get("towers").as_table()->set("selected", towers);
    return slot;
}

TEST(LevelFourBuildings, TheSniperAndTheAlchemistUpgradeByTheirRingAndDrawTheirBuilding) {
    struct Case {
        const char* deck;
        const char* frame_prefix;  // the level-4 building's frames
    };
    for (const Case& c : {Case{"sniper", "sniper_tower4"}, Case{"alchemist", "alchemist_tower_lvl4"}}) {
        SCOPED_TRACE(c.deck);
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_tower(c.deck)});
        // Set straight into the store, to pay for both the command's jump to level 3 and the
        // ring's step to level 4.
        play.store().player_gold = 5000;
        const std::string lvl3 = std::string("tower_") + c.deck + "_lvl3";
        const std::string lvl4 = std::string("tower_") + c.deck + "_lvl4";
        ASSERT_TRUE(upgrade_tower(play.store(), k_spot, lvl3).ok());
        EntityPtr t;
        // Makes a predicate for one tower name. Each call looks the holder's tower up again and
        // leaves it in `t`, so after a passed wait `t` is the tower now standing, not the one
        // before the upgrade. The name is copied; `t` is shared by reference.
        const auto standing = [&](const std::string& name) {
            return [&play, &t, name] {
                t = tower_on_holder(play.store(), k_spot);
                return t && t->template_name.view() == name && play.store().entities.contains(t->id);
            };
        };
        ASSERT_TRUE(play.play_until(standing(lvl3), 5));
        play.click_entity(t);
        ASSERT_EQ(play.gui->menu_entity(), t) << "a click on the tower opens its ring";
        const std::string button = "tower_menu_tw_upgrade";
        ASSERT_TRUE(play.shown(button)) << "the ring offers the upgrade";
        EXPECT_FALSE(play.view_at(button).disabled());
        // The first click arms the button and the second buys.
        play.click_view(button);
        play.click_view(button);
        ASSERT_TRUE(play.play_until(standing(lvl4), 5)) << "the ring took it to level 4";
        play.frames(3);
        const Sprite& building = sprite_at(t, 2);
        // The name is dereferenced on the next line, so a building without one has to stop the
        // test here.
        ASSERT_TRUE(building.frame_name) << "the building is drawn from its animation";
        EXPECT_TRUE(building.frame_name->str().starts_with(c.frame_prefix)) << building.frame_name->str();
        // `front()` is not reached on an empty list: the message is evaluated only when the check
        // fails, and then there is a line to show.
        EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
    }
}

}  // namespace
}  // namespace zq
