/*
 * Builds popups, the skip button's view, the loading sword and the layout widgets from small
 * hand-made view trees and checks what they do to labels, positions, input and saved tables. The
 * Shop fixture wires fake host callbacks around a save table, so a purchase runs from the popup
 * through the host into that table and back into the labels. The Sword fixture assembles the parts
 * by id and then initialises them, in that order. The remaining tests build their widgets inside
 * the test body. Expected positions are worked out from the sizes given in the setup.
 */
#include "game/widgets/gg_popups.hpp"

#include <gtest/gtest.h>

#include "framework/engine/media_fakes.hpp"
#include "game/widgets/gg_ani.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_layout.hpp"
#include "game/widgets/widget_test_kit.hpp"

namespace zq {
namespace {

std::string label_text(const ZView& root, std::string_view id) {
    const auto* l = dynamic_cast<const ZLabel*>(root.ci(id));
    return l ? l->text : "<none>";
}

// The shop popup with two item slots, over a slot holding 750 gems.
struct Shop : ::testing::Test {
    Shop() {
        kit.env.sounds = &sounds;
        kit.host.shop_items = Table::make_record({{"hearts", Value(Table::make_record({{"cost", 400}}))},
                                                  {"gold", Value(Table::make_record({{"cost", 750}}))}});
        // The lambda reads the member when it is called, so the popup sees gems that a test
        // changes after construction.
        kit.host.active_slot = [this] { return slot; };
        // The host's purchase, as the in-game GUI's command makes it.
        kit.host.buy_item = [this](const std::string& item, double cost) {
            // Refusing comes before any write: with 350 gems and a cost of 400 the table and the
            // save count stay as they were. The comparison is strict, so gems equal to the cost
            // pass.
            const double gems = slot->get("gems").number_or(0);
            if (gems < cost) return false;
            // The first purchase creates items and its nested status table; later ones find them
            // and only raise the count. An item with no entry counts as 0, so its first sale
            // stores 1.
            if (!slot->get("items").is_table()) slot->set("items", Value(Table::make_record({{"status", Value(Table::make())}})));
            Table& status = *slot->get("items").as_table()->get("status").as_table();
            status.set(item, status.get(item).number_or(0) + 1);
            slot->set("gems", gems - cost);
            ++saves;
            return true;
        };
        kit.host.show_ingame_shop = [this] { gui.push_back("show"); };
        kit.host.hide_ingame_shop = [this] { gui.push_back("hide"); };
        slot->set("gems", 750);
        std::string slots;
        // Both slots use the same child ids, so label lookups must start from the slot's own view.
        // The effect is declared with loop = true on purpose: the test can then tell that the
        // popup switched it off.
        for (int i = 1; i <= 2; ++i) {
            slots += "{ id = \"group_item_portrait_0" + std::to_string(i) +
                     "\", children = { { class = \"GGLabel\", id = \"label_item_name\" },"
                     " { class = \"GGLabel\", id = \"label_item_count\" }, { class = \"GGLabel\", id = \"label_button_select\" },"
                     " { class = \"ZImageView\", id = \"image_item_portrait\" },"
                     " { class = \"GGAni\", id = \"animation_item_buy_fx\", loop = true, animation = { prefix = \"fx\", to = 10 } },"
                     " { class = \"GG5Button\", id = \"button_select\" } } },";
        }
        ZuiDb db(kit.logs);
        db.add_text("shop", "return { size = v(1024, 768), children = { { id = \"group_item_portraits\", hidden = true, children = {" +
                                slots + "} }, { class = \"GG5Button\", id = \"button_room_back\" },"
                                        " { class = \"GGLabel\", id = \"label_map_gems\" } } }");
        // The scale is static and shared by all popups, so it is set just for this construction
        // and reset right after. Left in place, it would leak into popups built by later tests.
        GG5PopUp::class_base_scale = Vec2{0.5, 0.5};
        popup = &kit.win.add(kit.factory.new_from_table_as<GG6PopupIngameShop>(**db.get_table("shop"), "GG6PopupIngameShop"));
        GG5PopUp::class_base_scale.reset();
        popup->hidden = true;
    }
    // Takes 1 or 2, the slots built above. Another number finds no view, and the null result would
    // be dereferenced.
    ZView& slot_view(int i) { return *popup->ci("group_item_portrait_0" + std::to_string(i)); }

