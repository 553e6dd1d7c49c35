#include "game/heroes/hero_vizoz.hpp"
namespace zq::game {
void register_vizoz_behaviours(EntityDb&) {}
HeroLevelUpFn vizoz_level_up_fn() { return nullptr; }
}  // namespace zq::game
