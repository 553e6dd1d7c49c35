#pragma once
// The level select window of a stage (class "GG5PopUpLevelSelect"): the
// stage's title, picture and badges, the mode toggles with their locks, the
// shown mode's panel, the difficulty picker, the rosters of the three team
// modes and the fight button. Built once per map window and refilled by
// every `show`; one close request steps back one panel.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/view.hpp"
#include "game/map/level_select_rules.hpp"
#include "game/menus/menu_services.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

class MapData;
class MapHost;
class MenuScreen;
class GGTimeline;

/// A unit of a roster (class "GGButtonRoster"): portrait, level, experience, padlock.
class RosterButton final : public GG5Button {
public:
    RosterButton(std::string default_image, std::string focus_image);
    std::string_view class_name() const override { return "GGButtonRoster"; }
    void built() override;
    void update(double dt) override;
    /// Shows the unit: its portrait, level, level progress (0-1) and the "+XP" mark.
    void set_unit(std::string_view unit, const std::string& portrait, int level, double progress, bool extra_xp);
    /// Shows the level and experience group.
    void set_new(bool shown);
    /// Padlock and grey portrait; the "+XP" mark goes.
    void set_locked(bool locked);

    std::string unit_name;
    bool locked = false;

private:
    double m_pulse_t = 0, m_phase = 0;
};

/// Which part of the window takes the input.
enum class LevelSelectStep { none, difficulty, roster, equip };

class LevelSelectView final : public ZView {
public:
    explicit LevelSelectView(MenuScreen& screen);
    std::string_view class_name() const override { return "GG5PopUpLevelSelect"; }
    void update(double dt) override;

    /// Opens the window for stage `level` over the map `host`.
    void show(int level, MapHost& host);
    /// One step back: the open panel closes; with none open the window closes.
    void hide();
    /// Shows the panel of `mode` (one of the six).
    void show_mode(double mode);

    int level() const { return m_level; }
    double mode() const { return m_mode; }
    LevelSelectStep step() const { return m_step; }
    bool is_open() const { return m_open; }

private:
    mutable TablePtr m_rewards;  ///< the campaign's star rewards, read on first need
    // window (level_select_view.cpp)
    void initialize();
    void bind(ZView* at, std::string_view button, std::function<void()> fn);
    void sound(std::string_view name) const;
    std::string text(std::string_view key) const;
    ModeAvailability availability(double mode) const;
    ZView* mode_info(double mode) const;
    ZView* current_mode_info() const { return mode_info(m_mode); }
    void choose_mode_toggle(double mode);
    void update_difficulty();
    void choose_difficulty(int difficulty);
    void show_difficulty_tooltip();
    void hide_difficulty_tooltip();
    void show_iron_towers(ZView& info);
    /// The voice line a unit says when it is equipped; none.
    std::optional<std::string> unit_taunt(std::string_view group, const std::string& unit) const;
    void start_selected_level();
    void set_sub_panel(ZView* panel);
    void close_window();
    TablePtr slot() const;
    const MapData& map_data() const;

    // rosters (level_select_roster.cpp)
    void show_team(ZView& info, double mode, bool available);
    void load_rosters();
    void load_roster(const std::vector<std::string>& order, double mode);
    void open_roster(double mode, int slot_index);
    void open_confirm(double mode, const std::string& unit, ZView& portrait);
    void equip(double mode);
    void go_back(ZView& info);
    void widen_roster(ZView& panel, double extra);
    std::vector<std::string> units_order(double mode) const;

    MenuScreen& m_screen;
    MapHost* m_host = nullptr;
    std::shared_ptr<const MapData> m_map;
    bool m_initialized = false, m_open = false;
    int m_level = 0;
    double m_mode = 0;
    LevelSelectStep m_step = LevelSelectStep::none;
    int m_equip_slot = 0;
    std::string m_equip_unit;
    ZView* m_fake_slot = nullptr;
    /// The equipped slot's picture that glows after an equip, and for how long it has.
    ZView* m_glow = nullptr;
    double m_glow_t = 0;
    /// The window's focus before a panel took the input.
    ZView* m_focus_before = nullptr;
};

/// Hides or shows the view `id` below `at`, when there is one.
void set_hidden_child(ZView* at, std::string_view id, bool hidden);
/// Shows timeline `v` and starts its sequence `name`.
void start_timeline(ZView* v, const std::string& name);

/// Builds the nine-slice box `box` of `image` again at `size` (a box
/// keeps only its drawing once built).
void rebuild_box(ZView& box, const std::string& image, Vec2 size);

/// Registers the window's classes (the window, the roster buttons, the
/// difficulty room) on `services`, so every map screen can build them.
void add_level_select_classes(MenuServices& services);

}  // namespace zq
