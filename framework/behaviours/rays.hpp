#pragma once
// The beams `ray_simple` and `ray_enemy`: one sprite stretched from the
// shooter to the end point (scale x = distance / `image_width`, angle
// towards the end point) that strikes after `hit_time`. The straight
// `shotgun` bullet is in shotgun.hpp.
//
// Fields beyond the bullet component are free fields: of the bullet
// (`hit_time`, `mods`) and of the entity (`track_target`, `image_width`,
// `ray_duration`).

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `ray_simple` and `ray_enemy`.
void register_ray_behaviours(EntityDb& db);
/// Stretches to its target, strikes after `hit_time`, then stays for
/// `ray_duration` or until its animation ends.
Task<> ray_simple_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// The enemies' beam: strikes its target, or every soldier within
/// `damage_radius` of its end point, then lasts until its animation ends.
Task<> ray_enemy_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
