// Small helpers the stage objects of the first terrain share: taps on a
// decoration, a random whole number and animations started or played.
#pragma once

#include <optional>
#include <string_view>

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
/// Starts animation `anim` on `e` from its first frame.
inline void start(const EntityPtr& e, std::string_view anim, bool loop = true) {
    animation_start(e, Name(anim), std::nullopt, 0, loop);
}
/// Plays animation `anim` on `e` `runs` times from now.
inline Task<> play(Store& store, EntityPtr e, std::string_view anim, double runs = 1) {
    co_await y_animation_play(store, e, Name(anim), std::nullopt, store.tick_ts, runs);
}

}  // namespace zq::game::stage_object_kit
