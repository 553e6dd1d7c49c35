// The bottom row of the desktop HUD: hero portraits, then the power buttons,
// on the bar that stretches under them.

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/world/level_entities.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A mode with more heroes than the layout's two places: the powers move
// right of the last portrait and the bar reaches under all of them, at
// either window shape.
TEST(GuiHeroRow, ThePowerButtonsStandRightOfEveryHeroPortrait) {
    struct Case {
        double mode;
        int width, height;
    };
    const Case cases[] = {{GAME_MODE_CAMPAIGN, 1280, 720}, {GAME_MODE_EXTRA_HEROES, 1280, 720}, {GAME_MODE_EXTRA_HEROES, 1024, 768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.width));
        // The team the slot keeps for the mode, as the level select's team slots leave it.
        std::string why;
        TablePtr slot = load_slot_template("data/slot_template.tbl", &why);
        ASSERT_TRUE(slot) << why;
        slot = slot->deep_copy();
        TablePtr team = Table::make();
        for (const char* h : {"hero_connor", "hero_dazazad", "hero_drakkan", "hero_ignus"}) team->push(Value(h));
        TablePtr by_mode = Table::make();
        by_mode->set(Key(c.mode), Value(team));
        slot->set("team_for_mode", Value(by_mode));
        GuiPlay play(GuiPlayOptions{.level = "level05", .mode = c.mode, .slot = slot, .width = c.width, .height = c.height});
        play.frames(90);
        ZView* root = play.root();
        ASSERT_NE(root, nullptr);
        int portraits = 0;
        double right = 0;
        for (int i = 1; i <= 4; ++i) {
            const ZView* p = root->ci("hero_portrait_" + std::to_string(i));
            if (!p || p->hidden) continue;
            ++portraits;
            const PixelRect r = p->screen_rect();
            right = std::max(right, r.x + r.w);
            for (int k = 1; k <= 3; ++k) {
                const ZView* b = root->ci("power_button_" + std::to_string(k));
                // Where each stands once shown: the buttons come out as the powers do.
                if (!b) continue;
                EXPECT_FALSE(overlap(r, b->screen_rect())) << "portrait " << i << " under power " << k;
            }
        }
        EXPECT_GE(portraits, 3);
        const ZView* bar = root->ci("hero_powers_bg");
        ASSERT_NE(bar, nullptr);
        const PixelRect b = bar->screen_rect();
        EXPECT_GE(b.x + b.w, right) << "the bar ends under a portrait";
    }
}


// A hero who joins while a cinematic has put the HUD away (stage 18's
// Dazir, a third portrait) leaves the bottom bar away with it; the HUD
// comes back whole, the bar under every portrait.
TEST(GuiHeroRow, ABarWidenedWhileTheHudIsAwayStaysAwayUntilItComesBack) {
    GuiPlay play(GuiPlayOptions{.level = "level18"});
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 5));
    ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 60)) << "the opening never ends";
    play.frames(30);
    ZView* bar = play.view("hero_powers_bg");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(play.shown("hero_powers_bg"));
    const double laid_w = bar->size.x;
    emit_signal(play.store(), "hide-gui");
    ASSERT_TRUE(insert_hero(play.store(), "hero_stage_18_dazir", Vec2{512, 234}));
    play.frames(60);
    ASSERT_GT(bar->size.x, laid_w) << "the bar widened for the third portrait";
    EXPECT_FALSE(play.shown("hero_powers_bg")) << "an empty bar over the cinematic";
    emit_signal(play.store(), "show-gui");
    play.frames(2);
    EXPECT_TRUE(play.shown("hero_powers_bg"));
}

}  // namespace
}  // namespace zq
