/*
 * Backs the helpers that behaviour modules share. Insertions and removals go through the store's
 * simulation driver and throw without one, while damage is appended straight to the store's queue
 * and needs no driver.
 */
#include "framework/sim/behaviour_kit.hpp"

#include <stdexcept>

#include "framework/sim/simulation.hpp"

namespace zq {
namespace {

Simulation& driver(Store& store) {
    // A failure here ends only the routine or hook that asked.
    if (!store.services.simulation) throw std::logic_error("store has no simulation");
    return *store.services.simulation;
}

}  // namespace

Logger behaviour_log(const Store& store) {
    // Static, because a local hub would be gone by the time the returned logger is used.
    static LogHub quiet{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    return Logger(store.services.logs ? *store.services.logs : quiet, std::string(BEHAVIOUR_LOGGER));
}

void queue_insert(Store& store, const EntityPtr& e) {
    driver(store).queue_insert_entity(e);
}

void queue_remove(Store& store, const EntityPtr& e) {
    driver(store).queue_remove_entity(e);
}

void queue_damage(Store& store, const EntityPtr& damage) {
    store.damage_queue.push_back(damage);
}

// The entity must have `pos`, which is read before the tower check.
Vec2 tpos(const EntityPtr& e) {
    Vec2 p{e->pos->x, e->pos->y};
    if (e->tower) p += e->tower->range_offset;
    return p;
}

}  // namespace zq
