#pragma once
// What the views over the world map (stage flags, the level select window,
// the rooms) ask of the map screen that holds them. The map screen
// implements it; a room finds it from the screen it is built on
// (`map_host_of`), so the rooms need not know the map's code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

class MenuScreen;

/// The highest difficulty a stage may be played at, and the stage whose
/// victory opens the next one (for the lock text).
struct StageDifficulty {
    int max_difficulty = 1;
    std::optional<int> unlocked_by;
};

class MapHost {
public:
    virtual ~MapHost() = default;
    /// Shows the level select window of a stage.
    virtual void show_level(int level_idx) = 0;
    /// Starts a stage in `mode` at the slot's difficulty (the screen ends
    /// with the stage's outcome for the flow).
    virtual void start_level(int level_idx, int mode) = 0;
    /// The highest difficulty playable at a stage for the active slot.
    virtual StageDifficulty get_stage_max_difficulty(int level_idx) = 0;
    /// Whether map progress has unlocked a unit (its full name: "tower_...", "hero_...", "power_...").
    virtual bool is_content_stage_unlocked(std::string_view full_name) = 0;
    /// Puts `name` at `index` (1-based, at most one past the end) of the
    /// active slot's selection of `group` ("towers", "heroes", "powers",
    /// "items") and saves the slot; false when refused.
    virtual bool equip_unit(std::string_view group, std::string_view name, int index) = 0;
    /// The slot's persistent marks.
    virtual bool is_seen(std::string_view id) = 0;
    virtual void set_seen(std::string_view id) = 0;
    /// Every gem counter of the screen shows `total`.
    virtual void update_gems(double total) = 0;
    /// The HUD shown or put away (while a room is open on a phone).
    virtual void show_bars() = 0;
    virtual void hide_bars() = 0;
    /// Refreshes the HUD's new-unit notices.
    virtual void check_new_units() = 0;
    /// Opens a room or popup of the map by its view id ("tower_room_view",
    /// "achievements_room_view" ...); a room not built yet shows the
    /// "coming" panel.
    virtual void open_room(std::string_view room_id) = 0;
    /// Closes a room or popup of the map by its view id (the star reward
    /// cards after their last tap, the star rewards room's back button).
    virtual void hide_room(std::string_view room_id) = 0;
    /// A room closed (however it was closed).
    virtual void room_closed(std::string_view room_id) = 0;
};

/// The view that presents the star rewards a slot has reached and not yet
/// claimed, one card at a time (the map asks it after a victory's reveal).
class StarRewardPresenter {
public:
    virtual ~StarRewardPresenter() = default;
    /// Queues the pending star rewards and shows them; false when none.
    virtual bool present_pending_star_rewards() = 0;
};

/// The map host of `screen`; none when the screen is no map.
MapHost* map_host_of(MenuScreen& screen);

}  // namespace zq
