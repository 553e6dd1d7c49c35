#pragma once
// Stage 18's foes: the villain with his bolts, souls and illusions, the bell
// and statue, the lava demon and the final boss.

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The behaviours of the villain, the bell and statue, the lava demon and the final boss.
void register_stage_18_boss_behaviours(EntityDb& db);
/// Their templates.
void register_stage_18_boss_templates(EntityDb& db);

}  // namespace zq::game
