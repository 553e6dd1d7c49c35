#pragma once
// A screen of the menus (splash, start screen, slots, map, options ...): a
// director item whose views are one layout of data/zui_templates, built
// with the UI factory at the window's virtual screen. It routes the
// pointer, touch, keys and gamepad to its window (the arrows, the d-pad and
// tab move the focus; return, space and the pad's A press the focused
// button; escape, backspace and the pad's B go back), keeps a stack of
// modal popups built from their own layouts, and ends with an outcome for
// the screen flow. A screen of the game derives from it and binds its
// buttons in `built()`.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/screen/director_item.hpp"
#include "framework/screen/item_window.hpp"
#include "framework/shell/display_metrics.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/window.hpp"
#include "framework/ui/zui_db.hpp"
#include "game/menus/menu_services.hpp"
#include "game/widgets/widget_host.hpp"

namespace zq {

class MenuScreen : public DirectorItem {
public:
    /// A screen of `layout` (a template name), whose layout context names
    /// `context` ("map", "slots" ...).
    MenuScreen(MenuServices& services, std::string layout, std::string context);
    ~MenuScreen() override;
    MenuScreen(const MenuScreen&) = delete;
    MenuScreen& operator=(const MenuScreen&) = delete;

    // --- the director's protocol --------------------------------------------
    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    ItemWindow* window() override { return m_item.get(); }
    bool keypressed_consumed(std::string_view key, bool repeat) override;
    void keyreleased(std::string_view key) override;
    void mousepressed(double x, double y, int button, bool touch) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void wheelmoved(double dx, double dy) override;
    void touchpressed(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void touchmoved(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;
    void gamepadpressed(int joystick, std::string_view button) override;
    void resize(int w, int h) override;

    // --- for the screens of the game ------------------------------------------
    MenuServices& services() const { return m_services; }
    const Logger& log() const { return m_log; }
    UiFactory& factory() { return m_factory; }
    ZuiDb& zui() { return m_zui; }
    WidgetHost& host() { return m_host; }
    /// The window; none before init and after destroy.
    ZWindow* root() const { return m_root.get(); }
    /// The first view of the window with `id`; none.
    ZView* view(std::string_view id) const;
    /// Calls `fn` when the view `id` is clicked (or pressed through the
    /// focus); false, and an error logged, when the layout has no such view.
    bool on_click(std::string_view id, std::function<void()> fn);
    /// The layout context every layout of the screen is built with: the
    /// display metrics (`sw`, `sh`, `safe_frame`, `target`, `is_mobile`),
    /// the base scales and `context`.
    TablePtr layout_ctx() const;
    /// The window's virtual screen: its scale and origin in window pixels.
    const VirtualScreen& screen() const { return m_screen; }
    /// The scale that fits a part laid out `design_w` units wide into the
    /// screen's width: 1 when it fits, less on a narrower screen (4:3).
    double narrow_scale(double design_w) const {
        return design_w > 0 && m_screen.sw > 0 && m_screen.sw < design_w ? m_screen.sw / design_w : 1;
    }
    /// A window point in layout units.
    Vec2 to_layout(Vec2 window_point) const;
    /// Builds the layout `name` (with `extra` added to the context) as a view; none, logged, when it cannot be built.
    std::unique_ptr<ZView> build(std::string_view name, const TablePtr& extra = {});
    /// Builds the popup `name` over everything, takes the input for it
    /// (modal) and gives it the focus; none when it cannot be built.
    ZView* show_popup(std::string_view name, const TablePtr& extra = {});
    /// Takes a view of the window as a modal popup (one the layout holds,
    /// hidden until now); `closed` runs when it is closed (escape, the
    /// pad's B, close_popup).
    void show_as_popup(ZView& view, std::function<void()> closed = {});
    /// Escape, backspace and the pad's B on `popup` while it is the top one
    /// ask `handler` first; true: it took the request (a panel of the popup
    /// closed) and the popup stays open.
    void set_back_handler(ZView& popup, std::function<bool()> handler);
    /// Closes `popup` (the top one when none): a built popup is removed, a
    /// view of the layout hidden; the input goes back to what lies under it.
    void close_popup(ZView* popup = nullptr);
    /// The popups open now, the top one last.
    const std::vector<ZView*>& popups() const { return m_popups; }
    /// Builds the window again before the next frame (its texts in the
    /// current language); its popups go with the old one.
    void rebuild_later() { m_rebuild = true; }
    /// Ends the screen with `outcome` for the screen flow (once).
    void finish(const Value& outcome);
    bool finished() const { return m_finished; }
    /// Takes keys (and the pad's cross, as "dpleft" ...) before the focus
    /// moves, while set; true when taken. Popups with sliders set it.
    /// `repeat`: a held key's repeat (never for the pad).
    std::function<bool(std::string_view key, bool repeat)> key_hook;
    /// The text of a locale key (the key itself without a locale).
    std::string text(std::string_view key) const;

protected:
    /// Adds the screen's own fields to the layout context (after the kit's).
    virtual void add_to_ctx(Table& ctx) const { (void)ctx; }
    /// After the window is built (at every init): bind the buttons.
    virtual void built() {}
    /// Every frame after the window's own update.
    virtual void tick(double dt) { (void)dt; }
    /// Escape, backspace or the pad's B with no popup open; true when taken.
    virtual bool back() { return false; }
    /// The pad's START (the menu button): true when the screen used it.
    virtual bool menu_button() { return false; }
    /// A key no view took; true when taken.
    virtual bool key(std::string_view key, bool repeat) { (void)key, (void)repeat; return false; }
    /// Before the window goes (destroy, re-init).
    virtual void torn_down() {}

private:
    void build_window();
    /// The views' language is the one in effect: labels break Chinese and
    /// Japanese lines by their characters, layouts take their per-language keys.
    void follow_locale();
    void restore_input();

    MenuServices& m_services;
    std::string m_layout, m_context;
    Logger m_log;
    ZuiDb m_zui;
    UiEnv m_env;
    UiFactory m_factory;
    WidgetHost m_host;
    std::unique_ptr<ZWindow> m_root;
    std::unique_ptr<ZWindowItem> m_item;
    std::vector<ZView*> m_popups;
    std::vector<ZView*> m_built_popups;  ///< those show_popup made (removed on close)
    std::vector<std::pair<ZView*, std::function<void()>>> m_closed_hooks;
    /// The view a keyboard or pad player had focused when each popup opened:
    /// closing the popup shows the focus there again.
    std::vector<std::pair<ZView*, ZView*>> m_return_focus;
    std::vector<std::pair<ZView*, std::function<bool()>>> m_back_handlers;
    VirtualScreen m_screen;
    int m_w = 0, m_h = 0;
    Vec2 m_pointer;
    DoneCallback m_done;
    bool m_finished = false;
    bool m_rebuild = false;
};

/// The ids of the views keyboard and gamepad focus can reach now, in the
/// window's order (tests and the screens' focus defaults read them).
std::vector<std::string> focusable_ids(ZWindow& window);

}  // namespace zq
