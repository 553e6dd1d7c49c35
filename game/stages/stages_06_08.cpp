#include "game/stages/stages.hpp"

namespace zq::game {

void add_stage_scripts_06_08(StageScriptTable&) {}
void register_stage_behaviours_06_08(EntityDb&) {}
void register_stage_templates_06_08(EntityDb&) {}

}  // namespace zq::game
