#pragma once
// The druid's golden potion of stage 23: flung from the cauldron in an arc
// at the druid tower, it bursts there and boosts the tower for a while
// (shorter cooldown, more damage, a larger sprite). Boosts multiply on the
// way in and divide on the way out, so overlapping potions leave the tower
// as it was once both have ended.
//
// Record: `decal_stage_23_brewer_potion` (update); it sends
// "get-your-fix-stage23" once the tower has grown.
//
// Free fields: `_target_id` (the tower, set by its thrower), `trail`,
// `target_offset`, `speed`, `arc_height`, `sound_hit`, `buff_fx`,
// `attack_cooldown_factor`, `damage_factor`, `duration`, `scale`,
// `scale_duration`, `scale_easing`; the tower's `attack_cooldown`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the record above on the shared table.
void register_cauldron_behaviours(EntityDb& db);

}  // namespace zq::game
