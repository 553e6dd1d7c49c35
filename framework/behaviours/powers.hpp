#pragma once
// The framework's two player powers. The in-game GUI asks the point check
// (`user_selection.can_select_point_fn`) while the player points, then
// creates the control entity at the chosen point with the power's level in
// `user_power.level` and queues it. The rain of fire's control drops
// `power_fireball`s and leaves; the reinforcements' control places two
// soldiers "re_current_" 1..3 at its insertion.
//
// The control's counts (`fireball_count`, `cataclysm_count`, `max_spread`)
// and the fireball's `scorch_earth` are free fields of their templates.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers `power_fireball_control`, `power_fireball` and
/// `power_reinforcements_control`.
void register_power_behaviours(EntityDb& db);

/// Not on a cliff, and near a path allowing NF_POWER_1, allowed by the
/// stage's `fn_can_power`, or on water.
bool power_fireball_control_can_select_point(const EntityPtr& control, double x, double y, Store& store);
/// The burst: up to max(fireball_count, cataclysm_count) rounds 0.33 s
/// apart, then the control removes itself.
Task<> power_fireball_control_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// Falls, accelerating, from `bullet.from` to `bullet.to` and burns the
/// enemies in its ellipse with one value for all.
Task<> power_fireball_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Within one path width of a node allowing NF_RALLY, on land or ice only.
bool power_reinforcements_control_can_select_point(const EntityPtr& control, double x, double y, Store& store);
/// Two soldiers 10 units off the point on opposite diagonals; accepts.
bool power_reinforcements_control_insert(const EntityPtr& self, Store& store, MainScript& script);

}  // namespace zq
