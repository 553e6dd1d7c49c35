/*
 * Keeps a list of enemies under a full ban: one function sets the ban and records its handle with
 * the enemy's current node, another lifts it once the enemy dies or its node changes, and the
 * waiting coroutine runs that release every tick.
 */
#include "game/stages/stage_hidden_spawns.hpp"

#include <optional>

#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"

namespace zq::game {

void hide_spawn(Store& store, const EntityPtr& enemy, std::vector<HiddenSpawn>& hidden) {
    if (!enemy->vis || !enemy->nav_path) return;
    if (const std::optional<BanHandle> ban = push_bans(store, *enemy->vis, F_ALL))
        hidden.push_back({enemy, enemy->nav_path->ni, *ban});
}

void reveal_spawns(Store& store, std::vector<HiddenSpawn>& hidden) {
    // Walks from the back, so erasing entry `i` leaves the indices still to visit unchanged.
    for (std::size_t i = hidden.size(); i-- > 0;) {
        HiddenSpawn& h = hidden[i];
        const Entity& e = *h.enemy;
        const bool dead = !e.health || e.health->dead;
        const bool moved = !e.nav_path || e.nav_path->ni != h.ni;
        if (!dead && !moved) continue;
        if (h.enemy->vis) pop_bans(store, *h.enemy->vis, h.ban);
        hidden.erase(hidden.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Enemies still listed when the time is up stay banned until another call reveals them.
Task<> y_wait_revealing(Store& store, double seconds, std::vector<HiddenSpawn>& hidden) {
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, seconds)) {
        reveal_spawns(store, hidden);
        co_await next_tick();
    }
}

}  // namespace zq::game
