#pragma once
// Enemies that enter the path from the air: the goblin rider, whose death
// throws its goblin forward along the path (a one-shot drop controller
// launches a flying enemy bullet that lands as the goblin), the troll
// warrior that finishes its landing before walking as a cliff-aware enemy,
// and the troll warrior fallen from a stage-13 glider, moved onto a regular
// path of the stage.
//
// Records: `enemy_rider_goblin`, `controller_rider_goblin_spawn`,
// `bullet_enemy_flying` (its insertion is the bomb's),
// `enemy_troll_warrior_landing`, `enemy_troll_warrior_stage_13_suicide_glider`
// (insert).
//
// Free fields: the rider's `no_spawn_damage_types`, `spawn_controller`,
// `sound_death_and_spawn`, `forced_death`; the controller's `worg`,
// `min_nodes_ahead`, `max_nodes_ahead`, `spawn_max_nodes_to_exit`,
// `start_offset`, `spawn_bullet`; the bullet's `decal_shadow`,
// `path_to_spawn` and `last_pos`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_rider_landing_behaviours(EntityDb& db);

/// Whether an enemy other than `self` is still left to fight: an entity
/// whose routine runs or is still to start, that is a live enemy, has
/// death spawns, is a spawner that is not eternal, or a carrier or tunnel
/// holding enemies.
bool other_enemies_left(const Store& store, const Entity& self);

/// The scale of a flying bullet's ground shadow: 40 over the bullet's
/// height above it, clamped to 0.6..1.
double flying_shadow_scale(double height);

}  // namespace zq::game
