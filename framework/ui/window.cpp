/*
 * Turns pointer, touch, key and gamepad events into calls on one window's views, and runs its
 * update and drawing. Pointer events walk the views under the point from front to back until a
 * propagate flag or a handler's answer stops them; a press records its views and drag candidate
 * for the moves and release that follow. Keys and pads go through an input state machine that
 * knows views only as text keys, from a list rebuilt from the tree. Handlers may remove views, so
 * remembered pointers are matched against the current tree.
 */
#include "framework/ui/window.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/engine/renderer.hpp"
#include "framework/ui/focus_mark.hpp"

namespace zq {

namespace {

// Children are visited last to first and ahead of their parent, so `out` runs from front to back.
// A child is tested even where it reaches outside its parent's rectangle, while a hidden or
// input-through view cuts off its whole subtree.
void collect_hits(const ZView& v, double x, double y, std::vector<ZView*>& out) {
    if (v.hidden || v.input_through) return;
    const auto& kids = v.children();
    for (std::size_t i = kids.size(); i-- > 0;) collect_hits(*kids[i], x, y, out);
    if (v.hit(x, y)) out.push_back(const_cast<ZView*>(&v));
}

// Compares addresses only and never reads through `v`, which lets callers ask about a view that
// may have been destroyed since.
bool in_tree(const ZView& root, const ZView* v) {
    if (&root == v) return true;
    for (const auto& c : root.children()) {
        if (in_tree(*c, v)) return true;
    }
    return false;
}

bool shown_in_window(const ZView* v) {
    for (; v; v = v->parent()) {
        if (v->hidden) return false;
    }
    return true;
}

void collect_focusable(const ZView& v, std::vector<const ZView*>& out) {
    if (v.hidden) return;
    if (v.focusable) out.push_back(&v);
    for (const auto& c : v.children()) collect_focusable(*c, out);
}

}  // namespace

// The key is the view's address as text, so it names the view only while that view exists;
// view_of_nav searches the tree to get back from it.
std::string ui_nav_key(const ZView& view) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "v%p", static_cast<const void*>(&view));
    return buf;
}

ZWindow::ZWindow(std::string name) : m_name(std::move(name)) {}

ZWindow::~ZWindow() {
    // The views go while the tween runner still exists.
    remove_children();
}

bool ZWindow::holds(const ZView* view) const { return view && in_tree(*this, view); }

std::vector<ZView*> ZWindow::live(const std::vector<ZView*>& views) const {
    std::vector<ZView*> out;
    for (ZView* v : views) {
        if (holds(v)) out.push_back(v);
    }
    return out;
}

void ZWindow::set_responder(ZView* view) { m_responder = view; }

// A responder that has left the tree counts as none, and input goes to the whole window again.
ZView* ZWindow::responder() const { return holds(m_responder) ? m_responder : nullptr; }

std::vector<ZView*> ZWindow::hits(double x, double y) const {
    std::vector<ZView*> out;
    const ZView* root = responder();
    collect_hits(root ? *root : *this, x, y, out);
    if (root) {
        // A hidden ancestor hides the responder too.
        if (!shown_in_window(root)) out.clear();
    }
    return out;
}

void ZWindow::mouse_pressed(double x, double y, int button) {
    if (!m_input) return;
    ism().set_last_input(InputKind::mouse, nullptr);
    press(x, y, button, false);
}

void ZWindow::touch_pressed(std::int64_t finger, double x, double y) {
    // One finger is followed at a time: further touches are ignored until it is released.
    if (!m_input || m_finger) return;
    ism().set_last_input(InputKind::touch, nullptr);
    m_finger = finger;
    press(x, y, 1, true);
}

void ZWindow::press(double x, double y, int button, bool touch) {
    m_pressed.clear();
    m_drag = nullptr;
    m_dragging = false;
    m_button_down = true;
    const std::vector<ZView*> under = hits(x, y);
    // The drag goes to the frontmost draggable view the press reaches.
    for (ZView* v : under) {
        if (v->can_drag) {
            m_drag = v;
            break;
        }
        if (!v->propagate_drag) break;
    }
    for (ZView* v : under) {
        Vec2 local;
        v->hit(x, y, &local);
        // Recorded before the propagate check, so the view that stops the press can still be
        // clicked at release.
        m_pressed.push_back(v);
        v->on_down(button, local.x, local.y);
        if (!holds(v) || !(touch ? v->propagate_on_touch_down : v->propagate_on_down)) break;
    }
}

void ZWindow::mouse_moved(double x, double y, double dx, double dy) {
    if (!m_input) return;
    drag_by(dx, dy);
    update_hover(x, y);
}

void ZWindow::touch_moved(std::int64_t finger, double x, double y, double dx, double dy) {
    (void)x, (void)y;
    if (!m_input || m_finger != finger) return;
    drag_by(dx, dy);
}

