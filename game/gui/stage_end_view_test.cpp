// The victory and defeat views over a stage on the game's data, played
// through the screen's input: while one shows it holds the keys, the pad
// and the pointer (nothing of the HUD under it reacts), no balloon or
// tooltip of the HUD is drawn over it, and once a restart has closed it the
// HUD takes keys and clicks again; the game-mode badge of a victory leaves
// its stars clear on every target.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

bool inside(const ZView* v, const ZView* holder) {
    for (; v; v = v->parent())
        if (v == holder) return true;
    return false;
}

// The stage ends with the given outcome and its view's buttons have fallen in.
// A victory: the waves are over and no enemy is left (stage 1's lesson
// sends its own).
void end_stage(GuiPlay& play, bool victory) {
    Store& s = play.store();
    if (!victory) s.lives = 0;
    const char* id = victory ? "victory_view" : "defeat_view";
    ASSERT_TRUE(play.play_until(
        [&] {
            if (victory && s.game_outcome.is_nil()) {
                s.waves_finished = true;
                for (const auto& [eid, e] : s.entities)
                    if (e->enemy && !e->pending_removal) queue_remove(s, e);
            }
            return play.shown(id);
        },
        30))
        << id << " opens";
    play.frames(260);
}

// Nothing of the HUD answered: no options, no shop, no power aimed, the
// stage not left, and no HUD control holds the focus.
void expect_hud_untouched(GuiPlay& play, const ZView* end) {
    EXPECT_EQ(play.gui->options_view(), nullptr) << "the options opened under the end view";
    EXPECT_FALSE(play.shown("popup_ingame_shop_container")) << "the shop opened under the end view";
    EXPECT_EQ(play.gui->aim(), GuiAim::none);
    EXPECT_TRUE(play.done.is_nil()) << "the stage was left";
    EXPECT_TRUE(end && !end->hidden) << "the end view closed";
    if (ZView* f = play.window().focused_view()) {
        EXPECT_TRUE(inside(f, end)) << "the focus went to " << f->id << " under the end view";
    }
}

