#pragma once
// A slot summed up in numbers: stars by mode, challenge stars, and the
// better of two copies of a slot. Nothing here changes a slot.

#include <map>
#include <optional>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// The progress total (-1 for a missing slot) and the count per game mode:
/// campaign stars under GAME_MODE_CAMPAIGN, stages won under each
/// star-counting mode.
struct SlotProgress {
    double total = -1;
    std::map<double, double> per_mode;
};

/// Progress total with a pending victory counted, clamped to the game's limits.
SlotProgress get_slot_progress(const Table* slot, const Table& game_settings, const Logger* log = nullptr);

/// The total, the heroic and iron counts and the per-mode table.
struct SlotStats {
    double total = -1;
    double heroic = 0;
    double iron = 0;
    std::map<double, double> per_mode;
};

/// get_slot_progress with the heroic and iron counts picked out.
SlotStats get_slot_stats(const Table* slot, const Table& game_settings);

/// Sum of the stars of the slot's completed challenges; 0 without any.
double get_challenge_progress(const Table* slot);

/// The better of two copies by progress, challenge stars, gems, crowns; a full tie gives `a`.
TablePtr get_best_slot(const TablePtr& a, const TablePtr& b, const Table& game_settings);

}  // namespace zq
