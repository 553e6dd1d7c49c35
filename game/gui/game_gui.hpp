#pragma once
// The in-game GUI: the window of the layout "game_gui" over the
// battlefield, its HUD counters, the ring menu of build spots and towers
// from the tower menu table, the wave flag, pause and the victory and
// defeat views. Every player action goes through the player commands
// (framework/stage/player_commands.hpp) the headless runner's plans use
// too, so a stage plays alike by hand and by plan.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/screen/game_gui.hpp"
#include "framework/shell/display_metrics.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/ui_env.hpp"
#include "framework/ui/window.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/gui/game_gui_data.hpp"
#include "game/gui/options_pages.hpp"
#include "game/widgets/gui_utils.hpp"
#include "game/widgets/widget_host.hpp"

namespace zq {

class Store;
namespace game {
class ItemCreditDriver;
}

/// What the in-game GUI is given once for the run of the program.
struct GameGuiSetup {
    LogHub* logs = nullptr;                         ///< required
    UiEnv env;                                      ///< images, fonts, texts of the views (logs filled in)
    std::vector<std::filesystem::path> zui_folders;  ///< where "game_gui" and its includes lie
    TowerMenuTable menus;
    /// The fixed presentation data; none: the ring places of the tower
    /// menu table and no notifications.
    std::optional<GameGuiData> data;
    /// The build the GUI lays out for: the layouts' target selectors and
    /// twins, the window's aspect bounds and the safe frame follow it.
    BuildTarget target{"zq6", std::string(OV_DESKTOP), "linux", "Linux"};
    /// Shorthand for a phone target when `target` names a desktop.
    bool is_mobile = false;
    /// The device model and the start parameter `safe_frame` (window pixels
    /// in safe frame list order), which the safe frame reads.
    std::string device_model;
    std::optional<std::vector<double>> safe_frame;
    /// The remote wave-balance tool: its data ({waves_index, waves, errors});
    /// none, or nil at a stage's start (the service is off): no panel and no
    /// "RB" button in that stage.
    std::function<Value()> remote_balance;
    /// Asks the balance service to download the sheets again; none: nothing to ask.
    std::function<void()> remote_balance_reload;
    /// The icon number of an achievement by its name; none: no icon shows.
    std::function<std::optional<double>(std::string_view)> achievement_icon;
    /// The language in effect, read at each stage's start so its texts break
    /// lines as that language does (by characters in Chinese and Japanese);
    /// none: the env's own.
    std::function<std::string()> locale;
    /// Item name -> {cost = gems} of the in-game shop (the shop table's
    /// `shop_data`); none: no item is for sale.
    TablePtr shop_items;
    /// Keys of the in-stage controls by their settings name (`key_pow_1`,
    /// `key_wave` ...); a binding left out keeps its default.
    std::map<std::string, std::string, std::less<>> keys;
    /// The settings the pause's options popup edits and applies.
    OptionsServices options;
};

/// The setup with one answer to "phone or desktop": `is_mobile` makes a
/// desktop target a phone, and follows the target.
GameGuiSetup normalized_gui_setup(GameGuiSetup setup);

/// The default key of an in-stage control by its settings name; empty for
/// an unknown one.
std::string_view default_gui_key(std::string_view binding);
/// The settings names of the in-stage controls the GUI answers.
std::vector<std::string_view> gui_key_bindings();
/// Whether `key` moves or zooms the stage's camera (w a s d, + and -).
bool is_camera_key(std::string_view key);

/// How a text balloon's body is drawn, from its row's flags: where its
/// pointer comes out ("bottom", "bottom-left", "bottom-right", "top",
/// "left-bottom", "left-top"; "none"), which point of a tipless body stands
/// on the origin ("center-bottom", "left-middle", "right-middle"), whether
/// a shadow and an outline (a row with a line colour that is not
/// "borderless") edge it. The layout game_gui_text_balloon draws it.
struct BalloonShape {
    std::string tip = "none";
    std::string align = "center-bottom";
    bool shadow = false, line = false;
};
BalloonShape balloon_shape(const std::string& flags, bool has_line);

/// Reads the GUI's data files into `gui`: the tower menus, the fixed
/// presentation data, the shop's prices and the achievements' icons.
/// `find` gives the path of a file named under the data folder; a file that
/// is missing or refused is a warning on `log`, and its part stays empty.
void read_game_gui_files(GameGuiSetup& gui, const std::function<std::filesystem::path(const std::filesystem::path&)>& find,
                         const MenuTextLookup& text, const Logger& log);

/// What the next tap on the battlefield does (`attack`: the point a stage
/// tower's paid shot lands on; `unit`: where a summoned unit walks).
enum class GuiAim { none, rally, power, item, hero, unit, attack };

/// Whether a tower the stage placed, with no build spot under it (the
/// stage-4 crane, the stage-7 barn), lets its ring open now.
bool selectable_stage_tower(const Entity& e);
/// In the store, not queued for removal and not dead: unlike alive, an
/// entity without a health record counts.
bool in_play(const Store& s, const EntityPtr& e);
/// The entity in play nearest to `at` within `radius` that `which` accepts;
/// none without a store.
EntityPtr nearest_in_play(const Store* s, Vec2 at, double radius, const std::function<bool(const Entity&)>& which);
/// The face a hero's portrait button shows: its hero portrait, else its
/// plain portrait (a stage hero may carry only that); none without either.
std::optional<Name> hero_face_image(const Entity& hero);
/// Where the keyboard's focus stands on a stage object that takes taps now
/// (the middle of its click rectangle); none for any other entity.
std::optional<Vec2> stage_object_focus(const Store& s, const EntityPtr& e);

class AtlasDb;

/// The atlas database's images for the GUI, without a log line per missing
/// image on every frame (the GUI's art may not be generated yet); none
/// while the database is not loaded.
class QuietAtlasImages final : public UiImages {
public:
    explicit QuietAtlasImages(std::function<const AtlasDb*()> atlases) : m_atlases(std::move(atlases)) {}
    std::optional<UiImage> find(std::string_view name, bool log_missing = true) const override;

private:
    std::function<const AtlasDb*()> m_atlases;
};

/// Lays its shown children out in a row or a column, in child order
/// (class "ZELayout", key `style` "horizontal" or "vertical").
class ZELayoutView final : public ZView {
public:
    std::string_view class_name() const override { return "ZELayout"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override { relayout(); }
    /// Places the shown children again, one after another.
    void relayout();
    std::string style = "vertical";
};

/// A list of text rows, one of which may be selected (class "ZEList").
class ZEListView final : public ZView {
public:
    std::string_view class_name() const override { return "ZEList"; }
    /// Adds a row; a tap selects it.
    void add_row(const std::string& text, Value data = {});
    /// Removes every row.
    void clear_rows();
    /// The selected row's data; nil when none is.
    Value selected_data() const;
    std::optional<std::size_t> selected;
    double row_height = 20;
};

/// A button with a title, and the page it shows when it is a tab (class "ZEButton").
class ZEButtonView final : public ZView {
public:
    std::string_view class_name() const override { return "ZEButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    /// Marks the tab as the shown one.
    void set_active(bool active);
    std::string title, tab;
};

/// The ring menu over a selected build spot or tower (class "TowerMenu").
class TowerMenuView final : public ZView {
public:
    std::string_view class_name() const override { return "TowerMenu"; }
    bool set_key(std::string_view key, const Value& value) override;
    /// Largest scale the ring takes.
    double max_scale = 1;
};

/// The in-game GUI of a stage.
class StageGameGui final : public InGameGui {
public:
    explicit StageGameGui(GameGuiSetup setup);
    ~StageGameGui() override;

