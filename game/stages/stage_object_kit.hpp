// Small helpers the stage objects share: taps on a decoration, a random
// whole number, whole numbers of wave cells, animations started or played,
// the towers a boss's aura would reach, and the level editor's markers of
// an object's points.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"

namespace zq::game::stage_object_kit {

/// Whether the player tapped `e` since its tap was last cleared.
inline bool tapped(const Entity& e) {
    return e.ui && e.ui->clicked;
}
/// Forgets the tap on `e`.
inline void clear_tap(Entity& e) {
    if (e.ui) e.ui->clicked = false;
}
/// Lets the player tap `e`, or not.
inline void set_clickable(Entity& e, bool on) {
    if (e.ui) e.ui->can_click = on;
}
/// A whole number from `lo` to `hi` from the stage's random stream.
inline int irand(Store& store, int lo, int hi) {
    return static_cast<int>(store_random(store).integer(lo, hi));
}
/// A wave cell read as a whole number (cells arrive as text); none otherwise.
inline std::optional<int> whole(const Value& v) {
    if (const double* n = v.if_number()) {
        if (*n == static_cast<double>(static_cast<int>(*n))) return static_cast<int>(*n);
        return std::nullopt;
    }
    const std::string* s = v.if_string();
    if (!s) return std::nullopt;
    int out = 0;
    const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
    return out;
}
/// Starts animation `anim` on `e` from its first frame.
inline void start(const EntityPtr& e, std::string_view anim, bool loop = true) {
    animation_start(e, Name(anim), std::nullopt, 0, loop);
}
/// Plays animation `anim` on `e` `runs` times from now.
/// Out of line: a coroutine defined in a header gets a frame type in every
/// file that uses it, and those need not match.
Task<> play(Store& store, EntityPtr e, std::string_view anim, double runs = 1);

/// Whether the aura template `aura` would catch a tower around `at`: a
/// built one, not blocked, that its allowed and excluded templates let in.
/// False when there is no such aura template.
bool towers_in_aura_reach(Store& store, Vec2 at, std::string_view aura);

/// Takes a build spot the stage replaces off the field. The modifiers aimed
/// at it (a tower buff may take an empty spot) go first, while it still
/// stands, so each takes back what it changed and none outlives it.
void remove_spot(Store& store, const EntityPtr& spot);

/// One point of a stage object that the level editor shows as a marker.
struct EditorPoint {
    std::string_view marker_t;  ///< the marker's template
    std::string_view id_key;    ///< the object's `editor.<id_key>` keeps the marker's id
    std::string_view key;       ///< the point's record among the object's free fields
    Vec2 offset;                ///< where an unset point goes, from the object's position
};

/// Makes and queues the marker of `p`, bound to `self` (its `tower_id`). It
/// stands on the point when both coordinates are non-zero; otherwise at
/// `self`'s position plus `p.offset`, which becomes the point. Null when the
/// marker cannot be made.
EntityPtr insert_editor_point(Store& store, const EntityPtr& self, const EditorPoint& p);

/// The point follows its marker for as long as the editor runs `self`: the
/// point is a record of free fields and the marker an entity's position, so
/// the two cannot share storage.
Task<> y_follow_editor_point(Store& store, EntityPtr self, EditorPoint p);

/// Queues the removal of the marker of `p` when it still stands.
void remove_editor_point(Store& store, const Entity& self, const EditorPoint& p);

}  // namespace zq::game::stage_object_kit
