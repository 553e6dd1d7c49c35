/*
 * Computes lengths, angles, turns and scalings of 2D vectors; a zero vector or a limit of 0 or
 * less is answered before any division.
 */
#include "framework/core/vec2.hpp"

#include <cmath>

namespace zq {

double length(const Vec2& v) { return std::hypot(v.x, v.y); }

double distance(const Vec2& a, const Vec2& b) { return length(b - a); }

double angle(const Vec2& v) { return std::atan2(v.y, v.x); }

Vec2 rotate(const Vec2& v, double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

Vec2 polar(double len, double radians) { return {len * std::cos(radians), len * std::sin(radians)}; }

Vec2 normalize(const Vec2& v) {
    const double len = length(v);
    if (len == 0) return {};
    return {v.x / len, v.y / len};
}

Vec2 limit(const Vec2& v, double max_length) {
    if (max_length <= 0) return {};
    const double len = length(v);
    // Returned untouched, so a vector within the limit keeps its exact components; {30, 40} with a
    // limit of 5 becomes {0.6, 0.8} * 5 = {3, 4}.
    if (len <= max_length) return v;
    return normalize(v) * max_length;
}

}  // namespace zq
