#pragma once
// The dragon's bolts and the burn of the embers his sneeze leaves.
//
// `bolt_dragon`: a bolt on a gravity arc (the bullet's `g`; 0 flies straight
// at `min_speed`), re-aimed once at launch at the node its target will reach,
// hitting one target or every enemy in `damage_radius`, with modifiers on
// each, an impact effect (an air one for flyers) and a ground decal.
// Free fields read: `aim_offset`, `emit_decal`, `hit_fx_air`,
// `hit_fx_match_flip`, `mods` (a list; else the bullet's `mod`), and the
// sound field `hit` of `sound_events`.
//
// `mod_varovav_skill_b_burn`: damage over time whose every hit also takes
// `armor_sunder` (a free field of `dps`) off a target that is no boss, for
// good. Its insertion is the framework's `mod_dps.insert`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `bolt_dragon` and `mod_varovav_skill_b_burn.update`.
void register_dragon_bolt_behaviours(EntityDb& db);

}  // namespace zq::game
