// The menus' screen host: one layout, one window, a stack of popups.
#include "game/menus/menu_screen.hpp"

#include <algorithm>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/shell/locale.hpp"
#include "framework/persist/storage.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

Value vec_of(double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); }

// Goes depth first, a parent before its children. A hidden view cuts off its whole branch, while a
// view that merely lacks an id or can't take focus is left out but still searched.
void collect_ids(const ZView& v, std::vector<std::string>& out) {
    if (v.hidden) return;
    if (v.focusable && !v.id.empty()) out.push_back(v.id);
    for (const auto& c : v.children()) collect_ids(*c, out);
}

}  // namespace

// The responder is the top popup while one is open (see restore_input), so only that popup's ids
// come back then. With none open the whole window is listed.
std::vector<std::string> focusable_ids(ZWindow& window) {
    std::vector<std::string> out;
    const ZView* from = window.responder();
    collect_ids(from ? *from : window, out);
    return out;
}

// `services.logs` must be set, since it is dereferenced here, while `services.storage` may be
// null.
MenuScreen::MenuScreen(MenuServices& services, std::string layout, std::string context)
    : m_services(services),
      m_layout(std::move(layout)),
      m_context(std::move(context)),
      m_log(*services.logs, "menu_" + m_layout),
      m_zui(*services.logs, services.target),
      m_env(services.env),
      m_factory(m_env) {
    m_env.logs = services.logs;
    m_zui.set_folders(services.zui_folders);
    // Every menu draws from the GUI's art.
    required_textures = {"gui"};
    // Without storage the four callbacks stay unset. They hold the raw storage pointer, so the
    // storage must outlive every call of them. The two save callbacks load the table again and
    // write nothing when the load gives none.
    if (Storage* st = services.storage) {
        m_host.active_slot = [st] { return st->load_slot(); };
        m_host.save_slot = [st] {
            if (TablePtr s = st->load_slot()) st->save_slot(s, std::nullopt, true);
        };
        m_host.global_save = [st] { return st->load_global(); };
        m_host.save_global = [st] {
            if (TablePtr g = st->load_global()) st->save_global(g, true);
        };
    }
    register_kit_classes(m_factory);
    register_widget_classes(m_factory, m_host);
    // The hooks run inside the constructor: no window exists yet, so `view` returns null, and the
    // members of a derived screen are not constructed. A hook may register classes that keep the
    // screen's reference for later.
    for (const MenuClassHook& hook : services.classes) hook(m_factory, *this);
}

MenuScreen::~MenuScreen() = default;

std::string MenuScreen::text(std::string_view key) const {
    // With no locale the key itself becomes the text.
    return m_services.locale ? m_services.locale->text(key) : std::string(key);
}

// Reads m_screen, so build_window has to clamp the window's aspect before it asks for this table.
TablePtr MenuScreen::layout_ctx() const {
    SafeFrameSources src;
    src.build = m_services.target;
    src.device_model = m_services.device_model;
    src.param_safe_frame = m_services.safe_frame;
    src.is_mobile = m_services.is_mobile();
    TablePtr ctx = new_screen_ctx(ScreenMetrics{double(m_w), double(m_h), GUI_REF_H, m_screen.sw, m_screen.sh}, src,
                                  &m_log);
    // The menus' art is drawn at one pixel per layout unit, so every base scale is 1.
    TablePtr bs = Table::make();
    for (const char* k : {"popup", "popup_options", "room", "map", "hud", "slots", "start", "level_select",
                          "achievements", "encyclopedia", "shop", "upgrades", "difficulty", "loading", "splash_screen"}) {
        bs->set(k, vec_of(1, 1));
    }
    ctx->set("bs", Value(bs));
    ctx->set("context", m_context);
    // Comes last, so a derived screen can replace `bs`, `context` or anything else set above.
    add_to_ctx(*ctx);
    return ctx;
}

