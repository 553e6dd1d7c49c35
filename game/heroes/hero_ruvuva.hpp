#pragma once
// Ruvuva, the sun warrior: a bolt at the foremost enemy, a crust of armour
// and a heal when hard pressed, a spinner he sends up the path he stands on
// and waits for, and a beam he drives upstream along the most crowded path.
// Talents: an armour modifier while his health is high, stun immunity.
//
// Free fields read: skill records `ray_fx_1`, `ray_start_offset`,
// `trigger_hp_ptg`, `time_blocking_to_trigger`, `mod_armor`, `armor_inc`,
// `mod_heal`, `hp_heal_ptg`, `aura`, `prediction_time`, `min_targets`,
// `animation_start`, `animation_loop`, `animation_end`, `sound_start`,
// `sound_end`, `range`, `move_speed`, `sound_cast`, `sound_taunt`,
// `sound_ray_cast`, `particles_name`, `hit_decal`; talent 1 `mod`,
// `hp_threshold`; the spinner's `pi`, `ruvuva`, `max_nodes`, `hit_fx`,
// `particles_name`, `sound_loop`, `sound_end`, `interrupt`, `apply_delay`,
// `apply_duration`; the crust's `anim_loop`; the beam's `ray_duration`,
// `anim_end_duration`, `anim_end`; the hero's `_waiting_for_spinner`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_ruvuva`, `mod_ruvuva_skill_b_armor`, `aura_ruvuva_skill_c`
/// and `ray_ruvuva_ultimate` (the beam's own damage and end).
void register_ruvuva_behaviours(EntityDb& db);

/// Ruvuva's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn ruvuva_level_up_fn();

}  // namespace zq::game
