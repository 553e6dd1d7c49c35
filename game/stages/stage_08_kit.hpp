// Small readers the stage-8 objects share: free fields, entities by id,
// wave-event handlers and the nearest usable path node.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game::stage_08_kit {

inline double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}
inline bool flag(const Entity& e, std::string_view key) {
    return free_field(e, key).truthy();
}
inline void set(Entity& e, std::string_view key, Value v) {
    e.extra.set(std::string(key), std::move(v));
}
inline void play_sound(Store& store, const Entity& e, std::string_view key) {
    queue_sound(store, name_of(free_field(e, key)));
}
inline EntityPtr by_id(const Store& store, const Value& id) {
    const double* n = id.if_number();
    return n ? find_entity(store, static_cast<EntityId>(*n)) : EntityPtr();
}
/// Moves a soldier's rally point and its centre to `at`; none without a rally.
inline void place_rally(Entity& e, Vec2 at) {
    if (!e.nav_rally) return;
    if (!e.nav_rally->pos) e.nav_rally->pos = Ref<Pos>::make();
    e.nav_rally->pos->x = at.x;
    e.nav_rally->pos->y = at.y;
    e.nav_rally->center = at;
}
inline void put_at(Entity& e, Vec2 p) {
    if (!e.pos) e.pos = Ref<Pos>::make();
    e.pos->x = p.x;
    e.pos->y = p.y;
}
inline bool alive_in_world(const Store& store, const Entity& e) {
    return store.entities.count(e.id) && !e.pending_removal;
}

using stage_object_kit::whole;

/// The nearest valid centre-lane node of any active path to a point.
inline std::optional<NearestNode> nearest_valid_node(const Store& store, Vec2 at) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    NearestQuery q;
    q.valid_only = true;
    const std::vector<NearestNode> nodes = paths->nearest_nodes(at.x, at.y, q);
    if (nodes.empty()) return std::nullopt;
    return *std::min_element(nodes.begin(), nodes.end(),
                             [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
}

/// Node `ni` of lane `spi` on path `pi`, the node clamped to the path.
inline std::optional<Vec2> node_at(const Store& store, int pi, int spi, int ni) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    const std::optional<int> end = paths->get_end_node(pi);
    if (!end) return std::nullopt;
    return paths->node_pos({pi, spi, std::clamp(ni, 1, *end)});
}

/// Makes `hook` the template's one wave-event handler, under `event`.
inline void bind_event(EntityDb& db, std::string_view template_name, std::string_view event, EventHook hook) {
    const EntityPtr t = db.find_template(template_name);
    if (!t) return;
    if (!t->events) t->events = Ref<Events>::make();
    Ref<Event> ev = Ref<Event>::make();
    ev->name = Name(event);
    ev->on_event = hook;
    t->events->list = {ev};
}

}  // namespace zq::game::stage_08_kit
