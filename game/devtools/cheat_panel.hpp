#pragma once
// The cheat panel over a running stage (developer builds): gold, lives, the
// next wave, a forced victory, the selected unit killed or wounded, the
// tower unlock switch, the simulation's speed and single steps, the
// automatic player and its rate, the tick rate, the HUD and safe area shown
// or hidden, the path debug spawns enter on, one button per loaded enemy of
// the debug pages and the buttons that stage objects contribute. Built from
// the layout bundle "game_gui_cheats"; it acts on the game screen and its store.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/ui/view.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/balance/debug_pages.hpp"

namespace zq {
class GameScreen;
class InGameGui;
class UiFactory;
}  // namespace zq

namespace zq::devtools {

/// What the panel reaches besides the game screen.
struct CheatPanelDeps {
    LogHub* logs = nullptr;
    ZuiDb* zui = nullptr;             ///< where "game_gui_cheats" lies
    UiFactory* factory = nullptr;     ///< the kit's classes
    const DebugEnemyPages* pages = nullptr;
    /// The switch that treats every tower as unlocked; lives for the process.
    bool* unlock_all_towers = nullptr;
    /// The draw-statistics overlay: read and set.
    std::function<bool()> stats_shown;
    std::function<void(bool)> show_stats;
};

/// The panel and the views it built (the panel, and the time control while open).
class CheatPanel {
public:
    explicit CheatPanel(CheatPanelDeps deps);

    /// Builds a new panel for the stage now running and adds it to `parent`;
    /// the panel is the parent's topmost child. None when the layout is missing.
    ZView* init(GameScreen& game, InGameGui& gui, ZView& parent);
    /// Forgets the views built: the window they were in is gone.
    void forget() {
        m_view = m_time_view = m_parent = nullptr;
        m_path_buttons.clear();
        m_selected_path.reset();
    }
    /// The panel built last; none.
    ZView* view() const { return m_view; }
    /// The time control view while open.
    ZView* time_cheat_view() const { return m_time_view; }
    /// The automatic player's rate shown.
    double auto_player_rate() const { return m_rate; }

private:
    TablePtr prototype(const std::string& name) const;
    std::unique_ptr<ZView> clone(const std::string& name) const;
    void caption(ZView& button) const;
    void set_toggle(ZView& button, bool on) const;
    void set_rate(double rate);
    void toggle_speed();
    void refresh_fps_label();
    void build_enemy_rows(ZView& rows);
    void build_path_buttons(ZView& row);
    void build_custom_buttons(ZView& rows);

    CheatPanelDeps m_deps;
    Logger m_log;
    TablePtr m_bundle;
    GameScreen* m_game = nullptr;
    InGameGui* m_gui = nullptr;
    ZView* m_parent = nullptr;
    ZView* m_view = nullptr;
    ZView* m_time_view = nullptr;
    std::vector<ZView*> m_path_buttons;
    std::optional<std::size_t> m_selected_path;
    bool m_auto_play = false;
    double m_rate = 1;
};

/// Places the shown children of `row` one after another with `gap` between
/// them (in a row when `across`, else in a column) and sizes it to them.
void lay_out(ZView& row, bool across, double gap = 4);
/// As lay_out, starting a new line (a new column when not `across`) where
/// the next child would pass `limit`; lines stand `line_gap` apart.
void lay_out_wrapped(ZView& v, bool across, double limit, double gap, double line_gap);

}  // namespace zq::devtools
