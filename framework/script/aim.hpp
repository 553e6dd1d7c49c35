#pragma once
// A shooter's aim, shared by the towers and the ranged soldiers: the angle
// animation of a group toward a point, and the start offset of a shooter or
// an angle taken from an attack's offset list.

#include <cstddef>
#include <optional>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/script/animation.hpp"

namespace zq {

/// The animation of `group` for sprite `sid` facing `point` from the entity's
/// position moved by `offset`; `group` itself, unflipped at index 1, when the
/// sprite has no angle table for it.
inline AngleAnimation facing(const EntityPtr& e, Name group, Vec2 point, std::size_t sid = 1,
                             std::optional<Vec2> offset = std::nullopt) {
    if (std::optional<AngleAnimation> a = animation_name_facing_point(e, group, point, sid, offset)) return *a;
    return AngleAnimation{group, false, 1};
}

/// Entry `index` (from 1) of an offset list, mirrored in x when `flip`; no
/// offset for an index outside the list.
inline Vec2 offset_at(const std::vector<Vec2>& list, std::size_t index, bool flip = false) {
    if (index < 1 || index > list.size()) return {};
    Vec2 o = list[index - 1];
    if (flip) o.x = -o.x;
    return o;
}

}  // namespace zq
