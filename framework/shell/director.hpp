#pragma once
// The director: between the platform's frame and input callbacks and the
// screens. It starts the shared services in a fixed order, runs one active
// item with at most one queued item, loads each item's art and sounds
// before its init, swaps items (behind the loading screen when the flow asks
// for it), releases exactly what the left item loaded, and chooses what
// follows from an item's outcome and the flow table.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/input_state_machine.hpp"
#include "framework/engine/platform_services.hpp"
#include "framework/screen/director_item.hpp"
#include "framework/shell/director_screens.hpp"
#include "framework/shell/director_services.hpp"
#include "framework/shell/frame_limiter.hpp"
#include "framework/shell/loading.hpp"
#include "framework/shell/screen_flow.hpp"

namespace zq {

class ZuiDb;

/// The neighbours the director works through; each must outlive it.
struct DirectorDeps {
    LogHub& logs;
    SignalBus& signals;
    SystemServices& system;
    TextureGroups& textures;
    SoundGroups& sounds;
    PlatformServicesHub& services;
    ConsentService& consent;
    RemoteConfigValues& remote;
    AchievementsInit& achievements;
    Persistence& persistence;
    LocaleService& locale;
    StageMaker& stages;
    Window* window = nullptr;              ///< none: the size comes from the start parameters
    InputStateMachine* ism = nullptr;      ///< none: no keyboard or gamepad navigation
    ZuiDb* zui = nullptr;                  ///< the UI kit's layout templates; none: not initialised
    std::function<std::optional<RgbaImage>(const std::string& path)> load_image;  ///< PNG files; none: no cursors
};

/// What the build fixes before start-up.
struct DirectorSetup {
    BuildTarget target;
    std::string game_id = "zq6";
    /// Developer screens and keys; off in released builds.
    bool debug = false;
    ArtFolders art;
    std::string path_game;         ///< the game's folder (comic data)
    std::string path_game_target;  ///< the game's folder for this target, searched first
    std::string path_all_target, path_all;  ///< the framework's folders, for layout templates
    std::string assets_all_target;          ///< the framework's assets (the editor's cursor)
    std::string bundle_id;         ///< the app's id, for the phone's legacy import
    TablePtr features;             ///< the build's feature table; absent keys are off
    ScreenFlow flow;
    ScreenModules screens;
};

/// Where an item stands in the director's life cycle, for tests and tools.
struct DirectorSlot {
    std::shared_ptr<DirectorItem> item;
    std::vector<ReleaseRow> rows;  ///< what its showing loaded; released with it
};

/// The director. Main thread only.
class Director : public InputHandler {
public:
    Director(DirectorDeps deps, DirectorSetup setup);
    ~Director() override;
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    /// Start-up with the start parameters (shared; the director writes
    /// `width` and `height` into them).
    void init(TablePtr params);
    /// The application closes: "quit" is emitted and the services shut down.
    /// False lets the platform go on closing.
    bool on_quit();
    /// Handles the outcome of `caller`, the item named `item_name`.
    void item_done_callback(DirectorItem* caller, const std::string& item_name, const Value& outcome);

    /// The frame step.
    void update(double dt);
    /// The frame drawing.
    void draw(Renderer& renderer);
    /// Sleeps out the frame when the active item has a frame cap.
    void limit_fps(double start_ts, double sleep_delay);
    /// Recomputes the size and the letterbox; a given value forces its switch.
    void reset_screen_params(std::optional<bool> force_scissor = std::nullopt);
    /// The scale an item's art of reference height `ref_res` loads at.
    double get_texture_scale(std::string_view item_name, double ref_res,
                             const std::optional<std::string>& forced = std::nullopt) const;
    /// Path of the data file of comic `comic_idx`.
    std::string get_comic_data_file(int comic_idx) const;

