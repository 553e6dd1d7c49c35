#pragma once
// Small arithmetic of game numbers: clamping, the 1-based modulo of list
// positions, angle wrapping and the game's own rounding.

#include <cstdint>
#include <numbers>

namespace zq {

/// `v` held within [lo, hi]; lo wins when lo > hi.
double clamp(double v, double lo, double hi);

/// The 1-based modulo ((n - 1) mod m) + 1, always in 1..m: 0 maps to m,
/// m + 1 to 1, -1 to m - 1. Throws std::invalid_argument when m < 1.
std::int64_t zmod(std::int64_t n, std::int64_t m);

/// The angle brought into [0, 2 pi).
double normalize_angle(double radians);
/// The angle brought into (-pi, pi], for the shorter way to turn.
double normalize_angle_signed(double radians);

/// floor(x + 0.5): halves round up, so -2.5 gives -2 (unlike std::round).
double round_half_up(double x);

/// a + (b - a) t; t is not clamped.
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }

/// -1, 0 or 1 by the sign of x (0 for zero and NaN).
inline double sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

/// Degrees to radians.
inline double deg_to_rad(double degrees) { return degrees * std::numbers::pi / 180.0; }
/// Radians to degrees.
inline double rad_to_deg(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace zq
