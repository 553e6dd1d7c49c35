#pragma once
// Screen parameters and frame pacing: the letterbox or pillarbox rectangle
// that keeps the drawn area within the build's aspect limits, the frame cap
// an item is shown with, and the limiter's sleep.

#include <optional>

#include "framework/core/value.hpp"
#include "framework/engine/platform_services.hpp"

namespace zq {

class DirectorItem;

/// The letterbox rectangle in pixels; `computed` once any bars were needed.
struct Letterbox {
    double x = 0, y = 0, w = 0, h = 0;
    bool enabled = false;
    bool computed = false;
};

/// The rectangle for a `width` x `height` drawing: bars above and below when
/// narrower than `min_aspect`, at the sides when wider than `max_aspect`,
/// else disabled with the last rectangle kept.
Letterbox fit_letterbox(double width, double height, double min_aspect, double max_aspect, Letterbox last);

/// The cap an item is shown with: its `max_fps`, else 60 when the start
/// parameters turn `vsync` off, else none (vertical sync paces frames).
std::optional<double> frame_cap_for(const DirectorItem& item, const Table& params);

/// Sleeps out the rest of a frame that started at `start_ts` (seconds of the
/// system clock) under `cap` frames per second, taking `sleep_delay` off the
/// target; never sleeps when the frame is already late, nor longer than one
/// interval.
void limit_frame(SystemServices& system, std::optional<double> cap, double start_ts, double sleep_delay);

}  // namespace zq
