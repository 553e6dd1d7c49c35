/*
 * Setters on the slot button switch child views and flags, and update() turns those flags into
 * motion: a swing in r while shaking, a scale pulse while the experience mark shows. Children are
 * looked up by name at each use, and a layout that lacks one simply goes without it. The
 * registration at the end lets the factory build both button classes from two image names.
 */
#include "game/rooms/unit_slot_buttons.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace zq {
namespace {

// One generator serves all slots and is seeded on first use.
std::minstd_rand& swings() {
    static std::minstd_rand r{std::random_device{}()};
    return r;
}

// The faster-experience mark breathes: this much larger and smaller, this fast.
constexpr double k_pulse_amp = 0.025, k_pulse_rate = 10;

}  // namespace

void UnitSelectionSlotButton::built() {
    GG5Button::built();
    // A press or drag that starts on a slot also reaches the strip behind it.
    propagate_on_down = true;
    propagate_drag = true;
    // It swings about its centre; its place on the screen stays the layout's.
    if (anchor.x == 0 && anchor.y == 0) {
        // Anchor and position move by the same amount: a 60 by 60 slot at (100, 40) gets anchor
        // (30, 30) and position (130, 70), so its corner stays put. A non-zero anchor from the
        // layout is kept, and a second call would not shift it again.
        anchor = {size.x / 2, size.y / 2};
        pos = {pos.x + anchor.x, pos.y + anchor.y};
    }
}

void UnitSelectionSlotButton::update(double dt) {
    GG5Button::update(dt);
    m_clock += dt;
    if (m_shaking) r = k_rot_amp * std::cos(2 * std::numbers::pi * m_clock * k_rot_speed + m_angle_offset);
    if (ZView* mark = ci("group_xp_small_portrait"); mark && !mark->hidden) {
        m_pulse_t += dt;
        // The scale stays between 0.975 and 1.025.
        const double s = 1 + k_pulse_amp * std::sin(k_pulse_rate * m_pulse_t + m_pulse_phase);
        mark->scale = {s, s};
    }
}

void UnitSelectionSlotButton::set_unit(const std::string& full_name, bool alert, bool extra_xp) {
    unit_name = full_name;
    if (ZView* icon = ci("image_tower_icon")) {
        icon->image_name = "icon_room_" + full_name;
        icon->hidden = false;
    }
    if (ZView* a = ci("alert_heroes")) a->hidden = !alert;
    if (ZView* lock = ci("image_equipped_unit_slot_locked_icon")) lock->hidden = true;
    if (ZView* mark = ci("group_xp_small_portrait")) {
        // Only a mark that was hidden gets a new phase, so setting the unit again does not make a
        // running pulse jump.
        if (extra_xp && mark->hidden) {
            m_pulse_t = 0;
            m_pulse_phase = std::uniform_real_distribution<double>(0, 10)(swings());
        }
        mark->hidden = !extra_xp;
        // update() leaves a hidden mark alone, so the last pulse scale would otherwise remain on
        // it.
        if (!extra_xp) mark->scale = {1, 1};
    }
    enable();
}

void UnitSelectionSlotButton::set_state(bool selected) {
    if (ZView* f = ci("frame_selected")) f->hidden = !selected;
}

void UnitSelectionSlotButton::set_locked() {
    for (const char* part : {"group_xp_small_portrait", "alert_heroes", "frame_selected"})
        if (ZView* v = ci(part)) v->hidden = true;
}

void UnitSelectionSlotButton::set_empty() {
    unit_name.clear();
    disable(false);
    set_locked();
    if (ZView* icon = ci("image_tower_icon")) icon->hidden = true;
}

void UnitSelectionSlotButton::shake(bool on) {
    // The offset is drawn only when starting from rest; a repeated shake(true) keeps the swing
    // going evenly.
    if (on && !m_shaking) m_angle_offset = std::uniform_int_distribution<int>(1, 4)(swings());
    m_shaking = on;
    // update() writes r only while shaking, so the last tilt has to be cleared here.
    if (!on) r = 0;
}

void BaseRoomSkillPreviewButton::built() {
    GG5Button::built();
    mark(false);
}

void BaseRoomSkillPreviewButton::mark(bool selected) {
    m_selected = selected;
    if (ZView* f = ci("frame_selected")) f->hidden = !selected;
}

void register_unit_slot_buttons(UiFactory& f) {
    f.add("UnitSelectionSlotButton", {{"default_image_name", "focus_image_name"}, [](const std::vector<Value>& a) {
              return std::make_unique<UnitSelectionSlotButton>(std::string(a[0].string_or("")), std::string(a[1].string_or("")));
          }});
    f.add("BaseRoomSkillPreviewButton", {{"default_image_name", "focus_image_name"}, [](const std::vector<Value>& a) {
              return std::make_unique<BaseRoomSkillPreviewButton>(std::string(a[0].string_or("")), std::string(a[1].string_or("")));
          }});
}

}  // namespace zq
