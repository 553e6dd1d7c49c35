#include "game/stages/stages.hpp"

namespace zq::game {

void add_stage_scripts_01_02(StageScriptTable&) {}
void register_stage_behaviours_01_02(EntityDb&) {}
void register_stage_templates_01_02(EntityDb&) {}

}  // namespace zq::game
