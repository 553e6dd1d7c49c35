#include "game/stages/stage_23.hpp"

namespace zq::game {

void add_stage_scripts_23(StageScriptTable& table) { (void)table; }

void register_stage_23_behaviours(EntityDb& db) { (void)db; }

void register_stage_23_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
