#pragma once
// What the render system's sprite part (render_sprites) and health-bar part
// (render_health_bars) share about the frames they make: the draw-order
// slots, the place of an entity's frames, a colour read from data, and
// taking an entity's frames out of the drawing list (store.render_frames).

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>

#include "framework/core/constants.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/store.hpp"

namespace zq::render_detail {

/// Draw-order slots: 100000 per slot, plus the entity id.
inline constexpr double k_slot = 100000;

/// Where an entity's frames stand: its position, else `fallback`.
inline Vec2 entity_pos(const Entity& e, Vec2 fallback) {
    return e.pos ? Vec2{e.pos->x, e.pos->y} : fallback;
}

/// A colour of a data record {r, g, b[, a]}: none unless the first three are numbers.
inline std::optional<Rgba> rgba_from(const Value& v) {
    const Table* t = v.if_table();
    if (!t || t->length() < 3) return std::nullopt;
    Rgba c;
    const Value& r = t->at(1);
    const Value& g = t->at(2);
    const Value& b = t->at(3);
    if (!r.is_number() || !g.is_number() || !b.is_number()) return std::nullopt;
    c.r = r.as_number();
    c.g = g.as_number();
    c.b = b.as_number();
    c.a = t->at(4).number_or(255);
    return c;
}

inline std::array<double, 3> rgb(const Rgba& c) {
    return {c.r, c.g, c.b};
}

/// Takes the frame out of the drawing list when `owner` made it; a frame that
/// another entity made (carried by a copy) stays where it is.
// A frame is in the list once (pushed only when made). Unsorted (undrawn),
// the list keeps the order frames were made in, and the frames that go are
// mostly the newest (bullets, effects), so the search starts at the end.
inline void take_out_own(Store& store, const std::shared_ptr<RenderFrame>& frame, EntityId owner) {
    if (!frame || frame->owner != owner) return;
    auto& list = store.render_frames;
    auto it = std::find(list.rbegin(), list.rend(), frame);
    if (it != list.rend()) list.erase(std::next(it).base());
}

/// take_out_own for each of `frames`, newest first; `frames` is left empty.
template <class Frames>
void take_out_all(Store& store, Frames& frames, EntityId owner) {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) take_out_own(store, *it, owner);
    frames.clear();
}

}  // namespace zq::render_detail
