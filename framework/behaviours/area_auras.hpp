#pragma once
// Auras: entities that act, every cycle, on the units inside an elliptic area
// around them. `aura_apply_mod` hands out modifiers; `aura_apply_damage`
// queues damage (and optionally modifiers and a hit effect).
//
// Neither remembers whom it touched: each cycle creates fresh modifiers, and
// the `mod_lifecycle` system decides at admission whether one lands, renews
// a copy already on the unit or is dropped. So the count reported by
// "aura-apply-mod-victims" counts modifier entities created, renewals
// included.
//
// Candidates come from `entities_in_range`, the units in id order with the
// spatial index on or off (no preference for the nearest); that order
// decides who is served when `targets_per_cycle` or `max_count` cut a cycle
// short.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// `aura_apply_mod.insert`: start time, sprite offset and `actual_duration`.
/// Other behaviours call it from their own insert hook. Always accepts.
bool aura_apply_mod_insert(const EntityPtr& self, Store& store, MainScript& script);
/// `aura_apply_mod.update`: cycles until its duration, cycles, total count
/// or tracked source end it, then emits "aura-apply-mod-victims" (aura, n)
/// and queues its own removal.
Task<> aura_apply_mod_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// `aura_apply_damage.update`: damage to every candidate each cycle.
Task<> aura_apply_damage_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Registers `aura_apply_mod` and `aura_apply_damage`.
void register_area_aura_behaviours(EntityDb& db);

}  // namespace zq