    // Input, forwarded to the active item.
    void keypressed(std::string_view key, bool repeat) override;
    void keyreleased(std::string_view key) override;
    void textinput(std::string_view text) override;
    void mousepressed(double x, double y, int button, bool touch) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void wheelmoved(double dx, double dy) override;
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void gamepadpressed(int joystick, std::string_view button) override;
    void gamepadreleased(int joystick, std::string_view button) override;
    void gamepadaxis(int joystick, std::string_view axis, double value) override;
    void joystickadded(int joystick) override;
    void joystickremoved(int joystick) override;
    void resize(int w, int h) override;
    void focus(bool has_focus) override;
    void filedropped(std::string_view path) override;

    // State, read by tests and tools.
    const std::shared_ptr<DirectorItem>& active_item() const { return m_active.item; }
    const std::shared_ptr<DirectorItem>& queued_item() const { return m_queued.item; }
    const DirectorSlot& active_slot() const { return m_active; }
    const std::optional<std::string>& next_item_name() const { return m_next_item_name; }
    const Value& next_item_args() const { return m_next_item_args; }
    bool next_item_prevent_loading() const { return m_next_item_prevent_loading; }
    const std::string& last_item_name() const { return m_last_item_name; }
    const std::vector<ReleaseRow>& pending_unloads() const { return m_pending_unloads; }
    const Letterbox& letterbox() const { return m_letterbox; }
    const TablePtr& params() const { return m_params; }
    const SkipChecks& skip_checks() const { return m_skip_checks; }
    /// Seconds of one simulation tick (1 / the `fps` start parameter, 60 by default).
    double tick_length() const;

private:
    std::shared_ptr<DirectorItem> obtain_screen(const std::string& src, bool fresh);
    std::shared_ptr<GameScreenItem> obtain_game(bool fresh);
    std::shared_ptr<ComicItem> obtain_comics(bool fresh);
    std::shared_ptr<LoadingItem> obtain_loading(bool fresh);
    void stamp(DirectorItem& item) const;

    void choose_first_item();
    void set_up_cursors();
    void request_item(std::string name, Value args);
    std::optional<std::string> resolve_item_name(const std::string& name) const;
    void queue_load_item_named(const std::string& name, bool force_reload);
    /// Tells the loading screen over a loading item how far its queue is.
    void report_load_progress();
    bool queue_game(const Table& args, bool fresh);
    void queue_comic(const Table& args, bool fresh);
    bool queued_item_ready();
    void unload_item(DirectorSlot slot, bool postponed);
    void show_queued_item();
    DoneCallback done_callback_for(const std::shared_ptr<DirectorItem>& item);
    ItemWindow* root_window(DirectorItem& item) const;
    const IsmState* ism_state() const;
    std::string texture_size() const;
    std::optional<std::string> audio_mode() const;
    bool feature(std::string_view key) const;
    void install_skip_checks();
    void reload_keys();

    DirectorDeps m_deps;
    DirectorSetup m_setup;
    Logger m_log;
    GroupLoader m_loader;
    TablePtr m_params;
    SkipChecks m_skip_checks;

    std::map<std::string, std::shared_ptr<DirectorItem>, std::less<>> m_screens;
    std::shared_ptr<GameScreenItem> m_game;
    std::shared_ptr<ComicItem> m_comics;
    std::shared_ptr<LoadingItem> m_loading;

    DirectorSlot m_active;
    DirectorSlot m_queued;
    DirectorSlot m_under_cover;    ///< the item a loading screen covers, released once closed
    DirectorSlot m_comic_game;     ///< the game screen loaded with the comic shown before it
    bool m_queued_item_init = false;
    std::size_t m_load_total = 0;  ///< groups queued for the queued item
    struct Cursor {
        RgbaImage image;
        int hot_x = 0, hot_y = 0;
    };
    std::optional<Cursor> m_cursor_up, m_cursor_down;
    bool m_queued_item_first_draw = false;
    std::optional<std::string> m_next_item_name;
    Value m_next_item_args;
    bool m_next_item_prevent_loading = false;
    std::string m_last_item_name;
    Value m_last_item_args;
    bool m_force_reload = false;
    std::vector<ReleaseRow> m_pending_unloads;
    std::string m_load_ctx;
    Letterbox m_letterbox;
    std::set<std::string, std::less<>> m_keys_down;
};

}  // namespace zq
