#pragma once
// The `wave_spawn` system: runs the waves of a wave table (wave_defs.hpp),
// and every stage in endless mode, where the groups are generated
// (endless_waves.hpp). One routine walks the groups: it announces a group,
// waits for the player (first group) or for the group's interval or an
// early call (later groups), sends it and starts one spawner routine per
// wave, which creates the wave's creeps one by one at its path's entrance. A
// group ends when all its spawner routines have ended; the next group's
// interval counts from then. Times of the table are frames at FPS.
//
// In endless mode each group sent adds score and gems, an early call adds
// score too, and every enemy is scaled for the last group sent when it is
// inserted (once: a second insertion keeps its first scaling).
//
// Signals: "next-wave-ready", "next-wave-sent" (group record),
// "early-wave-called" (group, gold, seconds left, score or nil) and
// "wave-notification": ("view", notification) of each wave when the first
// group is announced and later groups are sent, ("icon",
// notification_second_level) when a group is sent, ("icon", template) before
// a creep template the player has not seen spawns.
//
// It stands third in the tick order, after `wave_spawn_tsv`, and before
// `health`, so the health system copies the scaled hit points. It drops
// itself when the waves are a sheet.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/stage/wave_spawn_tsv_system.hpp"

namespace zq {

/// The `wave_spawn` system; logs under "wave_spawn".
System make_wave_spawn_system(LogHub& logs, KillAllEnemies kill_all_enemies = kill_enemies_for_forced_wave);

}  // namespace zq
