#pragma once
// The alchemist: an artillery tower that throws potions at the foremost
// enemy not yet slowed by one; each bursts into a puddle that burns and
// slows. At level 4: a volley of sticky potions on and around a group (A),
// a test subject raised on the enemies' path that fights its way up it (B),
// purple potions instead of green (C), and a gold potion that turns a set of
// enemies of capped total health into creatures for a while. A transformed
// enemy comes back with the creature's health, or never when it was killed.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

TablePtr tower_alchemist_get_info(const EntityPtr& self, const Store& store);
Task<> tower_alchemist_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_alchemist_remove(const EntityPtr& self, Store& store, MainScript& script);
Task<> bullet_alchemist_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool mod_slow_alchemist_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> controller_alchemist_skill_b_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> soldier_alchemist_skill_b_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> aura_alchemist_ult_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool mod_alchemist_ult_polymorph_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> mod_alchemist_ult_polymorph_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool mod_alchemist_ult_polymorph_remove(const EntityPtr& self, Store& store, MainScript& script);

void register_alchemist_behaviours(EntityDb& db);

}  // namespace zq::game
