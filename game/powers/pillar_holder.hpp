#pragma once
// The breakable pillar some stages stand where a build spot will be: the
// player taps it, and on the last tap it crumbles, an empty build spot takes
// its place and the falling pillar lands on a chosen point nearby (a damage
// aura and a decal there).

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `tower_holder_pillar_terrain_2_1`.
void register_pillar_holder(EntityDb& db);

}  // namespace zq::game
