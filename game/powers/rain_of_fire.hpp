#pragma once
// The rain of fire: meteors in bursts around the tapped point (and, with the
// last upgrade, on random places of the paths); each meteor falls from the
// top of the visible stage, hits every enemy in its area with one value and
// may leave burning or slowing ground and a delayed second blast.

#include <optional>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Seconds between two bursts of meteors.
inline constexpr double RAIN_OF_FIRE_BURST_INTERVAL = 0.33;

/// `p` pulled onto the road: no farther from the nearest rally-valid centre
/// node than the road's half width there; unchanged without paths.
Vec2 rain_of_fire_lane_clamp(const Store& store, Vec2 p);

/// The blast's damage at distance factor `f` (0 at the centre, 1 at the rim).
double rain_of_fire_blast_damage(double damage_min, double damage_max, double f);

/// Registers the launcher, the meteor and the two decals it leaves.
void register_rain_of_fire(EntityDb& db);

}  // namespace zq::game
