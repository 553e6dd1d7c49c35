// The developer's GUI reload on a stage of the game: the in-game GUI is
// built again from its layouts over the running stage, and every hero in
// play keeps its portrait: the team's, which the stage announces every
// tick, and stage 1's own, announced once.
#include <gtest/gtest.h>

#include "game/devtools/devtools_test_kit.hpp"

namespace zq::devtools {
namespace {

TEST(GuiReload, TheGuiIsBuiltAgainFromItsLayoutsAndEveryHeroKeepsItsPortrait) {
    struct Case {
        const char* level;
        std::vector<std::string> portraits;
    };
    const Case cases[] = {
        {"level03", {"hero_portrait_1", "hero_portrait_2"}},  // the slot's team of two
        {"level01", {"hero_portrait_1"}},                     // the stage's own hero, announced once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        DevPlay d(true, gui_play_kit::GuiPlayOptions{.level = c.level, .start_switches = {"skip_cutscenes"}});
        gui_play_kit::GuiPlay& p = *d.play;
        const auto all_shown = [&] {
            return std::all_of(c.portraits.begin(), c.portraits.end(), [&](const std::string& v) { return p.shown(v); });
        };
        ASSERT_TRUE(p.play_until(all_shown, 40));
        ZView* hud = p.view("hud_view");
        ASSERT_TRUE(hud);
        const Vec2 laid_out = hud->pos;
        hud->pos = {laid_out.x + 40, laid_out.y + 40};  // as a developer's tweak leaves it
        const double tick = p.store().tick;

        p.game->reload_gui();
        p.frames(2);
        const ZView* rebuilt = p.view("hud_view");
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(rebuilt->pos, laid_out) << "built again from the layout";
        for (const std::string& portrait : c.portraits) EXPECT_TRUE(p.shown(portrait)) << portrait;
        EXPECT_GT(p.store().tick, tick) << "the stage plays on";
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq::devtools
