/*
 * Runs the in-game shop popup, shifts a skip button while a curtain is hidden, and shows loading
 * progress as a sword uncovered from the bottom up. The shop leaves the rules to the host: it
 * shows values from the host's tables, hands a purchase over and then reads the tables again. The
 * sword expects its calls in order: on_loading_init() records the parts, on_doors_closed() shows
 * them, set_progress() moves the fill and on_opening() hides them. Child views are looked up by
 * id, and a missing one is passed over.
 */
#include "game/widgets/gg_popups.hpp"

#include <algorithm>

#include "framework/core/format.hpp"
#include "framework/core/text_case.hpp"
#include "framework/engine/media.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/ui/window.hpp"
#include "game/widgets/gg_ani.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

void set_text(ZView* v, const std::string& text) {
    // The cast yields null for a null view as well as for one that is not a label, so callers pass
    // the result of ci() unchecked.
    if (auto* l = dynamic_cast<ZLabel*>(v)) l->text = text;
}

void queue_sound(const ZView& v, std::string_view id) {
    if (v.env && v.env->sounds) v.env->sounds->queue(id);
}

}  // namespace

GG5PopUp::GG5PopUp(std::optional<Vec2> sz, std::string image, std::optional<Vec2> base) : m_given_base(base) {
    // Without a given size the view keeps the one it already has.
    if (sz) size = *sz;
    image_name = std::move(image);
}

void GG5PopUp::show() {
    hidden = false;
    if (ZWindow* w = window()) w->set_responder(this);
}

void GG5PopUp::hide() {
    hidden = true;
    // The responder role is given up only while this popup still holds it; another view may have
    // taken it since, and clearing it then would cut that view off.
    if (ZWindow* w = window(); w && w->responder() == this) w->set_responder(nullptr);
}

GG6PopupIngameShop::GG6PopupIngameShop(WidgetHost& host, std::optional<Vec2> sz, std::string image, std::optional<Vec2> base)
    : GG5PopUp(sz, std::move(image), base), m_host(host) {
    set_class_name("GG6PopupIngameShop");
}

void GG6PopupIngameShop::built() {
    // The children exist here: the layout built them in the base construction.
    const std::optional<Vec2> content = m_given_base ? m_given_base : class_base_scale;
    if (content) {
        for (const auto& c : children()) c->base_scale = *content;
    }
    // The item table is taken once here, and both the slots and the purchase look items up in it.
    m_items = m_host.shop_items;
    m_items_view = ci("group_item_portraits");
    // This calls the shop's own hide(), so the host is told as well.
    if (ZView* back = ci("button_room_back")) back->on_click_fn = [this](ZView&) { hide(); };
}

// The slots and the gem count are filled before the entry animations start, and the host is told
// last, when the popup is complete. Without an active slot the gems show as 0.
void GG6PopupIngameShop::show(const std::vector<std::string>& selected_items) {
    GG5PopUp::show();
    refresh_items(selected_items);
    show_items();
    const TablePtr slot = m_host.active_slot ? m_host.active_slot() : nullptr;
    refresh_gems(slot ? slot->get("gems").number_or(0) : 0);
    if (auto* t = ci_as<GGTimeline>("timeline_room_back_btn")) t->start("btn_back_in");
    if (auto* t = ci_as<GGTimeline>("timeline_gems")) t->start("gems_in");
    if (m_host.show_ingame_shop) m_host.show_ingame_shop();
}

void GG6PopupIngameShop::hide() {
    GG5PopUp::hide();
    if (m_host.hide_ingame_shop) m_host.hide_ingame_shop();
}

void GG6PopupIngameShop::show_items() {
    if (m_items_view) m_items_view->hidden = false;
}

void GG6PopupIngameShop::refresh_gems(double amount) { set_text(ci("label_map_gems"), format_number(amount)); }

