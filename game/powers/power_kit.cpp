#include "game/powers/power_kit.hpp"

#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

const std::string* power_text(const Entity& e, std::string_view key) {
    return e.extra.get(key).if_string();
}

std::optional<double> power_number(const Entity& e, std::string_view key) {
    const double* n = e.extra.get(key).if_number();
    return n ? std::optional<double>(*n) : std::nullopt;
}

EntityPtr power_spawn(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db->create_entity(name);
    if (!e) return e;
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    if (e->render && !e->render->sprites.empty()) e->render->sprites[0]->ts = store.tick_ts;
    queue_insert(store, e);
    return e;
}

EntityPtr power_spawn_named(Store& store, const Entity& owner, std::string_view key, Vec2 at) {
    const std::string* name = power_text(owner, key);
    return name ? power_spawn(store, *name, at) : EntityPtr();
}

Task<> power_wait(Store& store, double seconds) {
    // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
    Task<bool> w = y_wait(store, seconds);
    (void)co_await std::move(w);
}

}  // namespace zq::game
