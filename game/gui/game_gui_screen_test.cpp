// The GUI's screen on the game's layout: its units are the window's virtual
// screen, its safe frame and layout variants those of the build target.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/shader_effects.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// One window size and the numbers expected from it. `sw`, `origin_x` and `origin_y` check how the
// window is divided, and `scale` is window pixels per reference unit. The origins are in window
// pixels and hold the width of the bars, while the margins stay in reference units.
struct WindowCase {
    std::string target;
    int w, h;
    double sw, scale, origin_x, origin_y;
    double l, t, r, b;  ///< the safe frame, reference units
};

TEST(GuiScreen, PhoneAndDesktopWindowsGiveTheirVirtualScreenAndSafeFrame) {
    // The screen is 768 units high, so 1280x720 gives 720 / 768 = 0.9375 and 1280 / 0.9375 =
    // 1365.333 units. At 2560x1080 the width stays 1365.333 units, or 1920 pixels at 1.40625,
    // which leaves (2560 - 1920) / 2 = 320 a side. The 1024x768 phone keeps 1152 units: 1024 /
    // 1152 = 0.88889, the picture is 682.667 pixels high, and the bars are 42.667 each.
    const WindowCase cases[] = {
        // Desktop at 16:9: the defaults by aspect, no bars.
        {"desktop", 1280, 720, 1365.333, 0.9375, 0, 0, 4, 6, 4, 6},
        // Desktop wider than 16:9: bars left and right, the wide defaults.
        {"desktop", 2560, 1080, 1365.333, 1.40625, 320, 0, 14, 6, 14, 10},
        // Phone 2400 x 1080: the wide defaults raised to the mobile minimums.
        {"phone", 2400, 1080, 1706.667, 1.40625, 0, 0, 14.222, 19.911, 14.222, 12.8},
        // Phone below its least aspect: bars above and below.
        {"phone", 1024, 768, 1152, 0.88889, 0, 42.667, 20, 28, 20, 18},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.target + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // A new game for each row, so the click that pauses the stage at the end of one case does
        // not carry over to the next.
        GuiPlay play(GuiPlayOptions{.target = c.target, .width = c.w, .height = c.h});
        const VirtualScreen& vs = play.gui->screen_units();
        EXPECT_NEAR(vs.sw, c.sw, 1e-3);
        EXPECT_DOUBLE_EQ(vs.sh, 768);
        ZWindow* root = play.gui->root();
        ASSERT_TRUE(root);
        EXPECT_NEAR(root->scale.x, c.scale, 1e-4);
        EXPECT_NEAR(root->pos.x, c.origin_x, 1e-3);
        EXPECT_NEAR(root->pos.y, c.origin_y, 1e-3);
        // The layout's own outline of the safe area.
        ZView* safe = play.view("safe_area");
        ASSERT_TRUE(safe);
        EXPECT_NEAR(safe->pos.x, c.l, 1e-3);
        EXPECT_NEAR(safe->pos.y, c.t, 1e-3);
        // The view stores a position and a size, so the right and bottom margins are what remains
        // of the screen after both.
        EXPECT_NEAR(vs.sw - safe->pos.x - safe->size.x, c.r, 1e-3);
        EXPECT_NEAR(vs.sh - safe->pos.y - safe->size.y, c.b, 1e-3);
        // The pause button keeps clear of the top right margins, and a click on
        // it through the window's scale and bars pauses the stage.
        const PixelRect pause = play.view_at("pause_button").screen_rect();
        // `screen_rect` is in window pixels, so the safe edge is converted before comparing: units
        // times scale, plus the bar. For 2560x1080 that is 320 + (1365.333 - 14) * 1.40625, about
        // 2220.3.
        EXPECT_LE(pause.x + pause.w, c.origin_x + (vs.sw - c.r) * c.scale + 1e-3);
        EXPECT_GE(pause.y, c.origin_y + c.t * c.scale - 1e-3);
        // Checked before the click, so that the pause seen afterwards can only come from the
        // button.
        EXPECT_FALSE(play.store().paused);
        play.click_view("pause_button");
        EXPECT_TRUE(play.store().paused);
    }
}

