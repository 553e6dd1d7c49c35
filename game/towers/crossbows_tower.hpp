#pragma once
// The crossbows: shooters who take turns, each basic attack a burst of
// three bolts that re-aim when their target dies, every bolt of the burst
// and the barrage a possible critical hit. At level 4: a timed barrage of
// all shooters (A), a mark on every bolt that bursts into a slowing,
// weakening cloud when its enemy dies (B), a heavy bolt that may kill
// outright (C), and an armour by the tower that rises as a spectre when
// enemies come and walks up the busiest path against them.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine.
Task<> tower_crossbows_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] the ultimate's controller and its soldier go with the tower.
bool tower_crossbows_remove(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the crossbows' records.
void register_crossbows_tower_behaviours(EntityDb& db);

}  // namespace zq::game
