// The first screens of a start on the game's own layouts, driven as a
// player drives them: the splash passes on by itself or at a press, and
// the consent screen's age gate records a birth month and year chosen by
// click, tap, keyboard or pad, and lets nothing past without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/menus/consent_screen.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/screen_test_kit.hpp"
#include "game/menus/splash_screen.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

TEST(SplashScreen, PassesOnByItselfOrAtAPress) {
    struct Case {
        const char* how;
        double within;  // seconds
    } cases[] = {{"wait", 3}, {"click", 0.6}, {"tap", 0.6}, {"key", 0.6}, {"pad", 0.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        MenuPlay p;
        p.open<SplashScreen>();
        ASSERT_TRUE(p.view("image_logo_qf"));
        p.frames(15);  // half a second of the logo
        EXPECT_FALSE(p.outcome);
        const std::string how = c.how;
        if (how == "click") p.click({640, 360});
        if (how == "tap") p.touch({640, 360});
        if (how == "key") p.key("space");
        if (how == "pad") p.pad("a");
        ASSERT_TRUE(p.play_until([&] { return p.outcome.has_value(); }, c.within));
        EXPECT_EQ(p.outcome->as_table()->get("splash_done"), Value(true));
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(SplashScreen, TheLogoStandsAtTheScreensCentre) {
    MenuPlay p;
    p.open<SplashScreen>();
    const Vec2 at = p.centre_of("image_logo_qf");
    EXPECT_NEAR(at.x, 640, 2);
    EXPECT_NEAR(at.y, 360, 4);
}

TEST(SplashMessageScreen, ShowsItsMessageThenPassesOn) {
    MenuPlay p;
    p.open<SplashMessageScreen>();
    EXPECT_TRUE(p.shown("label_splash_message"));
    ASSERT_TRUE(p.play_until([&] { return p.outcome.has_value(); }, 7));
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

// How the player presses a view of the gate.
enum class Way { click, tap, keys, pad };

struct GatePlay {
    MenuPlay& p;
    Way way;
    // Moves the focus onto `id` (tab or the d-pad), or clicks or taps it.
    void press(const std::string& id) {
        if (way == Way::click) return p.click_view(id);
        if (way == Way::tap) return p.touch(p.centre_of(id));
        for (int i = 0; i < 40 && p.focused() != id; ++i) {
            if (way == Way::keys) p.key("tab");
            else p.pad(std::array{"dpdown", "dpright", "dpup", "dpleft"}[(i / 4) % 4]);
        }
        ASSERT_EQ(p.focused(), id) << "the focus never reached " << id;
        if (way == Way::keys) p.key("return");
        else p.pad("a");
    }
    void choose(const std::string& box, std::initializer_list<const char*> steps) {
        press(box);
        ASSERT_TRUE(p.shown("label_choice_value")) << "no wheel opened from " << box;
        for (const char* s : steps) press(s);
        press("button_choice_ok");
        EXPECT_FALSE(p.view("label_choice_value")) << "the wheel stayed open";
    }
};

std::string box_text(MenuPlay& p, const char* box) {
    auto* label = dynamic_cast<ZLabel*>(p.view(box)->ci("label_agemonth"));
    return label ? label->text : "";
}

TEST(ConsentScreen, TheAgeGateRecordsTheMonthAndYearByEveryWayOfPressing) {
    for (Way way : {Way::click, Way::tap, Way::keys, Way::pad}) {
        SCOPED_TRACE(static_cast<int>(way));
        MenuPlay p(MenuPlayOptions{.target = way == Way::tap ? "phone" : "desktop"});
        p.open<ConsentScreen>();
        GatePlay g{p, way};
        EXPECT_EQ(box_text(p, "template_agemonth"), "MM");
        EXPECT_EQ(box_text(p, "template_ageyear"), "YYYY");
        // Confirming before both are chosen does nothing.
        g.press("button_popup_confirm_ok");
        EXPECT_FALSE(p.outcome);
        g.choose("button_agemonth", {"button_choice_more", "button_choice_more"});
        EXPECT_EQ(box_text(p, "template_agemonth"), "03");
        g.press("button_popup_confirm_ok");
        EXPECT_FALSE(p.outcome) << "confirmed without a year";
        g.choose("button_ageyear", {"button_choice_less_10", "button_choice_less_10", "button_choice_more"});
        EXPECT_EQ(box_text(p, "template_ageyear"), "1981");
        g.press("button_popup_confirm_ok");
        ASSERT_TRUE(p.outcome);
        EXPECT_EQ(write_notation(*p.outcome), "{birth_month=3,birth_year=1981,privacy_policy_accepted=true}");
        EXPECT_FALSE(p.outcome->as_table()->has("next_item_name")) << "a named next item skips the consent";
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The nine-slice boxes of a tree: plates, bands.
void nine_slices(ZView& v, std::vector<ZView*>& out) {
    if (v.class_name() == "GG59View") out.push_back(&v);
    for (const auto& c : v.children()) nine_slices(*c, out);
}

// The age gate stands on its plate between its two bands, each drawn over
// the whole of its box, so its texts never lie on the moving logo.
TEST(ConsentScreen, TheGatesPlateAndBandsAreDrawnWhole) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> renderer = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.renderer = renderer.get()});
    p.open<ConsentScreen>();
    p.frames(60);
    ZView* gate = p.view("button_popup_confirm_ok");
    ASSERT_TRUE(gate);
    while (gate->parent() && gate->parent()->parent()) gate = gate->parent();
    std::vector<ZView*> boxes;
    nine_slices(*gate, boxes);
    ASSERT_GE(boxes.size(), 3u) << "the plate and two bands";
    for (ZView* box : boxes) {
        const std::vector<screen_kit::Quad> quads = screen_kit::quads_of(*p.root(), *box);
        ASSERT_FALSE(quads.empty()) << "a box of the gate is not drawn";
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
        for (const screen_kit::Quad& q : quads) {
            x0 = std::min(x0, q.x0), y0 = std::min(y0, q.y0), x1 = std::max(x1, q.x1), y1 = std::max(y1, q.y1);
        }
        const PixelRect r = box->screen_rect();
        EXPECT_NEAR(x0, r.x, 2);
        EXPECT_NEAR(y0, r.y, 2);
        EXPECT_NEAR(x1, r.x + r.w, 2);
        EXPECT_NEAR(y1, r.y + r.h, 2);
    }
    EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
}

TEST(ConsentScreen, NothingButConsentPassesTheGate) {
    MenuPlay p;
    p.open<ConsentScreen>();
    // Closing the gate asks whether to leave; "no" (escape, backspace, the
    // pad's B) comes back to it.
    for (const char* k : {"escape", "backspace"}) {
        p.key(k);
        EXPECT_TRUE(p.shown("popup_message")) << k;
        p.key(k);
        EXPECT_FALSE(p.shown("popup_message")) << k;
    }
    p.pad("b");
    p.pad("b");
    p.click({5, 5});  // the black overlay's corner, outside the gate
    p.frames(60);
    EXPECT_FALSE(p.outcome);
    EXPECT_TRUE(p.shown("button_popup_confirm_ok")) << "the gate was closed";
    // A wheel closed by escape leaves its box unchosen.
    p.click_view("button_agemonth");
    p.click_view("button_choice_more");
    p.key("escape");
    EXPECT_FALSE(p.view("label_choice_value"));
    EXPECT_EQ(box_text(p, "template_agemonth"), "MM");
    EXPECT_TRUE(p.shown("button_popup_confirm_ok"));
}

// A player who will not give a birth date can leave: escape asks, yes ends
// the program with nothing recorded.
TEST(ConsentScreen, ThePlayerCanDeclineAndLeaveTheGame) {
    MenuPlay p;
    p.open<ConsentScreen>();
    p.key("escape");
    ASSERT_TRUE(p.shown("popup_message"));
    EXPECT_FALSE(p.shown("button_popup_confirm_ok")) << "the question stands alone";
    p.click_view("button_popup_yes");
    ASSERT_TRUE(p.outcome);
    EXPECT_EQ(write_notation(*p.outcome), "{quit=true}");
}

// Keys alone walk the gate in the order it reads: month, year, the two
// links, confirm; after a wheel the focus is back on its box, so the next
// arrow goes on from there.
TEST(ConsentScreen, TheArrowsAndTabWalkTheGateInItsOnScreenOrder) {
    MenuPlay p;
    p.open<ConsentScreen>();
    std::vector<std::string> walked;
    for (int i = 0; i < 6; ++i) {
        p.key("tab");
        walked.push_back(p.focused());
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"button_agemonth", "button_ageyear", "button_privacypolicy",
                                                "button_termsofservice", "button_popup_confirm_ok",
                                                "button_agemonth"}));
    // The month by return, +1 and OK, all by keys.
    p.key("return");
    ASSERT_TRUE(p.shown("label_choice_value"));
    while (p.focused() != "button_choice_more") p.key("right");
    p.key("return");
    while (p.focused() != "button_choice_ok") p.key("down");
    p.key("return");
    EXPECT_EQ(box_text(p, "template_agemonth"), "02");
    EXPECT_EQ(p.focused(), "button_agemonth");
    p.key("right");
    EXPECT_EQ(p.focused(), "button_ageyear");
    p.key("return");
    EXPECT_EQ(p.view_as<ZLabel>("label_choice_title").text, p.locale.text("POPUP_AGE_CHOICE_YEAR"));
    p.key("escape");
    p.key("down");
    EXPECT_EQ(p.focused(), "button_termsofservice");
    p.key("left");
    EXPECT_EQ(p.focused(), "button_privacypolicy");
    p.key("down");
    EXPECT_EQ(p.focused(), "button_popup_confirm_ok");
}

TEST(ConsentScreen, TheOverlayFadesAndLetsEveryTapThrough) {
    MenuPlay p;
    p.open<ConsentScreen>();
    ZView* overlay = p.view("intro_overlay");
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->propagate_on_click && overlay->propagate_on_down && overlay->propagate_on_up);
    p.frames(40);
    EXPECT_TRUE(overlay->hidden || overlay->alpha == 0);
    // On desktops the background rests 40 units below the centre, the logo 70 above it.
    EXPECT_NEAR(p.view_at("bg_exo_main").pos.y - p.view_at("bg_exo_logo").pos.y, 110, 0.01);
}

TEST(ConsentScreen, TheDocumentsOpenFromTheirButtons) {
    MenuPlay p;
    p.services.bundle_id = "com.zq6.test";
    p.services.remote_value = [](std::string_view name) -> Value {
        // The build's own entry comes before the default.
        if (name == "url_privacy_policy")
            return Value(Table::make_record(
                {{"default", "https://www.zq6.invalid/PP"}, {"com.zq6.test", "https://www.zq6.invalid/PP-test"}}));
        if (name == "url_terms_of_service") return Value(Table::make_record({{"default", "https://www.zq6.invalid/TOS"}}));
        return {};
    };
    p.open<ConsentScreen>();
    p.click_view("button_privacypolicy");
    p.click_view("button_termsofservice");
    EXPECT_EQ(p.opened_urls,
              (std::vector<std::string>{"https://www.zq6.invalid/PP-test", "https://www.zq6.invalid/TOS"}));
    EXPECT_FALSE(p.outcome);
}

}  // namespace
}  // namespace zq