void ZWindow::drag_by(double dx, double dy) {
    // Any nonzero move turns a held press on a draggable view into a drag, with no minimum
    // distance; the release then ends in a drop, not a click.
    if (m_button_down && m_drag && holds(m_drag) && (dx != 0 || dy != 0)) {
        m_dragging = true;
        // The screen delta in the dragged view's parent units.
        const ZView* p = m_drag->parent();
        const Affine m = p ? p->world_transform() : Affine{};
        // Inverts the linear part of the transform, as an offset plays no part in a delta. With a
        // parent scaled by 2, det is 4 and dx = 10 becomes 2 x 10 / 4 = 5 parent units. A parent
        // scaled to zero has no inverse, so on_drag is not called.
        const double det = m.a * m.d - m.b * m.c;
        if (det != 0) m_drag->on_drag((m.d * dx - m.c * dy) / det, (-m.b * dx + m.a * dy) / det);
    }
}

void ZWindow::update_hover(double x, double y) {
    std::vector<ZView*> now;
    for (ZView* v : hits(x, y)) {
        // The dragged view and its children would otherwise cover whatever the pointer is over and
        // keep it from getting the enter.
        if (dragging() && (v == m_drag || in_tree(*m_drag, v))) continue;
        if (!v->disable_mouse_enter) now.push_back(v);
        if (!v->propagate_on_enter) break;
    }
    const std::vector<ZView*> before = live(m_hovered);
    for (ZView* v : before) {
        if (std::find(now.begin(), now.end(), v) == now.end()) v->on_exit(dragging());
    }
    for (ZView* v : now) {
        // Exit handlers have run by now and may have removed views, hence the check before each
        // enter.
        if (holds(v) && std::find(before.begin(), before.end(), v) == before.end()) v->on_enter(dragging());
    }
    m_hovered = live(now);
}

void ZWindow::mouse_released(double x, double y, int button) {
    if (!m_input) return;
    release(x, y, button, false);
}

void ZWindow::touch_released(std::int64_t finger, double x, double y) {
    if (m_finger != finger) return;
    // Freed even while input is off, or no later touch would be accepted.
    m_finger.reset();
    if (!m_input) return;
    release(x, y, 1, true);
}

void ZWindow::release(double x, double y, int button, bool touch) {
    m_button_down = false;
    const std::vector<ZView*> under = hits(x, y);
    if (dragging()) {
        ZView* dragged = m_drag;
        // A drag ends without on_up or on_click: the views under the point are only offered the
        // drop, front to back, until one takes it.
        m_dragging = false;
        m_drag = nullptr;
        dragged->on_drag_end();
        for (ZView* v : under) {
            if (v == dragged || in_tree(*dragged, v)) continue;
            if (v->on_drop(*dragged)) break;
        }
        m_pressed.clear();
        return;
    }
    m_drag = nullptr;
    for (ZView* v : under) {
        if (!holds(v)) continue;
        Vec2 local;
        v->hit(x, y, &local);
        v->on_up(button, local.x, local.y);
        if (!holds(v) || !(touch ? v->propagate_on_touch_up : v->propagate_on_up)) break;
    }
    // A click needs press and release to reach the same view. Pressing one button and letting go
    // over its neighbour clicks neither, though a container behind both can still be clicked.
    const std::vector<ZView*> pressed = live(m_pressed);
    m_pressed.clear();
    for (ZView* v : under) {
        if (!holds(v)) continue;
        if (std::find(pressed.begin(), pressed.end(), v) != pressed.end()) {
            Vec2 local;
            v->hit(x, y, &local);
            v->on_click(button, local.x, local.y);
        }
        // This also holds for a view that was not pressed: with its flag off it shields those
        // behind it.
        if (!holds(v) || !v->propagate_on_click) break;
    }
}

void ZWindow::wheel_moved(double x, double y, double dx, double dy) {
    if (!m_input) return;
    for (ZView* v : hits(x, y)) {
        if (v->on_wheel(dx, dy)) break;
    }
}

// Refills the shared `m_state` and gives a reference to it, so the next call overwrites what an
// earlier caller still holds. With a responder set, only its subtree offers stops.
const IsmState& ZWindow::ism_state() {
    m_state = IsmState{};
    m_state.window = m_name;
    m_state.default_focus = m_default_focus;
    std::vector<const ZView*> views;
    const ZView* root = responder();
    collect_focusable(root ? *root : *this, views);
    // A control wholly off the window (a panel slid away) is no stop: the
    // focus would vanish from the screen there.
    const PixelRect on = screen_rect();
    // Without a window size there is nothing to measure against, so all focusable views stay.
    // Otherwise touching the edge counts as off: in a window from 0 to 800, a control starting at
    // x = 800 is left out and one at 799 stays.
    const bool sized = on.w > 0 && on.h > 0;
    for (const ZView* v : views) {
        const PixelRect rect = v->screen_rect();
        if (sized && !v->focus_off_window && (rect.x >= on.x + on.w || rect.y >= on.y + on.h || rect.x + rect.w <= on.x || rect.y + rect.h <= on.y))
            continue;
        m_state.items.push_back(NavItem{ui_nav_key(*v), rect, !v->disabled()});
    }
    // The callbacks look the view up when they run, so one removed or hidden by then gets no call.
    m_state.on_focus = [this](const std::string& key) {
        if (ZView* v = view_of_nav(key)) v->on_focus(false);
    };
    m_state.on_defocus = [this](const std::string& key) {
        if (ZView* v = view_of_nav(key)) v->on_defocus();
    };
    m_state.on_activate = [this](const std::string& key) {
        if (ZView* v = view_of_nav(key)) v->on_click(1, v->size.x / 2, v->size.y / 2);
    };
    return m_state;
}

