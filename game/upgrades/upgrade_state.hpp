#pragma once
// The bought nodes of every upgrade tree as the rest of the game sees them:
// the rooms hand over the save slot's `upgrades_trees` after every change,
// the tree evaluation and the stage's upgrade tree ask it what is bought.

#include <string_view>

#include "framework/core/value.hpp"

namespace zq::game {

class UpgradeState {
public:
    /// Takes `upgrades_trees` (tree name -> list of node ids in buying
    /// order) as the bought state of every tree; a copy is kept, so later
    /// edits of the caller's table change nothing until handed over again.
    void set_levels(const TablePtr& upgrades_trees);
    /// `node` stands in the list of `tree` of the last table handed over.
    bool has_upgrade(std::string_view tree, std::string_view node) const;
    /// The bought node ids of `tree` in buying order; none for a tree without a list.
    std::vector<std::string> bought(std::string_view tree) const;
    /// The table last handed over (never null).
    const TablePtr& levels() const { return m_levels; }

private:
    TablePtr m_levels = Table::make();
};

}  // namespace zq::game
