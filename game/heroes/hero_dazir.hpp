#pragma once
#include "framework/entity/entity_db.hpp"
namespace zq::game {
void register_dazir_behaviours(EntityDb& db);
HeroLevelUpFn dazir_level_up_fn();
}  // namespace zq::game
