#pragma once
// The `render` system: keeps one render frame per sprite and per health-bar
// part in store.render_frames, refreshes each frame from its sprite every
// tick (animation and skeletal frame, hidden parts, transform, opacity),
// places sprites that follow another entity, fades health bars, and sorts
// the whole list, particle frames included, into drawing order.
//
// The system holds the state and the walks of the world, which refresh an
// entity's sprites and fade its bar in one visit; what a sprite's frames do
// is render_sprites', what a bar's do render_health_bars', and the drawing
// order render_order's.

#include <memory>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `render` system record. It reads the store's animation, image,
/// skeletal and shader databases (each may be none: nothing is looked up)
/// and logs under "render" on `logs`, which must outlive the record.
System make_render_system(LogHub& logs);

}  // namespace zq
