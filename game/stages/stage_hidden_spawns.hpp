#pragma once
// Enemies let out off the road (from a bush, from a house) are hidden from
// every search until they move on from their start node or die.

#include <vector>

#include "framework/core/routine.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// An enemy hidden where it came out, with the node it started on.
struct HiddenSpawn {
    EntityPtr enemy;
    double ni = 0;
    BanHandle ban;
};

/// Hides `enemy` (it must stand on its path) and adds it to `hidden`.
void hide_spawn(Store& store, const EntityPtr& enemy, std::vector<HiddenSpawn>& hidden);
/// Lets out the hidden enemies that have left their start node or died.
void reveal_spawns(Store& store, std::vector<HiddenSpawn>& hidden);
/// Waits `seconds`, letting out every tick whoever may go.
Task<> y_wait_revealing(Store& store, double seconds, std::vector<HiddenSpawn>& hidden);

}  // namespace zq::game
