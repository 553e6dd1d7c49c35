#pragma once
// The teleportation sigil: a portal opened on a path that, for a limited
// time and a limited number of catches, seizes the enemies walking over it,
// hides each for a moment and puts it down some nodes away along its path.
// Upgrades add a slow, a silence with a damage reduction, a doubled jump
// with a stun and a chance of disintegration; they reach the portal and its
// modifier as plain template fields.

#include <optional>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The node offset of one jump (free fields of the modifier): a random whole
/// number between `nodes_offset_min` and `nodes_offset_max` (both raised by
/// `nodes_offset_inc` x level) when both are set, else `boss_nodes_offset`
/// for a boss, else `nodes_offset`; doubled for a second jump.
int sigil_node_offset(Store& store, const Entity& mod, bool boss, bool second_jump);

/// Registers the launcher `power_teleportation_sigil_control`, the portal
/// `aura_teleportation_sigil` and the modifier `power_teleportation_sigil_mod`.
void register_teleportation_sigil(EntityDb& db);

}  // namespace zq::game
