#pragma once
// The tower group: the shooting towers and the tower under construction
// (shooting_towers.hpp), rays (rays.hpp), the shotgun (shotgun.hpp) and the
// player's powers (powers.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_tower_behaviours(EntityDb& db);

}  // namespace zq
