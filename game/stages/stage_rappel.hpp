#pragma once
// Things that come down from above the visible area on a string and may go
// back up the same way, and the wave-driven drops of enemies on strings.
//
// A rappel decal is any decal with these fields (template values unless its
// creator sets them):
//   target_pos                 landing point {x, y}; set by the creator
//   string_t, shadow_t         templates of its string and ground shadow
//   sound_events.rappel_down   sound of the descent (.rappel_up: the ascent)
//   descend_rappel_duration, descend_rappel_ease   seconds, easing name
//   ascend_rappel_duration, ascend_rappel_ease     seconds, easing name
//   offset_drop                the descent ends at target_pos.y + offset_drop
//   offset_extra               added to sprite 1's sort offset while it moves
//   rappel_flight_height       optional (180): height above the target from
//                              which it draws in the flying layer coming down
//   animation_rappel_descent_sequence   optional {{anim, seconds}, ...}
//
// Drops: the level data places one `controller_remote_balance_rappel_spawning`
// and numbered spawners `controller_remote_balance_rappel_spawner` (field
// `spawner_id`, the decal they drop in `spawn_decal`); the wave sheet's event
// "rappel_spawn" (marker, path, amount) or `rappel_request` asks for a group.
// The marker is the spawner's place among the spawners sorted by id (-1:
// any). A dropped decal gets `target_pos`, the flip of sprite 1 and the path
// address of its landing node as fields `pi`, `spi`, `ni`.

#include <optional>
#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

inline constexpr std::string_view k_rappel_string = "decal_rappel_string";
inline constexpr std::string_view k_rappel_spawning = "controller_remote_balance_rappel_spawning";
inline constexpr std::string_view k_rappel_spawner = "controller_remote_balance_rappel_spawner";
/// The wave-sheet event the spawning controller answers.
inline constexpr std::string_view k_rappel_event = "rappel_spawn";

/// The decal's landing point (`target_pos`); none when unset.
std::optional<Vec2> rappel_target(const Entity& decal);
void rappel_set_target(Entity& decal, Vec2 at);

/// The height a decal landing at `target_y` starts from: 100 above the
/// visible top, or 500 more when that is under 500 above the target.
double rappel_start_y(const Store& store, double target_y);

/// What a descent leaves behind: the shadow (still in place, the caller
/// removes it), the string (still attached) and the height of the fall.
struct RappelDescent {
    EntityPtr shadow;
    EntityPtr string;
    double height = 0;
};

/// Brings the decal down from its current y to its target with its string
/// and a growing shadow.
Task<RappelDescent> y_rappel_descend(Store& store, EntityPtr decal);
/// Takes the decal back up to `start_y`; `max_height`, `shadow` and
/// `string` may be none (an ascent with no descent before it).
Task<> y_rappel_ascend(Store& store, EntityPtr decal, double start_y, std::optional<double> max_height = std::nullopt,
                       EntityPtr shadow = nullptr, EntityPtr string = nullptr);

/// Lets go of a string: it dissolves and rises away, then removes itself.
void rappel_release(Entity& string);

/// One of the string's own curves ("linear", "e_o_quad", "e_i_quad",
/// "e_o_cubic", "e_i_cubic", "e_i_quint", "e_i_circ") at x in 0..1; none
/// for another name.
std::optional<double> rappel_string_ease(std::string_view name, double x);

/// Turns a landed descender into `spawn_t` at its landing point, on the
/// path address it carries and facing as it did, and queues it; none for
/// an unknown template.
EntityPtr rappel_land(Store& store, const Entity& decal, std::string_view spawn_t);

/// Asks the spawning controller for one group of drops; a second request
/// before its next tick replaces the first.
void rappel_request(Entity& controller, int marker_id, int path_id, int amount);

/// Records of the string, the spawning controller, the spawners and the
/// two stages' descenders.
void register_rappel_behaviours(EntityDb& db);
/// Binds "rappel_spawn" to the spawning controller's template.
void bind_rappel_events(EntityDb& db);

}  // namespace zq::game