    // --- the stage's signals
    void show_notification(std::string_view kind, const Value& name) override;
    void show_hero(EntityId hero) override;
    void show_end(bool victory) override;
    /// The victory or defeat view while it shows; it holds the input, and
    /// nothing of the HUD is drawn over it. None while the stage plays.
    ZView* end_view() const;

    // --- the game screen's calls
    void init(int screen_w, int screen_h, GameScreen& game) override;
    void destroy() override;
    void update(double dt) override;
    ItemWindow* window() override;
    void draw_layer_gui(Renderer& renderer) override;
    EntityPtr selected_entity() const override {
        return m_selected ? m_selected : m_aim_entity ? m_aim_entity : m_info_entity;
    }
    /// The stats group the info bar shows (1 enemy, 2 soldier or hero, 3
    /// tower, 4 barrack, 5 mage tower, 6 tower without range); 0: none.
    int infobar_type() const { return m_info_type; }
    std::optional<Vec2> s2g(double x, double y) const override;
    bool keypressed(std::string_view key, bool repeat) override;
    void keyreleased(std::string_view key) override;
    void mousepressed(double x, double y, int button, bool touch) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void wheelmoved(double dx, double dy) override;
    void touchpressed(std::int64_t id, double x, double y, double, double, double) override;
    void touchreleased(std::int64_t id, double x, double y, double, double, double) override;
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double) override;
    void gamepadaxis(int joystick, std::string_view axis, double value) override;
    void gamepadpressed(int joystick, std::string_view button) override;
    void gamepadreleased(int, std::string_view) override {}
    void joystickadded(int) override {}
    void joystickremoved(int joystick) override;
    void focus(bool on) override;
    bool gui_hidden() const override { return m_gui_hidden; }

