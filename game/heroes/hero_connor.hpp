#pragma once
// Connor, the swordsman: a blow around him that makes enemies bleed, a
// blocking stance whose first dodged blow he answers with a counter, a leap
// whose shocks fall along the path ahead of the enemies, and, when hurt in a
// fight, a transformation: untouchable, faster, harder blows, sparks at his
// heels. Talents: an emblem that strengthens his skills while his health is
// low, and a revival on the spot.
//
// Free fields read: on timed attacks `min_targets`, `mod_bleed`, `decal`,
// `sound_hit`, `hit_fx`, `time_to_block`, `sound_jump`, `sound_taunt`,
// `sound_impact`, `sound_out`, `aoe_count`, `node_between_aoes`, `aura_t`,
// `decal_t`, `decal_ground`, `animation_in`, `animation_out`, `ult_taunt`,
// `hp_ptg_to_trigger`, `ultimate_prefix`, `speed_mod`,
// `ultimate_sparks_controller_t`; `ultimate_melee.damage_factor`; talent 1
// `mod_t`; talent 2 `chance_to_revive`, `cooldown`, `hp_ptg_on_revive`,
// `starting_cooldown`; the modifiers' `ultimate_melee_cooldown`,
// `hp_ptg_to_trigger`, `skill_damage_factor`, `force_hide`; the controller's
// `fx_t`, `walk_start_ignore_time`, `second_spark_time`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_connor`, `mod_connor_ultimate_buff`, `mod_connor_talent_1`
/// and `controller_connor_ultimate_sparks`.
void register_connor_behaviours(EntityDb& db);

/// Connor's level-up, for the hero room, which fills its panel outside a stage.
HeroLevelUpFn connor_level_up_fn();

}  // namespace zq::game
