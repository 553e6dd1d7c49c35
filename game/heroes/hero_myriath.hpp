#pragma once
// Myriath, the trickster: she throws a clone of herself beside the foremost
// enemy, leaves a clone behind when she dodges a blow and reappears down the
// attacker's road, slashes her target with every clone she has, and sends
// three runners up the most crowded road, the first carrying an aura that
// drops clones beside the first enemies it burns. Talents: stronger,
// longer-lived clones; clones that explode when they end.
//
// The runner sets its own time stamp when it starts, so its `duration`
// counts from then.
//
// Free fields read: `dodge.upg_d_chance`; skill A `bullet`, `clone`; skill
// B `min_distance_from_end`, `distance`, `animation_out`, `animation_in`;
// skill C `sound_cast`, `animation_in`, `animation_out`; the ultimate's
// `min_detection_range`, `max_detection_range`, `prediction`, `bans`,
// `min_targets`, `sound_taunt`, `sound_cast`, `soldier`; talent 1
// `health_inc`, `duration_inc`; talent 2 `aura`; the clone's `duration`,
// `basic_melee_attack_ptg`, `basic_ranged_attack_ptg`, `skill_c_attack_ptg`,
// `death_sfx`, `death_anim`, `death_explosion_sfx`, `death_anim_explosion`,
// `aura_explosion`, `animation_spawn`, `animation_spawn_hit_time`,
// `animation_spawn_hit_fx`, `target_block`, `cast_mirror_slash`; the
// runner's `pi`, `spi`, `ni`, `distance`, `duration`, `damage_aura`,
// `particles`; the aura's `clone_count`, `clone_t`, `excluded_entities`,
// `hit_fx`; the glow's `animation_in`, `animation`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_myriath`, `soldier_myriath_clone`,
/// `bullet_hero_myriath_skill_a`, `hero_myriath_skill_c_glow`,
/// `soldier_myriath_ult` and `aura_myriath_ult`.
void register_myriath_behaviours(EntityDb& db);

/// Myriath's level-up, for the hero room.
HeroLevelUpFn myriath_level_up_fn();

}  // namespace zq::game
