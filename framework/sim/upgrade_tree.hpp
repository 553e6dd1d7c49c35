#pragma once
// The upgrade tree as a level run sees it: the player's upgrade levels go in
// before any template is patched, the owned upgrades patch the fresh
// templates, and behaviours ask for the record of an owned upgrade by name.
// This implementation owns no upgrade; the game's tree replaces it.

#include <optional>
#include <string_view>

#include "framework/core/value.hpp"

namespace zq {

class EntityDb;
class Store;

/// The upgrade tree (`store.services.upgrades`).
class UpgradeTree {
public:
    virtual ~UpgradeTree() = default;

    /// Takes the slot's upgrade levels (upgrade-line name -> level); called
    /// before any template patch of the run.
    virtual void set_levels(const TablePtr& levels);
    /// Applies the owned upgrades to the freshly loaded templates, no higher
    /// than `max_upgrade_level` when the stage caps them.
    virtual void patch_templates(EntityDb& db, std::optional<double> max_upgrade_level);
    /// May change the run's state once the starting gold is set.
    virtual void patch_level(Store& store);
    /// The record of an owned upgrade (fields by upgrade); none when not owned.
    virtual TablePtr get_upgrade(std::string_view name) const;
};

}  // namespace zq
