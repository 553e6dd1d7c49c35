#pragma once
// Three enemies of the first content update with one trick each: the red
// shadow dives as a flight of crows onto a soldier ahead of it, stuns it
// and walks on from there; the trickster turns into an untargetable,
// stun-proof shadow for a while when a soldier that could block it comes
// near; the grizzly enrages once at low health and runs until blocked or
// near the exit.
//
// Records: `enemy_red_shadow` (insert and update), `enemy_trickster`,
// `enemy_grizzly`.
//
// Free fields: each record's `safe_nodes_to_exit` and
// `safe_nodes_to_exit_on_stages` (by stage index, then by path index or -1
// for any path); the dive record's `first_cooldown`, `target_flags`,
// `target_bans`, `only_blocked_targets`, `target_nodes_threshold`,
// `max_target_nodes_diff_up`, `block_escape_delay`, `speed`,
// `explosion_fx`, `decal_fx`, `mod_stun`, `damage_vis_flags`,
// `damage_vis_bans`; the vanish record's `first_cooldown`,
// `detection_range`, `prefix`, `fx`; the trickster's `shadow_vis_bans`,
// run-time `old_prefix`; the rage record's `health_percentage`, `speed`,
// `walk_anims`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_red_shadow_behaviours(EntityDb& db);

}  // namespace zq::game
