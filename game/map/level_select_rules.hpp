#pragma once
// The rules of the level select window, apart from its views: which game
// modes a stage offers the active slot and why the others are closed, the
// difficulty a stage is shown and started at, the teams of the three team
// modes and what may be equipped into them, and what a start carries.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

class MapData;
class Storage;

/// One game mode of the window: its toggle, its information group and its texts.
struct LevelSelectMode {
    double mode = 0;             ///< GAME_MODE_*
    std::string_view toggle;     ///< "toggle_level_select_<toggle>" (and its "_disabled" twin)
    std::string_view tag;        ///< "group_mode_<tag>_info"
    std::string_view title;      ///< "LEVEL_SELECT_MODE_TITLE_<title>"
    std::string_view badge;      ///< the badge of a win in the mode; empty: the stars
    bool progression = false;    ///< closed until the star total opens the modes
    bool campaign_won = false;   ///< closed until the stage is won in the campaign
};

/// The six modes in the toggle row's order, campaign first.
const std::vector<LevelSelectMode>& level_select_modes();
/// The mode of `mode`; none for a mode the window does not offer.
const LevelSelectMode* level_select_mode(double mode);
/// The mode of a toggle id (its "_disabled" twin included); none.
const LevelSelectMode* level_select_mode_of_toggle(std::string_view toggle_id);

/// Why a mode is closed, or that it is open.
struct ModeAvailability {
    bool available = true;
    std::string key;              ///< the failing check's text key; empty: none
    std::optional<double> value;  ///< the number the key's text is formatted with
};

/// What the availability of a stage's modes depends on.
struct ModeProgress {
    /// The active slot (its `levels` record); none: nothing won.
    const Table* slot = nullptr;
    /// The stars of every stage of the slot.
    double total_stars = 0;
    /// The progression rewards; the first whose `name` holds
    /// "modes_unlock" opens the modes at its `stars`. None: never.
    const Table* progression_rewards = nullptr;
};

/// Runs the mode's checks in order (the stage blocks it; the star total;
/// the stage won in the campaign): the first that fails gives the result.
ModeAvailability mode_availability(const MapData& map, int stage, double mode, const ModeProgress& progress);

/// The text of a closed mode: the failing key's text, formatted with its
/// value when the text holds a percent sign (the general lock text when
/// there is no value); the general lock text when no key failed.
std::string locked_text(const ModeAvailability& a, const std::function<std::string(std::string_view)>& text);

/// The difficulty at which `stage` was won in `mode`, 0 when it was not.
int won_difficulty(const Table* slot, int stage, double mode);

/// The difficulty a stage is shown and started at: the slot's, lowered to
/// the stage's highest allowed; none when the slot stores none.
std::optional<int> shown_difficulty(const Table* slot, int max_difficulty);
/// Lowers the active slot's difficulty to `max_difficulty` when it is
/// higher, and saves it; true when the slot was changed.
bool clamp_slot_difficulty(Storage& storage, int max_difficulty);
/// Whether impossible may be chosen: the active slot already plays it, or
/// one of the three slots has won the main campaign's last stage
/// (`last_stage`) in the campaign.
bool impossible_unlocked(Storage& storage, int last_stage);

// --- the teams of the three team modes -----------------------------------------

/// The team modes: no heroes (three powers), extra heroes (four heroes),
/// zq1 (one hero).
bool is_team_mode(double mode);
/// How many units the team of a team mode holds; 0 for other modes.
std::size_t team_size(double mode);
/// The roster kind of a team mode: "powers" or "heroes".
std::string_view team_group(double mode);
/// The team of `mode` in the slot, in order.
std::vector<std::string> mode_team(const Table* slot, double mode);
/// Gives every team mode the slot lacks a team for its first team: the
/// campaign's heroes (or powers), then the next of `hero_order` (or of the
/// slot's powers) up to the team's size. True when the slot was changed.
bool fill_mode_teams(Table& slot, const std::vector<std::string>& hero_order);
/// The powers of the slot in roster order: the selected ones, then the others by name.
std::vector<std::string> power_order(const Table* slot);

/// The units a team slot's roster lists: those of `order` not in the team,
/// the ones `unlocked` admits first, each group in order's order.
std::vector<std::string> roster_units(const std::vector<std::string>& order, const std::vector<std::string>& team,
                                      const std::function<bool(const std::string&)>& unlocked);

/// Why an equip is refused.
enum class EquipRefusal { none, not_team_mode, mode_closed, no_such_slot, not_in_roster, locked, unknown_unit };

/// Whether `unit` may go into slot `index` (1-based) of the team of
/// `mode`: an open team mode, a slot the team fills (an empty one cannot be
/// filled here), a unit of the mode's kind the slot has, not already in the
/// team and unlocked on the map.
EquipRefusal equip_refusal(const Table* slot, double mode, bool mode_open, int index, std::string_view unit,
                           bool unlocked);
/// The slot's full name of a roster unit ("power_" + a power's name; a hero's own).
std::string unit_full_name(std::string_view group, std::string_view unit);

// --- a start ------------------------------------------------------------------------

/// What a stage started from the window plays with.
struct LevelStart {
    int level = 0;
    double mode = 0;
    int difficulty = 0;
    std::vector<std::string> heroes, towers, powers;
};
/// The start of `level` in `mode` with the active slot as saved.
LevelStart level_start_of(const TablePtr& slot, int level, double mode, const TablePtr& settings);

}  // namespace zq
