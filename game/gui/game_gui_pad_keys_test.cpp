// The stage's key popup and pad on the game's own layouts, driven through
// the GUI's input: the popup's No and Yes show which one Return presses and
// the key cap that opened it has the focus again when it closes; the pad's
// buttons do in a stage what the options' gamepad help says they do.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// A stage whose options popup saves into a record kept here.
struct SavingStage {
    explicit SavingStage(GuiPlayOptions options) : play(std::move(options)) {
        OptionsServices& o = play.gui->options_services();
        o.load_settings = [this] { return saved; };
        o.save_settings = [this](const TablePtr& t) {
            saved = t->deep_copy();
            return true;
        };
    }
    GuiPlay play;
    TablePtr saved = Table::make();
};

const ZView* focused(GuiPlay& play) { return play.root() ? play.root()->focused_view() : nullptr; }

// The focused view's id, empty when nothing has the focus.
std::string focused_id(GuiPlay& play) {
    const ZView* v = focused(play);
    return v ? v->id : std::string();
}

// Pixels round `v` that differ between two frames.
int changed_round(const RgbaImage& a, const RgbaImage& b, const ZView& v) {
    return focus_kit::changed_round(a, b, v.screen_rect(), 6).first;
}

TEST(GuiKeyPopup, TheMarkedButtonIsTheOneReturnPressesAndTheKeyCapHasTheFocusBack) {
    struct Case {
        const char* name;
        int tabs;          // presses of tab once the key is chosen
        const char* kept;  // the first power's key afterwards
    };
    const Case cases[] = {{"return on the marked yes gives the key", 0, "7"},
                          {"tab marks no, and return keeps the old key", 1, "1"},
                          {"tab twice is back on yes", 2, "7"}};
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavingStage t(GuiPlayOptions{.level = "level01", .gui_renderer = r.get()});
        GuiPlay& play = t.play;
        play.frames(10);
        play.key("p");
        ASSERT_TRUE(play.gui->options_view());
        for (int i = 0; i < 3; ++i) play.key("pagedown");  // the shortcuts page
        for (int i = 0; i < 40 && focused_id(play) != "button_custom_key_pow_1"; ++i) play.key("tab");
        ASSERT_EQ(focused_id(play), "button_custom_key_pow_1");
        play.key("return");
        ZView* yes = play.view("button_shortcut_config_yes");
        ZView* no = play.view("button_shortcut_config_no");
        ASSERT_TRUE(yes && no) << "the key popup is up";
        play.key("7");
        EXPECT_EQ(focused(play), yes) << "with a key to give, return's button is marked";

        const RgbaImage on_yes = focus_kit::drawn(*play.root(), *r);
        play.key("tab");
        EXPECT_EQ(focused(play), no);
        const RgbaImage on_no = focus_kit::drawn(*play.root(), *r);
        EXPECT_GT(changed_round(on_yes, on_no, *yes), 40) << "yes looks other when marked";
        EXPECT_GT(changed_round(on_yes, on_no, *no), 40) << "no looks other when marked";
        play.key("tab");  // back on yes
        for (int i = 0; i < c.tabs; ++i) play.key("tab");

        play.key("return");
        play.frames(1);
        EXPECT_FALSE(play.view("button_shortcut_config_yes")) << "the popup closed";
        EXPECT_EQ(t.saved->get("key_pow_1").string_or("1"), c.kept);
        const ZView* cap = focused(play);
        ASSERT_TRUE(cap);
        EXPECT_EQ(cap->id, "button_custom_key_pow_1");
        // The mark is drawn round it now, with no arrow pressed.
        const RgbaImage marked = focus_kit::drawn(*play.root(), *r);
        play.root()->focus_view(nullptr);
        const RgbaImage unmarked = focus_kit::drawn(*play.root(), *r);
        EXPECT_GT(changed_round(marked, unmarked, *cap), 40) << "the key cap shows the focus";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// Escape leaves the key as it was and the focus on the cap, as No does.
TEST(GuiKeyPopup, EscapeGivesTheFocusBackToTheKeyCapUnchanged) {
    SavingStage t(GuiPlayOptions{.level = "level01"});
    t.play.key("p");
    for (int i = 0; i < 3; ++i) t.play.key("pagedown");
    for (int i = 0; i < 40 && focused_id(t.play) != "button_custom_key_wave"; ++i) t.play.key("tab");
    ASSERT_EQ(focused_id(t.play), "button_custom_key_wave");
    t.play.key("return");
    ASSERT_TRUE(t.play.view("button_shortcut_config_yes"));
    t.play.key("k");
    t.play.key("escape");
    t.play.frames(1);
    EXPECT_FALSE(t.play.view("button_shortcut_config_yes"));
    EXPECT_TRUE(t.play.gui->options_view()) << "only the key popup closed";
    EXPECT_EQ(t.saved->get("key_wave").string_or("n"), "n");
    EXPECT_EQ(focused_id(t.play), "button_custom_key_wave");
}

// A team of four on a stage, so both shoulders have a hero to pick.
GuiPlayOptions team_stage() {
    std::string why;
    TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(slot) << why;
    slot = slot ? slot->deep_copy() : Table::make();
    TablePtr team = Table::make();
    for (const char* h : {"hero_connor", "hero_dazazad", "hero_drakkan", "hero_ignus"}) team->push(Value(h));
    TablePtr by_mode = Table::make();
    by_mode->set(Key(GAME_MODE_EXTRA_HEROES), Value(team));
    slot->set("team_for_mode", Value(by_mode));
    return GuiPlayOptions{.level = "level05", .mode = GAME_MODE_EXTRA_HEROES, .slot = slot};
}

// What the player sees of the HUD's picks: the aim and whom it moves, the
// next wave's report, the next wave called.
std::string hud_state(GuiPlay& play, bool wave_called = false) {
    std::string s = play.gui->aim() == GuiAim::hero ? "hero aim" : play.gui->aim() == GuiAim::none ? "no aim" : "other aim";
    if (const EntityPtr e = play.gui->selected_entity()) s += " on " + e->template_name.str();
    if (play.shown("incoming_tooltip")) s += ", wave report";
    if (wave_called || play.store().send_next_wave) s += ", wave called";
    if (!play.shown("wave_flag")) s += ", no wave flag";
    return s;
}

// The text the help page shows at a caption.
std::string caption(GuiPlay& play, const char* id) {
    if (auto* l = dynamic_cast<ZLabel*>(play.view(id)); l && focus_kit::shown_in_tree(l)) return l->text;
    return "<no caption " + std::string(id) + ">";
}

TEST(GuiPadHelp, EachPadButtonDoesInAStageWhatTheHelpPageCaptionsAndTheKeyOfThatActionDo) {
    struct Case {
        const char* button;
        const char* caption_id;
        const char* caption;  // what the help page shows there
        const char* binding;  // the key of the same action
    };
    const Case cases[] = {{"leftshoulder", "label_lb", "Select hero 1", "key_hero_1"},
                          {"rightshoulder", "label_rb", "Select hero 2", "key_hero_2"},
                          {"y", "label_y", "Wave info", "key_wave_info"},
                          {"x", "label_x", "Send wave", "key_wave"}};
    {
        GuiPlay play(team_stage());
        play.pad("start");
        ASSERT_TRUE(play.gui->options_view());
        play.key("pagedown");  // the gamepad help
        for (const Case& c : cases) EXPECT_EQ(caption(play, c.caption_id), c.caption) << c.button;
        // The cross's four captions each say where it moves.
        std::set<std::string> cross;
        for (const char* id : {"label_du", "label_dd", "label_dl", "label_dr"}) cross.insert(caption(play, id));
        EXPECT_EQ(cross.size(), 4u) << "four texts for four directions";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        GuiPlay by_pad(team_stage()), by_key(team_stage());
        // The wave flag is up, so there is a next wave to report and call.
        for (GuiPlay* p : {&by_pad, &by_key}) ASSERT_TRUE(p->play_until([&] { return p->shown("wave_flag"); }, 30));
        const std::string before = hud_state(by_pad);
        by_pad.pad(c.button);
        by_key.key(std::string(default_gui_key(c.binding)));
        // The call is taken by the next tick: read it before the frame.
        const bool pad_called = by_pad.store().send_next_wave, key_called = by_key.store().send_next_wave;
        by_pad.frames(1);
        by_key.frames(1);
        EXPECT_NE(hud_state(by_pad, pad_called), before) << "the button does something";
        EXPECT_EQ(hud_state(by_pad, pad_called), hud_state(by_key, key_called));
    }
}

}  // namespace
}  // namespace zq
