#pragma once
// Level progression over a save slot's level records: stars, the order of
// the campaign's level ranges, which stages progress opens and the player
// level; and two text formatters, balance values put into a text and a
// countdown.
//
// A slot's `levels` maps a level index to its record; a record exists once
// the stage is open and holds `true` under each game mode the stage was won
// in (the campaign under GAME_MODE_CAMPAIGN) and its `stars`. A level range
// is a pair {first, last} or a list of level indexes marked `list = true`.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// What the storage counts of a slot's progress: game mode -> count, the
/// campaign's stars under GAME_MODE_CAMPAIGN.
using SlotProgress = std::map<double, double>;

/// Stars of a slot.
struct StarCount {
    double total = 0;
    double heroic = 0;
    double iron = 0;
    friend bool operator==(const StarCount&, const StarCount&) = default;
};

/// Campaign stars plus every other mode's count weighted by the settings'
/// `stars_per_mode` (1 when absent); all 0 for a missing slot (none).
StarCount count_stars(const std::optional<SlotProgress>& progress, const TablePtr& settings);

/// Ascending indexes of the slot's level records that pass `filter`.
std::vector<double> filter_level_indexes(const TablePtr& slot, const std::function<bool(const Table&)>& filter);

/// The level after `level` in `ranges`; the last level of the last range
/// when none follows.
double find_next_level_in_ranges(const Value& ranges, double level);

/// The 1-based index of range `name` among the ranges after "base" (the
/// settings' `level_range_names`); none, logged, when there is no such range.
std::optional<double> get_expansion_index(const TablePtr& settings, std::string_view name, const Logger& log);

/// The caller's record of levels opened by `unlock_next_levels_in_ranges`.
struct UnlockRecord {
    std::vector<double> unlocked_levels;
    std::optional<double> new_level;  ///< the first level the chain rule opened
};

/// Opens every later range whose opening stage was won in the campaign and,
/// per range, the first level after a won one that is not open yet: at most
/// one level per range by that rule. Records are created empty in `levels`.
/// True when any level was opened.
bool unlock_next_levels_in_ranges(UnlockRecord& unlock, const TablePtr& levels, const TablePtr& settings,
                                  const Logger& log);

/// Open main-campaign levels below the last one (`main_campaign_levels`).
double get_player_level(const TablePtr& slot, const TablePtr& settings);

/// The text with each placeholder filled from `balance`. A placeholder is a
/// path between two "$", each "$" preceded by one marker character removed
/// with it ("#$towers.archer.damage[2]#$"); a "%" right after it multiplies
/// the value by 100. A missing step gives an empty text. Substituted texts
/// are not searched again. None for a missing text.
std::optional<std::string> balance_format(const std::optional<std::string>& text, const TablePtr& balance);

/// The localised text of a key (the locale module's `_`).
using TextLookup = std::function<std::string(std::string_view key)>;

/// A countdown: "HH:MM:SS" with `hour_format`, else days and hours, hours
/// and minutes, or minutes and seconds with the localised abbreviations.
/// Times below zero count as zero.
std::string format_countdown_time(double seconds, bool hour_format, const TextLookup& text);

}  // namespace zq
