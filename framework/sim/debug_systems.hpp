#pragma once
// Developer systems: `dbg_damage_full_track` tracks every damage record, so
// each hit is reported; `dbg_enemy_tracker` counts enemy insertions and
// removals and logs the removals it cannot explain.

#include "framework/core/log.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `dbg_damage_full_track` system: each tick while the developer switch
/// `store.services.dev.damage_full_track` is on, every record on the damage
/// queue gets `track_damage`.
System make_dbg_damage_full_track_system(LogHub& logs);

/// The `dbg_enemy_tracker` system, logging under "dbg_enemy_tracker" at
/// debug level. It keeps `store.det`: enemies inserted, removed, killed
/// (dead at removal) and at the end node of their path at removal (through
/// `paths_of`).
System make_dbg_enemy_tracker_system(LogHub& logs, PathsOf paths_of);

}  // namespace zq
