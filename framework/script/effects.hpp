#pragma once
// Short-lived entities around a unit and the arithmetic of thrown things:
// pops (comic words over a unit, such as the miss of a dodge), effect
// sprites, the fade-out of an entity before its removal, parabolic flights
// and height arcs, and click proxies.
//
// Pop templates carry the free field `pop_y_offset` (lift above the anchor,
// world units).

#include <optional>
#include <span>
#include <string_view>

#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Default seconds of a fade-out.
inline constexpr double FADE_OUT_DURATION = 2;

/// A pop drawn uniformly from `names`, at `pos` lifted by its `pop_y_offset`,
/// its sprite 1 tilted by a whole random number of degrees in [-21, 21] and
/// started now. Not queued. None for an empty list or an unknown template.
EntityPtr create_pop(Store& store, Vec2 pos, std::span<const Name> names);

/// A pop of the bullet's `pop` list at the bullet's position, when the list
/// is not empty and either no `pop_chance` is set or a draw in [0, 1) is
/// below it (no draw without a chance). Not queued.
EntityPtr create_bullet_pop(Store& store, const EntityPtr& bullet);

/// Queues the dodge's pop over the unit: its position lifted by the unit's
/// `pop_offset` and the pop's `pop_y_offset`, tilted and started as
/// create_pop does. A silent dodge without an animation is over at once, so
/// it clears `active`. Nothing for an entity without `dodge`.
void show_dodge_pop(Store& store, const EntityPtr& unit);

/// Queues an entity of `name` at `pos`; every sprite starts now plus
/// `time_offset` seconds and takes the mirror `flip_x`. None for an unknown
/// template.
EntityPtr insert_sprite(Store& store, std::string_view name, Vec2 pos, bool flip_x = false, double time_offset = 0);

/// Fades every sprite of `e` from full opacity to 0: opaque for `delay`
/// seconds, then linearly over `duration`; the entity is removed when the
/// fade ends. With `delete_after` the health system leaves the dead entity to
/// the fade (`ignore_delete_after`). An entity that already tweens is left
/// alone and the error is logged under "script_utils".
void fade_out_entity(Store& store, const EntityPtr& e, double delay, double duration = FADE_OUT_DURATION,
                     bool delete_after = false);

/// The launch velocity that carries a projectile from `from` to `to` in
/// `flight_time` seconds under the vertical acceleration `g` (negative pulls
/// down), world units per second.
Vec2 initial_parabola_speed(Vec2 from, Vec2 to, double flight_time, double g);

/// Where that projectile is `t` seconds after launch.
Vec2 position_in_parabola(double t, Vec2 from, Vec2 speed, double g);

/// The height of an arc at `phase` 0..1 between heights `start` and `end`,
/// rising to `peak` (raised to the higher end when below it): a parabola
/// through both ends whose top is the peak, within the flight.
double parabola_y(double phase, double start, double end, double peak);

/// Adds `destination` to the proxy's click destinations; logs the error
/// under "script_utils" when the proxy has no `ui`.
void ui_click_proxy_add(Store& store, const EntityPtr& proxy, EntityId destination);

/// Removes `destination` from the proxy's click destinations, when there.
void ui_click_proxy_remove(const EntityPtr& proxy, EntityId destination);

}  // namespace zq
