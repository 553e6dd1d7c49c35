/*
 * Computes points and distances on range ellipses whose vertical semi-axis is `aspect` times the
 * horizontal one.
 */
#include "framework/script/ranges.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

bool is_inside_ellipse_old(Vec2 p, Vec2 centre, double radius, double aspect) {
    // A radius of 0 gives NaN or infinity here, and both fail the comparison.
    const double u = (p.x - centre.x) / radius;
    const double v = (p.y - centre.y) / (aspect * radius);
    return u * u + v * v <= 1;
}

Vec2 point_on_ellipse(Vec2 centre, double radius, double angle, double aspect) {
    return {centre.x + radius * std::cos(angle), centre.y + aspect * radius * std::sin(angle)};
}

double dist_factor_inside_ellipse(Vec2 p, Vec2 centre, double radius, std::optional<double> min_radius, double aspect) {
    const Vec2 v = p - centre;
    const double theta = std::atan2(v.y, v.x);
    const double along = length(v);
    const auto edge = [&](double r) { return length(Vec2{r * std::cos(theta), aspect * r * std::sin(theta)}); };
    const double outer = edge(radius);
    const double inner = min_radius ? edge(*min_radius) : 0;
    // A zero or inverted ring would divide by zero (or flip the scale).
    if (!(outer > inner)) return along > outer ? 1 : 0;
    // With radius 100, min_radius 50 and a point 75 to the right of the centre, this is (75 - 50)
    // / (100 - 50) = 0.5.
    return std::clamp((along - inner) / (outer - inner), 0.0, 1.0);
}

}  // namespace zq
