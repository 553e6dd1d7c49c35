#include "game/stages/stages_16_18.hpp"

namespace zq::game {

void add_stage_scripts_16_18(StageScriptTable& table) { (void)table; }

void register_stage_behaviours_16_18(EntityDb& db) { (void)db; }

void register_stage_templates_16_18(EntityDb& db) { (void)db; }

}  // namespace zq::game
