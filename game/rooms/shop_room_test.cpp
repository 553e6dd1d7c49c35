// The item shop room on a phone's map, played through taps: a card opens
// the item popup, its price button buys with the slot's gems; what was
// bought is in the stage's bag and works there. The older and spare shop
// layouts load.
#include "game/rooms/shop_room.hpp"

#include <gtest/gtest.h>

#include "game/gui/gui_play_test_kit.hpp"
#include "game/rooms/room_test_kit.hpp"
#include "game/rooms/room_widgets.hpp"

namespace zq {
namespace {

using room_test_kit::label_of;
using room_test_kit::RoomsPlay;

// Plays the item shop through taps, keys, the pad and drags on a small test map, and compares what
// the player sees with what the slot holds. The shop plays start from a slot given its gems by
// with_gems, open the room with the map's shop button and fetch the slot again after a purchase.
// One test hands that slot on to a stage and uses the item there. The last test builds the older
// shop templates directly, without opening the room.
std::function<void(Table&)> with_gems(double gems) {
    return [gems](Table& slot) { slot.set("gems", gems); };
}

// Unlike the room's own helper, this goes through items and status without a check, so the slot
// must hold both; only a missing item counts as 0.
double owned(const TablePtr& slot, std::string_view item) {
    return slot->get("items").as_table()->get("status").as_table()->get(item).number_or(0);
}

// The touch goes to a point on the screen, the view's centre, and does not call the view's click
// handler directly.
void tap_view(menu_play_kit::MenuPlay& p, std::string_view id) { p.touch(p.centre_of(id)); }

TEST(ShopRoom, ExactGemsBuyAnItemAndOneGemShortIsRefusedWithTheMessage) {
    struct Case {
        const char* item;
        double gems;
        bool bought;
    };
    // Hearts and bomb are tried at their exact price and one gem below it, gold at its price only.
    // So 400 gems buy hearts and leave 0, while 399 must leave both the gems and the count as they
    // were.
    for (const Case& c : {Case{"hearts", 400, true}, Case{"hearts", 399, false}, Case{"bomb", 999, true},
                          Case{"bomb", 998, false}, Case{"gold", 750, true}}) {
        SCOPED_TRACE(std::string(c.item) + " with " + std::to_string(c.gems));
        RoomsPlay r("phone", with_gems(c.gems));
        auto& screen = r.open();
        menu_play_kit::MenuPlay& p = r.play;
        const double before = owned(r.slot(), c.item);
        tap_view(p, "button_map_shop");
        ASSERT_TRUE(p.shown("shop_room_view"));
        const ZView* map_view = p.view("map_view");
        ASSERT_TRUE(map_view);
        EXPECT_TRUE(map_view->hidden);
        // The counter has this id only because the room renames its label during set-up; the map's
        // own counter keeps the common one.
        EXPECT_EQ(label_of(p, "shop_room_view", "label_shop_room_total_gems"), format_number(c.gems));
        const std::string card = std::string("button_item_card_") + c.item;
        EXPECT_EQ(label_of(p, card, "label_item_count"), format_number(before));
        tap_view(p, card);
        ASSERT_TRUE(p.shown("popup_item_description"));
        EXPECT_EQ(label_of(p, "popup_item_description", "label_item_name"), p.locale.text(item_name_key(c.item)));
        EXPECT_EQ(label_of(p, "popup_item_description", "label_item_description").find('{'), std::string::npos)
            << "the balance values are filled in";
        EXPECT_EQ(p.view_at("popup_item_description").ci("image_item_portrait")->image_name,
                  std::string("shop_item_portrait_") + c.item);
        tap_view(p, "button_select");
        const TablePtr slot = r.slot();
        if (c.bought) {
            EXPECT_EQ(p.sounds.requests.back().id, "GUIBuyUpgrade");
            // A missing amount would read as -1 and fail, so a 0 here means that the slot really
            // holds 0 gems.
            EXPECT_EQ(slot->get("gems").number_or(-1), 0);
            EXPECT_EQ(owned(slot, c.item), before + 1);
            EXPECT_TRUE(p.shown("popup_item_description")) << "the popup stays open for more";
            EXPECT_EQ(label_of(p, "popup_item_description", "label_item_count"), format_number(before + 1));
            EXPECT_EQ(label_of(p, card, "label_item_count"), format_number(before + 1));
            EXPECT_EQ(label_of(p, "shop_room_view", "label_shop_room_total_gems"), "0");
            // The list must have exactly one entry: the map hears of the new total once per
            // purchase, and not when the room opens.
            EXPECT_EQ(screen.gems_shown, std::vector<double>{0}) << "the map's counters are told";
        } else {
            EXPECT_EQ(p.sounds.requests.back().id, "GUIButtonUnavailable");
            EXPECT_EQ(slot->get("gems").number_or(-1), c.gems);
            EXPECT_EQ(owned(slot, c.item), before);
            EXPECT_FALSE(p.shown("popup_item_description"));
            ASSERT_TRUE(p.shown("popup_message"));
            EXPECT_EQ(label_of(p, "popup_message", "label_desc"), p.locale.text("ZQ5_NO_GEMS"));
            // The check above would also pass if both sides were the bare key; this one makes sure
            // that the message has a real text.
            EXPECT_NE(p.locale.text("ZQ5_NO_GEMS"), "ZQ5_NO_GEMS");
            tap_view(p, "button_popup_yes");
            EXPECT_FALSE(p.shown("popup_message"));
            EXPECT_TRUE(p.shown("shop_room_view"));
        }
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(ShopRoom, EachTapBuysOneWithoutALimitOnTheNumberOwnedAndTheRoomClosesWithThePopup) {
    // Hearts cost 400, so 2000 gems pay for exactly five and the sixth tap is the first to be
    // refused.
    RoomsPlay r("phone", with_gems(2000));
    auto& screen = r.open();
    menu_play_kit::MenuPlay& p = r.play;
    tap_view(p, "button_map_shop");
    tap_view(p, "button_item_card_hearts");
    for (int i = 0; i < 5; ++i) tap_view(p, "button_select");
    EXPECT_EQ(owned(r.slot(), "hearts"), 5) << "no stock limit: only the gems count";
    EXPECT_EQ(r.slot()->get("gems").number_or(-1), 0);
    EXPECT_EQ(p.sounds.requests.back().id, "GUIBuyUpgrade");
    tap_view(p, "button_select");
    EXPECT_EQ(p.sounds.requests.back().id, "GUIButtonUnavailable");
    EXPECT_EQ(owned(r.slot(), "hearts"), 5);
    // The refused tap closed the item popup and opened the message, which has to go before a card
    // can be tapped again.
    tap_view(p, "button_popup_yes");
    // The pad's B closes the room; the map shows again.
    tap_view(p, "button_item_card_gold");
    ASSERT_TRUE(p.shown("popup_item_description"));
    p.pad("b");
    EXPECT_FALSE(p.shown("popup_item_description")) << "the top popup closes first";
    EXPECT_TRUE(p.shown("shop_room_view"));
    p.pad("b");
    // on_hide shows the map as soon as the room starts to close, while the room itself is still
    // fading. That is why the map is checked without a wait and the room gets up to 2 seconds.
    EXPECT_FALSE(p.view_at("map_view").hidden) << "the map shows again at once";
    EXPECT_TRUE(p.play_until([&] { return !p.shown("shop_room_view"); }, 2)) << "the room fades out";
    EXPECT_EQ(screen.closed, std::vector<std::string>{"shop_room_view"});
    // Reopened, it starts at its left end with the counts read anew.
    tap_view(p, "button_map_shop");
    EXPECT_EQ(label_of(p, "button_item_card_hearts", "label_item_count"), "5");
    EXPECT_EQ(dynamic_cast<ShopRoomView&>(*p.view("shop_room_view")).strip()->offset(), 0);
}

TEST(ShopRoom, TheKeysAndThePadReachTheCardsAndThePriceButton) {
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "pad" : "keys");
        RoomsPlay r("tablet", with_gems(400));
        r.open();
        menu_play_kit::MenuPlay& p = r.play;
        tap_view(p, "button_map_shop");
        // Each step is named for the keyboard and for the pad, so both runs take the same path
        // through the room.
        const auto press = [&](const char* key, const char* button) { pad ? p.pad(button) : p.key(key); };
        // The limit of six presses makes a focus that never arrives fail the assertion below
        // instead of looping for ever.
        for (int i = 0; i < 6 && p.focused() != "button_item_card_hearts"; ++i) press("right", "dpright");
        ASSERT_EQ(p.focused(), "button_item_card_hearts");
        press("return", "a");
        ASSERT_TRUE(p.shown("popup_item_description"));
        for (int i = 0; i < 6 && p.focused() != "button_select"; ++i) press("down", "dpdown");
        ASSERT_EQ(p.focused(), "button_select");
        press("return", "a");
        EXPECT_EQ(owned(r.slot(), "hearts"), 1);
    }
}

TEST(ShopRoom, TheStripDragsWithinItsLimitsAndSpringsBack) {
    RoomsPlay r("phone", with_gems(0));
    r.open();
    menu_play_kit::MenuPlay& p = r.play;
    tap_view(p, "button_map_shop");
    auto& room = dynamic_cast<ShopRoomView&>(*p.view("shop_room_view"));
    RoomStrip& strip = *room.strip();
    // Pulled right beyond its left end, it comes back.
    const Vec2 at = p.centre_of("button_item_card_gold");
    p.drag(at, {at.x + 200, at.y});
    // Exact equality works because the strip snaps to 0 once it is within half a unit. Even the
    // widest overrun, 360 units, loses a tenth at each step of 1/60 s and is home after 63 steps,
    // about one second.
    p.play_until([&] { return strip.offset() == 0; }, 3);
    EXPECT_EQ(strip.offset(), 0);
    EXPECT_FALSE(p.shown("popup_item_description")) << "a drag is no tap";
    // `at` is a screen point taken before the first drag; with the strip back at 0, the same card
    // lies under it again.
    p.drag(at, {at.x - 900, at.y});
    p.frames(120);
    // Only the range is checked, because how far the strip can go depends on the screen's width
    // and the number of cards.
    EXPECT_GE(strip.offset(), room.drag_limit_x());
    EXPECT_LE(strip.offset(), 0);
}

TEST(ShopRoom, WhatTheRoomSoldIsInTheStagesBagAndWorksThere) {
    RoomsPlay r("phone", with_gems(400));
    r.open();
    menu_play_kit::MenuPlay& p = r.play;
    tap_view(p, "button_map_shop");
    tap_view(p, "button_item_card_hearts");
    tap_view(p, "button_select");
    const TablePtr slot = r.slot();
    ASSERT_EQ(owned(slot, "hearts"), 1);

    // The stage gets the slot as the shop left it, so what its bag shows comes from the purchase
    // and not from a set-up of its own.
    gui_play_kit::GuiPlay stage(gui_play_kit::GuiPlayOptions{.level = "level03", .slot = slot});
    stage.frames(2);
    ZView* bag = stage.view("bag_item_1");
    ASSERT_TRUE(bag);
    const ZLabel* qty = bag->ci_as<ZLabel>("bag_item_qty");
    ASSERT_TRUE(qty);
    EXPECT_EQ(qty->text, "1");
    const double lives = stage.store().lives;
    // Using the item takes two clicks, one on its place in the bag and one on a point of the
    // stage.
    stage.click_view("bag_item_1");
    stage.click({512, 384});
    EXPECT_TRUE(stage.play_until([&] { return stage.store().lives > lives; }, 2)) << "the hearts bought give lives";
    EXPECT_EQ(items_left(stage.store(), "hearts"), 0);
}

TEST(ShopLayouts, TheOlderAndSpareShopTemplatesLoadOnEveryTarget) {
    struct Layout {
        const char* name;
        std::vector<const char*> ids;
    };
    // Each entry names a template and the ids that must be found in what it builds; an empty list
    // asks only that the template builds.
    const Layout layouts[] = {
        {"group_shop_total_gems", {"label_shop_room_total_gems"}},
        {"group_shop_room_done", {"button_shop_room_confirm_ok", "label_button_ok"}},
        {"button_shop_room_confirm_ok", {"label_button_ok"}},
        {"group_ingame_shop_item_portrait",
         {"image_icon_bg_greyscale", "image_item_icon", "label_item_title", "item_room_portrait_flash",
          "button_ingame_shop_item_price", "label_button_price", "label_amount", "animation_item_buy_fx"}},
        {"button_ingame_shop_item_price", {"label_button_price"}},
        {"group_item",
         {"image_item_bg", "label_item_count", "label_slot_select", "button_item_buy", "label_item_price", "image_popup_gem",
          "button_item_info", "group_item_tooltip", "image_tooltip_bg", "image_tooltip_arrow_2", "label_info_item"}},
        {"button_ingame_shop_confirm_ok", {"label_button_ok"}},
        {"group_encyclopedia_room", {}},
    };
    for (const char* target : {"desktop", "phone"}) {
        RoomsPlay r(target);
        auto& screen = r.open();
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::string(l.name) + " on " + target);
            std::unique_ptr<ZView> v = screen.build(l.name);
            ASSERT_TRUE(v);
            for (const char* id : l.ids) EXPECT_TRUE(v->ci(id)) << id;
        }
        // The older room: its gem total and DONE button on phones only.
        std::unique_ptr<ZView> older = screen.build("shop_room");
        ASSERT_TRUE(older);
        // Both sides of the comparison must agree: the label has to exist on the phone and must be
        // absent on the desktop, so an extra label fails just as a missing one does.
        EXPECT_EQ(older->ci("label_shop_room_total_gems") != nullptr, std::string(target) == "phone");
        EXPECT_EQ(older->ci("label_button_ok") != nullptr, std::string(target) == "phone");
        std::unique_ptr<ZView> price = screen.build("group_ingame_shop_item_portrait");
        ASSERT_TRUE(price);
        // The portrait holds a price button, and a separate template exists for the confirm
        // button. The checks below tell them apart: this one must have the price label and no OK
        // label.
        const ZView* button = price->ci("button_ingame_shop_item_price");
        ASSERT_TRUE(button);
        EXPECT_EQ(button->class_name(), "GG5Button");
        EXPECT_FALSE(price->ci("label_button_ok"));
        const ZLabel* label = price->ci_as<ZLabel>("label_button_price");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text, "500");
        EXPECT_EQ(r.play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
