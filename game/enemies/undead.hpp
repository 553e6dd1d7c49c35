#pragma once
// The undead of the third tier: the skeleton that rises untouchable when
// summoned; the necromancer, which drains a soldier's soul from range and
// summons skeletons on its path under a cap on those alive; the death rider
// that charges when soldiers stand ahead of it; the swamp husk with its
// bubbles.
//
// Records: `enemy_skeleton` (insert and update), `enemy_necromancer`
// (update and get_info), `enemy_death_rider`, `enemy_swamp_husk` (insert).
//
// Free fields: the skeleton's run-time `_raise_vis_bans` and
// `_raise_ignore_damage` and its `raise_args`; the necromancer's drain
// record's `lifesteal` and `animations`, and its summon record's
// `first_cooldown`, `max_count` (by difficulty), `entity_names`,
// `summon_offsets` ({lane, least, most} nodes ahead), `count_group_name`,
// `count_group_type`, `count_group_max`, `summon_skeleton_node_limit`; the
// death rider's charge `mod`; the husk's `bubbles_t`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_undead_behaviours(EntityDb& db);

}  // namespace zq::game
