#pragma once
// The sniper: a long-range rifle tower that marks its target with a
// crosshair, aims, fires and reloads. Its targeting mode (the foremost
// enemy, or the one with the most maximum health) is switched from the tower
// menu and kept through upgrades. Snipers coordinate: each crosshair
// announces its damage on the enemy, and another sniper skips an enemy the
// announced shots already kill. At level 4: a faster reload and stronger
// bullet after a kill (A), a bleeding shot at strong enemies (B), a spotter
// who runs out to stun and strike enemies too close for the rifle (C), and
// three shots in quick succession.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The targeting modes, as kept in `current_mode`.
inline constexpr double SNIPER_MODE_FOREMOST = 0;
inline constexpr double SNIPER_MODE_HP = 1;

Task<> tower_sniper_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool tower_sniper_remove(const EntityPtr& self, Store& store, MainScript& script);
void mod_sniper_aim_queue(const EntityPtr& self, Store& store, bool insertion);
void mod_sniper_aim_dequeue(const EntityPtr& self, Store& store, bool insertion);
Task<> decal_sniper_skill_c_update(EntityPtr self, Store& store, Ref<MainScript> script);

void register_sniper_behaviours(EntityDb& db);

}  // namespace zq::game
