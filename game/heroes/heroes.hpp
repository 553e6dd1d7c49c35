#pragma once
// The game's heroes as one module: every hero record registered on the shared
// table, and the heroes' template files read with the balance table.

#include <filesystem>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the frame's launchers and every hero's records.
void register_hero_behaviours(EntityDb& db);

/// The heroes' template files under `data_dir`, in load order.
std::vector<std::filesystem::path> hero_template_files(const std::filesystem::path& data_dir);

/// Registers the heroes' templates from `data_dir`, their numbers taken from
/// `balance` (the root of the balance table); throws with every problem.
void register_hero_templates(EntityDb& db, const std::filesystem::path& data_dir, const Table& balance);

/// The registration step of the game's load list: the heroes' templates of
/// the data folder "data" of the working directory, with its balance table.
void register_game_hero_templates(EntityDb& db);

/// The level-up of a hero template by name, for the hero room, which fills
/// its panel outside a stage; nullptr for a name that is no hero of ours.
HeroLevelUpFn hero_level_up_for(std::string_view hero_template);

}  // namespace zq::game