// Two rectangles overlap when their spans cross on both axes. The comparisons are strict, so
// rectangles that merely share an edge do not count: one from 0 to 10 and one starting at 10 are
// apart.
bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(GuiScreen, TheInfoBarOfAClickedHeroHidesNoneOfTheBottomButtonsAndStaysInTheWindow) {
    struct Size {
        int w, h;
    };
    // 4:3, 16:9 and a wide window: the bar must find room at each.
    for (const Size z : {Size{1024, 768}, Size{1280, 720}, Size{2560, 1080}}) {
        SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h));
        GuiPlay play(GuiPlayOptions{.width = z.w, .height = z.h});
        // The portrait and the power button are not assumed to be there from the first frame. A
        // click before they show would test nothing, so the case stops here if they fail to
        // appear.
        ASSERT_TRUE(play.play_until([&] { return play.shown("hero_portrait_1") && play.shown("power_button_1"); }, 30))
            << "the stage brings its hero and its powers";
        play.click_view("hero_portrait_1");
        // The bar is measured after these frames, once it has had time to reach its place.
        play.frames(20);
        ASSERT_EQ(play.gui->infobar_type(), 2) << "the hero's stats show";
        const PixelRect bar = play.view_at("infobar_view").screen_rect();
        EXPECT_GE(bar.x, 0);
        EXPECT_GE(bar.y, 0);
        // Half a pixel of slack on the far edges absorbs rounding in the scale from units to
        // pixels.
        EXPECT_LE(bar.x + bar.w, z.w + 0.5);
        EXPECT_LE(bar.y + bar.h, z.h + 0.5);
        // Counts the buttons really compared. Views not shown are skipped below, so without the
        // count a stage with hardly any buttons would pass unnoticed.
        int buttons = 0;
        for (const char* id : {"power_button_1", "power_button_2", "power_button_3", "bag_item_1", "bag_item_2",
                               "bag_item_3", "hero_portrait_1"}) {
            if (!play.shown(id)) continue;
            ++buttons;
            EXPECT_FALSE(overlap(bar, play.view(id)->screen_rect())) << "the bar covers " << id;
        }
        EXPECT_GE(buttons, 5) << "stage 1 shows its powers, bag and hero";
    }
}

TEST(GuiScreen, APhoneTargetReadsThePhoneVariantsOfTheLayout) {
    struct Case {
        std::string target;
        double curtain_parts;  ///< the curtains cover the screen height over this
        std::string hud_image;
    };
    // The divisor gives the curtain's shown height: 768 / 10 = 76.8 units on a phone, 768 / 13 =
    // about 59.08 on the other two. The tablet shares its curtain with the desktop but its HUD
    // picture with the phone, so the two values are checked separately.
    const Case cases[] = {
        {"phone", 10, "ingame_ui_gui_top_info_background"},
        {"tablet", 13, "ingame_ui_gui_top_info_background"},
        {"desktop", 13, "ingame_ui_gui_top_info_background_DESKTOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        GuiPlay play(GuiPlayOptions{.target = c.target});
        EXPECT_EQ(play.gui->root() ? play.view_at("curtain_top_view").field("shown_y").number_or(0) : 0,
                  768 / c.curtain_parts);
        // The cast gives null both when the view is absent and when it is of another type, so the
        // assertion covers both before `image_name` is read.
        auto* hud = dynamic_cast<ZImageView*>(play.view("hud_view"));
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->image_name, c.hud_image);
    }
}

TEST(GuiScreen, TheNotificationColumnHoldsTheTargetsNumberOfIcons) {
    const std::pair<std::string, std::size_t> cases[] = {{"phone", 4}, {"tablet", 8}, {"desktop", 8}};
    // Ten different names, more than the largest limit of eight, so every target has to drop some.
    // A phone is left with four of the ten.
    const char* enemies[] = {"enemy_bandit", "enemy_blackguard", "enemy_shadow_blades", "enemy_shadow_archer",
                             "enemy_crowcaller", "enemy_crow", "enemy_headhunter", "enemy_goblin",
                             "enemy_wulf", "enemy_orc_warrior"};
    for (const auto& [target, most] : cases) {
        SCOPED_TRACE(target);
        GuiPlay play(GuiPlayOptions{.target = target});
        for (const char* name : enemies) play.signals.emit("wave-notification", Value("icon"), Value(name));
        play.frames(1);
        ZView* column = play.view("notification_queue_view");
        ASSERT_TRUE(column);
        // This has to stop the case on failure: `front()` below needs a column that is not empty.
        ASSERT_EQ(column->children().size(), most);
        // The newest on top, the oldest gone.
        EXPECT_EQ(column->children().front()->field("notification"), Value("enemy_orc_warrior"));
    }
}

