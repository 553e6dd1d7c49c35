#pragma once
// The game's enemy records, registered after the framework's.

#include <filesystem>
#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/templates/template_files.hpp"

namespace zq::game {

/// The enemies' template files under the game's data folder, in load order
/// (each file's bases are the framework's or its own).
std::vector<std::filesystem::path> enemy_template_files(const std::filesystem::path& data_dir);

/// Loads the enemies' template files in order. A template's free field
/// `difficulty` maps property paths of number fields to their lists by
/// difficulty; each list goes into the free fields of the field's record
/// under the field's name, where the difficulty patch picks the entry. A
/// path that names no number field is a problem of that template.
TemplateFileLoad load_enemy_templates(EntityDb& db, const std::vector<std::filesystem::path>& files,
                                      const BalanceLookup& balance);

/// Loads the enemies' template files of the game's data folder with the
/// shared balance table (`who` names the reader in its error); a file that
/// does not load throws with the load's report.
void load_game_enemy_files(EntityDb& db, std::string_view who);

/// Registers every enemy family's records on the shared table.
void register_game_enemy_behaviours(EntityDb& db);

}  // namespace zq::game
