#pragma once
// The modifier group: the status (status_modifiers.hpp), damage and healing
// (damage_modifiers.hpp) and stat (stat_modifiers.hpp) modifiers.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_modifier_behaviours(EntityDb& db);

}  // namespace zq
