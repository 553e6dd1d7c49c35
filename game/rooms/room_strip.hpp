#pragma once
// The sideways strips of the rooms (the achievements' phone strip, the star
// rewards line): dragged by the player, held to their ends.

#include "framework/ui/view.hpp"

namespace zq {

/// Keeps `strip` on its line and eases it back within [min_x, 0] when a
/// drag took it past an end.
inline void spring_back(ZView& strip, double min_x) {
    constexpr double k_keep = 0.7;  // of the overrun left after a frame
    strip.pos.y = 0;
    if (strip.pos.x > 0) strip.pos.x *= k_keep;
    if (strip.pos.x < min_x) strip.pos.x = min_x + (strip.pos.x - min_x) * k_keep;
}

}  // namespace zq
