#pragma once
// The decor group: decorations and controllers (decorations.hpp), level
// objects (level_objects.hpp) and the taunts controller (taunts_controller.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_decor_behaviours(EntityDb& db);

}  // namespace zq
