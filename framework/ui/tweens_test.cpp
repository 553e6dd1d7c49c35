/*
 * Drives the tween runner through a window's update with fixed time steps, so each expected value
 * can be worked out by hand.
 */
#include "framework/ui/tweens.hpp"

#include <gtest/gtest.h>

#include "framework/ui/window.hpp"

namespace zq {
namespace {

TEST(UiTweens, MoveFieldsAlongTheNamedCurveAndEndExactlyOnTheTarget) {
    ZWindow win;
    ZView& v = win.add(std::make_unique<ZView>());
    bool done = false;
    win.tweens().tween_fields(v, {{"x", 100}, {"alpha", 0}}, 1.0, *parse_ease("out-quad"), [&] { done = true; });
    // Halfway, out-quad gives 1 - 0.5 * 0.5 = 0.75: x goes from 0 to 75, alpha from 1 to 0.25.
    win.update(0.5);
    EXPECT_DOUBLE_EQ(v.pos.x, 75) << "out-quad is 1 - (1 - p)^2";
    EXPECT_DOUBLE_EQ(v.alpha, 0.25);
    EXPECT_FALSE(done);
    // Runs past the end, 1.2 s of 1 s, to show that the overshoot is cut off; hence the exact
    // comparisons.
    win.update(0.7);
    EXPECT_EQ(v.pos.x, 100);
    EXPECT_EQ(v.alpha, 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(win.tweens().active(), 0u);
}

TEST(UiTweens, ScriptsWaitOnTheWindowsClockAndDelayedCallsFireOnce) {
    ZWindow win;
    ZView& v = win.add(std::make_unique<ZView>());
    std::vector<std::string> log;
    UiTweens& t = win.tweens();
    // The runner and the log come in as parameters because the lambda object is gone after this
    // statement, while the suspended coroutine still needs them.
    t.script(&v, [](UiTweens& tw, std::vector<std::string>& out) -> Task<> {
        out.push_back("start");
        co_await tw.wait(0.5);
        out.push_back("after 0.5");
        co_await tw.wait(0.25);
        out.push_back("after 0.75");
    }(t, log));
    t.after(&v, 0.6, [&] { log.push_back("call"); });
    // Steps of 0.125 are exact in binary, so the sums carry no rounding. The 0.6 s call fires on
    // the fifth, at 0.625.
    for (int i = 0; i < 10; ++i) win.update(0.125);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "after 0.5", "call", "after 0.75"}));
}

TEST(UiTweens, CancellingAViewDropsItsWorkOnlyAndDestroyingItCancels) {
    ZWindow win;
    ZView& a = win.add(std::make_unique<ZView>());
    ZView& b = win.add(std::make_unique<ZView>());
    int calls = 0;
    win.tweens().after(&a, 0.1, [&] { ++calls; });
    win.tweens().tween_fields(a, {{"y", 10}}, 1, EaseKind::linear);
    win.tweens().tween_fields(b, {{"y", 10}}, 1, EaseKind::linear);
    win.tweens().cancel(&a);
    // One second would be enough for the 0.1 s call and both tweens, so whatever stays still was
    // cancelled.
    win.update(1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(a.pos.y, 0);
    EXPECT_EQ(b.pos.y, 10);
    ZView& c = win.add(std::make_unique<ZView>());
    win.tweens().tween_fields(c, {{"x", 5}}, 1, EaseKind::linear);
    win.remove_child(c);  // destroys it; its tween must not write to freed memory
    win.update(1);
    EXPECT_EQ(win.tweens().active(), 0u);
}

}  // namespace
}  // namespace zq
