#pragma once
// The campaign archer tower (`tower_archers`; zq1 mode has its own in
// zq1_archer_towers.cpp): shooters on its top taking turns through a controller
// each, and at level 4 the armour-piercing volley, the eagle's range buff
// on nearby towers, the weakening mark and the rapid-fire ultimate, on the
// shared tower skill loop.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the tower routine: skill loop, skills, basic attack by turns.
Task<> tower_archers_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] takes its controllers, its last eagle, its background decal and
/// every range buff it placed out with it.
bool tower_archers_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [update] one shooter: serves the tower's orders, fires the arrow, idles.
Task<> controller_archers_shooter_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the eagle decoration's draw order over its flight.
Task<> decal_archers_eagle_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the weakening mark multiplies the target's received damage.
bool mod_archers_weak_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] follows the target until its duration ends or the target dies.
Task<> mod_archers_weak_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] divides back exactly the factor it applied.
bool mod_archers_weak_remove(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the archer tower's records.
void register_campaign_archer_behaviours(EntityDb& db);

}  // namespace zq::game
