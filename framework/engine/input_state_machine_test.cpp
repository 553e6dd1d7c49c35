/*
 * Drives an InputStateMachine with keys, pad buttons, stick axes and time steps, and checks which
 * button holds the focus afterwards. The fixture builds one screen state whose callbacks append to
 * a shared log, so a test can check the order of focus changes and actions as well as the result.
 * Within a test the calls build on each other: each one starts from the focus the previous one
 * left.
 */
#include "framework/engine/input_state_machine.hpp"
#include "framework/core/format.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

// A 3 x 2 grid of buttons, 100 px apart, and what the screen was told.
class IsmTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.window = "menu";
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 3; ++col) {
                // Row by row, so b00, b01 and b02 are items 0 to 2; tests that index the list rely
                // on this order.
                state.items.push_back({format("b%d%d", row, col),
                                       PixelRect{col * 100.0, row * 100.0, 80, 40}, true});
            }
        }
        state.on_focus = [this](const std::string& id) { log.push_back("focus " + id); };
        state.on_defocus = [this](const std::string& id) { log.push_back("defocus " + id); };
        state.on_activate = [this](const std::string& id) { log.push_back("activate " + id); };
        state.on_back = [this] { log.push_back("back"); };
    }
    // Reads the "menu" window only; "-" stands for no focus shown.
    std::string focus() const { return ism.focused("menu").value_or("-"); }

    IsmState state;
    InputStateMachine ism;
    std::vector<std::string> log;
};

TEST_F(IsmTest, TheFirstKeyShowsTheFocusAndArrowsMoveItByDirection) {
    EXPECT_TRUE(ism.key_pressed(&state, "right", false));
    EXPECT_EQ(focus(), "b00");
    struct Step {
        const char* key;
        const char* focus;
        bool handled;
    };
    // With nothing that way, down and up go round their column, right and
    // left on to the next button as the screen reads (row by row), and back.
    const Step steps[] = {
        {"right", "b01", true}, {"right", "b02", true}, {"right", "b10", true}, {"up", "b00", true},
        {"right", "b01", true}, {"down", "b11", true},  {"right", "b12", true}, {"down", "b02", true},
        {"up", "b12", true},    {"left", "b11", true},  {"up", "b01", true},    {"left", "b00", true},
        {"left", "b12", true},  {"tab", "b00", true},   {"f12", "b00", false},
    };
    // The steps form one path, so changing one shifts those after it. From b02, right goes on to
    // b10 and up goes round the column to b12; from b00, left goes back to b12.
    for (const Step& s : steps) {
        EXPECT_EQ(ism.key_pressed(&state, s.key, false), s.handled) << s.key;
        EXPECT_EQ(focus(), s.focus) << s.key;
    }
}

TEST_F(IsmTest, ConfirmAndBackActButRepeatsOnlyNavigate) {
    state.default_focus = "b11";
    ism.key_pressed(&state, "down", false);
    EXPECT_EQ(focus(), "b11");
    EXPECT_TRUE(ism.key_pressed(&state, "return", false));
    EXPECT_FALSE(ism.key_pressed(&state, "return", true));
    EXPECT_TRUE(ism.key_pressed(&state, "escape", false));
    EXPECT_TRUE(ism.key_pressed(&state, "left", true));
    // One "activate" for two presses of return shows that the repeat did nothing, while the
    // repeated left still moved.
    EXPECT_EQ(log, (std::vector<std::string>{"focus b11", "activate b11", "back", "defocus b11", "focus b10"}));
}

TEST_F(IsmTest, DisabledViewsAreSkippedAndAVanishedFocusMovesToTheDefault) {
    state.items[1].enabled = false;  // b01
    ism.key_pressed(&state, "right", false);
    ism.key_pressed(&state, "right", false);
    EXPECT_EQ(focus(), "b02");
    // The disabled b01 still holds its place in the list, so index 2 is b02.
    state.items.erase(state.items.begin() + 2);  // b02 leaves the screen
    ism.update(0.016, &state);
    EXPECT_EQ(focus(), "b00");
}

TEST_F(IsmTest, MouseHidesTheFocusAndTheGamepadBringsItBack) {
    ism.button_pressed(&state, 0, "dpright");
    EXPECT_EQ(focus(), "b00");
    ism.set_last_input(InputKind::mouse, &state);
    EXPECT_EQ(focus(), "-");
    EXPECT_EQ(log.back(), "defocus b00");
    // The hidden place is remembered: this press moves down from b00 rather than just showing it.
    ism.button_pressed(&state, 0, "dpdown");
    EXPECT_EQ(focus(), "b10");
    EXPECT_TRUE(ism.button_pressed(&state, 0, "a"));
    EXPECT_EQ(log.back(), "activate b10");
}

TEST_F(IsmTest, AHeldStickMovesAtOnceThenRepeatsAfterTheDelay) {
    ism.key_pressed(&state, "left", false);  // focus b00
    // The axis call gets no screen state; the move comes with the next update.
    ism.axis_moved(0, "leftx", 0.9);
    ism.update(0.0, &state);
    EXPECT_EQ(focus(), "b01");
    ism.update(0.3, &state);
    EXPECT_EQ(focus(), "b01");
    ism.update(0.1, &state);  // 0.4 s held
    EXPECT_EQ(focus(), "b02");
    ism.axis_moved(0, "leftx", 0.1);  // released
    ism.axis_moved(0, "lefty", 0.9);
    ism.update(0.0, &state);
    EXPECT_EQ(focus(), "b12");
    ism.joystick_added(3);
    ism.joystick_removed(3);
    // A stick still held would pass the repeat delay here and go round from b12 to b02.
    ism.update(1.0, &state);
    EXPECT_EQ(focus(), "b12") << "a removed last pad lets go of the stick";
}

TEST_F(IsmTest, FocusIsKeptPerWindowAndForgotten) {
    ism.key_pressed(&state, "down", false);
    IsmState other = state;
    other.window = "popup";
    ism.key_pressed(&other, "down", false);
    // The first press only shows b00 in the popup; this second one moves to b10, while the menu
    // stays at b00.
    ism.key_pressed(&other, "down", false);
    EXPECT_EQ(focus(), "b00");
    EXPECT_EQ(ism.focused("popup").value_or("-"), "b10");
    ism.forget("popup");
    EXPECT_EQ(ism.focused("popup").value_or("-"), "-");
    EXPECT_FALSE(ism.key_pressed(nullptr, "down", false)) << "no screen state: nothing to move";
}

}  // namespace
}  // namespace zq
