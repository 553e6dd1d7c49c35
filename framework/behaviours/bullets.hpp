#pragma once
// The bullet group: arrows (arrows.hpp) and bombs (bombs.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_bullet_behaviours(EntityDb& db);

}  // namespace zq
