/*
 * Leaves levels, templates and store untouched, so a run on this base class goes unpatched.
 */
#include "framework/sim/upgrade_tree.hpp"

namespace zq {

void UpgradeTree::set_levels(const TablePtr&) {}

void UpgradeTree::patch_templates(EntityDb&, std::optional<double>) {}

void UpgradeTree::patch_level(Store&) {}

TablePtr UpgradeTree::get_upgrade(std::string_view) const {
    // Null whatever the name, so callers must check before reading fields.
    return nullptr;
}

}  // namespace zq
