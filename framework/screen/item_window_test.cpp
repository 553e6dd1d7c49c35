/*
 * Drives real clicks through a window holding one button and switches its input through the
 * adapter's base interface, so the button's count shows whether input was stopped.
 */
#include "framework/screen/item_window.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zq {
namespace {

// Counts the clicks that reach it.
class ClickCounter : public ZView {
public:
    void on_click(int, double, double) override { ++clicks; }
    int clicks = 0;
};

TEST(ZWindowItemTest, TheDirectorStopsAndResumesTheWindowsInputByItsName) {
    ZWindow win("slots_window");
    win.size = {100, 100};
    ClickCounter& button = win.add(std::make_unique<ClickCounter>());
    button.size = {100, 100};
    ZWindowItem item(win);
    ItemWindow& seen = item;
    EXPECT_EQ(seen.window_name(), "slots_window");
    win.set_window_name("renamed");
    EXPECT_EQ(seen.window_name(), "renamed");  // asked anew, never copied

    struct Step {
        bool enabled;
        int clicks_after;
    };
    // The count carries over between steps: a disabled step must leave it as it was (0, then 1),
    // and an enabled one adds exactly one click.
    const Step steps[] = {{false, 0}, {true, 1}, {false, 1}, {true, 2}};
    for (const Step& s : steps) {
        seen.set_input_enabled(s.enabled);
        EXPECT_EQ(win.input_enabled(), s.enabled);
        win.mouse_pressed(50, 50);
        win.mouse_released(50, 50);
        EXPECT_EQ(button.clicks, s.clicks_after) << s.enabled;
    }
}

}  // namespace
}  // namespace zq
