#pragma once
// Experience to level, as heroes and the power panel show it. The rule
// itself is the experience trackers' (`unit_level`); these are the names
// behaviours use.

#include <algorithm>
#include <span>

#include "framework/sim/xp_tracking_systems.hpp"

namespace zq {

/// Highest level of a hero, and of any unit unless a caller says otherwise.
inline constexpr double UNIT_MAX_LEVEL = 10;

/// The level reached with `xp` and the progress within it (0 to 1);
/// `thresholds[k]` (from 1) is the experience that passes level k. Never
/// beyond `max_level` nor beyond thresholds.size() + 1. A unit held at
/// `max_level` with experience past the next threshold shows a full bar,
/// not more (and negative experience an empty one).
inline UnitLevel get_unit_level(double xp, std::span<const double> thresholds, double max_level = UNIT_MAX_LEVEL) {
    UnitLevel l = unit_level(xp, thresholds, max_level);
    l.progress = std::clamp(l.progress, 0.0, 1.0);
    return l;
}

/// get_unit_level with the hero maximum.
inline UnitLevel get_hero_level(double xp, std::span<const double> thresholds) {
    return get_unit_level(xp, thresholds, UNIT_MAX_LEVEL);
}

}  // namespace zq
