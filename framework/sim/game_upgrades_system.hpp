#pragma once
// The `game_upgrades` system: while a mage-damage upgrade is owned, the
// damage of the mage bolt templates follows the number of mage towers
// standing. The change is made on the templates, so it reaches the bolts
// made afterwards and lasts until the registry is reloaded.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `game_upgrades` system record; `logs` must outlive it.
System make_game_upgrades_system(LogHub& logs);

}  // namespace zq
