#include "game/heroes/hero_ruvuva.hpp"
namespace zq::game {
void register_ruvuva_behaviours(EntityDb&) {}
HeroLevelUpFn ruvuva_level_up_fn() { return nullptr; }
}  // namespace zq::game
