#pragma once
// Stage 23, the druid's grove: won by its waves. The druid tower
// (stage_23_druid.cpp) throws rocks, heals every ally on the stage now and
// then and keeps the bear its second power buys (stage_23_bear.cpp, with the
// heal's light marks); the old brewer's mushroom puzzle and the grove's
// plants are in stage_23_brewer.cpp.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds the scripts of stage 23 to `table`.
void add_stage_scripts_23(StageScriptTable& table);
/// The behaviours of stage 23.
void register_stage_23_behaviours(EntityDb& db);
/// The templates of stage 23.
void register_stage_23_templates(EntityDb& db);

/// `tower_stage_23_druid` (update, get_info).
void register_stage_23_druid_behaviours(EntityDb& db);
/// `soldier_stage_23_druid_bear` (update, get_info) and
/// `controller_stage_23_druid_heal_fx` (update).
void register_stage_23_bear_behaviours(EntityDb& db);
/// `decal_stage_23_brewer`, `decal_stage_23_brewer_mushroom` and
/// `decal_stage_23_plants` (update).
void register_stage_23_brewer_behaviours(EntityDb& db);

}  // namespace zq::game
