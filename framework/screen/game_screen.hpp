#pragma once
// The game screen: the director item that plays one stage. It owns the
// simulation driver over the stage's store with the systems in their tick
// order, the camera, the render batcher and the in-game GUI; it draws the
// store's render frames in three passes (two in the camera's view, one in
// fixed screen space) and forwards input to the GUI. One object serves every
// stage of a run of the program; only the stage session is new each time.
// Developer tools (debug keys, automatic sending, the enemy pages panel) run
// only when `debug` is set, which release builds never do.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/render_batch.hpp"
#include "framework/screen/director_item.hpp"
#include "framework/screen/game_camera.hpp"
#include "framework/screen/game_gui.hpp"
#include "framework/screen/stage_setup.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

class Font;

/// The platform-services registry's switch that holds back the saving of
/// services and their event buffers.
class ServicesPause {
public:
    virtual ~ServicesPause() = default;
    virtual void set_paused(bool paused) = 0;
};

/// What the game screen is given once for the run of the program.
struct GameScreenSetup {
    LogHub* logs = nullptr;          ///< required
    std::string target = "desktop";  ///< "phone", "tablet", "desktop" or "console"
    double draw_fps = 60;            ///< DRAW_FPS: ticks and frames per second
    Value features;                  ///< the build's feature table
    Value params;                    ///< the start parameters
    RenderBatchSources images;       ///< what the batcher draws from
    InGameGui* gui = nullptr;        ///< none: a stand-in that takes nothing
    ServicesPause* services = nullptr;
    StageAssets* assets = nullptr;                          ///< the stage's animations and skeletons; none: not loaded
    std::function<void(double)> set_animation_tick_length;  ///< the animation database's
    std::function<void()> stop_all_sounds;                  ///< the sound database's stop_all
    bool debug = false;                                     ///< developer tools; never in a release build
    Value debug_data;                  ///< {enemy_pages, default_page_for_level, default_page_for_terrain}
    Value debug_wave_sheet;            ///< a developer's wave sheet text, played instead of the stage's waves
    const Font* debug_font = nullptr;  ///< the enemy pages panel's text; none: the panel without text
    /// The data of the services registry's `remote_balance` service; none
    /// or nil: the registry holds none.
    std::function<Value()> remote_balance;
    /// The stage's test case's key hook, asked for stages whose script is a
    /// test case; true: it used the key.
    std::function<bool(Store&, std::string_view key, bool repeat)> test_case_keypressed;
    /// Sets the current locale again, so the GUI's texts reload.
    std::function<void()> reload_locale;
    /// Drops one GUI module from the module cache; none: nothing to drop.
    std::function<void(const std::string&)> drop_gui_module;
    /// Loads the GUI afresh and hands it back; none: the same GUI starts again.
    std::function<InGameGui*()> load_gui;
};

/// The view transform of a pass: screen = origin + scale * reference point.
struct ViewTransform {
    Vec2 origin;
    double scale = 1;
};

/// The texture groups every stage loads, whatever its level data lists.
/// Two hold pictures any stage may show: "common", the pictures template
/// files name that no animation table holds (a stage object's stone, a
/// shot's mark), and "exoskeletons", the parts of the skeletons kept at the
/// top of the skeleton folder (stage 1's cow and workers, stage 2's chess
/// pieces ...), which draw nothing where their group is not loaded. Loading
/// them always rather than working out at each load the groups the
/// templates a stage can spawn reach: each is one atlas of 2048 x 256, 4 MiB
/// together of the 424 to 524 MiB a stage loads
/// (bench/stage_textures_bench.cpp), and every stage reaches "common"
/// anyway, through the deck's pictures (the tree's ultimate, the bomb item,
/// the musketeers' casings ...).
std::vector<std::string> game_screen_textures();

/// The game screen.
class GameScreen final : public DirectorItem {
public:
    explicit GameScreen(GameScreenSetup setup);
    ~GameScreen() override;

    /// The stage to play; set by the director before init, kept until destroy.
    StageSession* stage = nullptr;

