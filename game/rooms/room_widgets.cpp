// The rooms' pager, dragged strip and background, and their view helpers.
#include "game/rooms/room_widgets.hpp"

#include <algorithm>
#include <cmath>

#include "framework/engine/media.hpp"
#include "framework/ui/factory.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/menus/room_view.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

// Builds the page buttons, the draggable strip and the view helpers that the rooms share. The
// pager copies its layout's first child, setup makes one button per page from that copy, and
// show_page marks the current one and tells the owner. Drag, wheel and momentum all act on the
// strip's single offset, which update pulls back into the range given by set_range. The helpers
// that take an id change nothing when no view has it.
void RoomPager::built() {
    // The first child is the model of every page button; it is rebuilt per page.
    if (const Table* node = deserialize_table) {
        if (const Table* kids = node->get("children").if_table(); kids && !kids->array().empty()) {
            if (const Table* first = kids->array().front().if_table()) m_model = first->deep_copy();
        }
    }
}

// The copied model survives remove_children, so setup can run again with another page count. It
// marks no page itself; show_page does that. Without a model the count and callback are kept but
// no button is made.
void RoomPager::setup(int pages, std::function<void(int)> on_page) {
    m_on_page = std::move(on_page);
    m_pages = std::max(1, pages);
    if (!m_model) return;
    remove_children();
    const std::string cls(m_model->get("class").string_or("GG5ToggleButton"));
    double w = 0;
    for (int i = 1; i <= m_pages; ++i) {
        std::unique_ptr<ZView> b = m_factory.new_from_table(*m_model, cls);
        if (!b) return;
        char page_id[32];
        std::snprintf(page_id, sizeof page_id, "button_page_%02d", i);
        b->id = page_id;
        w = b->size.x;
        for (const char* label : {"label_page_selected", "label_page"}) set_text(b.get(), label, std::to_string(i));
        b->on_click_fn = [this, i](ZView&) {
            queue_sound(*this, "GUIButtonCommon");
            show_page(i);
        };
        add_child(std::move(b));
    }
    // Centred on the pager's place, 8 units apart.
    const double pitch = w + 8;
    // The row is pitch * pages - 8 wide, as no gap follows the last button. Three buttons 40 wide
    // give a pitch of 48 and a width of 136: they start at -68, -20 and 28, and the last ends at
    // 68.
    const double left = -(pitch * m_pages - 8) / 2;
    for (int i = 0; i < m_pages; ++i) children()[static_cast<std::size_t>(i)]->pos.x = left + pitch * i;
}

void RoomPager::show_page(int page) {
    // Before setup m_pages is 0; the inner max keeps the upper bound from falling below the lower,
    // which std::clamp does not allow.
    m_current = std::clamp(page, 1, std::max(1, m_pages));
    for (std::size_t i = 0; i < children().size(); ++i) {
        ZView& b = *children()[i];
        const bool current = static_cast<int>(i) + 1 == m_current;
        if (auto* t = dynamic_cast<GG5ToggleButton*>(&b)) t->set_value(!current);
        set_hidden(&b, "label_page_selected", !current);
        set_hidden(&b, "label_page", current);
    }
    if (m_on_page) m_on_page(m_current);
}

void RoomStrip::set_range(double min, double elastic) {
    // A positive min becomes 0, which pins the strip at its start. The clamp below then drops an
    // overrun or a place the new range no longer holds.
    m_min = std::min(0.0, min);
    m_elastic = std::max(0.0, elastic);
    set_offset(std::clamp(offset(), m_min, 0.0));
}

void RoomStrip::set_offset(double v) { (m_horizontal ? pos.x : pos.y) = v; }

void RoomStrip::on_drag(double dx, double dy) {
    const double d = m_horizontal ? dx : dy;
    m_dragging = true;
    // Keeps the pointer's step uncut by the clamp below, for on_drag_end: a last step of 5 units
    // becomes 300 units a second.
    m_last_move = d;
    set_offset(std::clamp(offset() + d, m_min - m_elastic, m_elastic));
}

void RoomStrip::on_drag_end() {
    m_dragging = false;
    // The last step of the drag, per 1/60 s, carries on as momentum.
    m_speed = m_last_move * 60;
    m_last_move = 0;
}

