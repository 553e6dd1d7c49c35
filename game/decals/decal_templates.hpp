#pragma once
// Templates of the game's decals.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the tracking decal and the in-loop-out decal and effect.
void register_game_decal_templates(EntityDb& db);

}  // namespace zq::game
