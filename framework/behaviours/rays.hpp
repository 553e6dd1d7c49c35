#pragma once
// Attacks that do not fly an arc: `shotgun`, a straight bullet at constant
// speed that follows its target's hit point, and the beams `ray_simple` and
// `ray_enemy`, one sprite stretched from the shooter to the end point
// (scale x = distance / `image_width`, angle towards the end point) that
// strike after `hit_time`.
//
// Fields beyond the bullet component are free fields: of the bullet
// (`hit_time`, `mods`, `ignore_upgrades`, `hit_blood_fx`, `miss_fx`,
// `miss_fx_water`) and of the entity (`track_target`, `image_width`,
// `ray_duration`).

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `shotgun`, `ray_simple` and `ray_enemy`.
void register_ray_behaviours(EntityDb& db);

/// The muzzle effect, the sprite turned toward `to`; accepts.
bool shotgun_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies at `min_speed` to within two steps of `to`, then strikes or misses.
Task<> shotgun_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// Stretches to its target, strikes after `hit_time`, then stays for
/// `ray_duration` or until its animation ends.
Task<> ray_simple_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// The enemies' beam: strikes its target, or every soldier within
/// `damage_radius` of its end point, then lasts until its animation ends.
Task<> ray_enemy_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
