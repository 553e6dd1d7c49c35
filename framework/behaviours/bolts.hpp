#pragma once
// Magic bolts: the mage tower's accelerating, target-following bolt (which
// may also wait stored at a resting point until it is given a target), the
// enemies' bolt that keeps its aim point while it has a tracking tolerance,
// and the stationary blast that hurts every enemy around it once.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `bolt`, `bolt_enemy` and `bolt_blast`.
void register_bolt_behaviours(EntityDb& db);

/// Refuses a launch at a target that is gone or bans ranged attacks; else
/// points the bolt at `to` and starts its `flying` animation.
bool bolt_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flights (stored wait between them), arrival, strike, payload and effect.
Task<> bolt_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Points the bolt at `to` and starts its `flying` animation looping; accepts.
bool bolt_enemy_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies to `to` (following the target only without a tracking tolerance)
/// and strikes a target still held on arrival.
Task<> bolt_enemy_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Accepts.
bool bolt_blast_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Hurts every enemy in its area once with one shared draw, then vanishes
/// when its `hit` animation ends.
Task<> bolt_blast_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
