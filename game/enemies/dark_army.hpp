#pragma once
// The dark army of the third tier: the gargoyle that turns to stone on the
// ground when hurt or killed and flies on after a while; the dark disciple,
// whose thrown book cages the nearest tower for as long as the disciple
// keeps the book out; the dark knight, which gives way to its death spawns
// after enough kills.
//
// Records: `enemy_gargoyle` (update and remove: "stone-cold-dead"),
// `enemy_dark_disciple` (update and remove), `bullet_dark_disciple_tower_stun`,
// `decal_dark_disciple_book`, `mod_enemy_dark_disciple_cage`,
// `enemy_dark_knight`.
//
// Free fields: the gargoyle's `flight_height` and `stone_form` record, its
// run-time `_sf_*`, `_in_stone_form`, `_current_height`, and the mark
// `_instakill_pending` others set; the disciple's strike record fields
// `block_cooldown`, `tether_range`, `mark_mod`, `sound_channel`,
// `custom_heights`, `default_height`, its `tower_prefix` and run-time
// `recall_book`; the book's disciple as `source_id` of the decal; the cage's `sound_in`, `sound_out` and `remove`;
// the knight's `kills_to_transform` and `transformation_sound`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_dark_army_behaviours(EntityDb& db);

}  // namespace zq::game
