#pragma once
// Auras that act on the player's towers, and the info hook of ranged enemies.
//
// Records (hooks in brackets):
// - `aura_apply_mod_towers` [insert: the framework modifier aura's, update]:
//   cycle after cycle, gives the towers inside its ellipse its modifiers
//   (`mods` or `mod`); build spots, towers being built, blocked towers and
//   towers on a blocked holder get none. Ends by cycles, duration, victim
//   cap or its source's loss, then emits "aura-apply-mod-towers-victims".
// - `enemy_ranged` [get_info]: the enemy info record with the ranged
//   projectile's damage first; melee damage only without ranged attacks.
//
// Free fields of the aura as for the framework's modifier aura: mods,
// max_count, stop_on_max_count, apply_delay, apply_duration,
// source_vis_flags, requires_alive_source, cast_resets_sprite_id,
// hide_source_fx; on the entity, `interrupt` pauses the cycles.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records above.
void register_tower_aura_behaviours(EntityDb& db);

/// The tower aura's routine.
Task<> aura_apply_mod_towers_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The info record of a ranged enemy (STATS_TYPE_ENEMY).
TablePtr enemy_ranged_get_info(const EntityPtr& self, const Store& store);

}  // namespace zq::game