// Undoes the scale and origin that build_window gives the root. With origin (100, 0) and scale 2,
// the window point (300, 100) becomes (100, 50). A scale that is zero or negative counts as 1,
// which avoids a division by zero.
Vec2 MenuScreen::to_layout(Vec2 p) const {
    const double s = m_screen.scale > 0 ? m_screen.scale : 1;
    return {(p.x - m_screen.origin.x) / s, (p.y - m_screen.origin.y) / s};
}

void MenuScreen::init(int width, int height, DoneCallback done) {
    m_w = width;
    m_h = height;
    m_done = std::move(done);
    // The callback and this flag are set before the window is built, so a finish called from
    // `built` already reaches the caller.
    m_finished = false;
    build_window();
}

void MenuScreen::follow_locale() {
    if (m_services.locale) m_env.locale = m_services.locale->current();
}

// Replaces any earlier window, popups included. When the layout or its root can't be made, m_root
// stays null and `built` is not called; the input, update and draw methods all check for that.
void MenuScreen::build_window() {
    destroy();
    follow_locale();
    m_screen = clamp_window_aspect(m_w, m_h, GUI_REF_H, m_services.target);
    const std::optional<TablePtr> tree = m_zui.get_table(m_layout, Value(layout_ctx()));
    if (!tree) {
        m_log.error("the layout %s could not be built", m_layout);
        return;
    }
    m_root = m_factory.new_from_table_as<ZWindow>(**tree, "ZWindow");
    if (!m_root) return;
    m_root->scale = {m_screen.scale, m_screen.scale};
    m_root->pos = m_screen.origin;
    m_root->set_window_name(m_layout);
    // Escape and backspace peel off one layer per press: the top popup's back handler may take the
    // key, otherwise that popup closes, and `back` is reached only with no popup open. Repeats of
    // a held key skip this branch, so holding escape doesn't close a whole stack.
    m_root->on_key_fn = [this](std::string_view k, bool repeat) {
        if ((k == "escape" || k == "backspace") && !repeat) {
            if (!m_popups.empty()) {
                for (const auto& [popup, handler] : m_back_handlers)
                    if (popup == m_popups.back() && handler && handler()) return true;
                close_popup();
                return true;
            }
            return back();
        }
        // A key no view took goes to the top popup (a room's own keys) first.
        if (!m_popups.empty() && m_popups.back()->on_key(k, repeat)) return true;
        return key(k, repeat);
    };
    m_item = std::make_unique<ZWindowItem>(*m_root);
    // Runs last because `view` and `on_click` need m_root in place.
    built();
}

void MenuScreen::update(double dt) {
    // A rebuild asked for through the flag waits for the next update, so a view's callback can
    // request one without its own window being destroyed under it. The flag is cleared first, so a
    // request made while building is kept for the following update.
    if (m_rebuild) {
        m_rebuild = false;
        build_window();
    }
    if (!m_root) return;
    follow_locale();
    m_root->update(dt);
    tick(dt);
}

void MenuScreen::draw(Renderer& renderer) {
    if (m_root) m_root->draw_root(renderer);
}

// `torn_down` runs while the views still exist. The lists hold raw pointers into the window and
// m_item refers to the root, so they go before it. Closed hooks are dropped without being called.
// A second call finds no root and does nothing more.
void MenuScreen::destroy() {
    if (m_root) torn_down();
    m_popups.clear();
    m_built_popups.clear();
    m_closed_hooks.clear();
    m_back_handlers.clear();
    m_item.reset();
    m_root.reset();
}

ZView* MenuScreen::view(std::string_view id) const { return m_root ? m_root->ci(id) : nullptr; }

// Replaces the click handler the view had. It works only once the window is built, so `built` is
// the place to call it.
bool MenuScreen::on_click(std::string_view id, std::function<void()> fn) {
    ZView* v = view(id);
    if (!v) {
        m_log.error("the layout %s has no view %s", m_layout, std::string(id));
        return false;
    }
    v->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
    return true;
}

