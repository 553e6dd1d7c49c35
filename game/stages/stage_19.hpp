#pragma once
// Stages 19 and 20, the bandit camps.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stages 19 and 20 to `table`.
void add_stage_scripts_19(StageScriptTable& table);
/// The behaviours of stages 19 and 20.
void register_stage_19_behaviours(EntityDb& db);
/// The templates of stages 19 and 20.
void register_stage_19_templates(EntityDb& db);

}  // namespace zq::game
