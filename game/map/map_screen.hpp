#pragma once
// The map screen: the director's item "map" over the layout `screen_map`.
// It takes the slot's pending victory into its stage records, has the map
// view show the flags (with the reveal of what the victory opened), wires
// the HUD to the rooms and the options, opens a stage's level select from
// its flag and ends with the stage's outcome for the flow's "game" item.

#include <memory>
#include <string>
#include <string_view>

#include "game/map/map_progress.hpp"
#include "game/map/map_view.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

class MapTouchView;

class MapScreen final : public MenuScreen, public MapHost, public MapViewOwner {
public:
    explicit MapScreen(MenuServices& services);

    // --- MapHost ----------------------------------------------------------------
    void show_level(int level_idx) override;
    void start_level(int level_idx, int mode) override;
    StageDifficulty get_stage_max_difficulty(int level_idx) override;
    bool is_content_stage_unlocked(std::string_view full_name) override;
    bool equip_unit(std::string_view group, std::string_view name, int index) override;
    bool is_seen(std::string_view id) override;
    void set_seen(std::string_view id) override;
    void update_gems(double total) override;
    void show_bars() override;
    void hide_bars() override;
    void check_new_units() override;
    void open_room(std::string_view room_id) override;
    void hide_room(std::string_view room_id) override;
    void room_closed(std::string_view room_id) override;

    // --- MapViewOwner -------------------------------------------------------------
    TablePtr map_slot() override;
    const UnlockData& unlock_data() const override { return m_unlock; }
    const MapRules& map_rules() const override { return m_rules; }
    Vec2 screen_size() const override;
    MapTouchView* touch_view() override;
    void reveal_done() override;
    /// Shows the cards of the star rewards reached and not yet claimed.
    void present_star_rewards();

    MapView* map_view() const;
    /// The room tutorial waits for the end of the reveal.
    bool pending_show_first_tutorial = false;
    void show_first_tutorial();

    // --- input the touch layer takes first (the wheel, every finger) ---------------
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void wheelmoved(double dx, double dy) override;
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;

protected:
    void built() override;
    /// Escape (or backspace, or the pad's B) with nothing open shows the
    /// options, as the help page's "Cancel / Back / Pause" says; with the
    /// options open the same key closes them (MenuScreen closes the top popup).
    bool back() override;
    /// The pad's START shows or hides the options.
    bool menu_button() override;

private:
    void bind_hud();
    void write_counters();
    /// The touch layer steers the map only while nothing lies over it.
    MapTouchView* free_touch_view();
    void queue_sound(const char* name) const;
    /// The units of a kind ("tower_", "hero_", "power_") the claimed star rewards granted.
    std::vector<std::string> granted_units(std::string_view kind);
    /// Opening a unit room marks the units it announces seen.
    void mark_units_seen(std::string_view room_id);

    MapRules m_rules;
    TablePtr m_map_data;
    UnlockData m_unlock;
    Vec2 m_pointer{0, 0};
    /// The star rewards' names and stars, read once.
    std::optional<std::vector<std::pair<std::string, double>>> m_unit_rewards;
};

/// The room classes the map's layout names, each a coming room until a
/// hook of `MenuServices::classes` registers it.
/// The map decorations' folder under data/exoskeletons and their texture group.
inline constexpr std::string_view k_map_deco_group = "map_decos";

const std::vector<std::string>& map_room_classes();

}  // namespace zq