    // --- the item protocol ---
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    ItemWindow* window() override { return m_gui->window(); }
    const IsmState* get_ism_state() override { return m_gui->get_ism_state(); }

    /// Plays the stage again on the same store, camera and visible area.
    void restart();
    /// Runs the simulation at `fps` ticks a second; the tick count is
    /// rescaled so the simulated time goes on without a jump.
    void force_fps(double fps);
    /// Forces the feature table's `fps_fallback` rate after more than
    /// `fps_fallback_count_threshold` consecutive frames longer than the
    /// tick length times `fps_fallback_time_threshold_factor`.
    void check_fps_fallback(double dt);

    // --- input, forwarded to the GUI ---
    /// The key's fate: true when the debug layer or the GUI used it.
    bool keypressed_consumed(std::string_view key, bool repeat) override;
    void keypressed(std::string_view key, bool repeat) override { keypressed_consumed(key, repeat); }
    void keyreleased(std::string_view key) override;
    void mousepressed(double x, double y, int button, bool touch) override {
        m_mouse = {x, y};
        m_gui->mousepressed(x, y, button, touch);
    }
    /// Kept for the debug keys, which place enemies under the pointer, and
    /// passed on for the GUI's hover.
    void mousemoved(double x, double y, double dx, double dy, bool touch) override {
        m_mouse = {x, y};
        m_gui->mousemoved(x, y, dx, dy, touch);
    }
    void mousereleased(double x, double y, int button, bool touch) override {
        m_gui->mousereleased(x, y, button, touch);
    }
    void wheelmoved(double dx, double dy) override { m_gui->wheelmoved(dx, dy); }
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_gui->touchpressed(id, x, y, dx, dy, p);
    }
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_gui->touchreleased(id, x, y, dx, dy, p);
    }
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double p) override {
        m_gui->touchmoved(id, x, y, dx, dy, p);
    }
    void gamepadaxis(int j, std::string_view axis, double value) override { m_gui->gamepadaxis(j, axis, value); }
    void gamepadpressed(int j, std::string_view b) override { m_gui->gamepadpressed(j, b); }
    void gamepadreleased(int j, std::string_view b) override { m_gui->gamepadreleased(j, b); }
    void joystickadded(int j) override { m_gui->joystickadded(j); }
    void joystickremoved(int j) override { m_gui->joystickremoved(j); }
    void focus(bool has_focus) override { m_gui->focus(has_focus); }

    // --- state others read ---
    Store* store() const { return stage ? stage->store.get() : nullptr; }
    /// Where the pointer was last seen, in screen pixels.
    Vec2 mouse_point() const { return m_mouse; }
    int screen_w() const { return m_screen_w; }
    int screen_h() const { return m_screen_h; }
    double game_scale() const { return m_game_scale; }
    Vec2 game_ref_origin() const { return m_game_ref_origin; }
    ScreenCamera* camera() { return m_camera ? &*m_camera : nullptr; }
    FitWidthMode fit_width_mode() const { return m_fit_width_mode; }
    std::optional<double> forced_fps_value() const { return m_forced_fps; }
    int fps_fallback_frames_under() const { return m_frames_under; }
    Simulation& simulation() { return m_sim; }
    const DoneCallback& done_callback() const { return m_done; }
    /// The camera passes' transform (the camera clamped first) and the fixed one.
    ViewTransform camera_view();
    ViewTransform fixed_view() const { return {m_game_ref_origin, m_game_scale}; }
    /// The tick length the run started with, 1 / draw_fps.
    double tick_length() const { return 1 / m_setup.draw_fps; }

    // --- developer tools (debug builds) ---
    /// The switches and counters of the debug layer.
    struct DebugState {
        bool keys_on = false;
        bool enemy_pages_on = false;
        bool auto_send = false;
        std::map<std::string, double> auto_send_list;  ///< template -> simulated time of its last sending
        double auto_send_interval = 5;
        bool random_subpath = true;
        bool remove_existing_mods = false;
        std::size_t current_enemy_page = 1;
        std::vector<std::vector<std::string>> enemy_pages;
        int active_pi = 1;
        double time_mult = 1;
        bool draw_grid = false, draw_clickable = false, draw_bullet_trails = false, draw_nav_mesh = false;
        bool draw_tower_range = false, draw_unit_range = false, draw_rally_ranges = false, draw_special_ranges = false;
        int draw_paths = 0, draw_centers = 0;  ///< 0 off, else the mode
        std::optional<EntityId> bullet_trails_source;  ///< none: the trails of every shooter
        bool show_damages = false;
        std::optional<double> lap_start, lap_stop;
    };
    const DebugState& debug_state() const { return m_dbg; }
    /// The same for the developer's panels, which set speed, paths and spawns.
    DebugState& debug_state() { return m_dbg; }
    /// The debug key table; true when the key was used.
    bool debug_keypressed(std::string_view key, bool repeat);
    /// Restarts the in-game GUI from a fresh load (the director's GUI reload key).
    void reload_gui();
    /// Points developer code marks on the grid overlay, world units.
    std::vector<Vec2> debug_points;
    /// Overlay canvases alive (grid, paths, path flags, bullet trails).
    std::size_t debug_canvas_count() const;
    /// Drops the grid and path canvases, so the next draw builds them from the
    /// current data.
    void drop_debug_canvases();

