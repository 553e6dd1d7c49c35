#pragma once
// What the projectile test stages share: an upgrade tree that owns the
// upgrades a test names. Tests only.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq::behaviour_test {

/// An upgrade tree owning the upgrades of `chances` with those chances.
class TestUpgrades final : public UpgradeTree {
public:
    std::map<std::string, double, std::less<>> chances;
    TablePtr get_upgrade(std::string_view name) const override {
        const auto it = chances.find(name);
        if (it == chances.end()) return nullptr;
        return Table::make_record({{"chance", it->second}});
    }
};

}  // namespace zq::behaviour_test
