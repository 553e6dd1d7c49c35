// Rooms over the map: modal while shown, their content sliding in and out on
// desktop, the shared background behind them; the rooms' background image.
#include "game/menus/room_view.hpp"

#include <algorithm>
#include <utility>

#include "framework/ui/factory.hpp"
#include "framework/ui/window.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

MapHost* map_host_of(MenuScreen& screen) { return dynamic_cast<MapHost*>(&screen); }

namespace {

// The first view called `id` under `root` that is shown (a room may hold a
// hidden panel's button of the same name before its own).
ZView* shown_child(ZView& root, std::string_view id) {
    for (const auto& c : root.children()) {
        if (c->hidden) continue;
        if (c->id == id) return c.get();
        if (ZView* v = shown_child(*c, id)) return v;
    }
    return nullptr;
}

}  // namespace

RoomView::RoomView(MenuScreen& screen, std::string class_name) : m_screen(screen), m_class(std::move(class_name)) {
    hidden = true;
    // The room stops input at itself: nothing reaches the map beneath.
    propagate_on_click = propagate_on_down = propagate_on_up = propagate_drag = propagate_on_enter = false;
    propagate_on_touch_down = propagate_on_touch_up = propagate_on_touch_move = false;
}

bool RoomView::set_key(std::string_view key, const Value& value) {
    const std::string* s = value.if_string();
    if (key == "content_id") return content_id = s ? *s : "", true;
    if (key == "background_id") return background_id = s ? *s : "", true;
    if (key == "initial_focus_id") return initial_focus_id = s ? *s : "", true;
    if (key == "background_params") return background_params = value, true;
    return ZView::set_key(key, value);
}

void RoomView::built() {
    if (!m_checks_keys) return;
    if (content_id.empty()) logger("room_view").error("RoomView %s has no content_id value", id);
    if (background_id.empty()) logger("room_view").error("RoomView %s has no background_id value", id);
}

void RoomView::update(double dt) {
    if (hidden) return;
    ZView::update(dt);
}

bool RoomView::desktop() const { return !m_screen.services().is_mobile(); }

void RoomView::slide_in(ZView& content) {
    UiTweens* tw = tweens();
    if (!pos_shown) pos_shown = content.pos;
    const Vec2 rest = *pos_shown;
    if (tw) tw->cancel(&content);
    content.pos = {rest.x, rest.y + trans_slide_in_amp};
    content.alpha = 0;
    if (!tw) {
        content.pos = rest;
        content.alpha = 1;
        return;
    }
    // Up past the resting place by a twelfth of the way, then back onto it.
    const double overshoot = 0.08 * trans_slide_in_amp;
    tw->tween_fields(content, {{"alpha", 1}}, 7.0 / 60, EaseKind::quad_out);
    tw->tween_fields(content, {{"x", rest.x}, {"y", rest.y - overshoot}}, 7.0 / 60, EaseKind::quad_out,
                     [tw, &content, rest] {
                         tw->tween_fields(content, {{"x", rest.x}, {"y", rest.y}}, 2.0 / 60, EaseKind::quad_out,
                                          [&content, rest] { content.pos = rest; });
                     });
}

void RoomView::slide_out(ZView& content) {
    UiTweens* tw = tweens();
    if (!tw) return;
    tw->cancel(&content);
    const Vec2 p = content.pos;
    const double dip = -0.1 * trans_slide_out_amp;
    tw->tween_fields(content, {{"y", p.y + dip}}, 1.0 / 60, EaseKind::quad_in);
    tw->after(&content, 1.0 / 60, [tw, &content, p, this] {
        tw->tween_fields(content, {{"alpha", 0}, {"y", p.y + trans_slide_out_amp}}, 5.0 / 60, EaseKind::quad_in);
    });
}

void RoomView::show() {
    if (m_shown) return;
    m_shown = true;
    UiTweens* tw = tweens();
    if (disabled()) {
        // Shown again while it fades out: the fade stops, the room stays.
        if (tw) tw->cancel(this);
        enable();
    }
    alpha = 1;
    hidden = false;
    input_through = false;
    if (desktop()) {
        if (ZView* content = content_id.empty() ? nullptr : ci(content_id)) slide_in(*content);
        if (!background_id.empty()) {
            ZView* bg = m_screen.view(background_id);
            if (auto* shared = dynamic_cast<RoomBackgroundView*>(bg)) {
                shared->show(background_params, *this);
            } else if (bg) {
                bg->hidden = false;
            }
        }
    }
    for (const char* back : {"button_room_back", "button_close_popup", "button_close"}) {
        ZView* b = ci(back);
        if (b && !b->on_click_fn) b->on_click_fn = [this](ZView&) { hide(); };
    }
    m_screen.show_as_popup(*this, [this] { closed(); });
    const std::string focus = !initial_focus_id.empty()              ? initial_focus_id
                              : shown_child(*this, "button_room_back") ? std::string("button_room_back")
                                                                       : std::string("button_close_popup");
    if (ZWindow* w = m_screen.root()) {
        if (ZView* f = shown_child(*this, focus); f && f->focusable) w->focus_view(f);
    }
    on_show();
}

