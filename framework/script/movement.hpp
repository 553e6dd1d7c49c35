#pragma once
// Movement steps a behaviour calls once per tick: the straight walking step
// toward `motion.dest` and the steered step of free-flying units. Path and
// grid walking choose the next waypoint and hand it to `walk` as the
// destination. An entity without the component a step moves by (`pos` and
// `motion`, or `force_motion`) raises MissingRecord.

#include <optional>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Makes `pos` the entity's destination and clears `arrived`.
void set_destination(const EntityPtr& e, Vec2 pos);
/// The same on the motion record, for a caller that holds it.
inline void set_destination(Motion& m, Vec2 pos) {
    m.dest = pos;
    m.arrived = false;
}

/// Turns the entity's `heading`, when it has one, toward `point`.
void set_heading(const EntityPtr& e, Vec2 point);

/// One walking step of `dt` seconds toward `motion.dest`; true once at (or
/// past) it. `accel` (units per second squared) raises `max_speed` without
/// bound; the motion's own `accel` raises it up to `speed_limit`. A step
/// that reaches the destination puts the entity on it (moves the whole step
/// on with `unsnapped`), zeroes `speed`, sets `arrived` and leaves the
/// heading alone. With `arrived` already set nothing changes.
bool walk(const EntityPtr& e, double dt, std::optional<double> accel = std::nullopt, bool unsnapped = false);

/// One steered step of `dt` seconds toward `dest`: a pull growing with the
/// distance (capped at `max_a`, scaled down inside `ramp_radius`), the
/// velocity capped at `max_v`, then friction set up for the next step.
/// Never reports arrival: the caller decides by distance. A `dt` of 0 or
/// less changes nothing.
void force_motion_step(const EntityPtr& e, double dt, Vec2 dest);

}  // namespace zq
