#pragma once
// Demons, shadow blades and crows of the first tier, and three pieces other
// families share: the demon lord with its shield modifier, the shadow blade
// that vanishes in a smoke cloud whose modifier makes units dodge, the crow
// caller that summons crows under a count-group cap, the walking-only crow
// and imp, the headhunter's instakill test, the enemy insertion that draws
// a ranged reach, and the damage over time chosen by level.
//
// Records: `enemy_demon_lord`, `mod_demon_shield` (insert, update, remove
// and the damage hook it puts on its target), `enemy_shadow_blades`,
// `aura_shadow_blades_smoke` (insert, remove; its routine is
// `aura_apply_mod`), `mod_shadow_blades_smoke` (insert, remove),
// `enemy_crowcaller`, `enemy_crow`, `enemy_demon_imp`, `enemy_headhunter`
// (insert: the base insertion binding `can_instakill` to melee attacks with
// an `hp_threshold`), `enemy_basic_with_random_range` (insert),
// `mod_configurable_dps` (insert; its routine is `mod_dps`).
//
// The shielded enemy keeps its shield's id in `_shield_mod`; the shield
// counts in `_hits` and `_hit_sources` and keeps the target's blood colour
// in `_blood_color`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_demon_crow_behaviours(EntityDb& db);

/// `enemy_basic_with_random_range.insert`: the base insertion, then once
/// per enemy a whole number 0..`max_range_variance` added to the
/// `max_range` of every ranged attack that has a variance.
bool enemy_basic_with_random_range_insert(const EntityPtr& self, Store& store, MainScript& script);

/// The headhunter's melee test: the target's health fraction is at most the
/// attack's `hp_threshold` (per difficulty) and the attack's `vis_bans`
/// miss the target's flags.
bool can_instakill(const EntityPtr& attacker, Store& store, const Ref<Attack>& attack, const EntityPtr& target);

}  // namespace zq::game
