#pragma once
// The barracks soldiers' low-health aura of the global upgrade tree: while
// its soldier's health is at or below a share of its maximum it keeps one
// modifier on the soldier, and takes it away when the soldier recovers.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the aura's watch.
Task<> aura_upgrades_barracks_l4b_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the barracks upgrade's records.
void register_barracks_upgrade_behaviours(EntityDb& db);

}  // namespace zq::game