private:
    void start_run(Store& s);
    void play_out_cinematic(Store& s);
    void note_modifier(std::string_view key);
    void queue_music(Store& s);
    void init_debug(const Store& s);
    void update_debug(Store& s);
    void send_enemy(Store& s, const std::string& template_name, std::optional<Vec2> at);
    bool enemy_key(Store& s, std::string_view key, bool repeat);
    void draw_enemy_pages(Renderer& renderer, const Store& s);
    void apply_wave_sheet_override(Store& s, bool at_init);
    void draw_range_overlays(Renderer& renderer, const Store& s);
    void draw_entity_overlays(Renderer& renderer, const Store& s);
    void prepare_debug_canvases(Renderer& renderer, const Store& s);
    void draw_path_overlays(Renderer& renderer);
    void draw_grid_canvas(Renderer& renderer, const Store& s);
    void draw_path_canvas(Renderer& renderer, const Store& s);
    void draw_path_flags_canvas(Renderer& renderer, const Store& s);
    void draw_nav_mesh(Renderer& renderer, const Store& s);
    void draw_bullet_trails(Renderer& renderer, const Store& s);
    void fill_bag(Store& s);
    struct DebugCanvas;
    void drop_canvas(DebugCanvas& c);

    GameScreenSetup m_setup;
    Logger m_log;
    NullGameGui m_null_gui;
    InGameGui* m_gui;
    Simulation m_sim;
    SystemTable m_systems;
    RenderBatcher m_batcher;
    std::vector<Subscription> m_gui_signals;
    DoneCallback m_done;
    int m_screen_w = 0, m_screen_h = 0;
    double m_game_scale = 1;
    Vec2 m_game_ref_origin;
    std::optional<ScreenCamera> m_camera;
    FitWidthMode m_fit_width_mode = FitWidthMode::none;
    std::optional<double> m_forced_fps;
    int m_frames_under = 0;
    bool m_running = false;
    DebugState m_dbg;
    /// A canvas of the debug overlays, made by the renderer that drew it.
    struct DebugCanvas {
        TextureId id = 0;
        Renderer* owner = nullptr;
    };
    DebugCanvas m_grid_canvas, m_path_canvas, m_flags_canvas, m_trails_canvas;
    std::vector<DebugCanvas> m_dropped_canvases;  ///< freed at the next draw by their renderer
    std::string m_grid_canvas_key;                ///< the grid the grid canvas shows
    int m_shift = 0, m_ctrl = 0;  ///< shift and control keys held
    Vec2 m_mouse;
};

/// The scale of the reference height on a screen: the height fills the
/// screen unless the screen is narrower than `min_aspect`, when the width at
/// that aspect fills its width.
double game_scale_for(int screen_w, int screen_h, double min_aspect);
/// The visible area of a stage with `pan_extension` ({top, bottom}, nil for none).
VisibleCoords visible_coords_for(const Value& pan_extension);

}  // namespace zq
