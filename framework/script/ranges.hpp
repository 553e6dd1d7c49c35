#pragma once
// Range geometry. A range is a circle on the ground seen in perspective: an
// ellipse with the radius as its horizontal semi-axis and `aspect` times it
// as its vertical one. Every range test of the game goes through here, so
// towers, soldiers and area effects agree on who is inside.

#include <cstdint>
#include <optional>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Vertical over horizontal semi-axis of every range.
inline constexpr double RANGE_ASPECT = 0.7;

/// Whether `p` lies inside or on the range ellipse around `centre`. Written
/// without division, so a radius of 0 admits the centre alone. Inline: the
/// searches ask it of every candidate.
inline bool is_inside_ellipse(Vec2 p, Vec2 centre, double radius, double aspect = RANGE_ASPECT) {
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    // aspect x radius is taken first: the vertical semi-axis of a usual range
    // (0.7 x 100) is then exact, and so are points on it.
    const double ax = aspect * dx;
    const double ar = aspect * radius;
    return ax * ax + dy * dy <= ar * ar;
}

/// The same test written with divisions; it agrees for positive radii and
/// admits nothing for a radius of 0.
bool is_inside_ellipse_old(Vec2 p, Vec2 centre, double radius, double aspect = RANGE_ASPECT);

/// The point of the ellipse at `angle` (radians, counter-clockwise from +x).
Vec2 point_on_ellipse(Vec2 centre, double radius, double angle = 0, double aspect = RANGE_ASPECT);

/// Where `p` lies between the centre (or the inner ellipse of `min_radius`)
/// and the outer edge, measured along the ray from the centre through `p`:
/// 0 there, 1 at or beyond the edge, clamped to [0, 1]. Area effects fall off
/// with it. A ring without width (outer not beyond inner) gives 1 beyond the
/// outer ellipse and 0 elsewhere.
double dist_factor_inside_ellipse(Vec2 p, Vec2 centre, double radius, std::optional<double> min_radius = {},
                                  double aspect = RANGE_ASPECT);

/// The vis filter: a target passes when its `flags` share no bit with the
/// search's `bans` and its `bans` share no bit with the search's `flags`.
constexpr bool flags_pass(const Vis& vis, std::uint32_t flags, std::uint32_t bans) {
    return (vis.flags & bans) == 0 && (vis.bans & flags) == 0;
}

/// The vis filter against a record carrying `vis_flags` and `vis_bans`
/// (attacks, bullets, auras).
template <class Record>
constexpr bool flags_pass(const Vis& vis, const Record& record) {
    return flags_pass(vis, record.vis_flags, record.vis_bans);
}

}  // namespace zq
