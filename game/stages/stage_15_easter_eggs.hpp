#pragma once
// The taps of stage 15: the old well whose lid a tap opens, and the
// three-eyed fish that swims up now and then from the seventh wave on and
// counts towards its achievement when tapped twice before it dives.

#include <string_view>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The signal of a fish tapped twice (with the fish).
inline constexpr std::string_view k_stage_15_fish_signal = "three-eyes-on-every-fish-stage15";

/// Registers the old well, the fish and the fish's spawner.
void register_stage_15_easter_egg_behaviours(EntityDb& db);

}  // namespace zq::game
