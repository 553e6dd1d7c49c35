#pragma once
// Tunnels: `tunnel` takes enemies off the stage at the end of one path and
// puts them back, after a travel time, at the start of another;
// `decal_tunnel_light` shows its first sprite while a tunnel it watches
// holds enemies.
//
// An enemy inside is out of the world (no targeting, no blockers, no
// modifiers or tracking auras) but keeps its health, stays counted in its
// count group (`in_limbo`) and keeps the stage from being won: the tunnel
// with a non-empty `picked_enemies` counts as an alive enemy. Each enemy
// carries its own release time in the free field `_tunnel_release_ts`.
//
// The travel time is length / (speed_factor x speed). A trip that could
// never end (speed 0 or below, not a number, or longer than
// TUNNEL_LONGEST_TRIP) lasts TUNNEL_ENDLESS_TRIP_TIME instead: the enemy
// would otherwise stay inside for ever and the stage could never end.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Seconds inside for an enemy whose trip could never end.
inline constexpr double TUNNEL_ENDLESS_TRIP_TIME = 30;
/// Seconds beyond any real trip: a longer one counts as endless.
inline constexpr double TUNNEL_LONGEST_TRIP = 600;

/// Registers `tunnel` and `decal_tunnel_light` on the shared behaviour table.
void register_tunnel_behaviours(EntityDb& db);

}  // namespace zq
