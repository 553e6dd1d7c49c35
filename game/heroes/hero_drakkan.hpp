#pragma once
// Drakkan, the flying sorcerer: bolts at the foremost enemy, a beam that
// leaves a silencing burn, a dive to the ground that blasts around him, a
// clone of himself that fights for a while (the clone runs his routine),
// and a volley of bolts that fall from the top of the view on enemies spread
// over the field. Talents: teleports for long moves, shorter skill
// cooldowns. His grave is a decal of its own.
//
// His basic attack is his own shot only: the shared ranged step would fire
// a second bolt in the same pass.
//
// Free fields read: the hero's and clone's `flight_height`, `is_clone`,
// `drag_line_origin_offset`; the basic attack's `ignore_offset`, `radius`,
// `bullet_start_offset`; skill A `ignore_offset`, `radius`, `min_targets`,
// `sound_taunt`, `offset`, `fx_t`, `image_width`, `min_scale_x`, `aura_t`;
// skill B `animation_lower`, `animation_rise`, `wait_to_lower`,
// `floor_height`, `lower_duration`, `ease_down`, `min_targets`, `aura_t`;
// skill C `range`, `clone_t`, `spawn_offset`; the ultimate's `bullet_t`,
// `min_targets`, `shots`, `sound_cast`, `sound_taunt`,
// `delay_between_shots_min`, `delay_between_shots_max`; talent 2
// `skills_cd_red`; the falling bolt's `travel_time`, `acceleration`,
// `scorch_earth`; the grave's `animation_in`.

#include <cstddef>
#include <vector>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_drakkan`, `soldier_drakkan_clone`, `decal_drakkan_tombstone`
/// and `bullet_drakkan_ultimate`.
void register_drakkan_behaviours(EntityDb& db);

/// Drakkan's level-up, for the hero room.
HeroLevelUpFn drakkan_level_up_fn();

/// The entry (from 0) of a target list of `n` that shot `i` (from 1) of the
/// ultimate takes when the list is shorter than its shots: i mod n, a
/// remainder of 0 taking the first entry.
std::size_t drakkan_shot_entry(std::size_t i, std::size_t n);

}  // namespace zq::game
