#pragma once
// Stage 21, the bandit fortress with its trapdoors and throne.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 21 to `table`.
void add_stage_scripts_21(StageScriptTable& table);
/// The behaviours of stage 21.
void register_stage_21_behaviours(EntityDb& db);
/// The templates of stage 21.
void register_stage_21_templates(EntityDb& db);

}  // namespace zq::game
