#pragma once
// The `bomb` and `enemy_bomb` records: a projectile on a ballistic arc to a
// ground point that then hurts everything inside an elliptic blast around
// it, with damage falling off from the centre to the rim.
//
// - `bomb`: the artillery shell against enemies; scales with its level and
//   knows the engineer upgrades ("engineer_efficiency" from the upgrade tree,
//   the entity fields `up_alchemical_powder_chance`, `up_shock_and_awe_chance`).
// - `enemy_bomb`: thrown at the player's units (or anyone its flags allow);
//   may take its flight time from the distance, may run its arc's clock
//   `warp_time` times faster, and hits a flying target alone.
//
// Bullet fields the component does not declare are read from its free
// fields: `damage_max_inc`, `damage_radius_inc`, `damage_decay_random`,
// `warp_time`, `hit_fx_water`, `hit_fx_sort_y_offset`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `bomb` and `enemy_bomb`; called by register_bullet_behaviours (bullets.hpp).
void register_bomb_behaviours(EntityDb& db);

/// Sets up the arc and a random start angle; never refuses.
bool bomb_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies the arc, blasts the enemies around `to`, shows the pop, effects,
/// crater and payload and removes itself in the blast's tick.
Task<> bomb_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// As bomb_insert, with the flight time from `flight_time_base` and
/// `flight_time_factor` when both are set; never refuses.
bool enemy_bomb_insert(const EntityPtr& self, Store& store, MainScript& script);
/// As bomb_update, against every unit the flags allow (or a flying target
/// alone), without level, factor or armour reductions.
Task<> enemy_bomb_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
