/*
 * Creates the death effect and then the spawns from the registry, gives them place, mirror,
 * animation and path, and hands them to the store's insert queue. The dead entity is read and not
 * changed; one with `death_spawns` must also have a `pos`. The effect is queued ahead of the
 * spawns.
 */
#include "framework/script/death_spawns.hpp"

#include <cmath>
#include <stdexcept>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

// Node steps ahead of a spawn that does not spread.
constexpr double k_plain_node_step = 2;
constexpr double k_lanes = 3;

Sprite* first_sprite(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front().get() : nullptr;
}

// The copy matters: with a shared position, the offset added to one spawn would move the dead
// entity and the other spawns too.
void place(const EntityPtr& e, const Pos& at) {
    e->pos = Ref<Pos>::make(deep_copy_record(at));
}

// A failure here ends only the routine that asked.
EntityDb& registry(Store& store) {
    if (!store.services.db) throw std::logic_error("store has no registry");
    return *store.services.db;
}

}  // namespace

void do_death_spawns(Store& store, const EntityPtr& dead) {
    if (!dead->death_spawns) return;
    const DeathSpawns& ds = *dead->death_spawns;
    const Pos& at = *dead->pos;
    EntityDb& db = registry(store);
    const Sprite* dead_sprite = first_sprite(*dead);

    if (ds.fx) {
        if (const EntityPtr fx = db.create_entity(ds.fx->view())) {
            place(fx, at);
            if (Sprite* s = first_sprite(*fx)) {
                s->ts = store.tick_ts;
                if (ds.fx_flip_to_source && dead_sprite) s->flip_x = dead_sprite->flip_x;
            }
            queue_insert(store, fx);
        }
    }

    // Counts from 1 because the row and lane formulas below do; a quantity of 0 makes no spawn.
    for (double i = 1; i <= ds.quantity; ++i) {
        const EntityPtr spawn = db.create_entity(ds.name.view());
        if (!spawn) continue;
        place(spawn, at);
        if (ds.spawn_animation && spawn->render && !spawn->render->sprites.empty()) {
            spawn->render->sprites.front()->name = *ds.spawn_animation;
        }
        if (Sprite* s = first_sprite(*spawn); s && dead_sprite) s->flip_x = dead_sprite->flip_x;

        if (spawn->nav_path && dead->nav_path) {
            const NavPath& from = *dead->nav_path;
            NavPath& to = *spawn->nav_path;
            to.pi = from.pi;
            const double s = ds.spread_nodes;
            if (s > 0) {
                // From lane 2 and node 50 with s = 4, spawn 2 gets lane 3 mod 3 + 1 = 1 and node
                // 54; spawn 3 gets lane 2 and node 50 + 4 - 8 = 46.
                to.spi = std::fmod(from.spi + i - 1, k_lanes) + 1;
                to.ni = from.ni + s - 2 * s * std::floor(i / k_lanes);
            } else {
                to.spi = from.spi;
                to.ni = from.ni + k_plain_node_step;
            }
        }
        if (ds.offset) {
            spawn->pos->x += ds.offset->x;
            spawn->pos->y += ds.offset->y;
        }
        queue_insert(store, spawn);
    }
}

}  // namespace zq