    WidgetKit kit;
    RecordingSoundDb sounds;
    TablePtr slot = Table::make();
    int saves = 0;
    std::vector<std::string> gui;
    GG6PopupIngameShop* popup = nullptr;
};

TEST_F(Shop, ShowFillsTheSlotsAndEachPurchaseIsSavedAtOnce) {
    EXPECT_EQ(popup->children().front()->base_scale, (Vec2{0.5, 0.5})) << "children take the popups' content scale";
    // Three items are offered to two slots, and "bomb" has no entry in shop_items either. The call
    // must cope with the surplus item and still fill the first two slots.
    popup->show(std::vector<std::string>{"hearts", "gold", "bomb"});
    EXPECT_EQ(gui, (std::vector<std::string>{"show"}));
    EXPECT_FALSE(popup->hidden);
    EXPECT_EQ(kit.win.responder(), popup) << "the popup is modal";
    EXPECT_FALSE(popup->ci("group_item_portraits")->hidden);
    EXPECT_EQ(label_text(slot_view(1), "label_item_name"), "ITEM_HEARTS_NAME");
    EXPECT_EQ(label_text(slot_view(1), "label_item_count"), "0") << "an item never owned shows 0";
    EXPECT_EQ(label_text(slot_view(2), "label_button_select"), "750");
    EXPECT_EQ(slot_view(2).ci("image_item_portrait")->image_name, "item_thumb_gold");
    EXPECT_EQ(label_text(*popup, "label_map_gems"), "750");
    auto* fx = slot_view(1).ci_as<GGAni>("animation_item_buy_fx");
    ASSERT_TRUE(fx);
    EXPECT_FALSE(fx->loop);

    struct Step {
        int slot;
        const char* sound;
        double gems_after;
        const char* hearts_shown;
    };
    // The steps build on each other: 750 - 400 leaves 350, which is too little for both later
    // attempts. That is why the gems, the heart count and the gem label stay the same from the
    // first step on.
    const Step steps[] = {
        {1, "GUIBuyUpgrade", 350, "1"},
        {2, "GUIButtonUnavailable", 350, "1"},  // 750 needed
        {1, "GUIButtonUnavailable", 350, "1"},  // 400 needed, 350 left
    };
    for (const Step& s : steps) {
        // An arbitrary non-zero time marks the effect as already running. A sale rewinds it to 0,
        // while a refusal must leave the 5 alone.
        fx->ts = 5;
        popup->buy_item(slot_view(s.slot));
        EXPECT_EQ(sounds.requests.back().id, s.sound);
        EXPECT_EQ(slot->get("gems"), Value(s.gems_after)) << s.sound;
        EXPECT_EQ(label_text(slot_view(1), "label_item_count"), s.hearts_shown);
        EXPECT_EQ(label_text(*popup, "label_map_gems"), "350");
        EXPECT_EQ(fx->ts, s.slot == 1 && std::string(s.sound) == "GUIBuyUpgrade" ? 0 : 5) << "only a sale restarts the effect";
    }
    EXPECT_EQ(saves, 1);
    // 800 pays for exactly two hearts, 800 to 400 to 0, and with the one bought earlier the count
    // becomes 3. The save count was checked before this point, so it does not include these two.
    slot->set("gems", 800);
    popup->buy_item(slot_view(1));
    popup->buy_item(slot_view(1));
    EXPECT_EQ(slot->get("gems"), Value(0)) << "gems equal to the cost still buy";
    EXPECT_EQ(slot->get("items").as_table()->get("status").as_table()->get("hearts"), Value(3));
    popup->ci("button_room_back")->on_click(1, 0, 0);
    EXPECT_TRUE(popup->hidden);
    EXPECT_EQ(gui.back(), "hide");
    EXPECT_EQ(kit.win.responder(), nullptr);
}

// The curtain travels 768 - 700 = 68, which at the view's scale of 2 is 34 units, so the button
// goes from 100 to 134 while the curtain is hidden. The last update must bring back exactly 100,
// which shows that the offset is taken from a base position and does not pile up.
TEST(SkipCinematic, TheButtonFollowsTheCurtainOnlyWhileTheViewShows) {
    WidgetKit kit;
    ZView& curtain = kit.win.add(std::make_unique<ZView>());
    curtain.id = "curtain_bottom_view";
    curtain.set_field("shown_y", 700);
    curtain.set_field("hidden_y", 768);
    auto& view = kit.win.add(std::make_unique<SkipCinematicView>());
    view.base_scale = {2, 2};
    ZView& button = view.add(std::make_unique<ZView>());
    button.pos.y = 100;
    // With the curtain hidden as well, a view that ignored its own hidden flag would already shift
    // the button here.
    view.hidden = true;
    curtain.hidden = true;
    kit.win.update(0.1);
    EXPECT_EQ(button.pos.y, 100) << "a hidden view does not move its button";
    view.hidden = false;
    curtain.hidden = false;
    kit.win.update(0.1);
    EXPECT_EQ(button.pos.y, 100);
    curtain.hidden = true;
    kit.win.update(0.1);
    EXPECT_EQ(button.pos.y, 134) << "the curtain's 68 of travel in the view's units";
    curtain.hidden = false;
    kit.win.update(0.1);
    EXPECT_EQ(button.pos.y, 100);
}

struct Sword : ::testing::Test {
    // Passing false for with_on leaves out a part the sword needs; passing false for extras leaves
    // out the shine and the mask, which it can do without. Initialisation comes last because it
    // looks the parts up by id among the children added before it.
    GGLoadingSword& make(bool with_on = true, bool extras = true) {
        auto& s = kit.win.add(std::make_unique<GGLoadingSword>());
        ZView& off = s.add(std::make_unique<ZView>());
        off.id = "loading_sword_off";
        off.size = {40, 200};
        off.pos = {100, 300};
        ZView& clip = s.add(std::make_unique<ZView>());
        clip.id = "loading_sword_clip";
        if (with_on) {
            ZView& on = clip.add(std::make_unique<ZView>());
            on.id = "loading_sword_on";
            on.size = {40, 200};
        }
        if (extras) {
            s.add(std::make_unique<ZView>()).id = "loading_sword_shine";
            s.add(std::make_unique<ZView>()).id = "loading_sword_mask";
        }
        s.on_loading_init(1);
        return s;
    }
    WidgetKit kit;
};

TEST_F(Sword, FillsFromTheBottomOnlyWhileRevealedAndClamps) {
    GGLoadingSword& s = make();
    ZView& clip = *s.ci("loading_sword_clip");
    ZView& shine = *s.ci("loading_sword_shine");
    s.set_progress(0.5);
    EXPECT_EQ(clip.size.y, 0) << "progress before the doors close leaves the fill at 0";
    s.on_doors_closed();
    struct Case {
        double p, height, shine_alpha;
    };
    // The full height is 200 * 0.75 = 150, so progress 0.5 gives 75. Values outside 0..1 are
    // clamped: 2 fills like 1, and -1 like 0. The shine reaches full alpha at progress 0.1, so
    // 0.05 gives 0.5.
    const Case cases[] = {{0.5, 75, 1}, {2, 150, 1}, {-1, 0, 0}, {0.05, 7.5, 0.5}};
    for (const Case& c : cases) {
        s.set_progress(c.p);
        EXPECT_DOUBLE_EQ(clip.size.y, c.height) << c.p;
        // The empty sword is centred on y = 300 and 200 high, so its top is at 200. At height 75
        // the clip sits at 200 + 125 + 6 = 331 and the filled sword inside it at -125. The two sum
        // to 206 at any height, so the picture stands still while the clip grows upwards.
        EXPECT_DOUBLE_EQ(clip.pos.y, 200 + (200 - c.height) + 6) << c.p;
        EXPECT_DOUBLE_EQ(s.ci("loading_sword_on")->pos.y, -(200 - c.height)) << c.p;
        EXPECT_DOUBLE_EQ(shine.alpha, c.shine_alpha) << c.p;
        EXPECT_EQ(shine.pos.y, clip.pos.y);
    }
    s.on_opening();
    EXPECT_TRUE(clip.hidden);
    s.set_progress(1);
    EXPECT_EQ(clip.size.y, 0);
    // Without the layout aid a progress of 0.1 would give a height of 15; with it the passed
    // progress does not matter.
    s.align_debug = true;
    s.on_doors_closed();
    s.set_progress(0.1);
    EXPECT_EQ(clip.size.y, 150) << "the layout aid fills to fill_max";
    EXPECT_TRUE(s.wants_hold());
}

TEST_F(Sword, MissingPartsLeaveItInertAndOptionalOnesMayBeMissing) {
    GGLoadingSword& inert = make(false);
    EXPECT_FALSE(inert.ready());
    inert.on_doors_closed();
    inert.set_progress(1);
    EXPECT_EQ(inert.ci("loading_sword_clip")->size.y, 0);
    // Both swords live in the same window under the same part ids, so the lookups go through the
    // sword itself and not through the window.
    GGLoadingSword& plain = make(true, false);
    plain.on_doors_closed();
    plain.set_progress(1);
    EXPECT_EQ(plain.ci("loading_sword_clip")->size.y, 150);
}

TEST(GGLayouts, StackedLabelsArchLettersAndSlideshowPages) {
    WidgetKit kit;
    auto& layout = kit.win.add(std::make_unique<GGLayout>());
    // Two of the four-letter words with a space take 9 * 5 = 45, more than the width of 40, so the
    // first label puts one word on a line.
    layout.size = {40, 0};
    layout.space = 10;
    for (const char* text : {"aaaa bbbb cccc", "dd"}) {
        auto& l = layout.add(std::make_unique<GGLabel>());
        l.font_name = "body";
        l.font_size = 10;
        l.text = text;
    }
    layout.update_layout();
    // At size 10 a letter is 5 wide and a line 12 high: three lines, then one.
    EXPECT_EQ(layout.children()[1]->pos.y, 3 * 12 + 10);

    auto& arch = kit.win.add(std::make_unique<GGEllipseText>());
    arch.size = {100, 20};
    arch.font_name = "body";
    arch.font_size = 10;
    // The view is made directly and not by the factory, so the test calls built itself before the
    // first redraw.
    arch.built();
    arch.redraw();
    EXPECT_TRUE(arch.children().empty()) << "an empty text has no letters";
    arch.text = "abc";
    arch.redraw();
    ASSERT_EQ(arch.children().size(), 3u);
    const ZView& mid = *arch.children()[1];
    EXPECT_DOUBLE_EQ(mid.pos.x, 50);
    EXPECT_DOUBLE_EQ(mid.pos.y, 20) << "the middle letter sits the arch height down";
    EXPECT_NEAR(mid.r, 0, 1e-12);
    EXPECT_GT(arch.children()[0]->r, 0);
    EXPECT_LT(arch.children()[2]->r, 0);
}

TEST(GGLayouts, ASlideshowRemembersItsPageAndPagesByKey) {
    WidgetKit kit;
    auto global = Table::make_record({{"ggslideshow_current_page", 7}});
    // The save has to be reachable before the slideshow is built, because the remembered page is
    // read during construction.
    kit.host.global_save = [&] { return global; };
    ZuiDb db(kit.logs);
    db.add_text("show", R"(return { class = "GGSlideshow", size = v(200, 100), pages = {
        { "one" }, { "two", { "go to help", jump_to = "help" } }, { "three" }, { "four" },
        { id = "help", shortcut_key = "space", "help page" } },
        children = { { class = "GGLayout" }, { class = "GGLabel", id = "page_number" } } })");
    auto show = kit.factory.new_from_table_as<GGSlideshow>(**db.get_table("show"), "GGSlideshow");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->current_page(), 5) << "a remembered page 7 of 5 pages shows page 5";
    EXPECT_EQ(label_text(*show, "page_number"), "5/5");
    show->show_page(2);
    EXPECT_TRUE(show->on_key("space", false));
    EXPECT_EQ(show->current_page(), 5);
    show->on_key("space", false);
    EXPECT_EQ(show->current_page(), 2) << "a second space returns to the page before";
    EXPECT_EQ(global->get("ggslideshow_current_page"), Value(2));
    // The first child is the layout, and its second child is the jump line of page 2. It is
    // fetched while page 2 is showing, since the layout holds the lines of the current page.
    ZView& jump = *show->children().front()->children()[1];
    jump.on_click(1, 0, 0);
    EXPECT_EQ(show->current_page(), 5);
    show->on_key("left", false);
    EXPECT_EQ(show->current_page(), 4) << "the arrows page on from there";
    EXPECT_FALSE(show->on_key("x", false));
    // A page out of range is refused with one logged error, unlike the remembered page 7 above,
    // which was brought down to the last page.
    show->show_page(9);
    EXPECT_EQ(kit.logged(LogLevel::error, "page 9 does not exist"), 1);
    EXPECT_EQ(show->current_page(), 4);
}

}  // namespace
}  // namespace zq
