#pragma once
// Experience earned in a stage. `hero_xp_tracking` credits heroes with the
// damage they (or what they made) dealt this tick; `power_xp_tracking` counts
// what the player's powers earn by being used, in
// `store.ephemeral.powers_xp[power name]` = {xp, xp_gain, level}.

#include <span>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// Highest level of a power.
inline constexpr double POWER_MAX_LEVEL = 6;

/// A level and the progress within it, 0 to 1.
struct UnitLevel {
    double level = 1;
    double progress = 0;
};

/// Level 1, raised while below `max_level` and below thresholds.size() + 1
/// and the threshold of the current level (thresholds[level], from 1) is at
/// most `xp`. Progress is 1 past the last threshold, else the share of the
/// way from the previous threshold (0 at level 1) to the current level's.
UnitLevel unit_level(double xp, std::span<const double> thresholds, double max_level = 10);

/// The numbers of the settings list `key` (array part, in order); empty when missing.
std::vector<double> settings_list(const TablePtr& settings, std::string_view key);

/// The `hero_xp_tracking` system: each resolved record with `xp_gain_factor`
/// and hit points applied adds damage x factor to the `hero.xp_queued` of
/// `xp_dest_id`, else of the source. Logs under "hero_xp_tracking".
System make_hero_xp_tracking_system(LogHub& logs);

/// The `power_xp_tracking` system: at init the status of every selected
/// power from the active slot's `powers.status[name].xp` and the settings;
/// each inserted `user_power` with `xp_per_use` and `power_id` is a use.
System make_power_xp_tracking_system(LogHub& logs);

}  // namespace zq
