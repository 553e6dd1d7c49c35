#pragma once
// The game's upgrade tree as every program makes it for its stages: the
// effects file of the data folder over the game's balance table.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq::game {

/// The tree over `data_dir`/upgrade_effects.tbl; lines go to `logs`.
std::unique_ptr<UpgradeTree> make_game_upgrade_tree(LogHub& logs, const std::filesystem::path& data_dir);

/// Buys `nodes` of `hero`'s tree into `slot` one by one, in order, as the
/// hero room's tree does: each must be offered (the nodes before it on the
/// way from the origin bought, no choice shutting it out) and paid by the
/// points the hero's level gives (skill_points_for_hero_level) less those
/// its bought nodes cost. The level is that of `xp` (none: the slot's), at
/// least the hero's starting level; `xp` is written as the hero's
/// experience. Answers why a node cannot be bought, leaving the slot as it
/// was; empty when all were bought.
std::string learn_hero_tree(Table& slot, const std::filesystem::path& data_dir, const std::string& hero,
                            std::optional<double> xp, const std::vector<std::string>& nodes);

}  // namespace zq::game
