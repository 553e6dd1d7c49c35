#pragma once
// The one number of stars a slot shows its player, apart from the progress
// records (whose names other layers reuse), so any screen can include it.

#include "framework/core/value.hpp"

namespace zq {

/// The slot's progress total (a pending victory counted, clamped to the
/// game's limits); 0 for no slot.
double slot_total_stars(const Table* slot, const Table& game_settings);

}  // namespace zq