void GG6PopupIngameShop::refresh_items(const std::vector<std::string>& selected_items) {
    const TablePtr slot = m_host.active_slot ? m_host.active_slot() : nullptr;
    const Table* status = nullptr;
    if (slot) {
        if (const Table* items = slot->get("items").if_table()) status = items->get("status").if_table();
    }
    for (std::size_t i = 0; i < selected_items.size(); ++i) {
        const std::string& item = selected_items[i];
        // The index picks the view, so the first item goes to "group_item_portrait_01". An item
        // without a view or a shop record is skipped and the ones after it do not move up.
        ZView* sv = m_items_view ? m_items_view->ci("group_item_portrait_0" + std::to_string(i + 1)) : nullptr;
        if (!sv || !m_items || !m_items->get(item).is_table()) continue;
        // An item "potion" is looked up as "ITEM_POTION_NAME"; without an environment the raw name
        // is shown.
        set_text(sv->ci("label_item_name"), env ? env->localized("ITEM_" + ascii_upper(item) + "_NAME") : item);
        set_text(sv->ci("label_item_count"), format_number(status ? status->get(item).number_or(0) : 0));
        set_text(sv->ci("label_button_select"), format_number(m_items->get(item).as_table()->get("cost").number_or(0)));
        if (ZView* portrait = sv->ci("image_item_portrait")) portrait->image_name = "item_thumb_" + item;
        // The state is kept by view, so a later call with other items overwrites it. The click
        // handler captures just the view and finds the item at click time, so it buys what the
        // slot shows then.
        SlotState& st = m_slots[sv];
        st.item_shown = item;
        st.buy_fx = sv->ci_as<GGAni>("animation_item_buy_fx");
        if (st.buy_fx) st.buy_fx->loop = false;
        if (ZView* select = sv->ci("button_select")) select->on_click_fn = [this, sv](ZView&) { buy_item(*sv); };
    }
}

void GG6PopupIngameShop::buy_item(ZView& slot_view) {
    const auto st = m_slots.find(&slot_view);
    if (st == m_slots.end() || !m_items) return;
    const std::string& item = st->second.item_shown;
    const Table* rec = m_items->get(item).if_table();
    const double cost = rec ? rec->get("cost").number_or(0) : 0;
    // The host's purchase holds the rule (gems enough) and saves the slot.
    if (!m_host.buy_item || !m_host.buy_item(item, cost)) {
        queue_sound(*this, "GUIButtonUnavailable");
        return;
    }
    queue_sound(*this, "GUIBuyUpgrade");
    // Gems and count are read from the slot after the purchase, not computed from the cost, so the
    // labels show what the host stored.
    const TablePtr slot = m_host.active_slot ? m_host.active_slot() : nullptr;
    const Table* items = slot ? slot->get("items").if_table() : nullptr;
    const Table* status = items ? items->get("status").if_table() : nullptr;
    refresh_gems(slot ? slot->get("gems").number_or(0) : 0);
    set_text(slot_view.ci("label_item_count"), format_number(status ? status->get(item).number_or(0) : 0));
    if (GGAni* fx = st->second.buy_fx) {
        // Going back to the start replays the effect on each purchase; refresh_items() turned
        // looping off, so it does not repeat by itself.
        fx->ts = 0;
        fx->last_frame = 0;
        fx->hidden = false;
    }
}

void SkipCinematicView::update(double dt) {
    ZView::update(dt);
    if (hidden || children().empty()) return;
    ZView& button = *children().front();
    // The button's resting position is taken at the first visible update. Each later update starts
    // from it, so the shift does not add up from frame to frame.
    if (!m_seen) {
        m_seen = true;
        m_curtain = window() ? window()->get_child_by_id("curtain_bottom_view") : nullptr;
        m_base_y = button.pos.y;
    }
    double shift = 0;
    // The window is asked whether it still holds the curtain before the stored pointer is read,
    // because the curtain may have been removed since it was found.
    if (m_curtain && window() && window()->holds(m_curtain) && m_curtain->hidden) {
        shift = m_curtain->field("hidden_y").number_or(0) - m_curtain->field("shown_y").number_or(0);
    }
    // The shift is divided by this view's scale to get local units: a curtain travel of 100 at a
    // scale of 0.5 moves the button by 200. A scale of 0 gives no shift.
    const double k = scale.y * base_scale.y;
    button.pos.y = m_base_y + (k != 0 ? shift / k : 0);
}

