/*
 * Answers what is bought by searching lists of node ids in a table that set_levels replaces as a
 * whole.
 */
#include "game/upgrades/upgrade_state.hpp"

namespace zq::game {

void UpgradeState::set_levels(const TablePtr& upgrades_trees) {
    // A null argument becomes an empty table, because both lookups below dereference m_levels
    // without a test.
    m_levels = upgrades_trees ? upgrades_trees->deep_copy() : Table::make();
}

bool UpgradeState::has_upgrade(std::string_view tree, std::string_view node) const {
    const Table* list = m_levels->get(tree).if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        // Entries that are not strings are passed over.
        if (const std::string* s = v.if_string(); s && *s == node) return true;
    }
    return false;
}

std::vector<std::string> UpgradeState::bought(std::string_view tree) const {
    std::vector<std::string> out;
    if (const Table* list = m_levels->get(tree).if_table()) {
        for (const Value& v : list->array())
            if (const std::string* s = v.if_string()) out.push_back(*s);
    }
    return out;
}

}  // namespace zq::game
