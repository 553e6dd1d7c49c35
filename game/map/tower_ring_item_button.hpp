#pragma once
// One slot of the tower room's ring on desktop: its tower's icon or a lock.
// A click shows its tower in the room, or, while the room picks a slot for
// the tower on display, equips that tower here; a filled slot dragged onto
// another filled slot swaps the two towers in the ring and in the save slot
// (class "TowerRingItemButton").

#include <optional>
#include <string>

#include "framework/ui/factory.hpp"
#include "game/menus/tower_ring_room.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {

class MenuScreen;
class TowerRingItemButton : public GG5Button, public TowerRingSlot {
public:
    TowerRingItemButton(MenuScreen& screen, std::string default_image, std::string focus_image);
    std::string_view class_name() const override { return "TowerRingItemButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;
    void on_click(int button, double x, double y) override;
    void on_enter(ZView* drag_view) override;
    void on_exit(ZView* drag_view) override;
    void on_drag(double dx, double dy) override;
    void on_drag_end() override;

    /// Shows a tower ("tower_" + its name); `alert` and `stats` are not used.
    void set_unit(const std::string& name, bool alert = false, const Value& stats = {}) override;
    /// Shows the lock.
    void set_locked() override;
    /// The highlight of the tower on display.
    void set_state(bool selected) override;
    /// Starts or stops the shake of a picking target.
    void shake(bool mode) override;
    /// Flashes the slot for `duration` seconds.
    void flash(double duration);
    /// The drop of a dragged slot.
    void on_dropped(bool istouch);
    /// Ends a drag in the room.
    void finish_drag(TowerRingRoom& room);

    std::string tower_name;
    bool team_target = false;
    double rot_amp = 0, rot_speed = 0;
    bool is_dragging = false;

private:
    TowerRingRoom* room() const;
    std::optional<int> position_in(const TowerRingRoom& room) const;
    void queue_sound(std::string_view name) const;
    bool desktop() const;

    MenuScreen& m_screen;
    ZView *m_thumb = nullptr, *m_locked = nullptr, *m_highlight = nullptr, *m_flash = nullptr;
    bool m_drag_started = false;
};

/// Registers the class on `factory`.
void add_tower_ring_class(UiFactory& factory, MenuScreen& screen);

}  // namespace zq
