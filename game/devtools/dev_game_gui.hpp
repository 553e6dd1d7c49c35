#pragma once
// The developer layer over the in-game GUI. In a developer build the program
// puts it in front of the GUI: the HUD's cheat zone ("cheat_button") opens
// the cheat panel, F2 opens the console over the stage, and the network
// console (start parameter `repl`) answers on 127.0.0.1. Switched off, it
// only passes everything on, and the cheat zone does nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/screen/game_gui.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/ui_env.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/balance/debug_pages.hpp"
#include "game/devtools/cheat_panel.hpp"
#include "game/devtools/debug_console.hpp"
#include "game/devtools/net_console.hpp"

namespace zq {
class StageGameGui;
}

namespace zq::devtools {

/// What the developer layer is made with.
struct DevToolsSetup {
    /// The tools work; off in a release build.
    bool enabled = false;
    LogHub* logs = nullptr;  ///< required
    std::vector<std::filesystem::path> zui_folders;
    BuildTarget target{"zq6", std::string(OV_DESKTOP), "linux", "Linux"};
    DebugEnemyPages pages;
    /// Pushes a key press into the program's event queue (`sk`).
    std::function<void(std::string_view)> push_key;
    std::function<std::vector<std::string>()> achievement_names, missing_keys;
    /// The network console's port; none: no network console.
    std::optional<int> console_port;
};

/// The pages as the game screen's debug layer reads them:
/// {enemy_pages, enemy_page_names, default_page_for_level, default_page_for_terrain}.
Value debug_pages_value(const DebugEnemyPages& pages);
/// Whether the feature table starts a remote wave-balance service.
bool remote_balance_listed(const TablePtr& features);

/// The key that opens and closes the console over a stage.
inline constexpr std::string_view k_console_key = "f2";

class DevGameGui final : public InGameGui {
public:
    DevGameGui(StageGameGui& inner, DevToolsSetup setup);
    ~DevGameGui() override;

    void show_notification(std::string_view kind, const Value& name) override;
    void show_hero(EntityId hero) override;
    void show_end(bool victory) override;
    void init(int screen_w, int screen_h, GameScreen& game) override;
    void destroy() override;
    void update(double dt) override;
    ItemWindow* window() override;
    void draw_layer_gui(Renderer& renderer) override;
    EntityPtr selected_entity() const override;
    std::optional<Vec2> s2g(double x, double y) const override;
    bool gui_hidden() const override;
    const IsmState* get_ism_state() override;
    std::vector<std::string> fill_bag_view(double qty) override;
    std::vector<std::string> reload_list() const override;
    bool takes_all_keys() const override { return m_console_view != nullptr; }
    bool keypressed(std::string_view key, bool repeat) override;
    void keyreleased(std::string_view key) override;
    void mousepressed(double x, double y, int button, bool touch) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void wheelmoved(double dx, double dy) override;
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double p) override;
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double p) override;
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double p) override;
    void gamepadaxis(int joystick, std::string_view axis, double value) override;
    void gamepadpressed(int joystick, std::string_view button) override;
    void gamepadreleased(int joystick, std::string_view button) override;
    void joystickadded(int joystick) override;
    void joystickremoved(int joystick) override;
    void focus(bool has_focus) override;

    bool enabled() const { return m_setup.enabled; }
    CheatPanel& cheats() { return m_cheats; }
    DebugConsole& console() { return m_console; }
    NetConsole* net_console() { return m_net.get(); }
    /// The console view over the stage; none while closed.
    ZView* console_view() const { return m_console_view; }
    /// The line being typed.
    const std::string& console_line() const { return m_line; }
    /// The switch that treats every tower as unlocked.
    bool unlock_all_towers = false;

private:
    void bind_cheat_zone();
    void toggle_console();
    void type_key(std::string_view key);
    void show_console_lines();
    void show_stats(double dt);

    StageGameGui& m_inner;
    DevToolsSetup m_setup;
    UiEnv m_env;
    UiFactory m_factory;
    ZuiDb m_zui;
    CheatPanel m_cheats;
    DebugConsole m_console;
    std::unique_ptr<NetConsole> m_net;
    GameScreen* m_game = nullptr;
    ZView* m_console_view = nullptr;
    std::string m_line;
    std::vector<std::string> m_lines, m_history, m_pushed;
    bool m_shift = false;
    bool m_stats = false;
    /// The stats label may be showing: it is looked up to be hidden.
    bool m_stats_shown = false;
    double m_frame_time = 0;
};

}  // namespace zq::devtools
