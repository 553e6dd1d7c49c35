#pragma once
// The restorable buildings of stage 14. The blacksmith and the broken
// armory call for their repair with an alert bubble while the player can
// pay for it. Buying the blacksmith's power repairs it and each level
// swaps its aura, which strengthens the towers around it through a tower
// modifier; the broken armory is upgraded into the armory, a barrack whose
// powers make its militia stronger and bring them back sooner. Maxing both
// earns the community achievement.

#include <string_view>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The signal the watcher emits once both buildings are maxed.
inline constexpr std::string_view k_stage_14_community_signal = "community-building-stage14";

/// Registers the blacksmith, its aura and modifier, both armories and the watcher.
void register_stage_14_building_behaviours(EntityDb& db);

}  // namespace zq::game
