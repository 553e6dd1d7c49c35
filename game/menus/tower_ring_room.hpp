#pragma once
// What a slot of the tower ring (game/map, TowerRingItemButton) asks of the
// tower room that holds it: the ring's slots and their home places, the
// picking mode, the tower on display. The tower room (game/rooms)
// implements it; the slot finds it among its ancestors. The room fills
// the slots through TowerRingSlot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

class ZView;

/// What the tower room asks of one slot of its ring (TowerRingItemButton).
class TowerRingSlot {
public:
    virtual ~TowerRingSlot() = default;
    /// Shows a tower ("tower_" + its name).
    virtual void set_unit(const std::string& name, bool alert = false, const Value& stats = {}) = 0;
    /// Shows the lock of an empty slot.
    virtual void set_locked() = 0;
    /// The highlight of the tower on display.
    virtual void set_state(bool selected) = 0;
    /// Starts or stops the shake of a picking target.
    virtual void shake(bool mode) = 0;
};

class TowerRingRoom {
public:
    virtual ~TowerRingRoom() = default;
    /// Starts the picking mode (every slot shakes); `drag_reordering` when a drag started it.
    virtual void pick_unit_start(bool drag_reordering) = 0;
    /// Ends it: the shake stops and the slots are refreshed from the save slot.
    virtual void pick_unit_stop() = 0;
    /// Shows a tower (its name without "tower_") in the room.
    virtual void show_unit(std::string_view tower) = 0;
    /// After an equip: the selected towers and the upgrade tree again.
    virtual void refresh_selected() = 0;
    /// The room-select sound of a tower; none.
    virtual std::optional<std::string> taunt_of(std::string_view tower) { (void)tower; return std::nullopt; }

    /// The ring's slots by position (index 0 is position 1) and their home places.
    std::vector<ZView*> roster_sel_items;
    std::vector<Vec2> roster_sel_positions;
    /// Positions (1-based) of the slot under a drag and of the dragged slot.
    std::optional<int> hover_idx, drag_idx;
    bool picking_units_slot = false;
    bool drag_reordering = false;
    std::string savegame_group = "towers";
    /// The tower on display.
    std::string unit_shown;
};

}  // namespace zq
