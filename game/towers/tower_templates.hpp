#pragma once
// The game's tower templates: data files under data/templates/towers/, one
// per family, read after the base and projectile templates with every
// tuning number taken from the balance table.

#include <filesystem>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/templates/template_files.hpp"

namespace zq::game {

/// The balance table's values by key path, for the template reader.
BalanceLookup balance_lookup(const Table& root);

/// The tower families' files below `data_dir`, in load order.
std::vector<std::filesystem::path> tower_template_files(const std::filesystem::path& data_dir);

/// Registers the tower templates of `data_dir` with the balance table read
/// from its `balance/balance.btbl`; throws with every problem found.
void register_game_tower_templates(EntityDb& db, const std::filesystem::path& data_dir);

/// The registration step of the game's load list: the data folder "data"
/// of the working directory.
void register_game_tower_templates(EntityDb& db);

/// Registers every tower record of the game, one file's row table after
/// another. Rows that replace a framework record's hook say so
/// (RowWrites::replaces): the zq1 archer's and engineer's updates and the
/// mage's info panel (tower_info.cpp).
void register_game_tower_behaviours(EntityDb& db);

}  // namespace zq::game
