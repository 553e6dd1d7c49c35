#pragma once
// Stage 22, the elf rescue.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 22 to `table`.
void add_stage_scripts_22(StageScriptTable& table);
/// The behaviours of stage 22.
void register_stage_22_behaviours(EntityDb& db);
/// The templates of stage 22.
void register_stage_22_templates(EntityDb& db);

}  // namespace zq::game
