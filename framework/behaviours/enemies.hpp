#pragma once
// The enemy group: the walking enemies' records (enemy_routines.hpp), the
// path spawners and delayed spawns (spawners.hpp) and the mega spawner
// (mega_spawner.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_enemy_behaviours(EntityDb& db);

}  // namespace zq
