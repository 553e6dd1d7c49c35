// The bag played with a gamepad alone over a stage of the game: the right
// trigger held, the cross's left, down and right pick the bag's three items
// as the keys 4, 5 and 6 do, and A uses the one in hand on the field; an
// empty slot opens the shop, whose cross the trigger leaves alone; without
// the trigger the cross moves the focus and picks nothing.

#include <gtest/gtest.h>

#include "framework/ui/window.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The game's new slot with one of each item of its bag and no gems.
TablePtr slot_with_one_of_each() {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    slot = slot->deep_copy();
    slot->set("gems", 0.0);
    Table& items = *slot->get("items").as_table();
    Table& status = *items.get("status").as_table();
    for (const Value& v : items.get("selected").as_table()->array()) status.set(v.string_or(""), 1.0);
    return slot;
}

void trigger(GuiPlay& play, double value) {
    play.game->gamepadaxis(1, "righttrigger", value);
    play.frames(1);
}

// The right trigger held for one press of the cross.
void bag_chord(GuiPlay& play, std::string_view cross) {
    trigger(play, 1);
    play.pad(cross);
    trigger(play, 0);
}

std::vector<std::string> bag(GuiPlay& play) {
    std::vector<std::string> out;
    const Value& sel = play.store().selected_items;
    if (const Table* t = sel.if_table())
        for (const Value& v : t->array()) out.emplace_back(v.string_or(""));
    return out;
}

TEST(GuiItemsPad, TheRightTriggerAndTheCrossUseEachItemOfTheStagesBagAsItsKeyDoes) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_one_of_each()});
    play.frames(2);
    const std::vector<std::string> items = bag(play);
    ASSERT_EQ(items.size(), 3u) << "the stage's bag holds three items";
    // Each row: the cross's button for the bag's slot, as keys 4, 5 and 6.
    const char* cross[] = {"dpleft", "dpdown", "dpright"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        SCOPED_TRACE(item);
        ASSERT_EQ(items_left(play.store(), item), 1);
        const double lives = play.store().lives, gold = play.store().player_gold;
        bag_chord(play, cross[i]);
        ASSERT_EQ(play.gui->aim(), GuiAim::item) << "the trigger and " << cross[i] << " take the item in hand";
        EXPECT_FALSE(play.view("bag_item_" + std::to_string(i + 1))->ci("selected")->hidden)
            << "its bag button shows it picked";
        // A on the field; a point the item refuses keeps it in hand, and the
        // cross (the trigger let go) moves the point on.
        play.pad("a");
        for (int step = 0; step < 40 && items_left(play.store(), item) > 0; ++step) {
            ASSERT_EQ(play.gui->aim(), GuiAim::item) << "a refused point keeps the item in hand";
            play.pad(step % 2 ? "dpdown" : "dpleft");
            play.pad("a");
        }
        EXPECT_EQ(items_left(play.store(), item), 0) << "A uses it";
        EXPECT_EQ(play.gui->aim(), GuiAim::none);
        play.frames(3);
        if (item == "hearts") {
            EXPECT_EQ(play.store().lives, lives + 5) << "hearts give 5 lives";
        } else if (item == "gold") {
            EXPECT_EQ(play.store().player_gold, gold + 500) << "gold gives 500";
        }
    }
    const TablePtr saved = play.slots->load_slot();
    for (const std::string& item : items)
        EXPECT_EQ(saved->get("items").as_table()->get("status").as_table()->get(item).number_or(-1), 0) << item;
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiItemsPad, AnEmptySlotOpensTheShopWhoseCrossTheTriggerLeavesAloneAndTheCrossAloneUsesNoItem) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with_one_of_each()});
    play.frames(2);
    const std::string first = bag(play).at(0);

    // Without the trigger the cross walks the field: nothing is picked.
    play.pad("dpleft");
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "the cross alone picks no item";
    EXPECT_EQ(items_left(play.store(), first), 1);
    // Up while the trigger is held is no item.
    trigger(play, 1);
    play.pad("dpup");
    EXPECT_EQ(play.gui->aim(), GuiAim::none);
    // A light touch of the trigger is not a pull.
    trigger(play, 0.3);
    play.pad("dpleft");
    EXPECT_EQ(play.gui->aim(), GuiAim::none) << "the trigger counts past half way";

    // Used up, the slot's chord opens the shop, as its key does.
    bag_chord(play, "dpleft");
    play.pad("a");
    ASSERT_EQ(items_left(play.store(), first), 0);
    trigger(play, 1);
    play.pad("dpleft");
    ASSERT_TRUE(play.shown("popup_ingame_shop_container")) << "an empty slot's chord opens the shop";
    // The trigger still held, the cross walks the shop's price buttons.
    const ZView* before = play.gui->root() ? play.gui->root()->focused_view() : nullptr;
    play.pad("dpright");
    const ZView* after = play.gui->root() ? play.gui->root()->focused_view() : nullptr;
    EXPECT_NE(after, before) << "the shop keeps the cross";
    EXPECT_TRUE(play.shown("popup_ingame_shop_container"));
    trigger(play, 0);
    play.pad("b");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container")) << "B closes the shop";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq
