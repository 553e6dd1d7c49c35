#pragma once
// The hammercrow knocks towers out: free of soldiers and far enough from the
// goal, it marks up to a number of towers in its range, strikes, and puts a
// tower block on each. The block hides the tower with everything that shows
// on it (its companion's sprites, its particle systems, the modifiers and
// auras on it) and blocks it; hides and blocks are counted, so overlapping
// effects undo only their own share.
//
// Records: `enemy_hammercrow`, `mod_hide_tower` (insert and remove; the
// block's start), `mod_hammercrow_tower_block` (the block's timed routine,
// which undoes the hiding and the block itself).
//
// Free fields: the strike record's `first_cooldown`, `nodes_limit`,
// `excluded_templates`, `mark_mod`, `max_targets`; the hiding modifier's
// `skip_sprite_index`, `skip_modifiers`, `skip_hide_modifier_self`,
// `skip_all_modifiers`, `skip_all_auras`, `handle_stun`, and its run-time
// `rapacious_hunter_tamer` and `hidden_particles` lists; the tower's
// companion id `rapacious_hunter_tamer`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_hammercrow_behaviours(EntityDb& db);

}  // namespace zq::game
