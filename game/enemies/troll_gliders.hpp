#pragma once
// `enemy_troll_glider`: a troll gliding along its path above the soldiers.
// Killed over walkable land or ice it drops to the ground, at `fall_speed`
// units per frame of 30 whatever the tick rate, and dies there; killed over
// water or an unwalkable cell, eaten, instakilled or by a no-spawn hit it is
// simply removed. A disintegrating kill shows that effect instead of its
// `death_fx`.
//
// `enemy_troll_glider_stage_13_suicide` flies the suicide routes (paths 7
// and 8) at the sorcerers charging the stage-13 sunray tower and, within
// `trigger_distance` of one, throws itself at it as its `bullet_t`
// (`bullet_troll_glider_stage_13_suicide`); while none of its side charges
// it flies a regular path with its fallback death spawn. It asks the tower
// (the first entity of `sunray_t`) through the tower's events, each called
// with one argument and a table it fills: "has_sorcerers" (left side) sets
// `answer`; "get_sorcerer_position" (left side) sets `slot` and `pos`
// ({x, y}) of a charging sorcerer, that side first; "get_sorcerer" (slot)
// sets `id`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the two gliders and the bomb on the shared table.
void register_troll_glider_behaviours(EntityDb& db);

}  // namespace zq::game
