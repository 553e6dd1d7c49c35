#pragma once
#include "framework/entity/entity_db.hpp"
namespace zq::game {
void register_vizoz_behaviours(EntityDb& db);
HeroLevelUpFn vizoz_level_up_fn();
}  // namespace zq::game
