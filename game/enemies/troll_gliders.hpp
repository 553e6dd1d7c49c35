#pragma once
// `enemy_troll_glider`: a troll gliding along its path above the soldiers.
// Killed over walkable land or ice it drops to the ground, at `fall_speed`
// units per frame of 30 whatever the tick rate, and dies there; killed over
// water or an unwalkable cell, eaten, instakilled or by a no-spawn hit it is
// simply removed. A disintegrating kill shows that effect instead of its
// `death_fx`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_troll_glider` on the shared table.
void register_troll_glider_behaviours(EntityDb& db);

}  // namespace zq::game
