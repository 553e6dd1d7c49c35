#pragma once
// What stage 16's trees share: their body (the second sprite), the centre
// of their range, their one attack, when their throws blow, and the aim
// points of a volley.

#include <string_view>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/sim/store.hpp"

namespace zq::game::stage_16_kit {

/// Starts `anim` on the tree's body, its second sprite.
inline void body(const EntityPtr& e, std::string_view anim, bool loop, bool force = false) {
    animation_start(e, Name(anim), std::nullopt, 0, loop, 2, force);
}
/// Plays `anim` once on the body to its end.
Task<> y_body(Store& store, EntityPtr e, std::string_view anim);
/// The position plus the tower's range offset.
Vec2 range_centre(const Entity& e);
/// The tree's one attack; none when it has none.
Ref<Attack> attack_of(const Entity& e);
/// A number of the attack's own fields.
double attack_field(const Attack& a, std::string_view key, double fallback = 0);
/// A random index below `n` (n above 0).
int rand_index(Store& store, std::size_t n);
/// The nearest centre-lane node of every path closer than `range`, or all of them when none is.
std::vector<Vec2> near_nodes(const Store& store, Vec2 at, double range);
/// Seconds from the throw of a projectile of template `bullet_t` to its
/// blow: its flight (a bullet's, or a scripted bomb's own `flight_time`),
/// then the `time_to_blow` of the payload it lets out where it lands (a
/// bullet's `hit_payload`, a bomb's `payload_t`); a payload without one
/// blows as it lands. 0 for an unknown template.
double time_to_blow(const Store& store, std::string_view bullet_t);
/// Where the foremost enemies within the attack's ranges of the tree will
/// stand `prediction` seconds on, foremost first.
std::vector<Vec2> foremost_aims(const Store& store, const Entity& self, const Attack& a, double prediction);
/// Aim points for `count` shots: one of `aims` each, drawn at random while
/// they last, then near nodes.
std::vector<Vec2> volley_points(Store& store, const Entity& self, int count, std::vector<Vec2> aims);

}  // namespace zq::game::stage_16_kit
