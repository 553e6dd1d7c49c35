#include "game/stages/stage_19.hpp"

namespace zq::game {

void add_stage_scripts_19(StageScriptTable& table) { (void)table; }

void register_stage_19_behaviours(EntityDb& db) { (void)db; }

void register_stage_19_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
