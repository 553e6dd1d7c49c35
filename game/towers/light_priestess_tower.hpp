#pragma once
// The light priestess: a magic tower whose bolts strike the foremost enemy
// while a passive aura blesses the soldiers around it with armour. At
// level 4: a blessing of armour on a wounded soldier (A), a bell whose aura
// slows and silences (B), a damage boost on the tower nearest to the threat
// (C), and a channelled beam with an aura that keeps soldiers from harm.
// The modifiers its auras and skills place are in light_priestess_mods.cpp:
// each removal undoes exactly what its insert applied.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

Task<> tower_light_priestess_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_light_priestess_remove(const EntityPtr& self, Store& store, MainScript& script);
Task<> decal_light_priestess_skill_a_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> bullet_light_priestess_ult_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers the tower's and its modifiers' behaviours.
void register_light_priestess_behaviours(EntityDb& db);

}  // namespace zq::game
