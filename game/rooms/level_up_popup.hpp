#pragma once
// The level-up-with-gems popup of the hero and power rooms (class
// "PopUpLvlUpGems", layout "group_popup_lvlup_gems"): a target level chosen
// with plus and minus, its price in gems, and the purchase that moves the
// unit's saved experience to the start of that level.

#include <functional>
#include <string>
#include <vector>

#include "framework/ui/kit_views.hpp"
#include "game/rooms/unit_room_data.hpp"

namespace zq {

class MenuScreen;

class PopUpLvlUpGems : public ZView {
public:
    explicit PopUpLvlUpGems(MenuScreen& screen);
    std::string_view class_name() const override { return "PopUpLvlUpGems"; }
    void built() override;

    /// The unit shown: its slot group ("heroes", "powers"), name, caption,
    /// portrait image and level.
    void refresh_unit(const std::string& group, const std::string& unit, const std::string& caption,
                      const std::string& portrait, const RoomUnitLevel& level, std::vector<double> thresholds);
    /// The price of the target level: the missing experience in gems, to the nearest 10.
    double calculate_gems() const;
    int target_level() const { return m_target; }
    /// After a purchase (the room refreshes).
    std::function<void()> on_bought;

private:
    void refresh_gems();
    void step(int by);
    void buy();

    MenuScreen& m_screen;
    std::string m_group, m_unit;
    std::vector<double> m_thresholds;
    double m_xp = 0;
    int m_level = 1, m_target = 2, m_max = 2;
};

}  // namespace zq