    // --- what tests and tools read
    /// Whether the tutorial keeps power slot `slot` (0 to 2) shut.
    bool power_locked(std::size_t slot) const { return slot < m_power_locked.size() && m_power_locked[slot]; }
    /// Whether the tutorial keeps bag slot `slot` (0 to 2) shut.
    bool item_locked(std::size_t slot) const { return slot < m_item_locked.size() && m_item_locked[slot]; }
    /// The window built at init; none before.
    ZWindow* root() const { return m_root.get(); }
    /// What the GUI was made with (the menus share its art, fonts and layouts).
    const GameGuiSetup& setup() const { return m_setup; }
    /// The screen point of a world point, for the GUI and for synthetic input.
    Vec2 g2s(double x, double y) const;
    /// The GUI's units: the window's virtual screen (size, scale to window
    /// pixels and where it sits in the window).
    const VirtualScreen& screen_units() const { return m_screen; }
    /// A window point in the GUI's units.
    Vec2 to_gui(Vec2 window_point) const;
    /// The entity whose ring menu is open; none.
    EntityPtr menu_entity() const { return m_menu_open ? m_selected : EntityPtr{}; }
    /// The index in the open menu of the button tapped once; none.
    std::optional<std::size_t> armed_button() const { return m_armed; }
    /// Stars the victory view shows; 0 before a victory.
    int stars_shown() const { return m_stars; }
    /// What the next battlefield tap does.
    GuiAim aim() const { return m_aim; }
    /// Seconds of stage time before power slot `slot` (1 to 3) can be used
    /// again; 0 when ready or absent.
    double power_cooldown_left(int slot) const;
    /// The ids of the text balloons on screen, oldest first.
    std::vector<std::string> balloons_shown() const;
    /// The achievement the notice shows; empty when it is in.
    std::string achievement_shown() const { return m_ach_time >= 0 && !m_achievements.empty() ? m_achievements.front() : std::string(); }
    /// The notification whose popup is up; empty when none is.
    const std::string& notification_shown() const { return m_noti_name; }
    /// The world point keyboard and gamepad navigation stands on; none
    /// before the first move.
    std::optional<Vec2> focus_point() const { return m_focus; }
    /// Opens the pause's options popup (pausing the stage), or closes it.
    void toggle_options();
    /// The options popup shown; none.
    ZView* options_view() const { return m_options_view; }
    /// What the options popup saves and applies through (the program fills it).
    OptionsServices& options_services() { return m_setup.options; }
    /// Binds the in-stage controls to new keys at once.
    void set_key_bindings(const std::map<std::string, std::string, std::less<>>& keys);

private:
    void build_window();
    /// The context the layouts are read with: the window's display metrics for
    /// the build's target, and the GUI's own base scales and fields.
    TablePtr screen_ctx();
    /// Tells the stage where the GUI's frame lies, for effects drawn in the
    /// screen's fixed view: the store's safe frame and curtain limits, and
    /// the GUI's scale, height and the screen's reference origin (the
    /// ephemeral record `game_gui`). `ctx`: the layouts' context.
    void offer_screen_frame(const Table& ctx);
    /// How many icons the notification column shows at once on the target.
    std::size_t notification_icon_limit(const Store& s) const;
    /// Where the column's first icon goes: under the stage hero's portrait
    /// while it shows in the column's place, else at the column's top.
    double notification_icons_top(const ZView& column) const;
    void tap_world(double x, double y);
    void open_menu(const EntityPtr& e);
    void close_menu();
    void refresh_menu(Store& s);
    void tap_menu_button(std::size_t index);
    void arm_button(std::size_t index);
    void act(const TowerMenuItem& item);
    void show_feedback(bool ok, double x, double y);
    /// The amount a stage object paid, rising from its world point for a moment.
    void show_reward(double amount, Vec2 world);
    void refresh_hud(const Store& s);
    void refresh_wave_flag(const Store& s);
    Store* store() const;
    std::optional<Vec2> ring_offset(int place) const;

