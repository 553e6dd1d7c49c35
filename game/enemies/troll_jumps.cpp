#include "game/enemies/troll_jumps.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zq::game {

namespace {
// The point's parameter along one axis; none when the gap does not extend on it.
std::optional<double> along(double p, double first, double last) {
    const double extent = last - first;
    if (std::abs(extent) < 1e-9) return std::nullopt;
    return (p - first) / extent;
}
}  // namespace

bool in_jump_gap(Vec2 p, Vec2 first, Vec2 last) {
    const std::optional<double> tx = along(p.x, first.x, last.x);
    const std::optional<double> ty = along(p.y, first.y, last.y);
    if (!tx && !ty) return std::abs(p.x - first.x) < 1e-9 && std::abs(p.y - first.y) < 1e-9;
    // Before the gap a parameter is negative: that point is not inside, however
    // small the larger parameter is.
    const double lo = std::min(tx.value_or(ty.value_or(0)), ty.value_or(tx.value_or(0)));
    const double hi = std::max(tx.value_or(ty.value_or(0)), ty.value_or(tx.value_or(0)));
    return lo >= 0 && hi < 1;
}

}  // namespace zq::game
