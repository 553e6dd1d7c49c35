#pragma once
// Roziz, the foot soldier: a whirl that makes him untouchable, a knock-away
// kill of a small enemy, a shield sized by the enemy he blocks, and a slam
// that stuns around him. Talents: an area basic blow, more damage while no
// one stands near. Upgrades: a revive roll and a bonus above a health share.
//
// Free fields read: skill records `shield_base`, `hp_increase_ptg`,
// `min_targets`, `current_hp_threshold`, `hp_threshold`, `mod_stun`,
// `sound_taunt`, `sound_cast`, `sound_loop`, `sound_end`, `animation_start`,
// `animation_loop`, `animation_end`, `speed_mod`, `aura_t`, `ps_t`; talent 1
// `decal`, talent 2 `aura`; the hero's `chance_to_revive`, `hp_ptg_on_revive`,
// `damage_based_on_health_upgrade_active`, `upgrade_b_mod_t`,
// `sound_events.change_rally_point`; the shield's `shield_max_damage`,
// `animation_start`, `animation_loop`; the kill's `clone_decal`,
// `fly_speed`, `rotation_speed`; the buffs' `dmg_factor`, `hp_threshold`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_roziz`, `mod_roziz_skill_a`, `mod_roziz_skill_c_instakill`,
/// `mod_roziz_upgrade_b`, `aura_roziz_talent_2_buff` and `fx_roziz_hit`.
void register_roziz_behaviours(EntityDb& db);

/// Roziz's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn roziz_level_up_fn();

}  // namespace zq::game
