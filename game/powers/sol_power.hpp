#pragma once
// The aspect of sol: a mighty soldier summoned to the road for a while. The
// strongest enemy near the tap is marked and struck when he lands; his
// landing hits everything around once. He blocks and fights (capping his
// blows on bosses), and his war cry buffs the soldiers near him, on its
// cooldown and whenever his marked enemy dies.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the launcher, the soldier and the summon aura.
void register_aspect_of_sol(EntityDb& db);

}  // namespace zq::game
