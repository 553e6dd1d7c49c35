#pragma once
// The unit rooms' two small buttons. An equipped slot shows its unit's
// face, the dot of a unit with points to spend, the frame of the unit the
// room shows and the mark of a unit whose experience comes faster; it
// shakes while the room waits for the player to pick a slot. A skill
// preview of the info panel wears its frame while its tooltip shows.

#include <string>

#include "game/widgets/widget_classes.hpp"

namespace zq {

class UnitSelectionSlotButton : public GG5Button {
public:
    using GG5Button::GG5Button;
    std::string_view class_name() const override { return "HeroSliderItemView"; }
    void built() override;
    void update(double dt) override;

    /// Shows the unit `full_name` ("icon_room_" + it), its dot and its mark; enables the button.
    void set_unit(const std::string& full_name, bool alert, bool extra_xp);
    /// The frame of the unit shown.
    void set_state(bool selected);
    /// Hides the mark, the dot and the frame; the face and the enabled state stay.
    void set_locked();
    /// A slot without a unit: disabled, no face, no marks.
    void set_empty();
    /// Starts (each time with a new swing) or stops the shake; stopped, it stands straight.
    void shake(bool on);
    bool shaking() const { return m_shaking; }
    double angle_offset() const { return m_angle_offset; }

    std::string unit_name;

    static constexpr double k_rot_amp = 0.015, k_rot_speed = 4;

private:
    bool m_shaking = false;
    double m_angle_offset = 1;
    double m_clock = 0;
    double m_pulse_t = 0, m_pulse_phase = 0;
};

class BaseRoomSkillPreviewButton : public GG5Button {
public:
    using GG5Button::GG5Button;
    std::string_view class_name() const override { return "BaseRoomSkillPreviewButton"; }
    void built() override;
    /// The selection frame and the focus face, on or off.
    void mark(bool selected);
    bool selected() const { return m_selected; }

private:
    bool m_selected = false;
};

/// Registers both classes on `factory`.
void register_unit_slot_buttons(UiFactory& factory);

}  // namespace zq