Vec2 centre(const ZView& v) {
    const PixelRect r = v.screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

TEST(StageEndView, TheVictoryViewKeepsTheKeysThePadAndTheClicksOffTheHudUnderIt) {
    struct Case {
        const char* name;
        std::function<void(GuiPlay&)> act;
    };
    const std::vector<Case> cases = {
        {"right", [](GuiPlay& p) { for (int i = 0; i < 4; ++i) p.key("right"); }},
        {"tab", [](GuiPlay& p) { for (int i = 0; i < 4; ++i) p.key("tab"); }},
        {"down then left and right", [](GuiPlay& p) { for (const char* k : {"down", "left", "left", "right", "right", "right"}) p.key(k); }},
        {"the pad's cross", [](GuiPlay& p) { for (const char* b : {"dpright", "dpright", "dpdown", "dpleft", "dpleft"}) p.pad(b); }},
        {"p", [](GuiPlay& p) { p.key("p"); }},
        {"the pad's start", [](GuiPlay& p) { p.pad("start"); }},
        {"a power's and an item's key", [](GuiPlay& p) { p.key("1"); p.key("q"); p.pad("x"); p.pad("y"); }},
        {"a click on the pause button", [](GuiPlay& p) { p.click(centre(p.view_at("pause_button"))); }},
        {"a click on a bag item", [](GuiPlay& p) { p.click(centre(p.view_at("bag_item_1"))); }},
        {"a tap on the bag's last item", [](GuiPlay& p) { p.touch(centre(p.view_at("bag_item_3"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.level = "level03"});
        play.frames(300);
        end_stage(play, true);
        const ZView* end = play.view("victory_view");
        c.act(play);
        play.frames(2);
        expect_hud_untouched(play, end);
        // The focus stays on the view's buttons: return presses one of them.
        play.key("down");
        ZView* f = play.window().focused_view();
        ASSERT_TRUE(f) << "a key shows the focus on the end view";
        EXPECT_TRUE(f->id == "button_vd_continue" || f->id == "button_vd_restart") << f->id;
        play.key("return");
        play.frames(2);
        EXPECT_TRUE(play.done.is_table() || play.store().game_outcome.is_nil()) << "return on " << f->id << " did nothing";
    }
}

// After the end view closes by a restart (its button clicked, or pressed
// by the pad), and again after a restart from the pause's options, the
// HUD's keys and clicks work: an arrow shows the stage's focus, p pauses,
// a bag item's click opens the shop.
TEST(StageEndView, AfterADefeatsRestartTheHudTakesKeysAndClicksAgain) {
    struct Case {
        const char* name;
        bool victory;
        std::function<void(GuiPlay&)> restart;
    };
    const std::vector<Case> cases = {
        {"defeat, restart clicked", false,
         [](GuiPlay& p) { p.click(centre(*p.view_at("group_defeat").ci("button_vd_restart"))); }},
        {"defeat, restart by the pad", false, [](GuiPlay& p) { p.pad("dpdown"); p.pad("a"); }},
        {"victory, restart by the keys", true, [](GuiPlay& p) { p.key("down"); p.key("left"); p.key("return"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(GuiPlayOptions{.level = "level03"});
        play.frames(300);
        end_stage(play, c.victory);
        c.restart(play);
        play.frames(2);
        ASSERT_TRUE(play.store().game_outcome.is_nil()) << "a fresh stage";
        ASSERT_FALSE(play.shown("defeat_view") || play.shown("victory_view"));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "after the end view's restart" : "after the options' restart");
            play.frames(30);
            play.key("right");
            EXPECT_TRUE(play.shown("mouse_pointer")) << "an arrow shows the stage's focus";
            play.key("p");
            EXPECT_TRUE(play.gui->options_view()) << "p pauses";
            play.key("p");
            ASSERT_FALSE(play.gui->options_view());
            play.click_view("bag_item_1");
            EXPECT_TRUE(play.shown("popup_ingame_shop_container")) << "a bag item's click opens the shop";
            play.key("escape");
            play.frames(2);
            ASSERT_FALSE(play.shown("popup_ingame_shop_container"));
            if (round == 1) break;
            play.click_view("pause_button");
            ASSERT_TRUE(play.gui->options_view()) << "the pause button opens the options";
            play.click_view("button_page_01");
            play.click_view("options_restart_button");
            play.frames(2);
            ASSERT_FALSE(play.gui->options_view());
        }
        EXPECT_TRUE(play.done.is_nil());
    }
}

// Stage 1's balloons (the new power's, the build hint at a spot), and a
// ring's build tooltip, are up as the stage is won: in the drawn frame of
// the victory view not one of their pixels shows, nor of a balloon the
// stage's script shows after the end.
TEST(StageEndView, NoBalloonOrTooltipOfTheHudIsDrawnOverTheVictory) {
    struct Case {
        const char* name;
        const char* level;
        std::function<void(GuiPlay&)> show;
    };
    const std::vector<Case> cases = {
        {"stage 1's balloons", "level01",
         [](GuiPlay& p) {
             emit_signal(p.store(), "show-balloon_tutorial", "TB_POWER1", false);
             emit_signal(p.store(), "show-balloon_tutorial-pos", "TB_BUILD", false,
                         Value(Table::make_record({{"x", 779.0}, {"y", 396.0}})));
             p.frames(2);
             EXPECT_EQ(p.gui->balloons_shown().size(), 2u);
         }},
        {"a ring's build tooltip", "level03",
         [](GuiPlay& p) {
             p.click_entity(tower_on_holder(p.store(), "2"));
             p.click(p.centre_of("tower_menu_tw_upgrade"));
             EXPECT_TRUE(p.shown("tower_menu_tooltip"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SdlContext sdl;
        const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
        GuiPlay play(GuiPlayOptions{.level = c.level, .gui_renderer = r.get()});
        play.frames(60);
        const auto tips = [&] {
            std::vector<ZView*> out;
            const std::function<void(ZView&)> walk = [&](ZView& v) {
                if (v.id.starts_with("balloon_box_") || v.id == "tower_menu_tooltip" || v.id == "incoming_tooltip")
                    out.push_back(&v);
                for (const auto& ch : v.children()) walk(*ch);
            };
            walk(play.window());
            return out;
        };
        // What the frame shows of them: the pixels that change when they go.
        const auto their_pixels = [&] {
            const RgbaImage with = focus_kit::drawn(play.window(), *r);
            std::vector<std::pair<ZView*, bool>> was;
            for (ZView* v : tips()) was.emplace_back(v, std::exchange(v->hidden, true));
            const RgbaImage without = focus_kit::drawn(play.window(), *r);
            for (auto& [v, h] : was) v->hidden = h;
            return focus_kit::changed_round(with, without, PixelRect{0, 0, 1280, 720}, 0).first;
        };
        c.show(play);
        ASSERT_GT(their_pixels(), 2000) << "they are drawn while the stage plays";
        end_stage(play, true);
        EXPECT_EQ(their_pixels(), 0) << "balloons or tooltips show over the victory";
        emit_signal(play.store(), "show-balloon_tutorial", "TB_POWER2", false);
        play.frames(30);
        EXPECT_EQ(their_pixels(), 0) << "a balloon shown after the end is drawn over the victory";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// Whether the frame draws `v`: it and every view over it shown and not
// fully faded, and it holds an image or a text.
bool drawn(const ZView& v) {
    for (const ZView* p = &v; p; p = p->parent())
        if (p->hidden || p->alpha <= 0) return false;
    if (const auto* image = dynamic_cast<const ZImageView*>(&v)) return !image->image_name.empty();
    if (const auto* label = dynamic_cast<const ZLabel*>(&v)) return !label->text.empty();
    return false;
}

// The box round what `v` and its children draw, as the frame places them
// (their timelines' moves, scales and turns applied); none when nothing.
std::optional<PixelRect> drawn_box(const ZView& v) {
    std::optional<PixelRect> box;
    if (drawn(v)) box = v.screen_rect();
    for (const auto& c : v.children()) {
        const std::optional<PixelRect> b = drawn_box(*c);
        if (!b) continue;
        if (!box) {
            box = b;
            continue;
        }
        const double x1 = std::max(box->x + box->w, b->x + b->w), y1 = std::max(box->y + box->h, b->y + b->h);
        box->x = std::min(box->x, b->x);
        box->y = std::min(box->y, b->y);
        box->w = x1 - box->x;
        box->h = y1 - box->y;
    }
    return box;
}

// A three-star victory on each target the game lays out for, at the
// target's usual window shapes (and one narrower and one wider than its
// aspect bounds): through the loop of the game-mode badge, the box of what
// the badge draws (its turning plate, its picture, its word's box, which a
// longer word of another language fills) meets no star's and stays in the
// window.
TEST(StageEndView, TheModeBadgeLeavesEveryStarClearOnEveryTarget) {
    struct Case {
        const char* target;
        int w, h;
    };
    const Case cases[] = {
        {"desktop", 1024, 768}, {"desktop", 1280, 800}, {"desktop", 1280, 720}, {"desktop", 1600, 600},
        {"tablet", 1280, 1024}, {"tablet", 1024, 768},  {"phone", 1170, 540},   {"phone", 1024, 768},
    };
    const auto meet = [](const PixelRect& a, const PixelRect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    const auto text = [](const PixelRect& r) {
        return std::to_string(int(r.x)) + "," + std::to_string(int(r.y)) + " " + std::to_string(int(r.w)) + "x" +
               std::to_string(int(r.h));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        GuiPlay play(GuiPlayOptions{.level = "level03", .target = c.target, .width = c.w, .height = c.h});
        play.frames(300);
        end_stage(play, true);
        const ZView* badge = play.view("timeline_vd_modes_badge");
        ASSERT_TRUE(badge);
        ASSERT_TRUE(play.view("star_3")) << "a stage won with every life earns three stars";
        std::string covered;  // the first frame's meetings, if any
        for (int frame = 0; frame < 15 && covered.empty(); ++frame) {
            const std::optional<PixelRect> drawn_badge = drawn_box(*badge);
            ASSERT_TRUE(drawn_badge) << "the badge draws nothing";
            EXPECT_TRUE(drawn_badge->x >= 0 && drawn_badge->y >= 0 && drawn_badge->x + drawn_badge->w <= c.w &&
                        drawn_badge->y + drawn_badge->h <= c.h)
                << "the badge at " << text(*drawn_badge) << " leaves the window";
            for (const char* id : {"star_1", "star_2", "star_3"}) {
                const ZView* star = play.view(id);
                ASSERT_TRUE(star && drawn(*star)) << id << " is not drawn";
                if (meet(*drawn_badge, star->screen_rect()))
                    covered += "\nat loop frame " + std::to_string(frame) + " the badge at " + text(*drawn_badge) +
                               " covers " + id + " at " + text(star->screen_rect());
            }
            play.frames(1);
        }
        EXPECT_EQ(covered, "");
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq
