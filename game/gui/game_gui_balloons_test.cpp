// The in-game text balloons on the game's GUI data, shown as the stages
// ask for them and put away by the player's input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gui/gui_play_test_kit.hpp"
#include "game/widgets/gg_buttons.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;

// The new-power balloon on the game's GUI data: a body in the
// row's colour, edged in its line colour, a shadow under it and a pointer
// from its foot whose end is the top middle of the power's button; the text
// over it all.
TEST(GuiBalloons, TheNewPowerBalloonIsABodyWithOutlineShadowAndAPointerAtItsButton) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    ASSERT_TRUE(play.play_until([&] { return play.shown("power_button_1"); }, 30));
    play.signals.emit("show-balloon_tutorial", Value("TB_POWER1"), Value(false));
    play.frames(1);
    ZView* box = play.view("balloon_box_TB_POWER1");
    ASSERT_TRUE(box);
    const std::vector<std::string> order = [&] {
        std::vector<std::string> ids;
        for (const auto& c : box->children().front()->children())
            if (!c->hidden) ids.push_back(c->id);
        return ids;
    }();
    EXPECT_EQ(order, (std::vector<std::string>{"balloon_shadow", "balloon_tip_line", "balloon_body", "balloon_line", "balloon_tip"}));
    EXPECT_EQ(box->children().back()->id, "balloon_TB_POWER1") << "the text lies over the body";
    const auto tint = [&](const char* id) { return box->ci(id)->color("tint").value_or(Color{}); };
    EXPECT_EQ(tint("balloon_body"), (Color{255, 255, 255, 255})) << "the row's bg_color";
    EXPECT_EQ(tint("balloon_line"), (Color{0, 0, 0, 255})) << "the row's line_color";
    EXPECT_EQ(tint("balloon_tip"), tint("balloon_body"));
    // The pieces are the game's own art: the boxes are cut from their images, the pointers are them.
    for (const char* id : {"balloon_shadow", "balloon_body", "balloon_line"}) {
        const auto* cut = dynamic_cast<const GG9View*>(box->ci(id));
        EXPECT_TRUE(cut && cut->ok()) << id;
    }
    for (const char* id : {"balloon_tip", "balloon_tip_line"})
        EXPECT_TRUE(play.images.find(box->ci(id)->image_name, false)) << id;
    const PixelRect button = play.view("power_button_1")->screen_rect();
    const PixelRect body = box->ci("balloon_body")->screen_rect();
    const PixelRect tip = box->ci("balloon_tip")->screen_rect();
    EXPECT_NEAR(tip.x + tip.w / 2, button.x + button.w / 2, 2) << "the pointer stands over the button's middle";
    EXPECT_LT(body.y + body.h, button.y) << "the body stands above the button";
    EXPECT_GT(tip.y + tip.h, body.y + body.h) << "the pointer comes out of the body's foot";
    // Selecting the power by its button puts the balloon away (the button
    // takes the click once the power's first wait is over).
    EXPECT_TRUE(play.play_until([&] {
        play.click_view("power_button_1");
        play.frames(1);
        return !play.view("balloon_box_TB_POWER1");
    }, 120)) << "the balloon stays until its power is selected";
    EXPECT_FALSE(play.view("balloon_TB_POWER1"));
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

// Balloons the stages set in the world, one of each shape the GUI data
// gives: the point the row's flags name stands on the world point asked for,
// the pointer (if any) comes out of the side they name and ends there.
TEST(GuiBalloons, EachShapeOfTheDataStandsOnItsWorldPoint) {
    GuiPlay play(GuiPlayOptions{.level = "level03"});
    play.frames(2);
    struct Case {
        const char* id;
        const char* side;  // where the pointer leaves the body; "" for none
        double fx, fy;     // the point of the body on the origin, as shares of its size (tipless)
    };
    const Vec2 world{500, 400};
    for (const Case c : {Case{"TB_BUILD", "", 0.5, 1}, Case{"TB_GOAL", "", 0, 0.5}, Case{"TB_TOWER_WARNING", "bottom", 0, 0},
                         Case{"S02_INTRO_02", "left", 0, 0}, Case{"S08_INTRO_01_TALL", "left", 0, 0}}) {
        SCOPED_TRACE(c.id);
        play.signals.emit("show-balloon_tutorial-pos", Value(c.id), Value(false),
                          Value(Table::make_record({{"x", world.x}, {"y", world.y}})));
        play.frames(1);
        ZView* box = play.view(std::string("balloon_box_") + c.id);
        ASSERT_TRUE(box);
        const Vec2 at = play.screen_of(world);
        const PixelRect body = box->ci("balloon_body")->screen_rect();
        ZView* tip = box->ci("balloon_tip");
        ASSERT_TRUE(tip);
        EXPECT_EQ(tip->hidden, std::string(c.side).empty());
        if (std::string(c.side).empty()) {
            EXPECT_NEAR(body.x + body.w * c.fx, at.x, 2);
            EXPECT_NEAR(body.y + body.h * c.fy, at.y, 2);
        } else if (std::string(c.side) == "bottom") {
            const PixelRect t = tip->screen_rect();
            EXPECT_NEAR(t.y + t.h, at.y, 3) << "the pointer ends on the point";
            EXPECT_GT(at.y, body.y + body.h) << "below the body";
            EXPECT_LT(t.x + t.w / 2, body.x + body.w / 2) << "from the left of the foot";
        } else {
            const PixelRect t = tip->screen_rect();
            EXPECT_NEAR(t.x, at.x, 3) << "the pointer ends on the point";
            EXPECT_LT(at.x, body.x) << "left of the body";
            EXPECT_GT(at.y, body.y);
            EXPECT_LT(at.y, body.y + body.h);
        }
        play.signals.emit("hide-balloon-tutorial");
        play.frames(1);
    }
    EXPECT_TRUE(play.lines(LogLevel::error).empty()) << play.lines(LogLevel::error).front();
}

}  // namespace
}  // namespace zq