std::unique_ptr<ZView> MenuScreen::build(std::string_view name, const TablePtr& extra) {
    TablePtr ctx = layout_ctx();
    // Written over the finished context, so a key in `extra` wins over the screen's own value.
    if (extra) {
        for (const auto& [k, v] : extra->keyed()) ctx->set(k, v);
    }
    const std::optional<TablePtr> tree = m_zui.get_table(name, Value(ctx));
    if (!tree) {
        m_log.error("the layout %s could not be built", std::string(name));
        return nullptr;
    }
    const std::string* cls = (*tree)->get("class").if_string();
    return m_factory.new_from_table(**tree, cls ? std::string_view(*cls) : std::string_view("ZView"));
}

// The popup is listed as built, which makes close_popup remove it from the window instead of
// hiding it. The returned pointer is therefore good only until the popup closes.
ZView* MenuScreen::show_popup(std::string_view name, const TablePtr& extra) {
    if (!m_root) return nullptr;
    std::unique_ptr<ZView> v = build(name, extra);
    if (!v) return nullptr;
    ZView& popup = m_root->add_child(std::move(v));
    m_built_popups.push_back(&popup);
    show_as_popup(popup);
    return &popup;
}

// Showing a popup that is already open keeps its place in the stack: with A and B open, showing A
// again leaves B on top. Its earlier closed hook is replaced, or just dropped when `closed` is
// empty.
void MenuScreen::show_as_popup(ZView& popup, std::function<void()> closed) {
    if (!m_root) return;
    popup.hidden = false;
    std::erase_if(m_return_focus, [&](const auto& h) { return h.first == &popup; });
    // The focus has to be noted before restore_input hands the input to the popup.
    if (ZView* f = m_root->focused_view()) m_return_focus.emplace_back(&popup, f);
    std::erase_if(m_closed_hooks, [&](const auto& h) { return h.first == &popup; });
    if (closed) m_closed_hooks.emplace_back(&popup, std::move(closed));
    if (std::find(m_popups.begin(), m_popups.end(), &popup) == m_popups.end()) m_popups.push_back(&popup);
    restore_input();
}

// One handler per popup; an empty one just removes the old. A handler that returns false lets the
// popup close as usual.
void MenuScreen::set_back_handler(ZView& popup, std::function<bool()> handler) {
    std::erase_if(m_back_handlers, [&](const auto& h) { return h.first == &popup; });
    if (handler) m_back_handlers.emplace_back(&popup, std::move(handler));
}

// Null means the top popup, but one lower in the stack can be closed too. A popup that isn't open
// is ignored, so its closed hook can't run twice for one opening.
void MenuScreen::close_popup(ZView* popup) {
    if (!m_root || m_popups.empty()) return;
    ZView* p = popup ? popup : m_popups.back();
    const auto it = std::find(m_popups.begin(), m_popups.end(), p);
    if (it == m_popups.end()) return;
    m_popups.erase(it);
    // Its back handler goes too: a built popup's handler would outlive what it binds.
    std::erase_if(m_back_handlers, [p](const auto& h) { return h.first == p; });
    // The focus goes with the popup, so the next step starts in what lies
    // under it; so does a default one that return would press.
    for (ZView* f = m_root->next_focus(); f; f = f->parent()) {
        if (f != p) continue;
        m_root->focus_view(nullptr);
        break;
    }
    if (const auto b = std::find(m_built_popups.begin(), m_built_popups.end(), p); b != m_built_popups.end()) {
        m_built_popups.erase(b);
        // The responder is cleared before the view leaves the window, and restore_input then picks
        // the next popup. After the removal `p` serves only as a key to compare and must not be
        // dereferenced.
        m_root->set_responder(nullptr);
        if (ZView* parent = p->parent()) parent->remove_child(*p);
    } else {
        p->hidden = true;
    }
    restore_input();
    // The focus comes back, shown, to where the player had it when the popup
    // opened (the box that opened the age gate's wheel, say), so the next
    // arrow walks on from there. A navigation step with nothing focused
    // shows the focus where it was put.
    if (const auto r = std::find_if(m_return_focus.begin(), m_return_focus.end(),
                                    [p](const auto& h) { return h.first == p; });
        r != m_return_focus.end()) {
        ZView* back = r->second;
        m_return_focus.erase(r);
        // Only a view still in the window (a rebuilt screen made new ones).
        if (m_root->holds(back) && !m_root->focused_view()) {
            m_root->focus_view(back);
            m_root->key_pressed("tab", false);
        }
    }
    for (auto h = m_closed_hooks.begin(); h != m_closed_hooks.end(); ++h) {
        if (h->first != p) continue;
        // The hook is moved out and its entry erased before the call, because it may open or close
        // popups and so change this list. The loop has to stop afterwards, as its iterator is no
        // longer valid.
        std::function<void()> fn = std::move(h->second);
        m_closed_hooks.erase(h);
        fn();
        break;
    }
}

