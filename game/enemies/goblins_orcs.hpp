#pragma once
// Goblins and orcs of the first tier: the goblin (which may land from a
// thrown projectile and join the path where it lands), the orc warrior with
// its rage check aura and rage modifier, the orc shaman with its heal aura
// and heal modifier, and the orc wildling that mounts near worgs.
//
// Records: `enemy_goblin`, `enemy_orc_warrior`, `aura_orc_warrior_rage_check`,
// `mod_orc_warrior_rage`, `enemy_orc_shaman`, `aura_orc_shaman_heal`,
// `mod_orc_shaman_heal` (insert and update), `enemy_orc_wildling`.
//
// Free fields: the goblin's `spawn_from_bullet`, `start_flipped`,
// `path_to_spawn`; the warrior's `rage` record and `trigger_rage`; the
// wildling's `worg_mode` record; the heal modifier's `heal_per_second_min`
// and `heal_per_second_max` (per difficulty) and `skip_hp_max_check`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_goblin_orc_behaviours(EntityDb& db);

}  // namespace zq::game
