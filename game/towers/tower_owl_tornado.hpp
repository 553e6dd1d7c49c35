#pragma once
// The owl's tornado: it travels back along a path in a zigzag between the
// outer lanes, lifts the enemies it passes out of play, circling it as
// copies, blows away arrows and miss clouds left on the ground, and at its
// end drops the enemies back on the path with damage for the time held.
// Every way it ends (its time, its road, a removal, a failure of its
// routine, a cleared stage) gives back every enemy it holds, so none is
// stranded out of play and the stage can still be won.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The owl's cast test: true when the owl's tower has the ultimate active,
/// its animation just completed a run, and a stretch of path near it holds
/// at least one oncoming enemy; the stretch's start is kept in the owl's
/// `_tornado_target`.
bool soldier_owl_tornado_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr& target);

Task<> tower_owl_tornado_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// Gives back every enemy still held; never refuses.
bool tower_owl_tornado_remove(const EntityPtr& self, Store& store, MainScript& script);

/// How many enemies the tornado `id` holds now (0 for none or unknown).
std::size_t tornado_held_count(const Store& store, EntityId id);

void register_owl_tornado_behaviours(EntityDb& db);

}  // namespace zq::game
