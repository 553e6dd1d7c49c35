/*
 * Builds the editor's floating windows, colour swatches, sliders, stepper fields and popups on top
 * of the basic widgets. Windows and sliders do not follow move events: a press only starts a drag,
 * and `update` then reads the shared `ze::pointer()` until button 1 is released. Views are owned
 * by their parents, and the raw pointers kept here only watch them. The popup's message label is
 * the exception, as its ownership passes between the popup and its body.
 */
#include "game/editor/editor_windows.hpp"

#include <algorithm>
#include <cmath>

#include "framework/engine/renderer.hpp"
#include "framework/ui/window.hpp"

namespace zq {
namespace {

// A label that reports a press of button 1 (the title bar, the handle).
class PressLabel final : public ZELabel {
public:
    explicit PressLabel(std::function<void()> fn) : m_fn(std::move(fn)) {
        propagate_on_down = propagate_on_up = propagate_on_click = false;
    }
    void on_down(int button, double, double) override {
        if (button == 1 && m_fn) m_fn();
    }

private:
    std::function<void()> m_fn;
};

// The corner grip of a window, drawn as the triangle below the diagonal from top right to bottom
// left. It only reports the press; the window does the resizing.
class ResizeHandle final : public ZView {
public:
    explicit ResizeHandle(std::function<void()> fn) : m_fn(std::move(fn)) {
        propagate_on_down = propagate_on_up = propagate_on_click = false;
        size = {ze::WIN_RESIZE_SIZE, ze::WIN_RESIZE_SIZE};
    }
    void on_down(int button, double, double) override {
        if (button == 1 && m_fn) m_fn();
    }
    void draw_self(UiDrawCtx& ctx) override {
        const Color saved = ctx.r.color();
        ctx.r.set_color(ze::WIN_RESIZE_COLOR);
        ctx.r.fill_polygon({size.x, 0, size.x, size.y, 0, size.y});
        ctx.r.set_color(saved);
    }

private:
    std::function<void()> m_fn;
};

// Walks up from `v`, so a view counts as within itself, and a null `v` gives false.
bool within(const ZView* v, const ZView* root) {
    for (; v; v = v->parent()) {
        if (v == root) return true;
    }
    return false;
}

}  // namespace

// `full_h` keeps the expanded height, which `size.y` loses while the window is collapsed. The
// order of adding matters: the title bar spans the full width, so the collapse button comes after
// it to lie on top.
ZEWindow::ZEWindow(std::string title, Vec2 sz) : full_h(sz.y) {
    size = sz;
    colors["background"] = ze::WIN_BG;
    auto list = std::make_unique<ZScrollList>();
    list->pos = {0, ze::WIN_TITLE_H};
    list->size = {sz.x, sz.y - ze::WIN_TITLE_H};
    list->wheel_step = ze::PROP_H;
    list->clip = true;
    content = &add(std::move(list));
    auto bar = std::make_unique<PressLabel>([this] { start_drag(); });
    bar->size = {sz.x, ze::WIN_TITLE_H};
    bar->text = std::move(title);
    bar->text_offset = {6, 6};
    bar->colors["text"] = ze::WIN_TEXT;
    bar->colors["background"] = ze::WIN_TITLE_BG;
    title_label = &add(std::move(bar));
    auto collapse = std::make_unique<ZEButton>("-");
    collapse->size = {20, 20};
    collapse->pos = {sz.x - 22, 2};
    collapse->colors["text"] = ze::WIN_TEXT;
    collapse->on_click_fn = [this](ZView&) { set_collapsed(!collapsed); };
    collapse_button = &add(std::move(collapse));
}

bool ZEWindow::on_wheel(double dx, double dy) {
    content->on_wheel(dx, dy);
    return true;  // the wheel stops at the window
}

// Only the converted point is wanted, so the result of `hit` is ignored. Without a parent the
// screen point is returned as it is.
Vec2 ZEWindow::in_parent(Vec2 screen) const {
    Vec2 local = screen;
    if (const ZView* p = parent()) p->hit(screen.x, screen.y, &local);
    return local;
}

// Remembers where in the window it was grabbed. With the window at (100, 40) and the pointer at
// (130, 50) the grab is (30, 10); a pointer moved to (200, 90) then puts the window at (170, 80).
void ZEWindow::start_drag() {
    const Vec2 at = in_parent(ze::pointer().pos);
    m_grab = Vec2{at.x - pos.x, at.y - pos.y};
}

void ZEWindow::start_resize() {
    m_resizing = true;
}

// Runs the drag and the resize as a small state machine: the press callbacks set `m_grab` or
// `m_resizing`, the held button keeps them going, and its release clears both.
void ZEWindow::update(double dt) {
    if (m_skip) {
        m_skip = false;
        return;
    }
    ZView::update(dt);
    const ze::Pointer& p = ze::pointer();
    if (p.left) {
        if (!m_was_down) {
            // A press on this window, or on anything in it, raises it.
            if (ZWindow* w = window()) {
                // This runs only on the first update of a press, so dragging across other windows
                // does not raise them. The front hit must belong to this window; one covered at
                // that point stays where it is.
                const std::vector<ZView*> under = w->hits(p.pos.x, p.pos.y);
                if (!under.empty() && within(under.front(), this)) bring_to_front();
            }
        }
        const Vec2 at = in_parent(p.pos);
        if (m_grab) {
            pos = {at.x - m_grab->x, at.y - m_grab->y};
        } else if (m_resizing && min_size) {
            const Vec2 room = parent() ? parent()->size : Vec2{1e9, 1e9};
            // The inner `max` keeps the upper bound from falling below the lower one, which
            // `std::clamp` requires. With a minimum of 200 and only 100 left in the parent, the
            // width stays 200.
            const double w = std::clamp(at.x - pos.x, min_size->x, std::max(min_size->x, room.x - pos.x));
            const double h = std::clamp(at.y - pos.y, min_size->y, std::max(min_size->y, room.y - pos.y));
            // The height is compared with `full_h`, since `size.y` is only the title height when
            // collapsed.
            if (w != size.x || h != full_h) set_size(w, h);
        }
    } else {
        m_grab.reset();
        m_resizing = false;
    }
    m_was_down = p.left;
    // The title bar always stays inside the parent; the body may hang below.
    if (const ZView* par = parent()) {
        // A window wider than its parent is held at x 0, because the upper bound never drops below
        // zero.
        pos.x = std::clamp(pos.x, 0.0, std::max(0.0, par->size.x - size.x));
        pos.y = std::clamp(pos.y, 0.0, std::max(0.0, par->size.y - ze::WIN_TITLE_H));
    }
}

// The last child is the front one, so raising means moving this window to the end of its parent's
// list.
void ZEWindow::bring_to_front() {
    ZView* p = parent();
    if (!p || p->children().back().get() == this) return;
    // `me` owns the window between the two calls; dropping the returned pointer would destroy the
    // object whose method is running.
    std::unique_ptr<ZView> me = p->remove_child(*this);
    p->add_child(std::move(me));
    // The parent may be walking its children right now and meet the moved window again, so the
    // next update is skipped.
    m_skip = true;
}

void ZEWindow::set_collapsed(bool c) {
    collapsed = c;
    content->hidden = c;
    collapse_button->text.assign(1, c ? '+' : '-');  // a literal's assignment trips g++ 12's -Wrestrict
    size.y = c ? ze::WIN_TITLE_H : full_h;
    if (resize_handle) resize_handle->hidden = c;
}

// `h` is always the expanded height. A collapsed window stores it in `full_h` and stays at title
// height. `on_resize` runs last, when every part already has its new place.
void ZEWindow::set_size(double w, double h) {
    full_h = h;
    size = {w, collapsed ? ze::WIN_TITLE_H : h};
    title_label->size.x = w;
    collapse_button->pos.x = w - collapse_button->size.x - 2;
    content->size = {w, h - ze::WIN_TITLE_H};
    set_content_size(content_size.x, content_size.y);
    if (resize_handle) resize_handle->pos = {w - ze::WIN_RESIZE_SIZE, h - ze::WIN_RESIZE_SIZE};
    if (on_resize) on_resize(*this, w, h);
}

void ZEWindow::set_content_size(double w, double h) {
    content_size = {w, h};
    content->content().size = {w, h};
    // Applies the present offset again, now against the new content size.
    content->scroll_to(content->offset());
}

// May be called again to change the minimum; the handle is made only once.
void ZEWindow::set_resizable(double min_w, double min_h) {
    min_size = Vec2{min_w, min_h};
    if (resize_handle) return;
    auto handle = std::make_unique<ResizeHandle>([this] { start_resize(); });
    handle->pos = {size.x - ze::WIN_RESIZE_SIZE, full_h - ze::WIN_RESIZE_SIZE};
    resize_handle = &add(std::move(handle));
}

// Ends a drag or resize in progress, so that a window shown again does not jump to the pointer.
void ZEWindow::set_visible(bool v) {
    shown = v;
    hidden = !v;
    m_grab.reset();
    m_resizing = false;
}

ZESwatch::ZESwatch(Vec2 sz, Color c) {
    size = sz;
    colors["background"] = c;
}

void ZESwatch::set_mark(std::string t) {
    if (!mark) {
        auto l = std::make_unique<ZELabel>();
        l->size = size;
        l->text_align = "center";
        // Centres one line vertically: a swatch 24 high gives (24 - 12) / 2 = 6.
        l->text_offset = {0, (size.y - ze::FONT_SIZE) / 2};
        l->env = env;
        mark = &add(std::move(l));
    }
    mark->text = std::move(t);
    sync_mark();
}

// Picks dark or light text by the brightness of the background. Pure red gives 0.299 * 255, about
// 76, and so light text; (255, 200, 0) gives about 194 and black. Call it again after changing the
// background, as drawing does not.
void ZESwatch::sync_mark() {
    if (!mark) return;
    const Color c = color("background").value_or(Color{});
    const bool light = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b > 150;
    mark->colors["text"] = light ? Color{0, 0, 0, 255} : ze::WIN_TEXT;
}

void ZESwatch::on_down(int button, double, double) {
    if (button == 1 && on_click) on_click(*this);
}

void ZESwatch::draw_self(UiDrawCtx& ctx) {
    ZView::draw_self(ctx);
    const Color saved = ctx.r.color();
    const auto box = [&](double inset, double width, Color c) {
        ctx.r.set_color(c);
        const double w = size.x - 2 * inset, h = size.y - 2 * inset;
        ctx.r.stroke_polygon({inset, inset, inset + w, inset, inset + w, inset + h, inset, inset + h}, width, true);
    };
    // A stroke is centred on its path, so an inset of half the width keeps it inside the swatch.
    // The selection frame covers the faint border.
    box(0.5, 1, Color{255, 255, 255, 60});
    if (selected) box(1, 2, ze::SWATCH_SELECTED);
    ctx.r.set_color(saved);
}

ZESlider::ZESlider(Vec2 sz, int m, Color fill) : max(m), fill_color(fill) {
    size = sz;
    colors["background"] = Color{0, 0, 0, 40};
    propagate_drag = false;
}

// Rounds to the nearest whole value: x 50 on a bar 100 wide with `max` 255 gives 127.5, so 128.
// Moves that leave the value unchanged are not reported.
void ZESlider::set_from_x(double x) {
    const int v = static_cast<int>(std::floor(std::clamp(x / size.x, 0.0, 1.0) * max + 0.5));
    if (v == value) return;
    value = v;
    if (on_change) on_change(*this, v);
}

void ZESlider::on_down(int button, double x, double) {
    if (button != 1) return;
    dragging = true;
    set_from_x(x);
}

void ZESlider::update(double dt) {
    ZView::update(dt);
    if (!dragging) return;
    if (!ze::pointer().left) {
        dragging = false;
        return;
    }
    Vec2 local;
    // The result of `hit` is not checked; a pointer beyond either end is clamped by `set_from_x`.
    hit(ze::pointer().pos.x, ze::pointer().pos.y, &local);
    set_from_x(local.x);
}

void ZESlider::draw_self(UiDrawCtx& ctx) {
    ZView::draw_self(ctx);
    const Color saved = ctx.r.color();
    const double part = max > 0 ? static_cast<double>(value) / max : 0;
    ctx.r.set_color(fill_color);
    ctx.r.fill_rect({0, 0, part * size.x, size.y});
    ctx.r.set_color({255, 255, 255, 255});
    // The marker is 2 wide and kept inside the bar: at full value on a width of 100 it starts at
    // 98, not 99.
    ctx.r.fill_rect({std::clamp(part * size.x - 1, 0.0, size.x - 2), 0, 2, size.y});
    ctx.r.set_color(saved);
}

ZEStepperField::ZEStepperField(Vec2 sz, std::string pre, std::function<bool(std::string_view)> keep,
                               std::function<void(const std::string&)> submit, std::function<void(int)> step)
    : ZETextInput(sz, std::move(pre)), on_step(std::move(step)) {
    allowed = std::move(keep);
    on_submit = std::move(submit);
    for (int dir : {1, -1}) {
        auto b = std::make_unique<ZEButton>(dir > 0 ? "+" : "-");
        b->size = {12, sz.y / 2};
        b->pos = {0, dir > 0 ? 0 : sz.y / 2};
        b->font_size = 11.2;
        b->colors["text"] = ze::WIN_TEXT;
        b->colors["background"] = Color{255, 255, 255, 18};
        b->text_offset = {2, (sz.y / 2 - 11.2) / 2 - (dir > 0 ? 1 : 2)};
        // `dir` is captured by value because the loop variable is gone by the time of a click,
        // while `on_step` is read at the click, so it may be replaced later.
        b->on_click_fn = [this, dir](ZView&) {
            if (on_step) on_step(dir);
        };
        add(std::move(b));
    }
}

// One event is one step, however large `dy` is, and the wheel is consumed even without a callback.
bool ZEStepperField::on_wheel(double, double dy) {
    if (on_step) on_step(dy > 0 ? 1 : -1);
    return true;
}

// Puts the buttons at the right edge, at 68 for a width of 80. The constructor leaves them at x 0,
// so this is needed once after it and again whenever the width changes. It moves every child, not
// only the buttons.
void ZEStepperField::place_children() {
    for (const auto& c : children()) c->pos.x = size.x - 12;
}

ZEPopup::ZEPopup(Vec2 sz) {
    size = sz;
    colors["background"] = Color{0, 0, 0, 120};
    propagate_on_down = propagate_on_up = propagate_on_click = propagate_drag = propagate_on_enter = false;
    auto b = std::make_unique<ZView>();
    b->colors["background"] = ze::POPUP_BG;
    box = &add(std::move(b));
    auto t = std::make_unique<ZELabel>();
    t->colors["text"] = ze::WIN_TEXT;
    t->text_offset = {8, 6};
    title = &box->add(std::move(t));
    auto f = std::make_unique<ZELabel>();
    f->colors["text"] = ze::POPUP_DIM_TEXT;
    f->text_offset = {8, 4};
    footer = &box->add(std::move(f));
    auto list = std::make_unique<ZScrollList>();
    list->wheel_step = 20;
    list->clip = true;
    body = &box->add(std::move(list));
    auto message = std::make_unique<ZELabel>();
    message->colors["text"] = ze::WIN_TEXT;
    text = message.get();
    // The popup owns the message label until the first `show`; `text` stays valid because the
    // label itself is never replaced.
    m_text_kept = std::move(message);
    resize(sz.x, sz.y);
}

// Lays the box out from the bottom up. A popup of 800 by 600 gets a box of 640 by 380 at (80,
// 110), with buttons at 352, the footer at 330 and a body from 28 to 326. Later calls only centre
// the box again.
void ZEPopup::resize(double w, double h) {
    size = {w, h};
    const double bw = std::min(640.0, w - 64), bh = std::min(380.0, h - 64);
    // The box keeps the size it was given first.
    if (box->size.x == 0) box->size = {bw, bh};
    box->pos = {std::floor((w - box->size.x) / 2), std::floor((h - box->size.y) / 2)};
    const double W = box->size.x, H = box->size.y;
    title->size = {W, ze::WIN_TITLE_H};
    title->text_size = Vec2{W - 16, ze::WIN_TITLE_H};
    buttons_y = H - ze::PROP_H - 8;
    footer->pos = {0, buttons_y - 22};
    footer->size = {W, 20};
    body->pos = {8, 28};
    body->size = {W - 8, footer->pos.y - 24 - 8};
    if (text) text->size.x = body->size.x - 14;
}

// Refills the same box for each message, so it can be called repeatedly. The new buttons use
// `buttons_y`, which `resize` has set.
void ZEPopup::show(const std::string& t, Color title_color, const std::string& message, const std::string& foot,
                   const std::vector<std::pair<std::string, std::function<void()>>>& rows) {
    title->text = t;
    title->colors["background"] = title_color;
    text->text = message;
    text->size.x = body->size.x - 14;
    text->text_size = Vec2{text->size.x, 100000};
    // The label may be outside the view tree here, so it needs the environment before its font is
    // loaded.
    text->env = env;
    double lines = 1;
    if (text->load_font_at(ze::FONT_SIZE) && text->font) {
        // Estimates the wrapped lines from the unwrapped width: 1500 in a label 618 wide is 2.4,
        // so 3 lines. An empty message still gets one.
        lines = std::max(1.0, std::ceil(text->font->text_width(message) / text->size.x));
        text->size.y = lines * text->font->height() * text->line_height + 4;
    } else {
        text->size.y = ze::FONT_SIZE + 4;
    }
    // The message label is taken out and put back as the body's only row.
    if (!m_text_kept) m_text_kept = body->content().remove_child(*text);
    // Must come after the label is taken out, or it would go with the other children and leave
    // `text` dangling.
    body->content().remove_children();
    body->add_item(std::move(m_text_kept));
    footer->text = foot;
    for (ZEButton* b : buttons) box->remove_child(*b);
    buttons.clear();
    double x = 8;
    for (const auto& [label, fn] : rows) {
        auto b = std::make_unique<ZEButton>(label);
        // The width is estimated from the label's bytes: six give ceil(37.44) + 20 = 58, so the
        // next button starts at 8 + 58 + 4 = 70.
        b->size = {std::ceil(static_cast<double>(label.size()) * ze::FONT_SIZE * 0.52) + 20, ze::PROP_H};
        b->pos = {x, buttons_y};
        b->colors["text"] = ze::WIN_TEXT;
        // The callback is copied because `rows` belongs to the caller and may be gone when the
        // button is clicked.
        const std::function<void()> call = fn;
        b->on_click_fn = [call](ZView&) {
            if (call) call();
        };
        x += b->size.x + 4;
        buttons.push_back(&box->add(std::move(b)));
    }
    if (!buttons.empty()) buttons.front()->activate();
}

}  // namespace zq
