#pragma once
// The three unit rooms over the map: towers (no levels or tree), heroes
// (levels by experience, points by level, the hero's tree) and powers
// (levels by experience, one point a level after the first, the power's tree).

#include "game/menus/tower_ring_room.hpp"
#include "game/rooms/unit_room.hpp"

namespace zq {

// On desktop the equipped towers stand in the tower ring, whose slots show,
// pick and swap them (TowerRingItemButton); elsewhere in the slot row.
class TowerRoomView final : public UnitRoomView, public TowerRingRoom {
public:
    explicit TowerRoomView(MenuScreen& screen);
    using UnitRoomView::show_unit;
    using UnitRoomView::unit_shown;
    /// Whether the room shows its towers in the ring.
    bool has_ring() const { return !roster_sel_items.empty(); }

    void pick_unit_start(bool drag_reordering) override;
    void pick_unit_stop() override;
    void show_unit(std::string_view tower) override;
    void refresh_selected() override;

protected:
    void refresh_skills() override;
    void configured() override;
    void refresh_slots() override;
    void pick_start() override;
    void pick_stop() override;

private:
    void shake_ring(bool on);
    /// The text key of the tower's type line; empty for a tower of no family.
    std::string tower_type_key(const std::string& tower) const;
};

class HeroRoomView final : public UnitRoomView {
public:
    explicit HeroRoomView(MenuScreen& screen);
    std::vector<std::string> units() const override;
    RoomUnitLevel unit_level(const std::string& unit) const override;
};

class PowerRoomView final : public UnitRoomView {
public:
    explicit PowerRoomView(MenuScreen& screen);
    RoomUnitLevel unit_level(const std::string& unit) const override;

protected:
    /// The bought nodes' previews, then the type line of the power shown.
    void refresh_skills() override;
};

}  // namespace zq
