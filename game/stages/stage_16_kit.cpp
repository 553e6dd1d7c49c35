/*
 * Works out where and when a tree's volley comes down, and plays the animation on its body.
 * time_to_blow reads a delay from the templates, foremost_aims turns such a delay into predicted
 * enemy positions, and volley_points spends positions like these before falling back on
 * near_nodes. Nothing is kept between calls, and random picks draw on the store's own generator.
 */
#include "game/stages/stage_16_kit.hpp"

#include <optional>
#include <string>

#include "framework/entity/entity_db.hpp"

#include "framework/script/random_values.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game::stage_16_kit {

Task<> y_body(Store& store, EntityPtr e, std::string_view anim) {
    animation_start(e, Name(anim), std::nullopt, store.tick_ts, false, 2, true);
    // Waits on sprite 2, the one started above; the two numbers must stay equal.
    co_await y_animation_wait(store, e, 2);
}

Vec2 range_centre(const Entity& e) {
    return where(e) + (e.tower ? e.tower->range_offset : Vec2{0, 0});
}

Ref<Attack> attack_of(const Entity& e) {
    return e.attacks && !e.attacks->list.empty() ? e.attacks->list.front() : Ref<Attack>();
}

double attack_field(const Attack& a, std::string_view key, double fallback) {
    return a.extra.get(key).number_or(fallback);
}

// Callers rule out an empty list first, since an `n` of 0 would put the upper bound at -1.
int rand_index(Store& store, std::size_t n) {
    return static_cast<int>(store_random(store).integer(0, static_cast<std::int64_t>(n) - 1));
}

std::vector<Vec2> near_nodes(const Store& store, Vec2 at, double range) {
    std::vector<Vec2> close, all;
    const PathDb* paths = store.services.path_db;
    if (!paths) return all;
    for (const NearestNode& n : paths->nearest_nodes(at.x, at.y)) {
        const std::optional<Vec2> p = paths->node_pos({n.pi, n.spi, n.ni});
        if (!p) continue;
        all.push_back(*p);
        if (n.dist < range) close.push_back(*p);
    }
    // Empty only without a path database or when no node has a position.
    return close.empty() ? all : close;
}

// A flight of 1 and a payload time of 0.5 give 1.5.
double time_to_blow(const Store& store, std::string_view bullet_t) {
    const EntityDb* db = store.services.db;
    const EntityPtr t = db ? db->find_template(std::string(bullet_t)) : EntityPtr();
    if (!t) return 0;
    const double flight = t->bullet ? t->bullet->flight_time.value_or(0) : free_field(*t, "flight_time").number_or(0);
    const std::string payload =
        t->bullet ? t->bullet->hit_payload.template_name.str() : std::string(free_field(*t, "payload_t").string_or(""));
    const EntityPtr p = payload.empty() ? EntityPtr() : db->find_template(payload);
    return flight + (p ? free_field(*p, "time_to_blow").number_or(0) : 0);
}

// An enemy whose position can't be predicted contributes where it stands now.
std::vector<Vec2> foremost_aims(const Store& store, const Entity& self, const Attack& a, double prediction) {
    const std::optional<ForemostEnemy> found =
        find_foremost_enemy(store, store.entities, where(self), a.min_range.value_or(0), a.max_range.value_or(0), prediction,
                            a.vis_flags, a.vis_bans);
    std::vector<Vec2> out;
    const PathDb* paths = store.services.path_db;
    for (const EntityPtr& e : found ? found->sorted : std::vector<EntityPtr>{})
        out.push_back(paths ? paths->predict_enemy_pos(*e, prediction).value_or(where(*e)) : where(*e));
    return out;
}

// `aims` is a copy, so erasing spent entries leaves the caller's list alone. With a count of 3 and
// two aims, the first two shots take one each and the third a node. Nodes are not erased and may
// repeat; with neither aims nor nodes the result is empty.
std::vector<Vec2> volley_points(Store& store, const Entity& self, int count, std::vector<Vec2> aims) {
    std::vector<Vec2> out;
    const std::vector<Vec2> nodes = near_nodes(store, where(self), self.attacks ? self.attacks->range : 0);
    for (int i = 0; i < count; ++i) {
        if (!aims.empty()) {
            const int k = rand_index(store, aims.size());
            out.push_back(aims[static_cast<std::size_t>(k)]);
            aims.erase(aims.begin() + k);
        } else if (!nodes.empty()) {
            out.push_back(nodes[static_cast<std::size_t>(rand_index(store, nodes.size()))]);
        }
    }
    return out;
}

}  // namespace zq::game::stage_16_kit
