#pragma once
// Wintersong's wrath: a figure beside the road raises a snow tornado. An
// aura that follows her slows the enemies around; with the upgrades, rows
// of ice spikes burst from the nearby paths and a second aura freezes the
// enemies across the field while wind and snow blow over it.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Paths whose nearest node lies this close to the figure get spike rows.
inline constexpr double WINTERSONG_SPIKE_PATH_DISTANCE = 100;
/// Two spikes of one cast are never closer than this.
inline constexpr double WINTERSONG_SPIKE_SPACING = 20;

/// Registers the launcher, the figure, its two modifiers and the fume.
void register_wintersongs_wrath(EntityDb& db);

}  // namespace zq::game