void MenuScreen::restore_input() {
    if (!m_root) return;
    // Only the top popup gets the input; a null responder gives it back to the whole window.
    m_root->set_responder(m_popups.empty() ? nullptr : m_popups.back());
}

void MenuScreen::finish(const Value& outcome) {
    if (m_finished) return;
    // Set before the callback, so a finish called from inside it is ignored. Only the first
    // outcome after an init is reported.
    m_finished = true;
    if (m_done) m_done(outcome);
}

bool MenuScreen::keypressed_consumed(std::string_view key, bool repeat) {
    // The hook sees a key before the window does, and returning true keeps it from every view.
    if (m_root && key_hook && key_hook(key, repeat)) return true;
    return m_root && m_root->key_pressed(key, repeat);
}

void MenuScreen::keyreleased(std::string_view key) {
    if (m_root) m_root->key_released(key);
}

void MenuScreen::mousepressed(double x, double y, int button, bool touch) {
    // Presses flagged as touch are dropped, since touchpressed delivers touches to the window by
    // itself and one tap would otherwise count twice.
    if (m_root && !touch) m_root->mouse_pressed(x, y, button);
}

void MenuScreen::mousereleased(double x, double y, int button, bool touch) {
    if (m_root && !touch) m_root->mouse_released(x, y, button);
}

void MenuScreen::mousemoved(double x, double y, double dx, double dy, bool touch) {
    // Kept for touch moves as well, and even without a window, because wheelmoved has no position
    // of its own.
    m_pointer = {x, y};
    if (m_root && !touch) m_root->mouse_moved(x, y, dx, dy);
}

void MenuScreen::wheelmoved(double dx, double dy) {
    // The wheel acts where the pointer last was.
    if (m_root) m_root->wheel_moved(m_pointer.x, m_pointer.y, dx, dy);
}

void MenuScreen::touchpressed(std::int64_t id, double x, double y, double, double, double) {
    if (m_root) m_root->touch_pressed(id, x, y);
}

void MenuScreen::touchreleased(std::int64_t id, double x, double y, double, double, double) {
    if (m_root) m_root->touch_released(id, x, y);
}

void MenuScreen::touchmoved(std::int64_t id, double x, double y, double dx, double dy, double) {
    if (m_root) m_root->touch_moved(id, x, y, dx, dy);
}

// A button is offered in turn to the hook, the window, the top popup (A only), `menu_button`
// (start only) and last the back step.
void MenuScreen::gamepadpressed(int joystick, std::string_view button) {
    if (!m_root) return;
    if (key_hook && key_hook(button, false)) return;
    if (m_root->gamepad_pressed(joystick, button)) return;
    // An A that found nothing focused goes to the top popup as return (the
    // room tutorial's steps).
    if (button == "a" && !m_popups.empty() && m_popups.back()->on_key("return", false)) return;
    if (button == "start" && menu_button()) return;
    // The pad's B goes back as escape does.
    if (button == "b" || button == "back") keypressed_consumed("escape", false);
}

void MenuScreen::resize(int w, int h) {
    // An unchanged size must not rebuild, because a rebuild drops the open popups and all view
    // state.
    if (w == m_w && h == m_h) return;
    m_w = w;
    m_h = h;
    if (m_root) build_window();
}

}  // namespace zq
