#pragma once
// The walking enemies' records: `enemy_basic` (insertion, removal and the
// info panel of every enemy), `enemy_mixed` (the standard routine: raise,
// then walk, fight blockers in melee and soldiers in range, react to stuns,
// die), `enemy_mixed_water` and `enemy_mixed_cliff` (the same for enemies
// that cross water or cliffs and ignore soldiers while doing so) and
// `enemy_passive` (walks and never fights). The steps come from the script
// library (enemy_walk, enemy_attacks, enemy_terrain, enemy_death); these
// records only put them together.

#include <cstdint>
#include <optional>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers enemy_basic, enemy_mixed, enemy_mixed_water, enemy_mixed_cliff
/// and enemy_passive on the shared table.
void register_enemy_routine_behaviours(EntityDb& db);

/// `enemy_basic.insert`: puts the enemy on its path (a position of (0, 0)
/// means "not placed yet"), aims it at its next node, starts its sprites,
/// attack clocks and auras, and sets its gold bag. Refuses, logging at
/// debug level, when the path gives no next node.
bool enemy_basic_insert(const EntityPtr& self, Store& store, MainScript& script);

/// `enemy_basic.get_info`, the info record of an enemy (STATS_TYPE_ENEMY).
/// A ranged-only enemy's damage is its bullet template's, read from the
/// store's registry (none without one).
TablePtr enemy_basic_get_info(const EntityPtr& self, const Store& store);

/// The damage an enemy's info shows; none of the bounds when it has none.
struct ShownDamage {
    std::optional<double> min, max;
    std::optional<std::uint32_t> type;
};

/// An enemy's info record (STATS_TYPE_ENEMY) showing `damage`: health,
/// armours (1 when immune), damage rounded up, icon, lives. Info hooks that
/// choose the shown damage their own way build their record with it.
TablePtr enemy_info_record(const Entity& self, const ShownDamage& damage);

}  // namespace zq
