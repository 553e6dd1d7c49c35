#pragma once
// The thunder zapper: a lightning strike on the road leaves a walking
// machine that carries a damage aura and walks upstream along the busiest
// nearby path, against the enemies' flow, until its time is up or the path
// runs out; upgrades give it a bolt at the nearest enemy and strikes around
// itself.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Nodes the zapper walks back per step.
inline constexpr int THUNDER_ZAPPER_NODE_STEP = 3;

/// Registers the launcher, the zapper, its lightning strike and its range marker.
void register_thunder_zapper(EntityDb& db);

}  // namespace zq::game
