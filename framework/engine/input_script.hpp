#pragma once
// A file of timed input played into the program as if a person gave it:
// keys, mouse clicks at a point, gamepad buttons, typed text, pauses and
// waits for a named screen. It lets a whole game be replayed without a
// person (scripts/flow.sh). The file is a data table:
//
//   return {
//       {screen = "slots", timeout = 60},  -- until the screen shows (s)
//       {stage_end = "victory", timeout = 900}, -- until the stage is won
//       {key = "down", times = 2},         -- a key pressed and let go
//       {pad = "a"},                       -- gamepad 1's button
//       {click = {512, 384}},              -- primary button, drawable pixels
//       {text = "abc"},
//       {wait = 1.5},                      -- seconds
//       {shot = "map.png"},                -- the next frame drawn, to a PNG
//       {quit = true},                     -- ends the program
//   }
//
// One input a frame, so every screen sees the frame after each of them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/input_events.hpp"

namespace zq {

struct InputStep {
    enum class Kind { wait, key, click, pad, text, screen, stage_end, shot, quit };
    Kind kind = Kind::wait;
    double seconds = 0;  ///< wait: the pause; screen, stage_end: the time-out
    std::string name;    ///< key, pad button, text, screen, outcome or shot file
    double x = 0, y = 0;
    int times = 1;
    int line = 0;  ///< where the step stands in its file
};

class InputScript {
public:
    enum class State { running, done, failed };

    /// The steps of `text`; none, with `error` set, when a step is malformed
    /// (a bad step would desynchronise all the steps after it).
    static std::optional<InputScript> read(std::string_view text, std::string_view where, std::string& error);

    /// Plays what is due at `now` (seconds, any origin, never going back)
    /// into `to`; `screen` is the name of the screen showing, `outcome` how
    /// the stage showing ended ("victory", "defeat"; empty while it plays).
    State feed(double now, std::string_view screen, InputHandler& to, std::string_view outcome = {});

    /// Why the script failed, with the step's line.
    const std::string& failure() const { return m_failure; }
    const std::vector<InputStep>& steps() const { return m_steps; }

    /// The file a shot step asked for since the last call, if any: the
    /// program writes the frame it draws next to it.
    std::optional<std::string> take_shot();

private:
    std::vector<InputStep> m_steps;
    std::string m_where;
    std::size_t m_next = 0;
    int m_done_times = 0;
    std::optional<double> m_step_start;
    // A click's release comes the frame after its press.
    std::optional<InputStep> m_release;
    std::optional<std::string> m_shot;
    State m_state = State::running;
    std::string m_failure;
};

}  // namespace zq
