#pragma once
// The twilight elves of the second content update: the dasher that breaks
// free of a fight and dashes on, hurting the soldiers it passes; the
// darkwing, a flying shooter with a trail of dust and a shadow left where
// it falls; the elite, whose fury form takes its place at its death and
// rises untouchable; the tideshifter, which conjures a storm on its path
// ahead, spreading clouds in rings, each with its auras and decoration.
//
// Records: `enemy_twilight_dasher`, `enemy_twilight_darkwing` (insert and
// update), `fx_twilight_darkwing_dust`, `enemy_twilight_elite`,
// `enemy_twilight_elite_fury` (insert and update), `enemy_twilight_tideshifter`,
// `aura_twilight_tideshifter_storm`, `decal_twilight_tideshifter_storm`.
//
// Free fields: the dash record's `first_cooldown`, `nodes_limit`,
// `speed_factor`, `damage_every`, `radius`; the darkwing's `dust_t`,
// `death_shadow_t`, `death_animation_instakill` and the dust's `owner_id`;
// the fury's `transformation_args`; the storm record's `first_cooldown`,
// `node_random_min`, `node_random_max`, `nodes_limit`, `pos_offset_x`,
// `pos_offset_y`, `storm`; the storm's `clouds_count` (by difficulty),
// `clouds_min_radius`, `clouds_max_radius`, `clouds_ring_step_min`,
// `clouds_ring_step_max`, `auras` (of the aura record), `outer_count`, `decal`, `outer_decal`,
// `cloud_delay`; the cloud's `animation_in`, `animation_loop`,
// `animation_end`, `loop_time` and `_dissipate_ts`, which a stage object may
// set to end it early.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_twilight_behaviours(EntityDb& db);

}  // namespace zq::game
