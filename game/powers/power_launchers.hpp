#pragma once
// The launch protocol every power follows: the in-game GUI asks the launcher
// template's point check while the player points, creates the launcher
// `power_<id>_control` at the tapped point and starts the button's cooldown.
// A launcher spawns what its power brings, then removes itself; what it
// spawned lives on by its own routine.

#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Land or ice under the point, no no-walk bit, and a rally-valid node
/// within one path width.
bool power_ground_check(const Store& store, double x, double y);
/// The ground check without the no-walk test.
bool power_ground_check_walkable_or_not(const Store& store, double x, double y);
/// Neither the flying-no-walk nor the no-shadow bit under the point.
bool power_air_check(const Store& store, double x, double y);

/// The common launcher update: waits one tick, queues the launcher's removal.
Task<> power_control_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// The launcher of power `id` made from its template `power_<id>_control`
/// and placed at `at`; empty when the template is unknown (logged by the
/// registry). Not queued.
EntityPtr make_power_launcher(Store& store, std::string_view id, Vec2 at);

/// Registers `power_control_ZQ6` and every power of the game.
void register_power_behaviours_zq6(EntityDb& db);

}  // namespace zq::game
