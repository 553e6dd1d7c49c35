/*
 * Works out bars, a frame cap and the wait that holds it; nothing is stored here, so the caller
 * keeps the last letterbox and the frame's start time.
 */
#include "framework/shell/frame_limiter.hpp"

#include <algorithm>

#include "framework/screen/director_item.hpp"

namespace zq {

Letterbox fit_letterbox(double width, double height, double min_aspect, double max_aspect, Letterbox last) {
    Letterbox box = last;
    // Zero height skips the division and ends in the disabled branch.
    const double aspect = height > 0 ? width / height : 0;
    if (height > 0 && aspect < min_aspect) {
        // With 800 x 1000 and a minimum of 1, the box is 800 high and y is 100.
        box = {0, 0, width, width / min_aspect, true, true};
        box.y = (height - box.h) / 2;
    } else if (height > 0 && aspect > max_aspect) {
        box = {0, 0, height * max_aspect, height, true, true};
        box.x = (width - box.w) / 2;
    } else {
        box.enabled = false;
    }
    return box;
}

std::optional<double> frame_cap_for(const DirectorItem& item, const Table& params) {
    if (item.max_fps) return item.max_fps;
    const Value& vsync = params.get("vsync");
    // An absent `vsync` is not a bool, so it sets no cap.
    if (vsync.is_bool() && !vsync.as_bool()) return 60.0;
    return std::nullopt;
}

void limit_frame(SystemServices& system, std::optional<double> cap, double start_ts, double sleep_delay) {
    if (!cap || *cap <= 0) return;
    const double interval = 1 / *cap;
    // Cap 50, start 10 and delay 0.002 give 10.018; at 10.008 the sleep is 0.01.
    const double next = start_ts + interval - sleep_delay;
    const double now = system.time();
    if (now >= next) return;
    system.sleep(std::clamp(next - now, 0.0, interval));
}

}  // namespace zq