TEST(GuiScreen, BesideAStageHerosPortraitTheColumnHoldsOneIconLess) {
    GuiPlay play(GuiPlayOptions{.level = "level05", .start_switches = {"skip_cutscenes"}});
    ASSERT_TRUE(play.play_until([&] { return play.find("hero_stage_05_veduzez") != nullptr; }, 3));
    // The signal carries the hero's entity id as a number, which is why the hero must be found in
    // the store first.
    emit_signal(play.store(), "change-stage-hero-image", static_cast<double>(play.find("hero_stage_05_veduzez")->id));
    play.frames(1);
    // The portrait has to be up before the notifications are sent, since its presence is what
    // shortens the column.
    ASSERT_TRUE(play.shown("hero_portrait_101"));
    // Nine names for a column expected to hold seven, one less than the eight of a desktop or
    // tablet, so the result shows a limit and not just the number sent.
    for (const char* name : {"enemy_bandit", "enemy_blackguard", "enemy_shadow_blades", "enemy_shadow_archer",
                             "enemy_crowcaller", "enemy_crow", "enemy_headhunter", "enemy_goblin", "enemy_wulf"})
        play.signals.emit("wave-notification", Value("icon"), Value(name));
    play.frames(1);
    EXPECT_EQ(play.view_at("notification_queue_view").children().size(), 7u);
}

// The "RB" button and its panel show only while the balance service runs:
// the program hands the tool's data over always in a developer build, nil
// while the service is off.
TEST(GuiScreen, TheRemoteBalanceButtonShowsOnlyOverTheToolsData) {
    // All three tables are empty: the button depends on the data being there, not on it listing
    // any sheet.
    const TablePtr sheets = Table::make_record(
        {{"waves_index", Table::make()}, {"waves", Table::make()}, {"errors", Table::make()}});
    // An empty `data` function means no supplier at all, while one that returns nil is a supplier
    // with nothing to give. Both must leave the button out.
    struct Case {
        const char* name;
        std::function<Value()> data;
        bool shown;
    } cases[] = {
        {"no tool", {}, false},
        {"service off", [] { return Value(); }, false},
        {"service on", [sheets] { return Value(sheets); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.remote_balance = c.data});
        EXPECT_EQ(play.shown("remote_balance_button"), c.shown);
        ZView* panel = play.view("remote_balance_view");
        // Without data the panel is not merely hidden, it does not exist in the view tree. That is
        // why the loop moves on before `panel` is used.
        EXPECT_EQ(panel != nullptr, c.shown);
        if (!c.shown) continue;
        play.click_view("remote_balance_button");
        EXPECT_FALSE(panel->hidden) << "the button opens the panel";
    }
}

TEST(GuiScreen, TheRemoteBalancePanelMarksTheSheetInUseAndTheSheetsItLacks) {
    const TablePtr data = Table::make_record(
        {{"waves_index", Table::make()},
         {"waves", Table::make_record({{"sheet_a", Table::make_record({{"description", "more goblins"}})},
                                       {"sheet_b", Table::make()}})},
         {"errors", Table::make()}});
    data->get("waves_index").as_table()->set(Key(1.0), Table::make());
    // The index is nested by number, and the entry at 1, 1 names the sheets. `sheet_b` exists
    // without a description, and `sheet_gone` is named here but has no entry under `waves`, which
    // gives the two odd rows expected below.
    data->get("waves_index").as_table()->get(Key(1.0)).as_table()->set(
        Key(1.0), Table::make_record({{"default", "sheet_a"}, {"alternatives", Table::make({"sheet_b", "sheet_gone"})}}));
    GuiPlay play(GuiPlayOptions{.remote_balance = [data] { return Value(data); }});
    // Reads the list anew at each call, so it can be used again after the restart. A row that is
    // not a label makes the reference cast throw, failing the test.
    const auto rows = [&play] {
        std::vector<std::string> out;
        for (const auto& row : play.view_at("waves_config_list").children())
            out.push_back(dynamic_cast<ZLabel&>(*row).text);
        return out;
    };
    play.click_view("remote_balance_button");
    // The built-in file comes first, then the default, then the alternatives in their order. The
    // mark ">> " and the three spaces have the same width, and `sheet_b` ends in a bare colon and
    // space because its description is missing.
    EXPECT_EQ(rows(), (std::vector<std::string>{">> local waves file included in build (level01)",
                                                "   [DEFAULT] sheet_a : more goblins", "   sheet_b : ",
                                                "   sheet_gone ((SHEET NOT FOUND))"}));
    // The default sheet applied: the stage starts again on it, and the panel says so.
    play.click(play.centre_of("row_2"));
    play.click_view("rb_apply");
    play.frames(2);
    EXPECT_EQ(play.store().current_wave_ss_name, "sheet_a");
    // After the restart the panel has to be opened again before its rows are read.
    play.click_view("remote_balance_button");
    EXPECT_EQ(rows()[0], "   local waves file included in build (level01)");
    EXPECT_EQ(rows()[1], ">> [DEFAULT] sheet_a : more goblins");
}

