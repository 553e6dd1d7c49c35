#pragma once
// The hex-grid upgrade tree of one unit (class "HexTreeView") over the
// cells its layout holds (group_hero_lvl_tree and the other tree layouts): a
// node button per node cell ("button_upgrade_<x>_<y>"), a lit piece per link
// ("connection_<x>_<y>") over the layout's grey one, a joint per mask cell
// ("mask_<x>_<y>") and the unit at the root ("button_tower_roster"). A cell
// the layout lacks is not drawn. A first tap on a node shows its tooltip, a
// second buys it (or swaps it in for the choice taken at its decision); the
// slot is saved at once and the room told.

#include <functional>
#include <map>
#include <string>

#include "framework/ui/kit_views.hpp"
#include "game/widgets/widget_classes.hpp"
#include "game/upgrades/upgrade_graph.hpp"

namespace zq {

class MenuScreen;

/// A node button of a tree (class "GGHexGridNode"): the tree view binds it
/// and shows its state's parts.
class HexGridNode final : public GG5Button {
public:
    using GG5Button::GG5Button;
    std::string_view class_name() const override { return "GGHexGridNode"; }
};

class HexTreeView : public ZView {
public:
    explicit HexTreeView(MenuScreen& screen);
    std::string_view class_name() const override { return "HexTreeView"; }
    bool set_key(std::string_view key, const Value& value) override;
    void update(double dt) override;

    /// "hero" or "power": the room kind the tree belongs to.
    std::string menu_type;
    /// The points the shown unit has left, asked at every refresh.
    std::function<double()> remaining_points;
    /// After every purchase, swap or reset.
    std::function<void()> on_modified;

    /// Shows the tree of a unit (its full name); locked: nothing can be bought.
    void show_tree(const std::string& full_name, bool locked = false);
    /// Evaluates the shown tree against the slot again.
    void refresh_graph();
    /// Taps on a node as the player's tap does (the buttons call it).
    void tap_node(const std::string& node);
    const game::TreeEvaluation& evaluation() const { return m_eval; }
    const std::string& selected() const { return m_selected; }
    /// "bought", "available", "dear" (too few points), "swap" or "unreachable".
    std::string node_state(const std::string& node) const {
        const auto it = m_states.find(node);
        return it == m_states.end() ? std::string() : it->second;
    }

    /// The button of a node of the shown tree; none.
    ZView* node_view(const std::string& node) const;
    /// Whether `tree` offers a node that `points` pay for, as the slot stands.
    static bool offers_a_node(MenuScreen& screen, const std::string& tree, double points);

private:
    void bind_cells();
    void show_node(ZView& b, const std::string& node, const std::string& state);
    bool buy(const std::string& node);
    void show_tooltip(const std::string& node);
    std::string state_text(const std::string& node) const;

    MenuScreen& m_screen;
    game::UpgradeGraph m_graph;
    game::UpgradeState m_state;
    game::TreeEvaluation m_eval;
    std::string m_tree;
    std::string m_selected;
    std::map<std::string, std::string> m_states;
    bool m_locked = false;
    ZView* m_flash = nullptr;  ///< the flash of the node tapped last, fading
};

}  // namespace zq
