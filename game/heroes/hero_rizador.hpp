#pragma once
// Rizador, the dragon rider, and her dragon: she fights on foot in melee
// and at range and stuns a group with her skill B; the dragon follows her
// and shoots, and when she is sent farther than her `transfer.min_distance`
// it flies to her, picks her up in flight on a curve that meets her where
// she will be, carries her and sets her down. When she dies it lands by her
// body and hides until she rises; they come back together.
//
// Not in this set yet: the dragon's tagging shot (her skill A), its bite
// (skill C) and the fire stream of her ultimate; their records stay
// disabled.
//
// Free fields read: `dragon_t`, `dragon_ranged_damage_min`,
// `dragon_ranged_damage_max`, `transfer.particles_name`, talent 2
// `damage_factor`; skill B `min_targets`, `bans`, `offset`; the dragon's
// `id_rizador`, `flight_height`, `offset`, `follow_distance`,
// `pickup_contact_time`, `pickup_anim_time`. Hand-shake fields on the
// dragon: `ride_to`, `chase`, `carry_to`, `cancel_transfer`,
// `trigger_respawn_animation`; on her: `dragon`, `mount_ts`, `ride_anim_ts`,
// `transfer_arrived`, `trigger_death_animation`, `can_transfer`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_rizador` and `decal_rizador_dragon`.
void register_rizador_behaviours(EntityDb& db);

/// Rizador's level-up, for the hero room.
HeroLevelUpFn rizador_level_up_fn();

}  // namespace zq::game