void RoomView::hide() {
    if (!m_shown) return;
    // The input and the focus go back at once; the fade follows.
    m_screen.close_popup(this);
}

void RoomView::closed() {
    if (!m_shown) return;
    m_shown = false;
    disable(false);
    if (desktop()) {
        if (ZView* content = content_id.empty() ? nullptr : ci(content_id)) slide_out(*content);
    }
    if (!background_id.empty()) {
        ZView* bg = m_screen.view(background_id);
        if (auto* shared = dynamic_cast<RoomBackgroundView*>(bg)) {
            shared->hide();
        } else if (bg) {
            bg->hidden = true;
        }
    }
    // However it closed (its back button, escape, the pad's B, its own code),
    // the room stays drawn, disabled, only while it fades, then is gone; the
    // clicks in that moment go to what lies beneath.
    hidden = false;
    input_through = true;
    UiTweens* tw = tweens();
    auto gone = [this] {
        hidden = true;
        if (done_callback) {
            std::function<void()> done = done_callback;
            done();
        }
    };
    if (tw) {
        tw->cancel(this);
        fade_out(*tw, gone);
    } else {
        gone();
    }
    on_hide();
    if (MapHost* map = map_host_of(m_screen)) map->room_closed(id);
}

void RoomView::fade_out(UiTweens& tweens, std::function<void()> gone) {
    tweens.tween_fields(*this, {{"alpha", 0}}, 10.0 / 60, EaseKind::quad_in, std::move(gone));
}

void RoomView::descale_pos_element(ZView& element, double px, double py) const {
    ZWindow* w = window();
    ZView* parent = element.parent();
    if (!w || !parent) return;
    // The window point through the inverse of the parent's whole chain.
    const Affine root = w->world_transform();
    const double sx = root.apply_x(px, py), sy = root.apply_y(px, py);
    const Affine m = parent->world_transform();
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0) return;
    const double dx = sx - m.tx, dy = sy - m.ty;
    element.pos = {(m.d * dx - m.c * dy) / det, (-m.b * dx + m.a * dy) / det};
}

void GGFullScreenImage::update(double dt) {
    ZImageView::update(dt);
    ZWindow* w = window();
    if (!m_needs_layout || !w) return;
    // The picture is drawn at its own size, whatever the layout's box: that
    // is the size that must cover the window.
    if (env && env->images && !image_name.empty()) {
        if (const std::optional<UiImage> img = env->images->find(image_name, false)) {
            const double k = image_scale.value_or(img->ref_scale);
            if (img->w > 0 && img->h > 0) size = {img->w * k, img->h * k};
        }
    }
    if (size.x <= 0 || size.y <= 0) return;
    m_needs_layout = false;
    const double s = std::max(w->size.x / size.x, w->size.y / size.y);
    Vec2 bs{1, 1};
    for (const ZView* v = this; v && v != w; v = v->parent()) bs = {bs.x * v->base_scale.x, bs.y * v->base_scale.y};
    scale = {s / bs.x, s / bs.y};
    anchor = {size.x / 2, size.y / 2};
    pos = {w->size.x / 2, w->size.y / 2};
}

void RoomBackgroundView::show(const Value& params, RoomView& room) {
    (void)params, (void)room;
    hidden = false;
}

void RoomBackgroundView::hide() { hidden = true; }

ComingRoomView::ComingRoomView(MenuScreen& screen, std::string class_name)
    : RoomView(screen, std::move(class_name)) {
    m_checks_keys = false;
}

void ComingRoomView::show() {
    if (!ci("room_coming")) {
        if (std::unique_ptr<ZView> panel = screen().build("room_coming")) {
            panel->id = "room_coming";
            // The panel slides with the room's content when it has one.
            ZView* content = content_id.empty() ? nullptr : ci(content_id);
            (content ? *content : static_cast<ZView&>(*this)).add_child(std::move(panel));
        }
    }
    RoomView::show();
}

void add_coming_room(UiFactory& factory, MenuScreen& screen, const std::string& class_name) {
    if (factory.has(class_name)) return;
    factory.add(class_name, {{"size", "image_name", "base_scale"}, [&screen, class_name](const std::vector<Value>&) {
                                 return std::make_unique<ComingRoomView>(screen, class_name);
                             }});
}

void add_room_base_classes(UiFactory& factory) {
    factory.add_plain<GGFullScreenImage>("GGFullScreenImage");
    factory.add_plain<RoomBackgroundView>("RoomBackgroundView");
}

}  // namespace zq
