// A decoration that tweens one of its properties: once to its target, or
// back and forth with a copy of its start; and the rooms' full-window image.
#include "game/map/tween_map_deco_view.hpp"

#include <gtest/gtest.h>

#include "framework/ui/window.hpp"
#include "game/menus/room_view.hpp"

namespace zq {
namespace {

TEST(TweenMapDeco, OnceToItsTargetOrBackAndForthFromACopyOfItsStart) {
    struct Case {
        const char* prop;
        Value target;
        bool bounce;
    };
    for (const Case& c : {Case{"alpha", Value(0.25), false}, Case{"pos", Value(Table::make_record({{"x", 40}, {"y", 10}})), true}}) {
        SCOPED_TRACE(c.prop);
        ZWindow win;
        auto& deco = win.add(std::make_unique<TweenMapDecoView>());
        deco.pos = {10, 10};
        deco.set_key("tweened_prop", Value(c.prop));
        deco.set_key("target_value", c.target);
        deco.set_key("duration", Value(1.0));
        deco.set_key("bounce_back", Value(c.bounce));
        // Each movement starts on the update after the last one ended: a frame or two late.
        auto run = [&](double seconds) {
            for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) win.update(0.01);
        };
        run(1.5);
        if (!c.bounce) {
            EXPECT_DOUBLE_EQ(deco.alpha, 0.25) << "without bounce it stays at the target";
            continue;
        }
        EXPECT_NEAR(deco.pos.x, 25, 1.0) << "half way back, linear without an easing";
        run(0.5);  // 2 s: a whole cycle
        EXPECT_NEAR(deco.pos.x, 10, 1.0) << "back at its first values";
        EXPECT_NEAR(deco.pos.y, 10, 1e-6);
        run(0.5);
        EXPECT_NEAR(deco.pos.x, 25, 1.0) << "and out again";
    }
}

TEST(FullScreenImage, CoversTheWindowOnceWithoutDistortion) {
    ZWindow win;
    win.size = {1500, 1000};
    auto& img = win.add(std::make_unique<GGFullScreenImage>());
    img.size = {1000, 500};
    win.update(0.1);
    EXPECT_DOUBLE_EQ(img.scale.x, 2);
    EXPECT_DOUBLE_EQ(img.scale.y, 2);
    const PixelRect r = img.screen_rect();
    EXPECT_NEAR(r.x, -250, 1e-6) << "the overhang is split between both sides";
    EXPECT_NEAR(r.x + r.w, 1750, 1e-6);
    win.size = {3000, 1000};
    win.update(0.1);
    EXPECT_DOUBLE_EQ(img.scale.x, 2) << "laid out once only";
}

}  // namespace
}  // namespace zq