bool RoomStrip::on_wheel(double, double dy) {
    // A min of 0 leaves nowhere to scroll. The wheel stays within the rest range and gets no
    // elastic overrun.
    if (wheel_step <= 0 || m_min >= 0) return false;
    set_offset(std::clamp(offset() + (dy > 0 ? wheel_step : -wheel_step), m_min, 0.0));
    return false;
}

void RoomStrip::update(double dt) {
    ZView::update(dt);
    if (m_dragging || dt <= 0) return;
    if (std::abs(m_speed) > inertia_stop_speed) {
        set_offset(std::clamp(offset() + m_speed * dt, m_min - m_elastic, m_elastic));
        // The exponent makes the decay independent of the frame rate: at 0.95, a step of 1/60 s
        // moves a speed of 300 by 5 units and leaves 285.
        m_speed *= std::pow(inertia_damping, dt * 60);
    } else {
        m_speed = 0;
    }
    // Beyond an end the strip springs back, a fifth of the way each 1/30 s.
    const double o = offset();
    const double target = std::clamp(o, m_min, 0.0);
    if (o != target) {
        m_speed = 0;
        // The cap makes steps of 1/6 s or longer land on the end, not past it. Without the
        // half-unit snap below, the strip would only creep nearer.
        const double k = std::min(1.0, dt * 6);
        const double next = o + (target - o) * k;
        set_offset(std::abs(next - target) < 0.5 ? target : next);
    }
}

bool RoomStrip::inside(double x, double y) const {
    if (hit_area) return x >= hit_area->x && y >= hit_area->y && x < hit_area->x + hit_area->w && y < hit_area->y + hit_area->h;
    return ZView::inside(x, y);
}

// Until the caller gives it a range the strip can't move, as its min and elastic start at 0. The
// host's size is copied once, so later changes to it are not followed.
RoomStrip& add_roster_strip(ZView& host, std::string id) {
    host.clip = true;
    auto strip = std::make_unique<RoomStrip>(false);
    strip->id = std::move(id);
    strip->size = host.size;
    strip->inertia_damping = 0.95;
    strip->inertia_stop_speed = 0.01;
    strip->wheel_step = 40;
    return host.add(std::move(strip));
}

void register_room_widgets(UiFactory& factory) {
    if (!factory.has("GGFullScreenImage")) add_room_base_classes(factory);
    // The widget set registers the pager as a plain stand-in; ours replaces it.
    factory.add("GG5Pager", {{}, [&factory](const std::vector<Value>&) { return std::make_unique<RoomPager>(factory); }});
}

void set_text(ZView* root, std::string_view id, const std::string& text) {
    if (auto* l = dynamic_cast<ZLabel*>(root ? (root->id == id ? root : root->ci(id)) : nullptr)) l->text = text;
}

void set_image(ZView* root, std::string_view id, const std::string& image) {
    if (ZView* v = root ? root->ci(id) : nullptr) v->image_name = image;
}

void move_children(std::unique_ptr<ZView> from, ZView& to) {
    if (!from) return;
    while (!from->children().empty()) to.add_child(from->remove_child(*from->children().front()));
}

void queue_sound(const ZView& view, std::string_view sound) {
    if (view.env && view.env->sounds) view.env->sounds->queue(sound);
}

void set_hidden(ZView* root, std::string_view id, bool hidden) {
    if (ZView* v = root ? root->ci(id) : nullptr) v->hidden = hidden;
}

bool play_sequence(ZView& root, std::string_view id, const std::string& name) {
    auto* t = dynamic_cast<GGTimeline*>(root.id == id ? &root : root.ci(id));
    if (!t || !t->has_sequence(name)) return false;
    t->start(name);
    return true;
}

std::optional<Vec2> sequence_end_pos(const ZView* timeline, std::string_view part, const std::string& name) {
    const auto* t = dynamic_cast<const GGTimeline*>(timeline);
    const std::optional<GGTimelineClip> clip = t ? t->clip(name) : std::nullopt;
    if (!clip) return std::nullopt;
    // Rows of the part without a position are passed over, even on the last frame; the first row
    // that fits wins.
    for (const GGTimelineRow& row : t->rows)
        if (row.id == part && row.f == clip->to && row.pos) return row.pos;
    return std::nullopt;
}

}  // namespace zq
