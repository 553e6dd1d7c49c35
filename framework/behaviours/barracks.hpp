#pragma once
// Barrack towers: `tower_barrack` keeps a squad of `max_soldiers` at full
// strength around its rally point and passes its power levels on;
// `tower_barrack_mercenaries` keeps the soldiers the player buys one at a
// time and re-forms them whenever the squad's size changes. The in-game GUI
// steers both only through fields: `rally_pos` then `rally_new`, and
// `unit_bought`.
//
// Free fields read: `barrack.respawn_offset` ({x, y}, where soldiers appear,
// relative to the tower), `render.door_sid` (door sprite of the mercenary
// barrack, 2 by default). Written: `soldier.tower_soldier_idx`.

#include <optional>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `tower_barrack` and `tower_barrack_mercenaries`.
void register_barrack_behaviours(EntityDb& db);

bool tower_barrack_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> tower_barrack_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_barrack_remove(const EntityPtr& self, Store& store, MainScript& script);
/// The squad soldier's panel figures, read from its template at the tower's
/// power levels when asked, so a tower never inserted shows them too.
TablePtr tower_barrack_get_info(const EntityPtr& self, const Store& store);

Task<> tower_barrack_mercenaries_update(EntityPtr self, Store& store, Ref<MainScript> script);
TablePtr tower_barrack_mercenaries_get_info(const EntityPtr& self, const Store& store);

}  // namespace zq
