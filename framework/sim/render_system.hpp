#pragma once
// The `render` system: keeps one render frame per sprite and per health-bar
// part in store.render_frames, refreshes each frame from its sprite every
// tick (animation and skeletal frame, hidden parts, transform, opacity),
// places sprites that follow another entity, fades health bars, and sorts
// the whole list, particle frames included, into drawing order.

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

/// Whether `a` is drawn before `b`: lower layer first; on one layer the
/// greater depth (sort_y, else y + sort_y_offset: higher on the stage lies
/// behind); then the lower draw order; then the smaller x.
bool render_frame_before(const RenderFrame& a, const RenderFrame& b);

/// Sorts the drawing list by render_frame_before, stably and in place: frames
/// equal in all keys keep their order, so newer frames follow older equal
/// ones. Insertion sort, because the list is nearly sorted from the last
/// tick, and a full sort once the frames have moved far. Empty handles are
/// dropped.
void sort_render_frames(std::vector<std::shared_ptr<RenderFrame>>& frames);

}  // namespace zq
