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
// The travel time is length / (speed_factor x speed), capped at
// TUNNEL_MAX_TRAVEL_TIME: an enemy standing still (speed 0) would otherwise
// stay inside for ever and the stage could never end.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Longest time an enemy spends inside a tunnel, seconds.
inline constexpr double TUNNEL_MAX_TRAVEL_TIME = 30;

/// Registers `tunnel` and `decal_tunnel_light` on the shared behaviour table.
void register_tunnel_behaviours(EntityDb& db);

}  // namespace zq
