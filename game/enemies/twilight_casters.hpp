#pragma once
// The twilight avenger, a caster whose spell acts on its allies: it wears a
// shield of extra armour while it walks, and marks groups of allies with
// its last service, so that an ally dying while marked explodes, hurting
// those around it.
//
// Records: `enemy_twilight_avenger`, `mod_twilight_avenger_last_service`
// (remove).
//
// Free fields: the cast record's `first_cooldown`,
// `excluded_templates`, `cast_decal`, `sound_time`, and its `mod`; the
// avenger's `shield_extra_armor` and run-time `_shield_on`; the allies'
// run-time `_last_service_marked`; the modifier's `explode_range`,
// `explode_vis_flags`, `explode_vis_bans`, `explode_excluded_templates`,
// `explode_damage`, `explode_fx`, `explode_fx_big`, `explode_sound`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_twilight_caster_behaviours(EntityDb& db);

}  // namespace zq::game
