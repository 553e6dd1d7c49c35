#pragma once
// The powers' templates: the data files under data/templates/powers/, with
// their balance references resolved from the game's balance table, and the
// framework's reinforcements launcher given the game's one-tick update and
// cooldown (a template of the framework cannot be written again in data).

#include <filesystem>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The powers' template files under the game's data folder, in load order.
std::vector<std::filesystem::path> power_template_files(const std::filesystem::path& data_dir);

/// Registers the powers' templates on `db` (after the framework's). Throws
/// std::runtime_error with every problem of every file.
void register_power_templates_from(EntityDb& db, const std::filesystem::path& data_dir, const Table& balance);

/// As a registration step: the balance table `data/balance/balance.btbl`
/// and the files under `data/`, both from the working folder (the
/// repository root, as the programs and tests run).
void register_power_templates(EntityDb& db);

}  // namespace zq::game
