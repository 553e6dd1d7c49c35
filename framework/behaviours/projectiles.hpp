#pragma once
// The projectile group: missiles (missiles.hpp), bolts (bolts.hpp), fireballs and
// illusions (fireballs.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_projectile_behaviours(EntityDb& db);

}  // namespace zq
