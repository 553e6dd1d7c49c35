#include "game/stages/stage_08_objects.hpp"

namespace zq::game {

void register_stage_08_object_behaviours(EntityDb&) {}

}  // namespace zq::game
