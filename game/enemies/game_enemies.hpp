#pragma once
// The game's enemy records, registered after the framework's.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers every enemy family's records on the shared table.
void register_game_enemy_behaviours(EntityDb& db);

}  // namespace zq::game