    // Unit buttons, aiming and the keyboard (game_gui_units.cpp).
    struct UnitSlot {
        std::string name;        ///< power or item name; empty: no unit in the slot
        std::string control;     ///< template launched at the chosen point
        double ready_at = 0;     ///< stage time at which a power can be used again
        double cooldown = 0;     ///< the full cooldown, for the mask
    };
    void connect_signals();
    void bind_unit_buttons();
    void refresh_units(Store& s);
    void select_entity(const EntityPtr& e);
    void start_aim(GuiAim aim, std::size_t slot, const EntityPtr& who);
    void cancel_aim();
    bool resolve_aim(Vec2 at);
    void tap_power(std::size_t slot);
    void tap_item(std::size_t slot);
    void tap_hero(std::size_t slot);
    EntityPtr pick_hero(Vec2 at) const;
    bool nav_key(std::string_view key);
    void move_focus(double dx, double dy);
    /// Puts the pointer at the focus: the focus mark round the place it is
    /// on, or the layout's target while a power or a unit is aimed.
    void show_pointer();
    void press_focus();
    std::string key_of(std::string_view binding) const;
    void refresh_boss_bar(const Store& s);

    // Cinematics, tutorial locks and the stage hero (game_gui_cinematics.cpp).
    void connect_cinematics();
    void refresh_cinematics(double dt);
    void set_gui_hidden(bool hidden);
    void set_curtains(bool shown);
    void end_cinematic();
    bool cinematic_key(std::string_view key);

    // The camera: the stages' moves and the player's pan and zoom (game_gui_camera.cpp).
    void connect_camera();
    void refresh_camera(double dt);
    void camera_signal(std::span<const Value> args);
    /// Whether the player may move the camera now.
    bool gestures_on() const;
    /// Whether a press at the window point reaches the battlefield.
    bool on_battlefield(double x, double y) const;
    void pan_press(double x, double y);
    void pan_move(double x, double y);
    void zoom_about(Vec2 at, double factor);
    void pinch_step(Vec2 from, Vec2 to, Vec2 other);
    /// The camera's keys: a pan key held (`down`) or let go, a zoom key
    /// pressed. False: the key is no camera key, or one of the bindings'.
    bool camera_key(std::string_view key, bool down);
    /// Whether the keys and the pad may move the camera now: as a gesture,
    /// and no popup holds the input.
    bool camera_keys_on() const;
    /// The pad's right stick (pan); false: another axis.
    bool camera_axis(std::string_view axis, double value);
    /// The right stick's button: the view zooms all the way in, or back out.
    void pad_zoom();
    /// Moves the view by the held pan keys and the stick for `dt` seconds.
    void key_pan(double dt);
    /// Where the view centred at `c` at `zoom` goes to hold the keys' focus.
    Vec2 holding_focus(Vec2 c, double zoom) const;
    /// Pans the view, tweened and never zooming, to bring the keys' focus in.
    void follow_focus();
    std::array<bool, 4> m_pan_keys{};  ///< the pan keys held: left, right, up, down
    Vec2 m_stick;                      ///< the right stick's deflection
    /// Brings every build spot into the view the camera comes to rest at,
    /// moving in `time_if_still` seconds when no camera move runs.
    void frame_build_spots(double time_if_still);
    struct PanGesture {
        bool down = false;     ///< a press on the battlefield is held
        bool panning = false;  ///< it moved past the threshold: it pans and taps nothing
        Vec2 start, last;
    };
    PanGesture m_pan;
    std::map<std::int64_t, Vec2> m_fingers;  ///< the fingers down, by touch id
    std::optional<std::int64_t> m_first_finger;  ///< the finger that drives the pointer
    /// The view is to be framed on the build spots this frame (the seconds of
    /// the move when none runs); none: not.
    std::optional<double> m_frame_pending;

