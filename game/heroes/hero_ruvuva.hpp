#pragma once
#include "framework/entity/entity_db.hpp"
namespace zq::game {
void register_ruvuva_behaviours(EntityDb& db);
HeroLevelUpFn ruvuva_level_up_fn();
}  // namespace zq::game
