#include "game/stages/stage_18_boss.hpp"

namespace zq::game {

void register_stage_18_boss_behaviours(EntityDb& db) { (void)db; }

void register_stage_18_boss_templates(EntityDb& db) { (void)db; }

}  // namespace zq::game
