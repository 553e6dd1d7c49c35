#pragma once
// The tree: a tower that strikes the ground around it, or, at the change-
// mode command, walks out as a treant and fights at its rally point until
// called home. The mode, the return order and the treant's death live in the
// data the tower upgrade hands on, so an upgrade keeps them. At level 4:
// blinding pools (A), a grab that kills one enemy (B), roots (C) and a seed
// bomb that grows seedlings; the treant runs them on the tower's clocks.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The tree on its holder, and the treant out.
inline constexpr double TREE_MODE_TOWER = 0;
inline constexpr double TREE_MODE_UNIT = 1;

/// [info] the common tower record with the strike's damage type.
TablePtr tower_tree_get_info(const EntityPtr& self, const Store& store);
/// [update] the tower routine.
Task<> tower_tree_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] the treant goes with its tree.
bool tower_tree_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the treant.
Task<> soldier_tree_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the tree's records.
void register_tree_tower_behaviours(EntityDb& db);

}  // namespace zq::game
