#include "game/stages/stage_24.hpp"

namespace zq::game {

void add_stage_scripts_24(StageScriptTable& table) { (void)table; }

void register_stage_24_behaviours(EntityDb& db) { (void)db; }

void register_stage_24_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
