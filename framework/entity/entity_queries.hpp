#pragma once
// Questions about an entity that systems and behaviours ask of many units:
// whether it lives, and its sprite by number when it has one.

#include <cstddef>

#include "framework/entity/entity.hpp"

namespace zq {

/// Whether the entity has a health record and is not dead. One without a
/// health record (a decoration, a bullet) is not alive.
inline bool alive(const Entity& e) {
    return e.health && !e.health->dead;
}
/// alive for a handle; an empty handle is not alive.
inline bool alive(const EntityPtr& e) {
    return e && alive(*e);
}

/// Sprite `index` (from 1: sprite 1 is render->sprites[0]) of the entity;
/// none without a render or past its sprites. sprite_at is the form that
/// throws instead.
inline Sprite* find_sprite(const Entity& e, std::size_t index) {
    return e.render && index >= 1 && e.render->sprites.size() >= index ? e.render->sprites[index - 1].get() : nullptr;
}

}  // namespace zq
