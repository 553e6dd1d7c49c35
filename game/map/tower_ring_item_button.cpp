// A slot of the tower ring: its tower or lock, click, pick and drag swap.
#include "game/map/tower_ring_item_button.hpp"

#include <cmath>
#include <numbers>
#include <random>

#include "framework/engine/media.hpp"
#include "framework/ui/window.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/tower_ring_room.hpp"

namespace zq {

// Answers clicks and drags on one ring slot through the TowerRingRoom found among its ancestors.
// set_unit() and set_locked() fill the slot, and tower_name, empty when locked, then decides
// whether a drag or a plain click has any effect. During a drag the slot being entered writes
// hover_idx and drag_idx into the room, and on_dropped() on the dragged slot reads them to choose
// between a swap and a glide home. finish_drag() clears both, so it has to run after that choice.
// Ring positions count from 1, while the room's lists are indexed from 0.
TowerRingItemButton::TowerRingItemButton(MenuScreen& screen, std::string default_image, std::string focus_image)
    : GG5Button(std::move(default_image), std::move(focus_image)), m_screen(screen) {}

bool TowerRingItemButton::set_key(std::string_view key, const Value& v) {
    // The comma stores the name and then returns true to mark the key as taken. A value that isn't
    // a string leaves the name empty.
    if (key == "tower_name") return tower_name = std::string(v.string_or("")), true;
    return GG5Button::set_key(key, v);
}

void TowerRingItemButton::built() {
    GG5Button::built();
    m_thumb = ci("image_slot_icon");
    m_locked = ci("image_slot_locked");
    m_highlight = ci("image_tower_icon_equip_highligth");
    m_flash = ci("image_tower_icon_flash_01");
    if (m_highlight) m_highlight->hidden = true;
    // A slot starts out as locked: lock shown, disabled, no mouse entry. Only set_unit() opens it.
    if (m_locked) m_locked->hidden = false;
    if (m_flash) m_flash->alpha = 0;
    disable(false);
    disable_mouse_enter = true;
    propagate_drag = propagate_on_down = true;
    // A drag starts past a quarter of the slot, in the room's 320-of-768 units.
    set_field("drag_threshold", size.y / 4 * 320 / 768);
    set_field("down_bounce", false);
}

bool TowerRingItemButton::desktop() const { return !m_screen.services().is_mobile(); }

void TowerRingItemButton::queue_sound(std::string_view name) const {
    if (env && env->sounds) env->sounds->queue(name);
}

TowerRingRoom* TowerRingItemButton::room() const {
    // The room is an interface apart from ZView, so each ancestor is asked by dynamic_cast. The
    // result is null while the slot hangs under no room, and callers must test for that.
    for (ZView* v = parent(); v; v = v->parent()) {
        if (auto* found = dynamic_cast<TowerRingRoom*>(v)) return found;
    }
    return nullptr;
}

std::optional<int> TowerRingItemButton::position_in(const TowerRingRoom& ring) const {
    for (std::size_t i = 0; i < ring.roster_sel_items.size(); ++i) {
        // Compares identity, not tower names, so the answer follows the slot when a swap moves it
        // in the list. The third entry gives 3, and a slot the room doesn't list gives nothing.
        if (ring.roster_sel_items[i] == this) return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

void TowerRingItemButton::set_unit(const std::string& name, bool, const Value&) {
    // Only a leading "tower_" is cut: "tower_archers" is kept as "archers", the form the room and
    // the save slot use. The icon below takes the full name, "icon_room_tower_archers".
    tower_name = name.rfind("tower_", 0) == 0 ? name.substr(6) : name;
    if (m_thumb) {
        m_thumb->hidden = false;
        m_thumb->image_name = "icon_room_" + name;
    }
    if (m_locked) m_locked->hidden = true;
    disable_mouse_enter = false;
    can_drag = desktop();
    enable();
}

void TowerRingItemButton::set_locked() {
    tower_name.clear();
    can_drag = false;
    if (m_thumb) m_thumb->hidden = true;
    if (m_locked) m_locked->hidden = false;
    disable_mouse_enter = true;
    set_state(false);
    disable(false);
}

void TowerRingItemButton::set_state(bool selected) {
    // While the slot shakes as a target, the highlight belongs to the shake, so a change of
    // selection must not switch it off.
    if (team_target || !m_highlight) return;
    m_highlight->hidden = !selected;
}

void TowerRingItemButton::shake(bool mode) {
    team_target = mode;
    if (mode) {
        // All slots draw from this one generator, so each gets a slightly different swing and
        // speed and they don't shake in step. The fixed seed repeats the same series in every run.
        static std::mt19937 rng(5);
        rot_amp = std::uniform_real_distribution<double>(0.01, 0.015)(rng);
        rot_speed = std::uniform_real_distribution<double>(5.6, 5.9)(rng);
        if (m_highlight) m_highlight->hidden = false;
    } else {
        // update() stops writing the angle once team_target is false, so the slot would stay
        // tilted at its last angle without this.
        r = 0;
        if (m_highlight) {
            m_highlight->hidden = true;
            m_highlight->alpha = 1;
        }
    }
    image_name = default_image_name;
}

void TowerRingItemButton::update(double dt) {
    GG5Button::update(dt);
    if (!team_target) return;
    constexpr double tau = 2 * std::numbers::pi;
    // The angle swings between minus and plus rot_amp, rot_speed times per unit of ts. The
    // highlight pulses more slowly, between 0.8 and 1.
    r = rot_amp * std::cos(tau * ts * rot_speed);
    if (m_highlight) m_highlight->alpha = 0.9 + 0.1 * std::cos(tau * ts * 1.5);
}

void TowerRingItemButton::flash(double duration) {
    if (!m_flash) return;
    UiTweens* tw = tweens();
    // A second flash during the first would otherwise leave two fades driving the same alpha.
    if (tw) tw->cancel(m_flash);
    m_flash->alpha = 1;
    if (tw) tw->tween_fields(*m_flash, {{"alpha", 0}}, duration, EaseKind::quad_in);
}

void TowerRingItemButton::on_click(int, double, double) {
    if (disabled()) return;
    // A release that ends a drag is a drop, not a pick. on_dropped() clears is_dragging, so an
    // on_drag_end() that follows does nothing.
    if (is_dragging) return on_dropped(false);
    TowerRingRoom* rm = room();
    if (!rm) return;
    if (rm->drag_reordering) return rm->pick_unit_stop();
    queue_sound("GUIQuickMenuOpen");
    if (rm->picking_units_slot) {
        // The host needs the ring position, so it is found before anything is equipped. A slot
        // that the room doesn't list returns here and leaves the picking on.
        const std::optional<int> at = position_in(*rm);
        if (!at) return;
        queue_sound("GUIHeroTowerSelect");
        if (MapHost* host = map_host_of(m_screen)) host->equip_unit(rm->savegame_group, rm->unit_shown, *at);
        if (const std::optional<std::string> taunt = rm->taunt_of(rm->unit_shown)) queue_sound(*taunt);
        flash(0.5);
        rm->refresh_selected();
        rm->pick_unit_stop();
        rm->show_unit(rm->unit_shown);
        return;
    }
    if (!tower_name.empty()) {
        rm->show_unit(tower_name);
        flash(0.2);
    }
}

void TowerRingItemButton::on_drag(double dx, double dy) {
    TowerRingRoom* rm = room();
    if (!desktop() || tower_name.empty()) return;
    // on_drag() runs for every move, but these steps belong to the start alone. The flag holds
    // until on_dropped() clears it.
    if (!m_drag_started) {
        m_drag_started = true;
        // A glide left from an earlier drop would pull the slot away from the pointer.
        if (UiTweens* tw = tweens()) tw->cancel(this);
        queue_sound("GUITowerWheelTapOn");
        if (rm && !rm->picking_units_slot) rm->pick_unit_start(true);
        // Drawn above the other slots while it moves.
        if (ZView* p = parent()) {
            // `self` owns this very button between the two calls, so it stays alive while it moves
            // to the end of the parent's children.
            if (std::unique_ptr<ZView> self = p->remove_child(*this)) p->add_child(std::move(self));
        }
    }
    is_dragging = true;
    disable_mouse_enter = true;
    GG5Button::on_drag(dx, dy);
}

void TowerRingItemButton::on_drag_end() {
    if (is_dragging) on_dropped(false);
}

void TowerRingItemButton::on_enter(ZView* drag_view) {
    TowerRingRoom* rm = room();
    auto* dragged = dynamic_cast<TowerRingItemButton*>(drag_view);
    const std::optional<int> here = rm ? position_in(*rm) : std::nullopt;
    const std::optional<int> from = rm && dragged ? dragged->position_in(*rm) : std::nullopt;
    // A swap needs two different, listed and filled slots. In any other case the indices stay as
    // they are and the plain hover of the base class runs.
    if (rm && dragged && dragged != this && here && from && !tower_name.empty() && !dragged->tower_name.empty()) {
        rm->hover_idx = here;
        rm->drag_idx = from;
        if (UiTweens* tw = tweens()) tw->tween_fields(*this, {{"scale.x", 1.15}, {"scale.y", 1.15}}, 0.1, EaseKind::quad_out);
        return;
    }
    GG5Button::on_enter(drag_view);
}

void TowerRingItemButton::on_exit(ZView* drag_view) {
    TowerRingRoom* rm = room();
    auto* dragged = dynamic_cast<TowerRingItemButton*>(drag_view);
    // Only the slot whose drag was recorded may clear the record. After that, a drop outside any
    // slot finds no target and goes home.
    if (rm && dragged && rm->drag_idx && dragged->position_in(*rm) == rm->drag_idx) {
        rm->hover_idx.reset();
        rm->drag_idx.reset();
        if (UiTweens* tw = tweens()) tw->tween_fields(*this, {{"scale.x", 1}, {"scale.y", 1}}, 0.1, EaseKind::quad_out);
        return;
    }
    GG5Button::on_exit(drag_view);
}

void TowerRingItemButton::on_dropped(bool) {
    is_dragging = false;
    m_drag_started = false;
    disable_mouse_enter = false;
    TowerRingRoom* rm = room();
    if (!rm) return;
    UiTweens* tw = tweens();
    const std::optional<int> mine = position_in(*rm);
    // Homes belong to ring positions, not to slots: the swap below reorders the items but leaves
    // this list alone. A position outside the list gives the zero point.
    auto home = [rm](int position) {
        const std::size_t i = static_cast<std::size_t>(position - 1);
        return i < rm->roster_sel_positions.size() ? rm->roster_sel_positions[i] : Vec2{};
    };
    // A position of 0 would wrap to a huge index and fail the bound as well, so the list is read
    // only inside its range.
    auto* hovered = rm->hover_idx && static_cast<std::size_t>(*rm->hover_idx - 1) < rm->roster_sel_items.size()
                        ? dynamic_cast<TowerRingItemButton*>(rm->roster_sel_items[static_cast<std::size_t>(*rm->hover_idx - 1)])
                        : nullptr;
    if (rm->drag_idx && rm->hover_idx && mine == rm->drag_idx && hovered && !hovered->tower_name.empty()) {
        const int from = *rm->drag_idx, to = *rm->hover_idx;
        if (tw) {
            tw->cancel(this);
            tw->cancel(hovered);
            // Dragging slot 2 onto slot 4 sends the hovered slot to home 2 and this one to home 4.
            // The hovered slot also loses the enlargement that on_enter() gave it.
            const Vec2 a = home(from), b = home(to);
            tw->tween_fields(*hovered, {{"x", a.x}, {"y", a.y}, {"scale.x", 1}, {"scale.y", 1}}, 0.15, EaseKind::quad_out);
            tw->tween_fields(*this, {{"x", b.x}, {"y", b.y}}, 0.15, EaseKind::quad_out);
        }
        std::swap(rm->roster_sel_items[static_cast<std::size_t>(from - 1)], rm->roster_sel_items[static_cast<std::size_t>(to - 1)]);
        if (MapHost* host = map_host_of(m_screen)) {
            // Both places are written, since each holds a new tower. One call alone would leave
            // the same tower in the ring twice.
            host->equip_unit(rm->savegame_group, hovered->tower_name, from);
            host->equip_unit(rm->savegame_group, tower_name, to);
        }
        rm->refresh_selected();
    } else if (mine) {
        const Vec2 h = home(*mine);
        if (tw) tw->cancel(this);
        // The distance is the sum of both axes: an offset of (6, 5) counts as 11 and glides, while
        // (8, 0) snaps. Without tweens the slot snaps from any distance.
        if (std::abs(pos.x - h.x) + std::abs(pos.y - h.y) <= 10 || !tw) {
            pos = h;
        } else {
            tw->tween_fields(*this, {{"x", h.x}, {"y", h.y}}, 0.15, EaseKind::quad_out);
        }
    }
    finish_drag(*rm);
}

void TowerRingItemButton::finish_drag(TowerRingRoom& rm) {
    // on_dropped() has just allowed mouse entry for any slot, and this takes it back for an empty
    // one.
    disable_mouse_enter = tower_name.empty();
    rm.hover_idx.reset();
    rm.drag_idx.reset();
    queue_sound("GUITowerWheelTapOff");
    rm.pick_unit_stop();
}

void add_tower_ring_class(UiFactory& factory, MenuScreen& screen) {
    // The factory keeps a reference to the screen, so the screen must live as long as the factory
    // may build slots. The arguments come in the order of the two names: default image, then focus
    // image.
    factory.add("TowerRingItemButton", {{"default_image_name", "focus_image_name"}, [&screen](const std::vector<Value>& a) {
                                             return std::make_unique<TowerRingItemButton>(
                                                 screen, std::string(a[0].string_or("")), std::string(a[1].string_or("")));
                                         }});
}

}  // namespace zq
