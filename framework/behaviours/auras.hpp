#pragma once
// The aura group: the area auras (area_auras.hpp), the regeneration, sound
// and screen-shake auras (support_auras.hpp) and the tunnels (tunnels.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_aura_behaviours(EntityDb& db);

}  // namespace zq
