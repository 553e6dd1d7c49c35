// The pause's options popup over a stage on the game's data, played through
// its input: it pauses and gives the stage back, a key rebound on its
// shortcuts page drives the stage's controls at once, and its quit and
// restart buttons end or restart the stage.

#include <gtest/gtest.h>

#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// A stage whose options popup saves into a record kept here, as the
// program's saves into the settings file.
struct OptionsStage {
    explicit OptionsStage(GuiPlayOptions options = GuiPlayOptions{.level = "level01"}) : play(std::move(options)) {
        OptionsServices& o = play.gui->options_services();
        o.load_settings = [this] { return saved; };
        o.save_settings = [this](const TablePtr& t) {
            saves++;
            saved = t->deep_copy();
            return true;
        };
    }
    void open_page(int n) {
        play.click_view("pause_button");
        ASSERT_TRUE(play.gui->options_view());
        play.click_view("button_page_0" + std::to_string(n));
    }
    // The shortcuts page's button of `binding` given `key`, confirmed.
    void rebind(const std::string& binding, const char* key) {
        play.click_view("button_custom_" + binding);
        play.key(key);
        play.click_view("button_shortcut_config_yes");
        play.frames(1);
    }
    GuiPlay play;
    TablePtr saved = Table::make();
    int saves = 0;
};

