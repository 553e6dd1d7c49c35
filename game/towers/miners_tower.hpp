#pragma once
// The dwarven miners: a barrack whose mine pays the player gold while no
// enemy is near. All miners towers of a run share one cap of gold per wave
// group, kept by a controller found through the store's per-run table. When
// enemies come close the tower fights: its miners tunnel to them,
// untargetable, come up in their melee slot and burrow away once nothing is
// left; the tower calls them back before it works again. At level 4: a mine
// cart that runs up the path and bursts (A), a blow where a miner comes up
// (B), a reserve that keeps digging while the miners fight (C), and a gold
// rush when the mine has worked long enough.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The tower's modes, as kept in `mode` of the data an upgrade hands on.
inline constexpr int MINERS_WORKING_MODE = 1;
inline constexpr int MINERS_CAPPED_MODE = 2;
inline constexpr int MINERS_DISABLED_MODE = 3;
inline constexpr int MINERS_FIGHTING_MODE = 4;

bool tower_miners_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> tower_miners_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_miners_remove(const EntityPtr& self, Store& store, MainScript& script);
Task<> controller_miners_global_gold_cap_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> soldier_miners_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> controller_miners_skill_a_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> decal_miners_cart_skill_a_update(EntityPtr self, Store& store, Ref<MainScript> script);

void register_miners_behaviours(EntityDb& db);

}  // namespace zq::game
