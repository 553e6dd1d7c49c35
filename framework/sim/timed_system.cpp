#include "framework/sim/timed_system.hpp"

#include <cstddef>
#include <memory>

#include "framework/core/value.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

const Sprite* watched_sprite(const Entity& e, double index) {
    if (!e.render || !is_integral(index) || index < 1) return nullptr;
    const SpriteList& sprites = e.render->sprites;
    const auto i = static_cast<std::size_t>(index);
    return i <= sprites.size() ? sprites[i - 1].get() : nullptr;
}

bool expired(const Timed& timed, const Sprite& sprite, double now) {
    // An animation started on this very tick still shows the run count of the one before.
    if (timed.disabled || sprite.ts == now) return false;
    if (timed.runs && sprite.runs == *timed.runs) return true;
    return timed.duration && now - sprite.ts > *timed.duration;
}

using TimedMembers = WorldMembers<has_component<&Entity::timed>>;

void update(Store& store, TimedMembers& members) {
    Simulation* sim = store.services.simulation;
    if (!sim) {
        members.settle(store);
        return;
    }
    const double now = store.tick_ts;
    members.for_each(store, [&](const EntityPtr& e) {
        const Timed* timed = e->timed.get();
        if (!timed) return;
        const Sprite* sprite = watched_sprite(*e, timed->sprite_id);
        // Queued again on later ticks until the driver removes it; it ignores repeats.
        if (sprite && expired(*timed, *sprite, now)) sim->queue_remove_entity(e);
    });
}

}  // namespace

System make_timed_system(LogHub&) {
    System system;
    system.name = "timed";
    const auto members = keep_members<TimedMembers>(system);
    system.on_update = [members](double, double, Store& store) { update(store, *members); };
    return system;
}

}  // namespace zq
