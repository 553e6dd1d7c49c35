#include "game/stages/stages_19_24.hpp"

namespace zq::game {

void add_stage_scripts_19_24(StageScriptTable& table) { (void)table; }

void register_stage_behaviours_19_24(EntityDb& db) { (void)db; }

void register_stage_templates_19_24(EntityDb& db) { (void)db; }

}  // namespace zq::game
