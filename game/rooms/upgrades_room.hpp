#pragma once
// The global upgrades room over the map (class "UpgradesRoomView", layout
// "room_tower_upgrade"): the four tower families' trees, bought with the
// points campaign progress allows; a reset empties the four lists.

#include <string>
#include <vector>

#include "game/menus/room_view.hpp"

namespace zq {

class HexTreeView;

class UpgradesRoomView final : public RoomView {
public:
    explicit UpgradesRoomView(MenuScreen& screen);
    void show() override;

    /// The allowance of the highest main-campaign stage won (stage 1's when
    /// none), less the costs of every node bought in the four trees.
    double available_points() const;
    /// Points are left and some family's tree offers a node they pay for.
    bool has_something_to_take() const override;
    /// The points into the label, and every tree evaluated again.
    void refresh_trees();

    static const std::vector<std::string>& families();

private:
    void build_content();
    void reset();

    ZView* m_content = nullptr;
    std::vector<HexTreeView*> m_trees;
};

}  // namespace zq
