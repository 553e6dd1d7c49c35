/*
 * Turns layout keys and input events into what labels, image buttons and scroll lists show.
 * set_key takes the keys a class knows and hands the rest to its base, and built() then settles
 * what depends on several keys together. Buttons keep no state of their own: each event just swaps
 * image_name, which the base view draws. The scroll list moves one content view, and offset
 * changes go through scroll_to, so the clamp holds for drag, wheel and inertia alike.
 */
#include "framework/ui/kit_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/core/format.hpp"
#include "framework/engine/renderer.hpp"

namespace zq {

ZLabel::ZLabel() {}

bool ZLabel::set_key(std::string_view key, const Value& v) {
    if (key == "text") {
        // A value that is neither string nor number leaves the old text, yet the key still counts
        // as handled.
        if (v.is_string()) text = v.as_string();
        if (v.is_number()) text = format_number(v.as_number());
        return true;
    }
    if (key == "text_size") {
        if (auto p = ui_vec_of(v)) text_size = *p;
        return true;
    }
    if (key == "text_offset") {
        if (auto p = ui_vec_of(v)) text_offset = *p;
        return true;
    }
    if (key == "text_align") {
        text_align = std::string(v.string_or("left"));
        return true;
    }
    if (key == "font_name") {
        font_name = std::string(v.string_or(""));
        return true;
    }
    if (key == "font_size") {
        if (v.is_number()) font_size = v.as_number();
        return true;
    }
    if (key == "line_height") {
        if (v.is_number()) line_height = v.as_number();
        return true;
    }
    if (key == "line_height_extra") {
        // Layouts write it as text ("-8").
        if (v.is_number()) line_height_extra = v.as_number();
        // strtod reads the leading number and gives 0 for text that has none.
        if (v.is_string()) line_height_extra = std::strtod(v.as_string().c_str(), nullptr);
        return true;
    }
    return ZView::set_key(key, v);
}

TextAlign ZLabel::align() const {
    // An unknown alignment name falls through to left.
    if (text_align == "center") return TextAlign::center;
    if (text_align == "right") return TextAlign::right;
    return TextAlign::left;
}

FontAdjust FontAdjust::from(const FontRoleAdjustAt& at) {
    FontAdjust a;
    a.size = at.size;
    for (const auto& [align, shift] : at.shifts) {
        // Shifts of {top: 2, center: 1} give top = 2 and by_align holding only center = 1.
        if (align == "top") {
            a.top = shift;
        } else {
            a.by_align[align] = shift;
        }
    }
    return a;
}

bool ZLabel::load_font_at(double sz) {
    // Changes to font_name or the size are noticed here, by comparing with what was loaded last. A
    // failed load leaves no font, so the next call tries again.
    if (font && m_loaded_name == font_name && m_loaded_size == sz) return true;
    m_loaded_name = font_name;
    m_loaded_size = sz;
    // The old font goes before the early return, so a label whose name was cleared does not go on
    // drawing with it.
    font.reset();
    font_adj = nullptr;
    if (!env || !env->fonts || font_name.empty()) return false;
    LoadedFont f = env->fonts->get(font_name, sz * font_scale);
    font = f.font;
    m_font_adjust = FontAdjust::from(f.adjust);
    font_adj = &m_font_adjust;
    return font != nullptr;
}

void ZLabel::draw_self(UiDrawCtx& ctx) {
    ZView::draw_self(ctx);
    if (text.empty() || !font_size || !load_font_at(*font_size)) return;
    Renderer& R = ctx.r;
    const Color saved = R.color();
    const Color c = color("text").value_or(Color{});
    R.set_color({c.r, c.g, c.b, static_cast<float>(c.a * ctx.alpha)});
    // The font is held by a shared pointer and may serve other labels, so the line height is set
    // right before each print.
    font->line_height = line_height;
    // The font was loaded font_scale times larger, so printing at 1 / font_scale brings the text
    // back to UI units.
    R.print(*font, text, text_offset.x, text_offset.y, text_box().x, align(), 1 / font_scale);
    R.set_color(saved);
}

ZButton::ZButton() {
    propagate_on_click = propagate_on_down = propagate_on_up = false;
    focusable = true;
}

ZImageButton::ZImageButton(std::string default_image, std::string hover_image, std::string click_image)
    : default_image_name(std::move(default_image)),
      hover_image_name(std::move(hover_image)),
      click_image_name(std::move(click_image)) {
    settle_images();
}

bool ZImageButton::set_key(std::string_view key, const Value& v) {
    // Gives true for a value of the wrong type too: the key is known, only the name stays as it
    // was.
    auto text_of = [&](std::string& out) {
        if (v.is_string()) out = v.as_string();
        return true;
    };
    if (key == "default_image_name") return text_of(default_image_name);
    if (key == "hover_image_name") return text_of(hover_image_name);
    if (key == "click_image_name") return text_of(click_image_name);
    if (key == "focus_image_name") return text_of(focus_image_name);
    return ZButton::set_key(key, v);
}

// The order matters, since click and focus copy a hover name that must already be filled. With
// only default "a" all become "a"; with default "a" and hover "b", click and focus become "b".
// Names already filled stay, even if the default changes later.
void ZImageButton::settle_images() {
    if (hover_image_name.empty()) hover_image_name = default_image_name;
    if (click_image_name.empty()) click_image_name = hover_image_name;
    if (focus_image_name.empty()) focus_image_name = hover_image_name;
    if (image_name.empty()) image_name = default_image_name;
}

void ZImageButton::built() { settle_images(); }

void ZImageButton::on_enter(ZView* drag_view) {
    // A pressed button keeps its click image when the pointer enters it.
    if (image_name != click_image_name) image_name = hover_image_name;
    ZView::on_enter(drag_view);  // the owner's hover handler too
}
void ZImageButton::on_exit(ZView* drag_view) {
    image_name = default_image_name;
    ZView::on_exit(drag_view);
}
void ZImageButton::on_down(int, double, double) { image_name = click_image_name; }
void ZImageButton::on_up(int, double, double) { image_name = hover_image_name; }
void ZImageButton::on_focus(bool) { image_name = focus_image_name; }
void ZImageButton::on_defocus() { image_name = default_image_name; }

ZScrollList::ZScrollList() {
    clip = true;
    can_drag = true;
    // The content view is a child like any other, owned by the list; m_content only points to it.
    m_content = &add_child(std::make_unique<ZView>());
    m_content->id = "scroll_content";
}

bool ZScrollList::set_key(std::string_view key, const Value& v) {
    if (key == "direction") {
        horizontal = v.string_or("v") == "h";
        return true;
    }
    if (key == "spacing") {
        spacing = v.number_or(spacing);
        return true;
    }
    if (key == "friction") {
        friction = v.number_or(friction);
        return true;
    }
    return ZView::set_key(key, v);
}

void ZScrollList::built() {
    // Items a layout gave the list go into its content.
    std::vector<ZView*> items;
    // The items are gathered first because remove_child erases from the very vector this loop
    // walks.
    for (const auto& c : children()) {
        if (c.get() != m_content) items.push_back(c.get());
    }
    for (ZView* item : items) m_content->add_child(remove_child(*item));
    layout_items();
}

ZView& ZScrollList::add_item(std::unique_ptr<ZView> item) {
    ZView& ref = m_content->add_child(std::move(item));
    layout_items();
    return ref;
}

// Must run again whenever an item's size, scale or hidden flag changes, as nothing here watches
// them. Two items 40 high with spacing 10 land at 0 and 50.
void ZScrollList::layout_items() {
    double at = 0;
    for (const auto& c : m_content->children()) {
        if (c->hidden) continue;
        (horizontal ? c->pos.x : c->pos.y) = at;
        at += (horizontal ? c->size.x * c->scale.x : c->size.y * c->scale.y) + spacing;
    }
    // Takes off the spacing added after the last item: 100 - 10 = 90 for two items of 40. The max
    // covers an empty list, where the sum would be -spacing.
    m_extent = std::max(0.0, at - spacing);
    m_content->size = horizontal ? Vec2{m_extent, size.y} : Vec2{size.x, m_extent};
    // The extent may have shrunk, so the old offset is clamped anew.
    scroll_to(m_offset);
}

// Never negative, which the clamp in scroll_to relies on; content shorter than the list cannot
// scroll.
double ZScrollList::max_offset() const { return std::max(0.0, m_extent - (horizontal ? size.x : size.y)); }

void ZScrollList::scroll_to(double o) {
    m_offset = std::clamp(o, 0.0, max_offset());
    if (horizontal) {
        m_content->pos.x = -m_offset;
    } else {
        m_content->pos.y = -m_offset;
    }
}

void ZScrollList::on_down(int, double, double) {
    // Pressing the list stops a running glide.
    m_velocity = 0;
    m_moved = 0;
}

void ZScrollList::on_drag(double dx, double dy) {
    m_dragging = true;
    const double d = horizontal ? dx : dy;
    // Dragging towards the start of the axis raises the offset: dy = -8 adds 8 to both m_moved and
    // the offset.
    m_moved -= d;
    scroll_to(m_offset - d);
}

void ZScrollList::on_drag_end() { m_dragging = false; }

bool ZScrollList::on_wheel(double, double dy) {
    scroll_to(m_offset - dy * wheel_step);
    return true;
}

void ZScrollList::update(double dt) {
    if (m_dragging) {
        // The speed of the last frame of the drag carries on after the release.
        if (dt > 0) m_velocity = m_moved / dt;
        m_moved = 0;
    } else if (m_velocity != 0) {
        scroll_to(m_offset + m_velocity * dt);
        // The exponential makes the decay over a given time independent of the frame rate.
        m_velocity *= std::exp(-friction * dt);
        // Ends the glide at either end of the list, or once it is slower than one unit per second.
        if (m_offset <= 0 || m_offset >= max_offset() || std::fabs(m_velocity) < 1) m_velocity = 0;
    }
    ZView::update(dt);
}

}  // namespace zq
