#pragma once
// The geometry of the trolls' jumps over breaks in their paths.

#include "framework/core/vec2.hpp"

namespace zq::game {

/// Whether `p` lies inside the stretch without ground from `first` to
/// `last`: on each axis along which the stretch extends, the point's
/// offset from `first` divided by the stretch's extent lies in [0, 1); an
/// axis on which both ends share a coordinate says nothing. A stretch of
/// one point holds only that point.
bool in_jump_gap(Vec2 p, Vec2 first, Vec2 last);

}  // namespace zq::game
