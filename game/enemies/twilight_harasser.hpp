#pragma once
// The twilight harasser: an archer that, when it dodges an attack, jumps
// ahead along its path out of reach and fires a shadow shot at the nearest
// soldier, can enter the stage with a jump, and marks the soldier it shoots.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_twilight_harasser`. Its jump length (`min_nodes`,
/// `max_nodes`), the nodes kept free at both ends of its path
/// (`nodeslimit`) and the jump's `sound` are free fields of its `dodge`;
/// its shadow shot is the first record of its `timed_attacks` (a loopable
/// ranged attack record with its own ring and vis filter).
void register_twilight_harasser_behaviours(EntityDb& db);

}  // namespace zq::game