    // The item shop and the items' credit (game_gui_items.cpp).
    void bind_shop();
    void connect_item_credit();
    void open_shop();
    void shop_shown(bool shown);
    bool shop_key(std::string_view key);
    /// The pad's cross while the right trigger is held: left, down and
    /// right use the bag's items as their keys do; true when taken.
    bool bag_pad(std::string_view button);
    // The pause's options popup and its key assignment (game_gui_options.cpp).
    void close_options();
    void open_key_assignment(const std::string& binding);
    bool options_key(std::string_view key, bool repeat);
    void finish_options_input();
    bool m_close_assign = false;
    std::string m_options_action;
    std::unique_ptr<OptionsPopup> m_options;
    ZView* m_options_view = nullptr;
    std::unique_ptr<KeyAssignment> m_assign;
    ZView* m_assign_view = nullptr;
    // The binding whose key cap opened the key popup: the focus goes back to it.
    std::string m_assign_binding;
    bool m_assign_by_keys = false;
    bool m_options_paused = false;
    // Tower menu purchases, modes, stage menus and previews (game_gui_menus.cpp).
    const TowerMenuTable& tower_menus(Store& s);
    void dress_menu_button(ZView& b, const TowerMenuItem& item);
    /// Whether the mode offers the tower a build spot's item builds.
    bool build_offered(const Store& s, const TowerMenuItem& item) const;
    /// Whether the open menu's button `index` can be used now, its marks
    /// brought up to date; none: an item refresh_menu judges itself.
    std::optional<bool> refresh_menu_item(Store& s, std::size_t index, ZView& b);
    /// Runs a purchase, a mode switch or an inert entry; false: not one.
    bool act_tower_menu(const TowerMenuItem& item);
    void hover_menu_at(double x, double y);
    void set_menu_hover(std::optional<std::size_t> index);
    void note_menu_open(bool open);
    MenuTip menu_item_tip(const TowerMenuItem& item) const;
    // Powers and summoned units (game_gui_powers.cpp).
    void announce_power_selected(std::size_t slot);
    void leave_power_aim();
    void power_launched(std::size_t slot);
    void reduce_power_cooldown(std::span<const Value> args);
    void refresh_unit_xp(const Store& s);
    void refresh_drag_line(Store& s);
    EntityPtr pick_unit(Vec2 at) const;

    // Information panels (game_gui_panels.cpp).
    GuiTr tr() const;
    void show_tooltip(const TowerMenuItem& item);
    void hide_tooltip();
    void refresh_incoming(const Store& s);
    void build_notifications(const Value& ctx);
    void open_notification(const std::string& name);
    void close_notification();
    void drop_used_icons();
    void refresh_achievement(double dt);
    void build_overlays(const Value& ctx);
    void play_overlay(std::string_view signal, std::span<const Value> args);
    void refresh_overlays(double dt);
    void show_balloon(const std::string& id, std::optional<Vec2> world, const std::string& text_key);
    void hide_balloons(std::string_view id_or_cond, bool by_cond);
    void refresh_balloons(double dt);
    void refresh_infobar(const Store& s, double dt);
    /// The picture the info bar shows of `e`; empty when none is loaded.
    std::string infobar_portrait(const Entity& e);
    void build_victory_cards(ZView& group);
    void bind_remote_balance();
    void fill_remote_balance();
    /// "DOWNLOADING..." in place of the pages, while the panel is open.
    void show_rb_progress();
    void show_rb_page(const std::string& page);
    EntityPtr pick_enemy(Vec2 at) const;

    // Taps on stage objects and the stage towers' offers (game_gui_taps.cpp).
    bool tap_under_pointer(Vec2 at, EntityPtr& ring);
    void act_stage_offer(const TowerMenuItem& item);
    std::optional<bool> stage_offer_open(const Store& s, const TowerMenuItem& item) const;
    bool resolve_stage_attack(Store& s, Vec2 at, bool& keep_aiming);

