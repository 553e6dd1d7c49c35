#pragma once
// Stage 24, the fleet and the lighthouse; and the test stage.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 24 and the test stage to `table`.
void add_stage_scripts_24(StageScriptTable& table);
/// The behaviours of stage 24 and the test stage.
void register_stage_24_behaviours(EntityDb& db);
/// The templates of stage 24 and the test stage.
void register_stage_24_templates(EntityDb& db);

}  // namespace zq::game
