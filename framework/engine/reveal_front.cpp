/*
 * Works out when a wobbling front reaches a mask point: the distance travelled plus a noise delay,
 * divided by 1 + noise_amp so that distances up to 1 arrive by 1.
 */
#include "framework/engine/reveal_front.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

double front_noise(double px, double py) {
    const double n = 0.5 + 0.3 * std::sin(2.1 * px + 1.3 * py) + 0.2 * std::sin(1.0 * px - 2.6 * py + 1.7);
    return std::clamp(n, 0.0, 1.0);
}

double reveal_progress(const RevealFront& f, double u, double v) {
    if (f.straight) return (u - 0.5) * f.dir_u + (v - 0.5) * f.dir_v + 0.5;
    return std::hypot((u - f.origin_u) * f.dist_u, (v - f.origin_v) * f.dist_v);
}

double reveal_latest_arrival(const RevealFront& f, double u, double v) {
    // Takes the noise as 0, the longest delay: progress 0.5 with amplitude 0.25 gives 0.75 / 1.25
    // = 0.6.
    return (reveal_progress(f, u, v) + f.noise_amp) / (1 + f.noise_amp);
}

double reveal_arrival(const RevealFront& f, double u, double v) {
    const double p = reveal_progress(f, u, v);
    const double n = front_noise(u * f.noise_scale, v * f.noise_scale);
    return (p + f.noise_amp * (1 - n)) / (1 + f.noise_amp);
}

}  // namespace zq
