#pragma once
// The `arrow` record: a projectile that flies a fixed-time ballistic arc to
// one target and then decides whether it struck. The shooter fills the
// bullet (from, to, target, source, damage) and queues it; from its insertion
// on this record owns it.
//
// Bullet fields the component does not declare are read from its free
// fields: `hit_distance`, `hit_chance`, `reset_to_target_pos`,
// `extend_particles_cutoff`, `hit_blood_fx`, `miss_fx`, `miss_fx_water`,
// `miss_decal_anchor`.

#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// One ballistic flight, fixed at launch.
struct ArcFlight {
    Vec2 from;
    Vec2 to;
    double ts = 0;           ///< launch time
    double flight_time = 0;  ///< seconds
    bool extend_cutoff = false;  ///< the trail keeps emitting near the aim point
    bool snap_to_end = false;    ///< the last step lands exactly on `to`
    bool flip_while_spinning = false;  ///< `asymmetrical` mirrors a spinning sprite too
};
/// The flight of a bullet launched by launch_bullet.
ArcFlight arc_flight_of(const Store& store, const Entity& self);
/// Whether the flight goes on for another tick.
bool arc_flight_continues(const Store& store, const ArcFlight& f);
/// Moves the bullet to its arc point at the store's time and turns its
/// sprite (spin, or along the last step) and trail; hides the sprite near
/// either end with `hide_radius`. Returns the new position.
Vec2 arc_flight_step(Store& store, const EntityPtr& self, const ArcFlight& f, const Ref<Sprite>& sprite,
                     const EntityPtr& trail);

/// The fading image decal of a missed arrow at `to` (`miss_decal`, not
/// animated, on the decal layer, alpha 255 to 0 over 2.1 s, mirrored by a
/// positive spin, `miss_decal_anchor`), neither rotated nor queued; none
/// when the registry has no "decal_tween".
EntityPtr make_stuck_arrow(Store& store, const Bullet& b, Vec2 to);

/// After the hit: with `extend_cutoff` the trail emits one tick more; then an
/// emitting trail stops, the sprite hides and the routine waits the trail's
/// longest particle lifetime. Nothing without a trail.
Task<> y_wind_down_trail(Store& store, EntityPtr trail, Ref<Sprite> sprite, bool extend_cutoff);

/// Registers the `arrow` record on the shared table.
void register_arrow_behaviours(EntityDb& db);

/// Accepts the bullet when its target is in the world: corrects the aim
/// (target's position, lead with an optional error) and sets up the arc.
bool arrow_insert(const EntityPtr& self, Store& store, MainScript& script);
/// Flies the arc, tests the hit on arrival, deals the damage or leaves the
/// miss effects, delivers the payload, lets the trail fade and removes itself.
Task<> arrow_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq
