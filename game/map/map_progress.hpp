#pragma once
// What a victory changes on the world map: the slot's pending victory
// (`last_victory`) is taken into its `levels` record, the stages it opens
// are unlocked, and the record of what the map has to reveal is made. Also
// what the map reads of a stage record (won, complete) and of the slot.

#include <optional>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// What the last return to the map has to show.
struct UnlockData {
    /// The stage opened next along the paths (its path is drawn dot by dot).
    std::optional<int> new_level;
    /// Every stage the victory opened (their flags rise), in number order.
    std::vector<int> unlocked_levels;
    /// The stage whose stars are counted in, and the stars it had before.
    std::optional<int> show_stars_level;
    int star_count_before = 0;
    /// The stage the victory completed (every mode won).
    std::optional<int> mode_level;
    /// The stage won in iron or heroic mode.
    std::optional<int> iron_level, heroic_level;

    bool empty() const {
        return !new_level && unlocked_levels.empty() && !show_stars_level && !mode_level && !iron_level && !heroic_level;
    }
};

/// The map's fixed progress rules: the last stage, the stage ranges and the
/// stage whose campaign win opens each later range, the modes each stage
/// does not offer.
struct MapRules {
    int last_level = 24;
    /// First and last stage of each range, in order (the first is the campaign).
    std::vector<std::pair<int, int>> ranges{{1, 24}};
    /// For each range after the first: the stage whose win opens it.
    std::vector<int> range_opened_by;
    /// Stage -> modes it cannot be played in.
    std::vector<std::vector<double>> blocked_modes;  ///< index = stage

    /// The rules of the game's settings table and map data.
    static MapRules from(const Table* game_settings, const Table* map_data);
    /// The modes that count for a stage's completion there.
    std::vector<double> completion_modes(int stage) const;
};

/// The modes that count for completion, in order (heroic and endless do not).
const std::vector<double>& all_completion_modes();

/// The stage record of `stage` in `slot`; none while the stage is locked.
const Table* stage_record(const Table* slot, int stage);
/// Whether a record holds a result for `mode`.
bool has_mode(const Table* record, double mode);
/// Whether a record holds any mode result.
bool has_any_result(const Table* record);
/// Whether every relevant mode of `stage` is won (the campaign with 3 stars).
bool stage_complete(const Table* record, int stage, const MapRules& rules);

/// Takes `slot`'s `last_victory` into its `levels` (stars kept at their
/// best, the mode's difficulty, the stages the win opens) and removes it;
/// gives what the map has to reveal (empty without a pending victory).
UnlockData apply_last_victory(Table& slot, const MapRules& rules);

}  // namespace zq
