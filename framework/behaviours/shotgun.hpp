#pragma once
// The `shotgun` record: a straight bullet at constant speed (`min_speed`)
// that follows its target's hit point and strikes or misses once it is
// within two steps of it.
//
// Fields beyond the bullet component are free fields of the bullet:
// `ignore_upgrades`, `hit_blood_fx`, `miss_fx`, `miss_fx_water`.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `shotgun`.
void register_shotgun_behaviours(EntityDb& db);

/// The muzzle effect, the sprite turned toward `to`; accepts.
bool shotgun_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies at `min_speed` to within two steps of `to`, then strikes or misses.
Task<> shotgun_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
