#pragma once
// Stage 18, the last battle: the phase driver, nightfall, the portals and the
// wasteland.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Adds stage 18's script to `table`.
void add_stage_scripts_18(StageScriptTable& table);
/// The behaviours of stage 18's phases, nightfall, portals and door.
void register_stage_18_behaviours(EntityDb& db);
/// The templates of stage 18's phases, nightfall, portals and door.
void register_stage_18_templates(EntityDb& db);

/// The records of the nightfall, its overlays, the portals and the door.
void register_stage_18_night_behaviours(EntityDb& db);
/// Binds the portals' and the door's wave-event handlers to their templates.
void bind_stage_18_events(EntityDb& db);

}  // namespace zq::game