ZView* ZWindow::view_of_nav(const std::string& key) const {
    std::vector<const ZView*> views;
    collect_focusable(*this, views);
    for (const ZView* v : views) {
        if (ui_nav_key(*v) == key) return const_cast<ZView*>(v);
    }
    return nullptr;
}

ZView* ZWindow::focused_view() const {
    const InputStateMachine& m = m_ism_ext ? *m_ism_ext : m_ism;
    const std::optional<std::string> key = m.focused(m_name);
    return key ? view_of_nav(*key) : nullptr;
}

ZView* ZWindow::next_focus() const {
    if (ZView* f = focused_view()) return f;
    return m_default_focus.empty() ? nullptr : view_of_nav(m_default_focus);
}

// Leaves the machine without a focus here and only names `view` as the default that a confirm can
// click; on_focus is not called. Null clears the default.
void ZWindow::focus_view(ZView* view) {
    if (ZView* old = focused_view()) old->on_defocus();
    ism().forget(m_name);
    m_default_focus = view ? ui_nav_key(*view) : std::string();
}

// Focuses `view` through the machine at once, and drops the default so that it no longer competes
// for a confirm.
void ZWindow::move_focus(ZView* view) {
    if (!view) return;
    const IsmState& state = ism_state();
    ism().set_last_input(InputKind::gamepad, &state);
    ism().focus(state, ui_nav_key(*view));
    m_default_focus.clear();
}

bool ZWindow::confirm_default() {
    if (m_default_focus.empty()) return false;
    // A focus the machine holds on a view of the window's input confirms first.
    const std::optional<std::string> held = ism().focused(m_name);
    const IsmState& state = ism_state();
    const auto live_item = [&state](const std::string& key) {
        return std::any_of(state.items.begin(), state.items.end(),
                           [&key](const NavItem& item) { return item.id == key && item.enabled; });
    };
    if (held && live_item(*held)) return false;
    // The default must be an enabled stop in the current list, so one outside the responder's
    // subtree is not clicked.
    if (!live_item(m_default_focus)) return false;
    ZView* v = view_of_nav(m_default_focus);
    if (!v) return false;
    v->on_click(1, v->size.x / 2, v->size.y / 2);
    return true;
}

// The first taker wins: navigation, the default view on confirm, the focused view, then
// `on_key_fn`. Repeats never confirm the default, so holding the key does not click it again and
// again.
bool ZWindow::key_pressed(std::string_view key, bool repeat) {
    if (!m_input) return false;
    if (ism().key_pressed(&ism_state(), key, repeat)) return true;
    if (!repeat && nav_action_for_key(key) == NavAction::confirm && confirm_default()) return true;
    if (ZView* f = focused_view(); f && f->on_key(key, repeat)) return true;
    return on_key_fn && on_key_fn(key, repeat);
}

// Passed on even while input is off, so the machine still learns that a key pressed earlier was
// let go.
void ZWindow::key_released(std::string_view key) { ism().key_released(key); }

bool ZWindow::gamepad_pressed(int joystick, std::string_view button) {
    if (!m_input) return false;
    // Unlike with keys, the window's own handler comes first and can keep a button from
    // navigation.
    if (on_pad_fn && on_pad_fn(button)) return true;
    if (ism().button_pressed(&ism_state(), joystick, button)) return true;
    return nav_action_for_button(button) == NavAction::confirm && confirm_default();
}

// Tweens run first, so the stop rectangles given to the machine and the views' own updates see
// their new values.
void ZWindow::update(double dt) {
    m_tweens.update(dt);
    ism().update(dt, &ism_state());
    ZView::update(dt);
}

void ZWindow::draw_root(Renderer& renderer) {
    UiDrawCtx ctx{renderer, 1};
    renderer.push();
    renderer.origin();
    draw(ctx);
    draw_focus(renderer);
    renderer.pop();
}

void ZWindow::draw_focus(Renderer& renderer) {
    ZView* f = focused_view();
    if (!f || !env || !env->images) return;
    // The mark fades with the panel the control is in; an invisible hit
    // area of its own (a whole-screen start button) still shows the focus.
    double shown = f->alpha > 0 ? f->alpha : 1;
    // A control of alpha 0.5 in a panel of 0.5 gives 0.25; one of alpha 0 in that panel starts
    // from 1 and gives 0.5.
    for (const ZView* v = f; v; v = v->parent()) {
        if (v->hidden) return;
        if (v != f) shown *= v->alpha;
    }
    if (shown <= 0) return;
    const std::optional<UiImage> mark = env->images->find(k_focus_mark_image, false);
    if (!mark) return;
    draw_focus_mark(renderer, *mark, focus_mark_rect(*mark, f->screen_control_box(), renderer.output_size()), shown);
}

}  // namespace zq
