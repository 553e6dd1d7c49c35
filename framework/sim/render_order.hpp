#pragma once
// The drawing order of the render frames (store.render_frames): the render
// system sorts the list by it at the end of each drawn tick.

#include <memory>
#include <vector>

#include "framework/engine/render_frame.hpp"

namespace zq {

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
