#pragma once
// The soldier group: the soldier and hero bases (soldier_bases.hpp) and the
// barrack towers that keep soldiers (barracks.hpp).

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers every record of the group on the shared behaviour table.
void register_soldier_behaviours(EntityDb& db);

}  // namespace zq
