#include "game/heroes/hero_dazir.hpp"
namespace zq::game {
void register_dazir_behaviours(EntityDb&) {}
HeroLevelUpFn dazir_level_up_fn() { return nullptr; }
}  // namespace zq::game