// A reload shows "DOWNLOADING..." in place of the pages, and the sheets
// that arrive are listed when the download ends.
TEST(GuiScreen, TheRemoteBalancePanelShowsADownloadAndItsResult) {
    const TablePtr data = Table::make_record(
        {{"waves_index", Table::make()}, {"waves", Table::make_record({{"sheet_a", Table::make()}})}, {"errors", Table::make()}});
    data->get("waves_index").as_table()->set(Key(1.0), Table::make());
    // A handle on the same table the supplier returns, so the change made through it further down
    // reaches the panel's data without handing over anything new.
    const TablePtr level = data->get("waves_index").as_table()->get(Key(1.0)).as_table();
    level->set(Key(1.0), Table::make_record({{"default", "sheet_a"}}));
    GuiPlay play(GuiPlayOptions{.remote_balance = [data] { return Value(data); }});
    play.click_view("remote_balance_button");
    // Two rows: the built-in waves file and `sheet_a`.
    ASSERT_EQ(play.view_at("waves_config_list").children().size(), 2u);
    play.signals.emit(SGN_PS_REMOTE_BALANCE_SYNC_STARTED, Value("rgbs"), Value(1));
    EXPECT_TRUE(play.shown("rb_progress")) << "the download shows";
    EXPECT_FALSE(play.shown("rb_ui"));
    // The data changes between the start and end signals, as a real download would change it. The
    // panel lists the new sheet once the second signal arrives.
    data->get("waves").as_table()->set("sheet_b", Table::make());
    level->get(Key(1.0)).as_table()->set("alternatives", Table::make({"sheet_b"}));
    play.signals.emit(SGN_PS_REMOTE_BALANCE_WAVES_CACHED, Value("rgbs"), Value(true), Value(1));
    EXPECT_FALSE(play.shown("rb_progress"));
    EXPECT_TRUE(play.shown("rb_ui"));
    EXPECT_EQ(play.view_at("waves_config_list").children().size(), 3u) << "the new sheet is listed";
    // The close button shuts the panel.
    play.click_view("rb_close");
    EXPECT_FALSE(play.shown("remote_balance_view"));
}

TEST(GuiLayoutData, EveryShaderALayoutNamesIsOneTheLabelsDraw) {
    // The first pattern takes the text between the braces of a `shaders = {...}` list, up to the
    // first closing brace; the second takes each quoted name in it. The second literal needs its
    // own delimiter because the pattern itself contains a bracket followed by a quote, which would
    // end a plain raw string.
    const std::regex list(R"(shaders\s*=\s*\{([^}]*)\})"), name(R"re("([^"]+)")re");
    int named = 0;
    // The path is relative, so the test must run from the directory that holds `data`; a missing
    // folder throws. Subfolders are not searched.
    for (const auto& f : std::filesystem::directory_iterator("data/zui_templates")) {
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        for (std::sregex_iterator l(all.begin(), all.end(), list), end; l != end; ++l) {
            // Kept in a named string because the inner iterators point into it and must not
            // outlive it. The same holds for `all` above.
            const std::string names = (*l)[1];
            for (std::sregex_iterator n(names.begin(), names.end(), name); n != end; ++n, ++named)
                EXPECT_TRUE(find_shader_effect((*n)[1].str())) << f.path().filename() << ": " << (*n)[1];
        }
    }
    // If the layouts' syntax changed and the patterns matched nothing, no shader would be checked
    // at all. Requiring at least eleven names keeps such an empty run from passing.
    EXPECT_GT(named, 10);
}

TEST(GuiLayoutData, TheStageHerosPortraitHasItsOwnPlateAndNoExperience) {
    GuiPlay play;
    ZView* portrait = play.view("hero_portrait_101");
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->image_name, "ingame_ui_gui_portraits_hero_bg_veduzez");
    std::vector<std::string> ids;
    for (const auto& c : portrait->children()) ids.push_back(c->id);
    // The whole list is compared, order included, so an experience bar added to this portrait, or
    // any other extra child, fails here.
    EXPECT_EQ(ids, (std::vector<std::string>{"hover", "hero_face", "group_hero_face_black", "health_bar", "outline", "door"}));
    EXPECT_EQ(portrait->ci("hover")->image_name, "ingame_ui_gui_portraits_hero_bg_veduzez_hover");
}

}  // namespace
}  // namespace zq