GGLoadingSword::GGLoadingSword() = default;

bool GGLoadingSword::set_key(std::string_view key, const Value& v) {
    if (key == "fill_max") {
        fill_max = v.number_or(fill_max);
        return true;
    }
    if (key == "shine_fade_in") {
        shine_fade_in = v.number_or(shine_fade_in);
        return true;
    }
    if (key == "align_debug") {
        align_debug = ui_flag_of(v);
        return true;
    }
    return ZView::set_key(key, v);
}

void GGLoadingSword::on_loading_init(double s) {
    ZView* off = ci("loading_sword_off");
    ZView* clip_view = ci("loading_sword_clip");
    ZView* on = clip_view ? clip_view->ci("loading_sword_on") : nullptr;
    // Without these three views m_parts is not set here, and the other methods check it before
    // they touch a view.
    if (!off || !clip_view || !on) return;  // inert
    off->anchor = {off->size.x / 2, off->size.y / 2};
    off->scale = {s, s};
    clip_view->scale = {s, s};
    on->anchor = {0, 0};
    ZView* shine = ci("loading_sword_shine");
    ZView* mask = ci("loading_sword_mask");
    if (shine) {
        shine->anchor = {shine->size.x / 2, shine->size.y / 2};
        shine->scale = {s, s};
        shine->hidden = true;
    }
    if (mask) {
        mask->anchor = {off->size.x / 2, off->size.y / 2};
        mask->pos = off->pos;
        mask->scale = {s, s};
        mask->hidden = true;
    }
    // Position, size and scale are recorded once; set_fill() computes from these values and not
    // from views it has already moved.
    m_parts = Parts{off, clip_view, on, shine, mask, off->pos.x, off->pos.y, on->size.x, on->size.y, s};
    revealed = false;
    set_fill(0);
}

void GGLoadingSword::set_fill(double p) {
    if (!m_parts) return;
    const Parts& q = *m_parts;
    p = std::clamp(p, 0.0, 1.0);
    const double fill = p * fill_max;
    const double top = q.cy - q.h * q.scale / 2;
    // The clip window moves down by the unfilled part while the image inside moves up by the same
    // amount, so the sword stands still as it is uncovered. With h = 100, scale 2, top 200 and
    // fill 0.25, the clip starts at 200 + 150 + 6 = 356 and the image at -75, which is -150
    // scaled, so its top is at 206 as for any other fill. Sizes and the inner position are
    // unscaled because the clip view carries the scale.
    q.clip->pos = {q.cx - q.w * q.scale / 2, top + (1 - fill) * q.h * q.scale + 6};
    q.clip->size = {q.w, fill * q.h};
    q.on->pos = {0, -(1 - fill) * q.h};
    if (q.shine) {
        q.shine->pos.y = q.clip->pos.y;
        // The fade follows the progress itself, not the fill: with shine_fade_in at 0.1, a
        // progress of 0.05 gives alpha 0.5. A value of 0 or less means full alpha at once and
        // avoids the division.
        q.shine->alpha = shine_fade_in > 0 ? std::clamp(p / shine_fade_in, 0.0, 1.0) : 1.0;
        q.shine->hidden = q.clip->hidden;
    }
}

// The shine is not shown here; it copies the clip's visibility at the next set_fill().
void GGLoadingSword::on_doors_closed() {
    revealed = true;
    if (!m_parts) return;
    m_parts->off->hidden = false;
    m_parts->clip->hidden = false;
    if (m_parts->mask) m_parts->mask->hidden = false;
}

void GGLoadingSword::set_progress(double p) {
    // Progress reported before the doors have closed is dropped, so the fill stays at 0 until
    // then.
    if (!revealed) return;
    set_fill(align_debug ? 1 : p);
}

void GGLoadingSword::on_opening() {
    revealed = false;
    if (m_parts) {
        // The lit sword is not in the list because it lies inside the clip view, which is hidden
        // here.
        for (ZView* v : {m_parts->off, m_parts->clip, m_parts->shine, m_parts->mask}) {
            if (v) v->hidden = true;
        }
    }
    set_fill(0);
}

}  // namespace zq
