#include "game/stages/stage_21.hpp"

namespace zq::game {

void add_stage_scripts_21(StageScriptTable& table) { (void)table; }

void register_stage_21_behaviours(EntityDb& db) { (void)db; }

void register_stage_21_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
