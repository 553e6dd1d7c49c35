#include "game/stages/stage_22.hpp"

namespace zq::game {

void add_stage_scripts_22(StageScriptTable& table) { (void)table; }

void register_stage_22_behaviours(EntityDb& db) { (void)db; }

void register_stage_22_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
