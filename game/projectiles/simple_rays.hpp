#pragma once
// `ray5_simple` [update]: a ray drawn as one sprite stretched from the ray's
// position to its end point. It hits after `hit_time` (at once for one frame
// or less), then lasts `ray_duration` (hitting again every `hit_cycle_time`
// with `hit_over_duration`) or until its animation ends, and plays
// `end_animation`. A tracking ray follows its target within
// `max_track_distance` of `to`; a target gone out of reach or banned from
// ranged attacks is lost, and the ray then hits its end point: no damage,
// no modifiers. A ray whose `tower_ref` is gone ends at once, taking the
// modifiers it applied with it.
//
// Free fields of the bullet: hit_time, disabled_dmg_factor,
// max_dmg_unarmored, track_kills, mods, hit_fxs, miss_fx. Of the entity:
// tower_ref (the tower's id), track_target, image_width, a_override,
// dist_offset, scale_y, sort_front_of_target, hide_during_trajectory,
// ray_duration, hit_over_duration, hit_cycle_time, hit_fx_only_no_target,
// hit_decal_times, hit_decal_offset, end_animation.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the record.
void register_simple_ray_behaviours(EntityDb& db);

/// Whether hit number `hit` (from 1) leaves a decal: every hit without
/// `times`, the first only for -1, every `times`-th otherwise.
bool ray_hit_leaves_decal(int hit, std::optional<double> times);

Task<> ray5_simple_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
