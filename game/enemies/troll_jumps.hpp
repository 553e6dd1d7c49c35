#pragma once
// The trolls that jump over breaks in their paths, and the geometry of
// those breaks.

#include <optional>
#include <utility>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Whether `p` lies inside the stretch without ground from `first` to
/// `last`: on each axis along which the stretch extends, the point's
/// offset from `first` divided by the stretch's extent lies in [0, 1); an
/// axis on which both ends share a coordinate says nothing. A stretch of
/// one point holds only that point.
bool in_jump_gap(Vec2 p, Vec2 first, Vec2 last);

/// One row of an enemy's `jump_points`: {take-off node, landing node, over
/// void, {first, last} gap node}.
struct JumpPoint {
    int take_off = 0;
    int landing = 0;
    bool void_below = false;
    std::optional<std::pair<int, int>> gap;
};

/// The rows of `e`'s free field `jump_points`; rows that are not tables are skipped.
std::vector<JumpPoint> jump_points_of(const Entity& e);

/// Fades a jumper's shadow (sprite 2) with its tween: out when `hide` and
/// it is opaque, back in when not and it is clear; a fade under way or a
/// jumper without a tween is left alone.
void fade_jump_shadow(Store& store, Entity& self, bool hide);

/// Registers `enemy_troll_champion_jumper`: a troll that walks straight to
/// the take-off node of each of its `jump_points` ({take-off node, landing
/// node, over void, {first, last} gap node}) on the path of its first run,
/// flies an arc to the landing node untargetable and unstunnable, and after
/// the last jump lives on as a mixed enemy. Killed in the air it falls: into
/// the void (no blood pool) over a void jump or inside the gap, else back
/// to the ground.
void register_troll_jumper_behaviours(EntityDb& db);

}  // namespace zq::game
