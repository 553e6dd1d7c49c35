#pragma once
// The three unit rooms over the map: towers (no levels or tree), heroes
// (levels by experience, points by level, the hero's tree) and powers
// (levels by experience, one point a level after the first, the power's tree).

#include "game/rooms/unit_room.hpp"

namespace zq {

class TowerRoomView final : public UnitRoomView {
public:
    explicit TowerRoomView(MenuScreen& screen);

protected:
    void refresh_skills() override;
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
};

}  // namespace zq
