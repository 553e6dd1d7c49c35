#pragma once
// The towers name the world-slot hint as their own.

#include "framework/entity/entity_hint.hpp"

namespace zq::game {

using zq::EntityHint;

}  // namespace zq::game
