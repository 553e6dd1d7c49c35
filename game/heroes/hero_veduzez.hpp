#pragma once
// Veduzez, the archer who fights beside the player on stage 5 only: she
// never levels, fires a volley at several enemies in turn and summons a cat;
// her special attacks run to their end whatever happens meanwhile. The stage
// may hold her in its cinematic (`in_cinematic`) and skip her entrance
// (`ignore_in_animation`).
//
// Free fields read: the volley's `animations` (start, shot, end), `shots`,
// `min_targets`; the summon's `range_check`, `min_targets`, `spawn_offset`;
// the tree's blessing `cat_hp_buff`, `cat_dmg_buff`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_stage_05_veduzez`.
void register_veduzez_behaviours(EntityDb& db);

}  // namespace zq::game
