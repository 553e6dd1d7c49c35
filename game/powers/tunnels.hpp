#pragma once
// The game's path tunnels: an enemy walking into the mouth leaves the world,
// travels unseen for length / (speed_factor x its speed) and comes back at
// the exit, optionally changed into another enemy (`transformer`). The
// nodes just before the mouth and after the exit are left out of every path
// query, so nothing aims into the tunnel. The destructible variant stops
// taking enemies once `destroyed` is set and lets out at once what it holds.
//
// Kept on purpose: a trip that could never end (speed 0) lasts the
// framework's TUNNEL_ENDLESS_TRIP_TIME, so the stage can still be won; an
// enemy replaced by its transformed form is counted out of its count group,
// since the carried one never returns.

#include <optional>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Seconds inside for a trip of `length` at `speed` (already clamped) and
/// `speed_factor`; bounded for a speed of 0, a bad number or an endless trip.
double tunnel_trip_time(double length, double speed_factor, double speed);

/// The node a destroyed same-path tunnel lets an enemy out at: its progress
/// from `pick_ni` towards `place_ni`, rounded down to a node.
int tunnel_release_node(int pick_ni, int place_ni, double picked_ts, double release_ts, double now);

/// Registers `tunnel_ZQ6`, `tunnel_ZQ6_destructible` and `tower_holder_animated`.
void register_tunnels_zq6(EntityDb& db);

}  // namespace zq::game
