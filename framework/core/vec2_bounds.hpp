#pragma once
// Length tests that spare the hypot where the squares already decide.

#include <cmath>
#include <limits>

#include "framework/core/vec2.hpp"

namespace zq {

/// Whether length(v) surely exceeds `len`. False means "ask length": the
/// margin lies far above the rounding of both squares, and the squares
/// decide only where both are finite and normal.
inline bool surely_longer(const Vec2& v, double len) {
    const double len_sq = len * len;
    const double v_sq = length_sq(v);
    if (!(len_sq >= std::numeric_limits<double>::min()) || !std::isfinite(v_sq)) return false;
    return v_sq > len_sq * (1 + 1e-9);
}

}  // namespace zq
