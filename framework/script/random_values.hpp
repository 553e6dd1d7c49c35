#pragma once
// Random values of behaviours, all drawn from the stage's one generator
// (store.services.random), so a seeded or scripted run replays exactly.

#include <cstddef>
#include <span>

#include "framework/core/random.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The stage's generator. Throws std::logic_error when the store has none.
Random& store_random(Store& store);

/// A uniform real in [from, to), or in (to, from] when to < from: one draw r
/// in [0, 1) gives r x (to - from) + from.
double frandom(Store& store, double from, double to);

/// -1 when a draw in [0, 1) is below 0.5, else 1.
double random_sign(Store& store);

/// A 1-based index chosen by weight: the first i whose weight plus the sum
/// of the weights before it reaches a draw r in [0, 1) (r <= sum, so a draw
/// on a boundary takes the lower index); the last index when the weights sum
/// below the draw. Throws std::invalid_argument for an empty list, before
/// drawing.
std::size_t random_table_idx(Store& store, std::span<const double> weights);

}  // namespace zq
