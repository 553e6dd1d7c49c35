#pragma once
// The stage-19 barracks: a stage tower that holds a black knight at its
// rally point, with two bought powers and no levels: an area blow whose
// damage grows by level, and a thrown shield that bounces more often by
// level. On a first campaign play with cutscenes the knight stands stunned
// until the stage's intro releases it.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

bool tower_barracks_stage_19_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> tower_barracks_stage_19_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> soldier_black_knight_barracks_stage_19_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> bandit_princess_blackguard_update(EntityPtr self, Store& store, Ref<MainScript> script);

void register_barracks_stage_19_behaviours(EntityDb& db);

}  // namespace zq::game
