#pragma once
// The game's lobbed projectile `bomb_ZQ6` and the sprite shake
// `aura_shake_entity`. The bomb flies a parabola to `bullet.to`, hurts the
// enemies in an ellipse around it with damage falling off to the rim, puts
// its modifiers on them, and leaves its effects, decal, payload and an
// optional screen shake. Other families call its two steps from their own.
//
// Bullet fields the component does not declare are free fields:
// `starting_rotation`, `flip_with_direction`, `anim_rising`,
// `anim_rising_loops`, `anim_falling`, `anim_falling_loops`,
// `switch_z_time`, `shadow_scale_min`, `shadow_scale_max`,
// `damage_max_inc`, `damage_radius_inc`, `damages_min`, `damages_max`,
// `damage_decay_random`, `chance_ignore_dist_factor`, `explosive_factor`,
// `mods`, `hit_fx_water`, `hit_fx_sort_y_offset`. Entity free fields:
// `decal_shadow`, `screenshake_amplitude`, `screenshake_duration`,
// `screenshake_freq_factor`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [insert] the arc's launch speed, start time and sprite set-up; accepts.
bool bomb_zq6_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the flight, then the landing; the bomb queues its own removal.
Task<> bomb_zq6_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] shakes the listed sprites of `aura.target_id` for `aura.duration`.
Task<> aura_shake_entity_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers `bomb_ZQ6` and `aura_shake_entity`.
void register_catapult_bomb_behaviours(EntityDb& db);

}  // namespace zq::game
