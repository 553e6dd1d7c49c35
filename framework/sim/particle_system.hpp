#pragma once
// The `particle_system` system: drives every entity with a `particle_system`
// emitter. Each tick it emits particles at the emitter's rate, spread along
// the path the emitter travelled since its last emission, moves, spins,
// scales and fades the live ones over their lifetime and drops the dead.
// Every particle draws through a render frame of its own in
// store.render_frames, which the render system sorts with all other frames
// right after this system in the tick.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// A live particle, owned by its emitter's `particles` list.
struct Particle {
    Vec2 pos;                             ///< world position
    double r = 0;                         ///< rotation, radians
    Vec2 speed;                           ///< units per second
    double spin = 0;                      ///< radians per second
    Vec2 scale_factor{1, 1};              ///< multiplies the scale keyframes
    double ts = 0;                        ///< birth time stamp
    double last_ts = 0;                   ///< time of its last update
    double lifetime = 0;                  ///< seconds
    std::optional<std::size_t> name_idx;  ///< index into the emitter's `names`, from 1
    std::shared_ptr<RenderFrame> f;       ///< its frame, also in store.render_frames
};

/// The value of a keyframe list spread evenly over a life, at phase 0..1:
/// with n values, value k (from 1) belongs to phase (k - 1) / (n - 1), and
/// values in between are linear. An empty list gives `fallback`.
double particle_keyframe(const std::vector<double>& list, double phase, double fallback);

/// The `particle_system` system record. Emission draws from
/// store.services.random (an emitter that needs a draw without one makes the
/// update fail); images come from store.services.images, animations from
/// store.services.animations and shaders from store.services.shaders, each
/// optional.
System make_particle_system(LogHub& logs);

}  // namespace zq
