// Shared set-up of the tests that play a first-terrain stage for real: a
// quiet, seeded campaign play on the game's full registration.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game::stage_play_kit {

/// Options of a quiet play of `level` with random stream `seed`.
inline StageRunOptions quiet_play_options(std::string_view level, std::uint64_t seed) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = level;
    o.seed = seed;
    o.log_to_stderr = false;
    return o;
}

/// A quiet play of one stage, ticked by hand.
struct QuietStagePlay {
    QuietStagePlay(std::string_view level, std::uint64_t seed)
        : run{game_stage_program(), quiet_play_options(level, seed)} {}
    StageRun run;
    Store& store() { return run.store(); }
    /// Up to `n` ticks, fewer when the play ends first.
    void ticks(int n) {
        for (int i = 0; i < n && !run.over(); ++i) run.tick();
    }
};

}  // namespace zq::game::stage_play_kit
