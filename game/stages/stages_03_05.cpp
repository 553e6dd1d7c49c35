#include "game/stages/stages.hpp"

namespace zq::game {

void add_stage_scripts_03_05(StageScriptTable&) {}
void register_stage_behaviours_03_05(EntityDb&) {}
void register_stage_templates_03_05(EntityDb&) {}

}  // namespace zq::game
