#pragma once
// `bolt_tower_wizard` [insert, update]: a steered bolt. It leaves the tower
// on a decaying impulse that bends its path, then steers like a vehicle
// towards its target's hit point, following a walking target and dropping
// one that jumps farther than `max_track_distance` in a tick. On arrival it
// hits the target, or with a `damage_radius` the enemies around a lost
// target's aim point, and lets its trail fade before it goes.
//
// Free fields of the entity: impulse_per_distance, initial_impulse,
// initial_impulse_duration, initial_impulse_angle_abs,
// initial_impulse_angle, hit_sfx; of the bullet: chance_to_ignore_mr.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the record.
void register_wizard_bolt_behaviours(EntityDb& db);

/// One steering step of `fm` from `pos` towards `dest` over `dt`: moves
/// `pos`, updates the velocity, clears the acceleration; true on arrival
/// (the distance before the move was at most one step at `max_v`).
bool steer_towards(ForceMotion& fm, Vec2& pos, Vec2 dest, double dt);

bool bolt_wizard_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> bolt_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
