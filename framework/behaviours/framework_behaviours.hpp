#pragma once
// The framework's behaviour records, registered on the shared table in the
// registry's load list after the components and before the game's records.

#include "framework/entity/entity_db.hpp"

namespace zq {

void register_framework_behaviours(EntityDb& db);

}  // namespace zq
