#pragma once
// Two routines bound by templates rather than called from code:
// `aura_utils.apply_area_damage`, the routine of one-shot area-damage auras
// (every enemy and soldier inside the ellipse is hit once, harder near the
// centre, optionally with modifiers, then the aura leaves), and
// `decal_utils.censor_cn_insert`, the insertion test that keeps easter-egg
// decorations out while `no_copyrighted_easter_eggs` is on.
//
// Free fields of the aura record: damage_factor, reduce_armor,
// explosive_factor, ignore_dist_factor, chance_ignore_dist_factor, mods.

#include <vector>

#include "framework/core/name.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers apply_area_damage (update of `aura_utils`) and censor_cn_insert
/// (insert of `decal_utils`).
void register_area_damage_behaviours(EntityDb& db);

/// The modifier templates an area aura puts on each target: its `mod`, then
/// every name of its `mods` list, as one list (a name in both comes twice).
std::vector<Name> area_mod_names(const Aura& aura);

/// The damage of one target: `damage_max` with full damage, else
/// `damage_max` minus the spread times the distance factor (0 at the
/// centre, 1 at the edge), rounded down; then times `damage_factor`,
/// rounded up, when there is one.
double area_damage_value(double damage_min, double damage_max, double dist_factor, bool full,
                         std::optional<double> damage_factor);

}  // namespace zq::game
