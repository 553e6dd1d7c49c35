#pragma once
// The forger: a magic tower that forges weapons while nothing is in range,
// one per turn up to a stock it keeps through upgrades, and launches the
// whole stock at the first enemy that comes; each weapon bursts over an area.
// At level 4: spinning discs that roll back along the busiest path (A),
// crystals that bind a ray to an enemy until they have dealt their share of
// damage (B), a stun on several enemies (C), and a maw that swallows a group
// of capped total health without its death spawns.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

TablePtr tower_forger_get_info(const EntityPtr& self, const Store& store);
Task<> tower_forger_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_forger_remove(const EntityPtr& self, Store& store, MainScript& script);
Task<> bullet_forger_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> decal_forger_skill_a_cast_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> soldier_forger_skill_a_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> crystal_forger_skill_b_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> bullet_forger_skill_b_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> decal_forger_ult_update(EntityPtr self, Store& store, Ref<MainScript> script);

void register_forger_behaviours(EntityDb& db);

}  // namespace zq::game
