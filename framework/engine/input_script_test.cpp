/*
 * Exercises reading and playing through the public interface alone: scripts are written inline, a
 * recording handler takes the place of the program, and time is just the number handed to feed.
 * Covered are the reader's error texts, the pacing of inputs, shots, and the screen and stage
 * waits with their failures. Where pacing matters, the events are compared call by call, so an
 * input that comes a frame early fails like a missing one.
 */
#include "framework/engine/input_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/format.hpp"

namespace zq {
namespace {

// What the program would have received, one line an event.
struct Recorder : InputHandler {
    // Events in the order they came. The bool flags and the pointer deltas are left out of the
    // text, so the expected lines hold only names, numbers and order.
    std::vector<std::string> got;
    void keypressed(std::string_view key, bool) override { got.push_back(format("key %s", key)); }
    void keyreleased(std::string_view key) override { got.push_back(format("up %s", key)); }
    void textinput(std::string_view t) override { got.push_back(format("text %s", t)); }
    void mousepressed(double x, double y, int b, bool) override { got.push_back(format("down %s %s %i", x, y, b)); }
    void mousereleased(double x, double y, int b, bool) override { got.push_back(format("release %s %s %i", x, y, b)); }
    void mousemoved(double x, double y, double, double, bool) override { got.push_back(format("move %s %s", x, y)); }
    void gamepadpressed(int j, std::string_view b) override { got.push_back(format("pad %i %s", j, b)); }
    void gamepadreleased(int j, std::string_view b) override { got.push_back(format("padup %i %s", j, b)); }
};

// Reads a script that is meant to be valid. EXPECT does not stop the test, so a refused text is
// reported with its error and the test goes on with an empty script, which plays nothing.
InputScript script_of(std::string_view text) {
    std::string error;
    std::optional<InputScript> s = InputScript::read(text, "flow.tbl", error);
    EXPECT_TRUE(s) << error;
    return s ? std::move(*s) : InputScript();
}

TEST(InputScript, RefusesAMalformedStepWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"return {\n  {key = \"a\"},\n  {click = {1}},\n}", "flow.tbl:3: step 2: click takes a point {x, y}"},
        {"return {{wait = -1}}", "flow.tbl:1: step 1: wait takes seconds, 0 or more"},
        {"return {{key = \"a\", pad = \"b\"}}", "flow.tbl:1: step 1: a step does one thing"},
        {"return {{jump = true}}", "flow.tbl:1: step 1: a step names none of wait, key, click, pad, text, screen, stage_end, shot, quit"},
        {"return {{shot = \"\"}}", "flow.tbl:1: step 1: shot takes a name"},
        {"return {{stage_end = \"won\"}}", "flow.tbl:1: step 1: stage_end takes \"victory\" or \"defeat\""},
        {"return {{key = \"\"}}", "flow.tbl:1: step 1: key takes a name"},
        {"return {{key = \"a\", times = 0}}", "flow.tbl:1: step 1: times takes a whole number from 1 to 1000"},
        {"return {{screen = \"map\", timeout = 0}}", "flow.tbl:1: step 1: timeout takes seconds above 0"},
        {"return {\"key\"}", "flow.tbl:1: step 1: a step is a table"},
        {"return {steps = {}}", "flow.tbl: a list of steps"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(InputScript::read(c.text, "flow.tbl", error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    // The missing brace is caught by the notation reader before any step is looked at. The wording
    // belongs to that reader, so only the place and line in front of it are compared.
    EXPECT_FALSE(InputScript::read("return {{key = \"a\"}", "flow.tbl", error));
    EXPECT_TRUE(error.starts_with("flow.tbl:1: ")) << error;
}

// One input a frame; pauses and screen waits hold the steps behind them.
TEST(InputScript, PlaysOneInputAFrameAndWaitsForPausesAndScreens) {
    InputScript s = script_of(R"(return {
        {screen = "map"},
        {key = "down", times = 2},
        {wait = 1},
        {click = {100, 50}},
        {pad = "a"},
        {text = "zq"},
        {quit = true},
    })");
    Recorder r;
    std::vector<std::vector<std::string>> frames;
    // Empties the recorder before each call, so a row holds the events of that frame alone and a
    // frame spent waiting leaves an empty row.
    const auto frame = [&](double now, std::string_view screen) {
        r.got.clear();
        const InputScript::State st = s.feed(now, screen, r);
        frames.push_back(r.got);
        return st;
    };
    EXPECT_EQ(frame(0, "slots"), InputScript::State::running);
    // The screen step is met and the first key press goes out in the same call; the second press
    // needs the next one.
    EXPECT_EQ(frame(0.1, "map"), InputScript::State::running);
    frame(0.2, "map");
    frame(0.3, "map");  // the pause starts
    // Still held: 1.2 - 0.3 is 0.9, short of the one second asked for.
    frame(1.2, "map");
    frame(1.3, "map");  // one second on: the click
    // Only the release is played here, which puts the pad button off to 1.5.
    frame(1.4, "map");
    frame(1.5, "map");
    frame(1.6, "map");
    // The quit step ends the script without an event, so the last expected row is empty.
    EXPECT_EQ(frame(1.7, "map"), InputScript::State::done);
    const std::vector<std::vector<std::string>> want = {
        {},
        {"key down", "up down"},
        {"key down", "up down"},
        {},
        {},
        {"move 100 50", "down 100 50 1"},
        {"release 100 50 1"},
        {"pad 1 a", "padup 1 a"},
        {"text zq"},
        {},
    };
    EXPECT_EQ(frames, want);
    EXPECT_EQ(s.feed(2, "map", r), InputScript::State::done) << "done stays done";
}

// A shot names the frame drawn right after its step: the program gets the
// file once, and the next input waits for the frame after the shot.
TEST(InputScript, AShotIsAskedForOnceInTheFrameOfItsStep) {
    InputScript s = script_of(R"(return {
        {screen = "level_01_end"},
        {shot = "chapter_01.png"},
        {key = "return"},
        {shot = "map.png"},
    })");
    Recorder r;
    std::vector<std::string> shots;
    std::vector<std::vector<std::string>> inputs;
    // Call 0 shows the wrong screen and plays nothing. Call 1 meets the screen and asks for the
    // first shot, call 2 plays the key, call 3 asks for the second shot, and call 4 finds no steps
    // left.
    for (int i = 0; i < 5; ++i) {
        r.got.clear();
        s.feed(i * 0.1, i == 0 ? "map" : "level_01_end", r);
        // Collected after each feed, as a program would before drawing; an empty string marks a
        // frame without a shot.
        shots.push_back(s.take_shot().value_or(""));
        inputs.push_back(r.got);
    }
    EXPECT_EQ(shots, (std::vector<std::string>{"", "chapter_01.png", "", "map.png", ""}));
    EXPECT_EQ(inputs, (std::vector<std::vector<std::string>>{{}, {}, {"key return", "up return"}, {}, {}}));
    EXPECT_FALSE(s.take_shot()) << "taken once";
}

TEST(InputScript, AScreenThatNeverShowsFailsTheScriptAtItsTimeOut) {
    InputScript s = script_of("return {\n{screen = \"map\", timeout = 5},\n{key = \"a\"},\n}");
    Recorder r;
    // Time starts at 10 to show that the limit counts from the first call on the step: 14.9 is 4.9
    // seconds in and still waits, while 15 makes it exactly 5 and fails.
    EXPECT_EQ(s.feed(10, "slots", r), InputScript::State::running);
    EXPECT_EQ(s.feed(14.9, "slots", r), InputScript::State::running);
    EXPECT_EQ(s.feed(15, "slots", r), InputScript::State::failed);
    EXPECT_EQ(s.failure(), "flow.tbl:2: screen map did not show within 5 s (showing: slots)");
    EXPECT_TRUE(r.got.empty()) << "nothing after the failed wait is played";
}

// A stage_end step holds the steps behind it while the stage plays, lets
// them go once it is won, and fails at once on the other outcome.
TEST(InputScript, AStageEndWaitsForItsOutcomeAndFailsOnTheOther) {
    struct Case {
        std::vector<std::string> outcomes;  // one a frame
        InputScript::State last;
        std::vector<std::string> got;
        const char* failure;
    };
    // The first case wins in its third frame, where the key plays at once; the fourth frame has
    // nothing left and, with no quit step, stays running. The second fails on defeat at 1 second,
    // well before the limit. The third reaches 3 seconds in its fourth frame and fails there; the
    // fifth shows that the failure stays.
    const Case cases[] = {
        {{"", "", "victory", "victory"}, InputScript::State::running, {"key return", "up return"}, ""},
        {{"", "defeat"}, InputScript::State::failed, {}, "flow.tbl:2: the stage ended in defeat, not victory"},
        {{"", "", "", "", ""}, InputScript::State::failed, {}, "flow.tbl:2: the stage did not end in victory within 3 s"},
    };
    for (const Case& c : cases) {
        // Each case needs a new script, since a failed one plays no more and the cursor never goes
        // back.
        InputScript s = script_of("return {\n{stage_end = \"victory\", timeout = 3},\n{key = \"return\"},\n}");
        Recorder r;
        InputScript::State st = InputScript::State::running;
        // The index of the frame is its time in seconds, which is what the limit of 3 is measured
        // against.
        for (std::size_t i = 0; i < c.outcomes.size(); ++i) st = s.feed(static_cast<double>(i), "game", r, c.outcomes[i]);
        // The number of outcomes tells the cases apart in a report: 4, 2 and 5.
        EXPECT_EQ(st, c.last) << c.outcomes.size();
        EXPECT_EQ(r.got, c.got);
        EXPECT_EQ(s.failure(), c.failure);
    }
}

}  // namespace
}  // namespace zq
