// The bag and the item shop over a stage of the game, played through the
// GUI's input: an empty bag button opens the shop, its price buttons buy
// with the slot's gems, and a bought item used from the bag credits the
// stage or plays its show.

#include <gtest/gtest.h>

#include "framework/core/format.hpp"

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The game's new slot with `gems` and the given bag counts.
TablePtr slot_with(double gems, double hearts, double gold, double bomb) {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    // The gems and counts below go into a deep copy, so the table the loader handed over keeps its
    // own values.
    slot = slot->deep_copy();
    slot->set("gems", gems);
    // `status` refers into the copy's own nested tables, so each write here shows up in the slot
    // that is returned.
    Table& status = *slot->get("items").as_table()->get("status").as_table();
    status.set("hearts", hearts);
    status.set("gold", gold);
    status.set("bomb", bomb);
    return slot;
}

// Counts come from the running stage's store. The tests read the saved slot separately, which
// tells the two apart when just one of them was updated.
double owned(GuiPlay& play, std::string_view item) { return items_left(play.store(), item); }

std::string label(GuiPlay& play, std::string_view parent, std::string_view id) {
    ZView* p = play.view(parent);
    const auto* l = dynamic_cast<const ZLabel*>(p ? p->ci(id) : nullptr);
    return l ? l->text : "<none>";
}

// A click on the price button of shop card `n` (1 to 3).
void click_price(GuiPlay& play, int n) {
    // The name has a fixed zero before the digit, so card 2 is "group_item_portrait_02". A failed
    // assertion below returns from this helper only; the calling test goes on.
    ZView* card = play.view("group_item_portrait_0" + std::to_string(n));
    ASSERT_TRUE(card);
    // The middle of the button is clicked: a rect at x 100 that is 60 wide gives x 130.
    const PixelRect r = card->ci("button_select")->screen_rect();
    play.click({r.x + r.w / 2, r.y + r.h / 2});
}

// A point on the battlefield away from the HUD.
constexpr Vec2 k_field{512, 384};

TEST(GuiItems, AnEmptyBagButtonOpensTheShopWhoseClicksBuyWithTheSlotsGemsAndTheItemsCreditTheStage) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with(1250, 0, 0, 0)});
    play.frames(2);
    EXPECT_EQ(label(play, "bag_item_1", "bag_item_qty"), "0");
    EXPECT_FALSE(play.view("bag_item_1")->ci("bag_item_purchase")->hidden) << "an empty slot offers a purchase";
    ASSERT_FALSE(play.shown("popup_ingame_shop_container"));

    play.click_view("bag_item_1");
    ASSERT_TRUE(play.shown("popup_ingame_shop_container")) << "a tap on an empty bag button opens the shop";
    EXPECT_TRUE(play.store().paused) << "the stage holds while the player shops";
    EXPECT_EQ(label(play, "group_item_portrait_01", "label_item_name"), "Hearts");
    EXPECT_EQ(label(play, "group_item_portrait_02", "label_button_select"), "750");
    EXPECT_EQ(label(play, "popup_ingame_shop_container", "label_map_gems"), "1250");

    // The saves made so far are the baseline: the checks below expect this count plus 2 after the
    // sales and plus 4 after the uses.
    const int saves = play.slots->saves;
    // Each row: the card clicked, the gems left, the bag's counts after it.
    struct Buy {
        int card;
        double gems;
        double hearts, gold, bomb;
        const char* sound;
    };
    // The rows share one shop and run in order, each starting from the gems the last one left:
    // 1250 - 400 = 850, 850 - 750 = 100, and 100 is below both 999 and 400. Reordering them
    // changes the expected figures.
    const Buy buys[] = {
        {1, 850, 1, 0, 0, "GUIBuyUpgrade"},
        {2, 100, 1, 1, 0, "GUIBuyUpgrade"},
        {3, 100, 1, 1, 0, "GUIButtonUnavailable"},  // 999 needed
        {1, 100, 1, 1, 0, "GUIButtonUnavailable"},  // 400 needed
    };
    for (const Buy& b : buys) {
        click_price(play, b.card);
        // The gems are read through a fresh load of the slot, so a sale that changed just the
        // window's label would fail here.
        EXPECT_EQ(play.slots->load_slot()->get("gems").number_or(-1), b.gems) << "card " << b.card;
        EXPECT_EQ(owned(play, "hearts"), b.hearts);
        EXPECT_EQ(owned(play, "gold"), b.gold);
        EXPECT_EQ(owned(play, "bomb"), b.bomb);
        // `back()` on an empty list is undefined, so the test stops here if no sound was requested
        // at all.
        ASSERT_FALSE(play.sounds.requests.empty());
        EXPECT_EQ(play.sounds.requests.back().id, b.sound) << "card " << b.card;
    }
    EXPECT_EQ(play.slots->saves, saves + 2) << "each sale is saved at once, a refusal is not";
    EXPECT_EQ(label(play, "group_item_portrait_02", "label_item_count"), "1");
    EXPECT_EQ(label(play, "popup_ingame_shop_container", "label_map_gems"), "100");

    play.click_view("button_room_back");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container"));
    EXPECT_FALSE(play.store().paused) << "closing the shop resumes the stage";
    play.frames(1);
    EXPECT_EQ(label(play, "bag_item_1", "bag_item_qty"), "1");

    // Hearts with a click on its button, then on the field.
    const double lives = play.store().lives;
    // The first click takes the item in hand and the one on the field spends it. The lives noted
    // beforehand make the check a difference of exactly 5.
    play.click_view("bag_item_1");
    EXPECT_EQ(play.gui->aim(), GuiAim::item);
    play.click(k_field);
    EXPECT_TRUE(play.play_until([&] { return play.store().lives == lives + 5; }, 2)) << "hearts give 5 lives";
    EXPECT_EQ(owned(play, "hearts"), 0);

    // Gold with its key, then a click on the field.
    const double gold = play.store().player_gold;
    play.key("5");
    EXPECT_EQ(play.gui->aim(), GuiAim::item);
    play.click(k_field);
    play.frames(2);
    EXPECT_EQ(play.store().player_gold, gold + 500) << "gold gives 500";
    EXPECT_EQ(owned(play, "gold"), 0);

    // What was bought and spent is in the saved slot.
    const TablePtr saved = play.slots->load_slot();
    // `status` refers into tables reached through `saved`, which stays in scope for the checks
    // below.
    const Table& status = *saved->get("items").as_table()->get("status").as_table();
    EXPECT_EQ(status.get("hearts").number_or(-1), 0);
    EXPECT_EQ(status.get("gold").number_or(-1), 0);
    EXPECT_EQ(saved->get("gems").number_or(-1), 100);
    // Two sales and two uses since the baseline: 2 + 2 = 4 saves.
    EXPECT_EQ(play.slots->saves, saves + 4) << "each use is saved too";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiItems, TheShopSellsForExactlyThePriceAndRefusesOneGemShortKeepingItsWindowOpen) {
    // Each row: the gems, the cards clicked in turn, the gems left and the sounds heard.
    struct Case {
        double gems;
        std::vector<int> cards;
        double left;
        std::vector<std::string> sounds;
    };
    // 999 pays for card 3 to the last gem and 998 falls one short. In the last row 1150 - 400 -
    // 750 = 0, so the second try at card 1 is refused with nothing left.
    const Case cases[] = {
        {999, {3}, 0, {"GUIBuyUpgrade"}},
        {998, {3}, 998, {"GUIButtonUnavailable"}},
        {1150, {1, 2, 1}, 0, {"GUIBuyUpgrade", "GUIBuyUpgrade", "GUIButtonUnavailable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gems);
        // Each row gets its own play, so no gems, items or sounds carry over from the row before.
        GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with(c.gems, 0, 0, 0)});
        play.frames(2);
        play.click_view("bag_item_1");
        ASSERT_TRUE(play.shown("popup_ingame_shop_container"));
        std::vector<std::string> heard;
        for (int card : c.cards) {
            click_price(play, card);
            // Just the last request after the click is kept, so sounds asked for earlier don't
            // disturb the list.
            heard.push_back(play.sounds.requests.back().id);
        }
        EXPECT_EQ(heard, c.sounds);
        EXPECT_EQ(play.slots->load_slot()->get("gems").number_or(-1), c.left);
        EXPECT_EQ(label(play, "popup_ingame_shop_container", "label_map_gems"), format_number(c.left));
        EXPECT_TRUE(play.shown("popup_ingame_shop_container")) << "a refusal leaves the window open";
    }
}

