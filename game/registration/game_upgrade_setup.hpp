#pragma once
// The game's upgrade tree as every program makes it for its stages: the
// effects file of the data folder over the game's balance table.

#include <filesystem>
#include <memory>

#include "framework/core/log.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq::game {

/// The tree over `data_dir`/upgrade_effects.tbl; lines go to `logs`.
std::unique_ptr<UpgradeTree> make_game_upgrade_tree(LogHub& logs, const std::filesystem::path& data_dir);

}  // namespace zq::game
