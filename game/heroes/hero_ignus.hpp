#pragma once
// Ignus, the fire spirit: a flame bolt at the foremost enemy, a blast
// around him, a fireball he turns into that strikes enemy after enemy and
// flies back to him along an arc, and, as his ultimate, a burning walk onto
// the road, untouchable. Long moves may be flown (his first upgrade). After
// each skill the other ready skills wait a moment (delayed cooldowns).
// Talents: a burning aura that follows him, a heal after every skill.
//
// The fireball's speed grows per second, not per tick, so it flies alike at
// 30 and 60 ticks a second.
//
// Free fields read: `hero.throttled_cooldown`, `sound_transformation_in`,
// `sound_transformation_out`, `flywalk` (`disabled`, `min_distance`,
// `extra_speed_factor`, `sound`, `animations`, `fire_decal`, `particles`);
// skill A `prediction`, `bullet`, `offset`, `fx`; skill B `min_targets`,
// `aura`, `decal_ground`; skill C `detection_range`, `bans`,
// `animation_in`, `animation_out`, `dissapear_time`, `mod_stun`, `fx_stun`,
// `bullet`, `invincible_time`; the ultimate's `min_targets`, `taunt`,
// `sound_cast`, `sound_loop`, `sound_end`, `animations`, `movement_speed`,
// `aura`, `ground_decal`; talent 1 `aura`; talent 2 `mod`, `heal_ptg`; the
// fireball's `travel_time`, `acceleration`, `return_offset`,
// `bounce_range`, `bans`, `max_hits`, `decal_return`, `blocked_id`; the
// strike's `hit_time`, `damage_min`, `damage_max`, `damage_type`, `hit_fx`,
// `hit_offset`, `sound`, `ignus`, `target_id`; the hit effect's `hit_idx`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_ignus`, `fx_ignus_hit`, `bullet_ignus_skill_c` and
/// `decal_ignus_hit_skill_c`.
void register_ignus_behaviours(EntityDb& db);

/// Ignus's level-up, for the hero room.
HeroLevelUpFn ignus_level_up_fn();

}  // namespace zq::game
