#pragma once
// Rizador, the dragon rider, and her dragon: she fights on foot in melee
// and at range and stuns a group with her skill B; the dragon follows her
// and shoots, and when she is sent farther than her `transfer.min_distance`
// it flies to her, picks her up in flight on a curve that meets her where
// she will be, carries her and sets her down. When she dies it lands by her
// body and hides until she rises; they come back together.
//
// The dragon also carries her skill A (a shot whose tag,
// `hero_rizador_mod_skill_a`, takes armour away until it fades), her skill C
// (a dive and bite on a stunned enemy) and the fire of her ultimate: she
// throws it a treat and it flies back up the busiest path breathing a
// burning stream and leaving ground fires. The dragon's records follow what
// she has learnt (set by her insert). Its flight friction is taken per
// 1/30 s, so it flies alike at 30 and 60 ticks a second.
//
// Free fields read: `dragon_t`, `dragon_ranged_damage_min`,
// `dragon_ranged_damage_max`, `transfer.particles_name`, talent 2
// `damage_factor`; skill B `min_targets`, `bans`, `offset`; the ultimate's
// `detection_range`, `min_targets`, `taunt`, `shoot_offset`; the dragon's
// `id_rizador`, `flight_height`, `offset`, `follow_distance`,
// `pickup_contact_time`, `pickup_anim_time`, `mouth_offset`, and the fields
// of its bite and fire records. Hand-shake fields on the dragon: `ride_to`,
// `chase`, `carry_to`, `cancel_transfer`, `trigger_respawn_animation`,
// `cast_ult`, `ult_path`, `treat`; on her: `dragon`, `mount_ts`,
// `ride_anim_ts`, `transfer_arrived`, `trigger_death_animation`,
// `cast_ult`, `dragon_skill_c_in_progress`, `can_transfer`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_rizador`, `decal_rizador_dragon` and `hero_rizador_mod_skill_a`.
void register_rizador_behaviours(EntityDb& db);

/// Rizador's level-up, for the hero room.
HeroLevelUpFn rizador_level_up_fn();

}  // namespace zq::game
