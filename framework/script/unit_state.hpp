#pragma once
// The small tests of a unit's state that every step asks.

#include "framework/core/vec2.hpp"
#include "framework/sim/entity.hpp"

namespace zq {

/// The entity's position; raises MissingRecord without `pos`.
inline Vec2 pos_of(const Entity& e) {
    return {e.pos->x, e.pos->y};
}
inline bool is_dead(const Entity& e) {
    return e.health && e.health->dead;
}
inline bool is_stunned(const Entity& e) {
    return e.unit && e.unit->is_stunned;
}
/// A dodge under way that is not silent breaks off the unit's own single blows.
inline bool loud_dodge(const Entity& e) {
    return e.dodge && e.dodge->active && !e.dodge->silent;
}

}  // namespace zq