TEST(GuiItems, TheShopClosesWithEscapeAndABagButtonWithItemsUsesThemInsteadOfShopping) {
    // Two gold, no bomb and no gems: one slot covers a bag button with something to use, one with
    // nothing left, and a purchase that can't be paid.
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with(0, 0, 2, 0)});
    play.frames(2);
    play.click_view("bag_item_2");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container")) << "gold is in the bag: the tap takes it in hand";
    EXPECT_EQ(play.gui->aim(), GuiAim::item);
    // Escape is pressed after the gold was taken in hand, with the shop shut. The shop opened next
    // is closed by the pad instead.
    play.key("escape");
    play.key("6");
    ASSERT_TRUE(play.shown("popup_ingame_shop_container")) << "the bomb's key opens the shop when none is left";
    click_price(play, 3);
    EXPECT_EQ(play.sounds.requests.back().id, "GUIButtonUnavailable") << "no gems, no bomb";
    play.pad("b");
    EXPECT_FALSE(play.shown("popup_ingame_shop_container")) << "the pad's B closes the shop";
    EXPECT_FALSE(play.store().paused);
}

TEST(GuiItems, TheBombUsedFromTheBagShowsTheRedScreenForOneRunOfItsAnimation) {
    GuiPlay play(GuiPlayOptions{.level = "level03", .slot = slot_with(0, 0, 0, 1), .view_skeletons = true});
    play.frames(2);
    int heard = 0;
    // `heard` is declared before the subscription and so is destroyed after it, which keeps the
    // callback's reference valid for as long as the subscription lives.
    const Subscription sub = play.signals.subscribe("fat-boy-explosion-sequence", [&](std::span<const Value>) { ++heard; });
    play.click_view("bag_item_3");
    play.click(k_field);
    EXPECT_EQ(owned(play, "bomb"), 0);
    EXPECT_FALSE(play.shown("item_bomb_red_screen")) << "the screen turns red with the blast, not at the throw";
    ASSERT_TRUE(play.play_until([&] { return play.shown("item_bomb_red_screen"); }, 5));
    EXPECT_EQ(heard, 1) << "the red screen answers the blast";
    int frames = 0;
    // The cap of 300 ends the loop if the screen never hides. The count then misses the accepted
    // 43 to 47, and the test fails rather than hangs.
    while (play.shown("item_bomb_red_screen") && frames < 300) {
        play.frames(1);
        ++frames;
    }
    // The placeholder's "Run" is 45 frames at 30 a second.
    EXPECT_NEAR(frames, 45, 2) << "hidden when its run has played once";
    play.frames(30);
    EXPECT_FALSE(play.shown("item_bomb_red_screen")) << "a run that has ended stays hidden";
    // Only lines that contain "item_bomb" count as failures here; other logged errors are let
    // through.
    for (const std::string& line : play.lines(LogLevel::error)) EXPECT_EQ(line.find("item_bomb"), line.npos) << line;
}

}  // namespace
}  // namespace zq
