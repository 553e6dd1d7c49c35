#pragma once
// The game's load list, at the top of the game below its programs: every
// record of the game, registered on the shared table after the framework's,
// so a record of the same name replaces the framework's for every template
// that binds it, then every template. The registry runs the registrations
// again at every load, so each stage run starts from a fresh table with the
// game's records and replacements applied again. The families below know
// nothing of this list; each offers its own register functions.

#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/tools/stage_runner.hpp"

namespace zq::game {

/// The behaviour modules chained on the shared table, in load order.
std::vector<std::string_view> chained_scripts();

/// Registers every game record (after register_framework_behaviours).
void register_game_behaviours(EntityDb& db);

/// Loads the enemies' template files of the checkout's data folder with the
/// balance table.
void register_game_enemy_templates(EntityDb& db);
/// The plain build spot `tower_holder`, as the stages add it, for scenes
/// played outside a stage.
void register_game_build_spot(EntityDb& db);

/// The registry's load list of a stage with the game's records: the
/// components, the framework's records, the game's, the base templates,
/// then the game's own templates.
std::vector<Registration> game_registrations();

/// The game as the headless runner plays it: the load list and every
/// stage script.
StageProgram game_stage_program();

}  // namespace zq::game