TEST(GuiOptions, ThePauseButtonOpensTheOptionsAndHoldsTheStageUntilContinue) {
    OptionsStage t;
    t.play.click_view("pause_button");
    ASSERT_TRUE(t.play.gui->options_view());
    EXPECT_TRUE(t.play.store().paused);
    const double ts = t.play.store().tick_ts;
    t.play.frames(10);
    EXPECT_EQ(t.play.store().tick_ts, ts);
    t.play.click_view("options_continue_button");
    EXPECT_FALSE(t.play.gui->options_view());
    EXPECT_FALSE(t.play.store().paused);
    // The keyboard's p opens and closes it too.
    t.play.key("p");
    EXPECT_TRUE(t.play.gui->options_view());
    t.play.key("p");
    EXPECT_FALSE(t.play.gui->options_view());
    EXPECT_FALSE(t.play.store().paused);
    EXPECT_EQ(t.play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiOptions, OnAPhoneThePausePopupSilencesTheMusicAndItsCloseButtonResumes) {
    OptionsStage t(GuiPlayOptions{.level = "level01", .is_mobile = true, .target = "phone"});
    t.play.click_view("pause_button");
    ASSERT_TRUE(t.play.shown("toggle_ingame_music"));
    EXPECT_TRUE(t.play.store().paused);
    t.play.click_view("toggle_ingame_music");
    EXPECT_EQ(t.saved->get("volume_music").number_or(-1), 0);
    t.play.click_view("toggle_ingame_music");
    EXPECT_EQ(t.saved->get("volume_music").number_or(-1), 1);
    t.play.click_view("button_close_popup");
    EXPECT_FALSE(t.play.gui->options_view());
    EXPECT_FALSE(t.play.store().paused);
    EXPECT_EQ(t.play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiOptions, AReboundKeyMovesTheFocusAndTheOldOneNoLonger) {
    OptionsStage t;
    t.open_page(4);
    ASSERT_TRUE(t.play.shown("button_custom_key_up"));
    t.rebind("key_up", "w");
    EXPECT_EQ(t.saved->get("key_up").string_or(""), "w");
    t.play.key("escape");
    ASSERT_FALSE(t.play.gui->options_view());
    // The first step shows the focus; the next ones move it.
    t.play.key("w");
    ASSERT_TRUE(t.play.gui->focus_point());
    const Vec2 from = *t.play.gui->focus_point();
    t.play.key("w");
    EXPECT_GT(t.play.gui->focus_point()->y, from.y);
    const Vec2 after = *t.play.gui->focus_point();
    t.play.key("up");
    EXPECT_EQ(t.play.gui->focus_point()->y, after.y) << "up is no longer bound to a move";
    EXPECT_EQ(t.play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(GuiOptions, AKeyInUseIsSwappedReservedKeysAreRefusedAndResetRestoresTheDefaults) {
    OptionsStage t(GuiPlayOptions{.level = "level03"});
    t.open_page(4);
    // n sends the wave: given to the first power, the wave takes the power's 1.
    t.rebind("key_pow_1", "n");
    EXPECT_EQ(t.saved->get("key_pow_1").string_or(""), "n");
    EXPECT_EQ(t.saved->get("key_wave").string_or(""), "1");
    // In the stage n now picks the first power and calls no wave.
    t.play.key("escape");
    ASSERT_FALSE(t.play.gui->options_view());
    t.play.key("n");
    EXPECT_EQ(t.play.gui->aim(), GuiAim::power);
    EXPECT_FALSE(t.play.store().send_next_wave);
    t.play.key("escape");
    t.open_page(4);
    // Escape is the screens' own: refused, and a second escape cancels.
    t.play.click_view("button_custom_key_pow_2");
    t.play.key("return");
    t.play.key("escape");
    t.play.frames(1);
    EXPECT_TRUE(t.saved->get("key_pow_2").is_nil() || t.saved->get("key_pow_2").string_or("") == "2");
    EXPECT_TRUE(t.play.gui->options_view()) << "the escape closed only the key popup";
    t.play.click_view("button_reset_shortcuts");
    EXPECT_EQ(t.saved->get("key_pow_1").string_or(""), "1");
    EXPECT_EQ(t.saved->get("key_wave").string_or(""), "n");
}

// The text of the key popup's message.
std::string key_message(GuiPlay& play) {
    ZView* popup = play.view("button_shortcut_config_yes");
    for (ZView* v = popup; v; v = v->parent()) {
        if (ZView* contents = v->ci("contents")) {
            for (const auto& c : contents->children())
                if (auto* l = dynamic_cast<ZLabel*>(c.get()); l && c->id == "label") return l->text;
        }
    }
    return {};
}

// Every key the stage answers is known to the page: an item's key is in use
// (and swapped), a camera key is told as the camera's before it is given.
TEST(GuiOptions, ItemAndCameraKeysAreToldAsInUse) {
    OptionsStage t(GuiPlayOptions{.level = "level03"});
    t.open_page(4);
    t.play.click_view("button_custom_key_pow_1");
    t.play.key("4");
    EXPECT_NE(key_message(t.play).find("Use item 1"), std::string::npos) << key_message(t.play);
    t.play.click_view("button_shortcut_config_yes");
    t.play.frames(1);
    EXPECT_EQ(t.saved->get("key_pow_1").string_or(""), "4");
    EXPECT_EQ(t.saved->get("key_item_1").string_or(""), "1");
    t.play.click_view("button_custom_key_pow_2");
    t.play.key("w");
    EXPECT_NE(key_message(t.play).find("camera"), std::string::npos) << key_message(t.play);
    t.play.click_view("button_shortcut_config_yes");
    t.play.frames(1);
    EXPECT_EQ(t.saved->get("key_pow_2").string_or(""), "w");
    // In the stage 4 now picks the first power.
    t.play.key("escape");
    ASSERT_FALSE(t.play.gui->options_view());
    t.play.key("4");
    EXPECT_EQ(t.play.gui->aim(), GuiAim::power);
}

TEST(GuiOptions, QuitEndsTheStageAndRestartStartsItAgain) {
    {
        OptionsStage t;
        t.open_page(1);
        t.play.click_view("options_quit_button");
        t.play.frames(2);
        EXPECT_EQ(t.play.done.string_or(""), "quit");
    }
    {
        OptionsStage t;
        t.play.frames(30);
        const double ts = t.play.store().tick_ts;
        ASSERT_GT(ts, 0);
        t.open_page(1);
        t.play.click_view("options_restart_button");
        t.play.frames(2);
        EXPECT_FALSE(t.play.gui->options_view());
        EXPECT_LT(t.play.store().tick_ts, ts);
        EXPECT_FALSE(t.play.store().paused);
    }
}

}  // namespace
}  // namespace zq
