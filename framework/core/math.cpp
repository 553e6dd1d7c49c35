#include "framework/core/math.hpp"

#include <cmath>
#include <stdexcept>

namespace zq {

namespace {
constexpr double k_two_pi = 2 * std::numbers::pi;
}

double clamp(double v, double lo, double hi) {
    if (v > hi) v = hi;
    if (v < lo) v = lo;
    return v;
}

std::int64_t zmod(std::int64_t n, std::int64_t m) {
    if (m < 1) throw std::invalid_argument("zmod: modulus must be at least 1");
    // The remainder comes first so that n - 1 cannot overflow at the smallest n.
    std::int64_t r = (n % m - 1) % m;
    if (r < 0) r += m;
    return r + 1;
}

double normalize_angle(double radians) {
    // Within a turn either way fmod gives the angle back exactly; facing asks
    // atan2's angles, all of them within, for every walking unit.
    double a = std::fabs(radians) < k_two_pi ? radians : std::fmod(radians, k_two_pi);
    if (a < 0) a += k_two_pi;
    // A tiny negative input sums to exactly 2 pi after rounding.
    if (a >= k_two_pi) a = 0;
    return a;
}

double normalize_angle_signed(double radians) {
    double a = normalize_angle(radians);
    if (a > std::numbers::pi) a -= k_two_pi;
    return a;
}

double round_half_up(double x) { return std::floor(x + 0.5); }

}  // namespace zq
