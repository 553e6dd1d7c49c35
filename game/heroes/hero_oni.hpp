#pragma once
// Oni, the swordsman: a heavy blow (melee attack 3) whenever his skill A
// is ready, a blow at twice his damage once after each skill (talent 1,
// melee attack 2), a heal channelled while his health is low, a vanishing
// strike on a distant enemy that stuns it and breaks its armour, and a ring
// of swords with a blow at his feet. Talent 2 makes his normal blow steal
// life once he has held the same enemy a while. His return is marked by
// decals where he fell. After each skill the other ready skills wait a
// moment (delayed cooldowns).
//
// Free fields read: `hero.throttled_cooldown`, `decal_respawn`; talent 1
// `damage_factor`; talent 2 `lifesteal_mod_pre`; skill B `threshold`,
// `heal_ptg`, `cancel_time_refund`; skill C `min_detection_range`,
// `detection_range`, `prediction`, `flags`, `bans`, `animation_in`,
// `animation_out`, `decal_cast_time`, `mod_stun`, `decal_cast`,
// `disappear_time`, `decal`, `invincible_time`; the ultimate's
// `prediction`, `flags`, `bans`, `min_targets`, `taunt`, `animation_in`,
// `animation_loop`, `animation_out`, `offset`, `decal_ground`,
// `decal_aura`, `aura`, `decal_swords`, `torment_swords`; the life steal's
// `level`, `lifesteal`, `block_time`; the decals' `delay`, `decals`; the
// strike's `hit_times`, `damage_min`, `damage_max`, `damage_type`,
// `mod_stun`, `mod_armor_sunder`, `sound_hit`, `sound_out`, `hit_fx`,
// `hit_offset`, `oni`, `target_id`; the armour break's `armor_red`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_oni`, `mod_oni_lifesteal_talent_2`, `decals_oni`,
/// `decal_oni_skill_c` and `mod_oni_skill_c_armor`.
void register_oni_behaviours(EntityDb& db);

/// Oni's level-up, for the hero room.
HeroLevelUpFn oni_level_up_fn();

}  // namespace zq::game
