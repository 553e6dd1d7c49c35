#include "game/stages/stage_18.hpp"

namespace zq::game {

void add_stage_scripts_18(StageScriptTable& table) { (void)table; }

void register_stage_18_behaviours(EntityDb& db) { (void)db; }

void register_stage_18_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
