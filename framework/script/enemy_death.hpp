#pragma once
// The last step of an enemy's routine: the death show chosen from the kinds
// of damage that killed it and the terrain under it, the blood pool, the
// death spawns, and the hiding or fading of the body. The health system has
// already paid the gold and sent the kill signals, and removes the body
// `health.dead_lifetime` seconds after the death unless a fade takes over.
//
// `health.death_finished_ts` (free field: the catalogue has no such field)
// tells other behaviours that the show is over.

#include <cstdint>

#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Plays the enemy's death, in the first case that applies: an explosion
/// (on dry ground, by an explosive or instant kill), a disintegration, being
/// eaten, a fall to `cliff.fall_to_pos`, sinking in water, or
/// `unit.death_animation`. Death spawns come before the show with
/// `concurrent_with_death`, `death_spawns.delay` seconds into an ordinary
/// death animation with a delay, else after the show; each but the delayed
/// one is followed by one yielded tick. An eaten enemy, or damage with
/// DAMAGE_NO_SPAWNS or the component's `no_spawn_damage_types`, leaves none.
Task<> y_enemy_death(Store& store, EntityPtr enemy);

/// What an enemy's routine does after the checks every pass starts with.
enum class EnemyHold : std::uint8_t { free, stunned, dead };

/// The checks every pass of an enemy routine starts with: a dead enemy
/// plays its death (`dead`: the routine ends), a stunned one waits out its
/// stun (`stunned`: the pass starts again), else `free`.
Task<EnemyHold> y_enemy_death_or_stun(Store& store, EntityPtr enemy);

}  // namespace zq
