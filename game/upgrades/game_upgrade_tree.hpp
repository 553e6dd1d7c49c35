#pragma once
// The game's upgrade tree for a stage: takes the slot's bought tree nodes,
// patches the freshly loaded templates with what the bought nodes of the
// power and global trees change (data/upgrade_effects.tbl, numbers from the
// balance table), and gives the heroes of the run the skill levels their
// bought hero-tree nodes teach.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "game/upgrades/upgrade_state.hpp"

namespace zq::game {

/// The highest level a hero skill reaches through its tree.
inline constexpr double HERO_SKILL_MAX_LEVEL = 3;

class GameUpgradeTree : public UpgradeTree {
public:
    /// `effects`: the table of data/upgrade_effects.tbl; `balance`: the
    /// balance table's root, whose blocks give the effects' numbers.
    GameUpgradeTree(LogHub& logs, TablePtr effects, TablePtr balance);

    /// Reads the effects file; an unreadable one is logged and gives none.
    static TablePtr load_effects(const std::filesystem::path& file, const Logger& log);

    void set_levels(const TablePtr& levels) override;
    void patch_templates(EntityDb& db, std::optional<double> max_upgrade_level) override;
    void patch_level(Store& store) override;
    /// The record of a named upgrade of the effects file's `named` when its
    /// node is bought: the node's balance block with the named fields.
    TablePtr get_upgrade(std::string_view name) const override;

    const UpgradeState& state() const { return m_state; }

private:
    Value number_of(std::string_view tree, std::string_view node, const Value& arg) const;
    Value balance_at(std::string_view path) const;
    void apply(const EntityPtr& t, std::string_view tree, std::string_view node, const std::string& path,
               const std::string& op, const Value& arg) const;
    void add_aura(const EntityPtr& t, const Value& name) const;

    /// What a global tree's changes reach.
    struct Family {
        std::vector<EntityPtr> towers, bullets, soldiers;
    };
    static Family family_of(EntityDb& db, const Table& types);

    Logger m_log;
    TablePtr m_effects;
    TablePtr m_balance;
    UpgradeState m_state;
};

}  // namespace zq::game