    GameGuiSetup m_setup;
    Logger m_log;
    ZuiDb m_zui;
    UiFactory m_factory;
    WidgetHost m_host;
    std::unique_ptr<ZWindow> m_root;
    std::unique_ptr<ItemWindow> m_item_window;
    GameScreen* m_game = nullptr;
    int m_w = 0, m_h = 0;  ///< the window, in pixels
    VirtualScreen m_screen;  ///< the GUI's units: the virtual screen of the window
    EntityPtr m_selected;
    bool m_menu_open = false;
    TowerMenu m_menu;  ///< the open menu's buttons, in the order of the menu view's children
    const Store* m_menus_for = nullptr;          ///< the stage run m_stage_menus was asked for
    std::optional<TowerMenuTable> m_stage_menus;  ///< the stage's own menus; none: the shared table
    std::optional<std::vector<std::string>> m_menus_live;  ///< the live entries m_stage_menus was made for
    std::optional<std::size_t> m_armed;
    int m_stars = 0;
    bool m_restart_asked = false;
    ZView* m_feedback = nullptr;  ///< the feedback mark shown, hidden once its time is up
    double m_feedback_left = 0;
    ZView* m_reward = nullptr;  ///< the paid amount shown, rising until its time is up
    double m_reward_left = 0;
    double m_last_x = 0, m_last_y = 0;  ///< where the last release was, for the touch view's click

    GuiAim m_aim = GuiAim::none;
    std::size_t m_aim_slot = 0;
    EntityPtr m_aim_entity;  ///< the barrack or hero that the aim moves
    std::array<UnitSlot, 3> m_powers;
    std::array<UnitSlot, 3> m_items;
    std::vector<EntityId> m_heroes;  ///< by portrait, in the order they came
    EntityPtr m_drag_line;           ///< the dotted line of a move being aimed; made at the first
    bool m_trigger_down = false;     ///< the pad's left trigger is held (it acts once per pull)
    bool m_bag_trigger_down = false; ///< the pad's right trigger is held: the cross picks from the bag
    std::optional<Vec2> m_focus;
    /// The tap box of the place the focus is on, from the focus point (world units).
    std::optional<PixelRect> m_focus_box;
    /// The pointer's own size and anchor, as its layout gives them.
    std::optional<std::pair<Vec2, Vec2>> m_pointer_layout;
    Value m_boss;  ///< the boss's id or record while the bar shows; nil: hidden
    std::vector<Subscription> m_subs;
    std::unique_ptr<game::ItemCreditDriver> m_item_credit;  ///< credits the hearts and gold the items announce
    bool m_shop_paused = false;  ///< the open shop paused the stage, so closing it resumes
    bool m_flag_hovered = false;
    ZView* m_noti = nullptr;   ///< the notification window's popups ("notification_view")
    std::string m_noti_name;   ///< the row whose popup is up
    double m_icons_top = 0;    ///< the column's first icon, as last stacked
    bool m_noti_paused = false;  ///< the popup paused the stage, so closing it resumes
    std::vector<std::string> m_achievements;  ///< earned and waiting for the notice, oldest first
    double m_ach_time = -1;                   ///< seconds the notice has been out; below 0: in
    struct FxStep {
        double at;  ///< seconds on the overlays' clock
        std::function<void()> run;
    };
    std::vector<FxStep> m_fx_steps;  ///< the overlays' coming steps, in no order
    double m_fx_clock = 0;
    struct Balloon {
        std::string id;
        ZView* view = nullptr;
        std::optional<double> left;  ///< seconds before it hides by itself
        std::string hide_cond;
        std::optional<Vec2> world;   ///< where a world balloon stands
        Vec2 offset;
        bool scale_world = false;
    };
    std::vector<Balloon> m_balloons;
    EntityPtr m_info_entity;  ///< an enemy the player tapped, shown in the info bar
    bool m_info_hidden = false;
    int m_info_type = 0;  ///< "hide-bottom-info" put the bar away until the next selection
    EntityId m_info_shown = 0;  ///< the unit the bar's heading and portrait show
  ///< the pointer rests on the wave flag, or its key asked for the report
    bool m_gui_hidden = false;              ///< "hide-gui" put the HUD away
    std::vector<std::string> m_gui_put_away;  ///< ids of the parts "hide-gui" hid, shown again by "show-gui"
    bool m_curtains_shown = false;          ///< where the curtains slide to
    std::vector<std::string> m_balloons_before;  ///< balloons up when the cinematic began; a skip keeps only them
    std::array<bool, 3> m_power_locked{};   ///< the tutorial holds the power slot shut
    std::array<bool, 3> m_item_locked{};    ///< the tutorial holds the bag slot shut
};

}  // namespace zq
