/*
 * Runs a machine that walks backwards along an enemy path, shooting bolts and dropping strikes on
 * its way. The launcher snaps to the path, then spawns the zapper and a ray that is handed the
 * aura to summon. The zapper picks a path, and its loop then moves a rally point node by node
 * towards the path's start while the soldier walking code follows it. Its damage aura and range
 * marker share its position record and are found again by stored id when it is removed. The
 * lightning and the marker are small coroutines that clean up after themselves.
 */
#include "game/powers/thunder_zapper.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// Nearer than this to its rally point, the zapper takes its next step back.
constexpr double k_arrive_distance = 5;

bool zapper_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check(store, x, y);
}

// The launcher is moved onto the path first, as both spawns below take their place from it.
// Without path data or a near node it is still inserted, but spawns nothing.
bool zapper_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return true;
    const std::vector<NearestNode> near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y);
    if (near.empty()) return true;
    if (const std::optional<Vec2> at = paths->node_pos({near[0].pi, 1, near[0].ni})) {
        self->pos->x = at->x;
        self->pos->y = at->y;
    }
    (void)power_spawn_named(store, *self, "tz_template", pos_of(*self));
    if (EntityPtr ray = power_spawn_named(store, *self, "ray_decal", pos_of(*self))) {
        // The launcher's own field is passed on under the name `aura_template`, the field from
        // which `lightning_update` takes the aura it spawns.
        ray->extra.set("aura_template", self->extra.get("summon_aura"));
    }
    return true;
}

// A place to walk from: path, subpath and node. The defaults are what `choose_walk` returns when
// no node can be reached.
struct Walk {
    int pi = 1;
    int spi = 1;
    int ni = 1;
};

// The busiest path near the zapper, or every path; the first node a walker
// reaches over land or ice.
Walk choose_walk(Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    Walk w;
    if (!paths) return w;
    const Vec2 at = pos_of(*self);
    const double detect = power_number(*self, "spawn_detection_range").value_or(0);
    NearestQuery query;
    // Nodes barred to backward walking are left out, since the zapper goes against the enemies'
    // direction.
    query.valid_only = true;
    query.flags = NF_NO_BACKWARDS;
    std::map<int, int> counts;
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0, detect, 0, 0, {}, NF_NO_BACKWARDS)) {
        ++counts[static_cast<int>(e->nav_path->pi)];
    }
    if (!counts.empty()) {
        // On a tie `max_element` keeps the first, and the map is ordered by path number: with
        // three enemies each on paths 2 and 5, path 2 is taken.
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        // Narrows the search to the busiest path. With no enemies in range the query stays open to
        // every path.
        query.paths = std::vector<int>{most->first};
    }
    TerrainGrid* grid = store.services.grid;
    for (const NearestNode& n : paths->nearest_nodes(at.x, at.y, query)) {
        const std::optional<Vec2> p = paths->node_pos({n.pi, 1, n.ni});
        // Without a terrain grid no route can be tested, so each node is passed over and the
        // default walk is returned.
        if (!p || !grid) continue;
        if (grid->find_waypoints(at, std::nullopt, *p, TERRAIN_LAND | TERRAIN_ICE)) return Walk{n.pi, n.spi, n.ni};
    }
    return w;
}

void rally_to(const EntityPtr& self, const PathDb& paths, const Walk& w, int ni) {
    // A node that does not exist falls back to the zapper's own position, which leaves it standing
    // where it is.
    const Vec2 p = paths.node_pos({w.pi, w.spi, ni}).value_or(pos_of(*self));
    // The record is made once and then overwritten in place, so later calls move the same rally
    // point.
    if (!self->nav_rally->pos) self->nav_rally->pos = Ref<Pos>::make(Pos{p.x, p.y, {}});
    self->nav_rally->pos->x = p.x;
    self->nav_rally->pos->y = p.y;
}

// An attack with no cooldown set counts as 0 and is ready on each check.
bool ready(const Store& store, const Attack& a) {
    return time_reached(store.tick_ts - a.ts, a.cooldown.value_or(0));
}

void fire_bolt(Store& store, const EntityPtr& self, Attack& bolt) {
    const Vec2 at = pos_of(*self);
    std::vector<EntityPtr> found =
        find_enemies_in_range(store, store.entities, at, 0, bolt.extra.get("range").number_or(0), 0, 0);
    // The empty test stands on its own because `min_targets` may be unset and read as 0, and
    // `found[0]` below needs at least one enemy.
    if (found.empty() || static_cast<double>(found.size()) < bolt.extra.get("min_targets").number_or(0)) {
        // Puts the next try two frames off, so the search is not repeated on each tick while too
        // few enemies are near.
        delay_attack(store, bolt, fts(2));
        return;
    }
    // Nearest first; the stable sort keeps enemies at equal distance in the order the search gave
    // them.
    std::stable_sort(found.begin(), found.end(), [&](const EntityPtr& a, const EntityPtr& b) {
        return distance(pos_of(*a), at) < distance(pos_of(*b), at);
    });
    const EntityPtr& target = found[0];
    EntityPtr b = bolt.bullet ? store.services.db->create_entity(bolt.bullet->view()) : EntityPtr();
    if (!b || !b->bullet) return;
    b->pos->x = at.x;
    b->pos->y = at.y;
    b->bullet->from = at;
    // Aims at the point where the target is hit, not at its feet; a target without a unit part is
    // aimed at by its position.
    b->bullet->to = pos_of(*target) + (target->unit ? target->unit->hit_offset : Vec2{});
    b->bullet->target_id = target->id;
    b->bullet->source_id = self->id;
    queue_insert(store, b);
    // The cooldown starts once a bolt is really on its way, so a search that found too few does
    // not cost a full one.
    bolt.ts = store.tick_ts;
}

void drop_strike(Store& store, const EntityPtr& self, Attack& strike) {
    if (const std::string* decal = strike.extra.get("decal").if_string()) {
        // The strike's aura is handed to the spawned decal, so the damage comes from that entity
        // and not from the zapper.
        if (EntityPtr s = power_spawn(store, *decal, pos_of(*self))) s->extra.set("aura_template", strike.extra.get("aura"));
    }
    strike.ts = store.tick_ts;
}

Task<> zapper_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    std::vector<Ref<Attack>>* list = self->timed_attacks ? &self->timed_attacks->list : nullptr;
    // The place in the list decides the role: the first attack is the bolt, the second the strike.
    // A missing or disabled one leaves a null pointer, and the loop passes over it.
    Attack* bolt = list && !list->empty() && !(*list)[0]->disabled ? (*list)[0].get() : nullptr;
    Attack* strike = list && list->size() > 1 && !(*list)[1]->disabled ? (*list)[1].get() : nullptr;
    // Dates the last shot one full cooldown back, so the first bolt can go as soon as the loop
    // starts: at time 10 with a cooldown of 3, it is set to 7. The strike gets no such start.
    if (bolt) bolt->ts = store.tick_ts - bolt->cooldown.value_or(0);
    // Taken before the entrance animation, so that animation counts towards the duration.
    const double started = store.tick_ts;
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = store.tick_ts;
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"));
    if (self->health_bar) self->health_bar->hidden = true;

    // Both share the zapper's position record, so they walk with it.
    if (const std::string* name = power_text(*self, "damage_aura")) {
        if (EntityPtr a = store.services.db->create_entity(*name)) {
            a->pos = self->pos;
            if (a->aura) a->aura->source_id = self->id;
            // The id is kept, not the entity, so `zapper_remove` can look it up and cope with one
            // that has already gone.
            self->extra.set("carried_aura", static_cast<double>(a->id));
            queue_insert(store, a);
        }
    }
    if (const std::string* name = power_text(*self, "decal_damage_range")) {
        if (EntityPtr m = store.services.db->create_entity(*name)) {
            m->pos = self->pos;
            if (m->render && !m->render->sprites.empty()) m->render->sprites[0]->ts = store.tick_ts;
            self->extra.set("range_marker", static_cast<double>(m->id));
            queue_insert(store, m);
        }
    }
    // There is nowhere to walk without path data. The ids are stored by now, so removing the
    // zapper can still clear up the aura and the marker.
    if (!paths) {
        queue_remove(store, self);
        co_return;
    }
    Walk w = choose_walk(store, self);
    int n = w.ni;
    // The rally point is set before the entrance because the facing just below is read from it.
    rally_to(self, *paths, w, n - THUNDER_ZAPPER_NODE_STEP);
    {
        // Faces the way it is about to walk: flipped when the first rally point lies to its left.
        const bool flip = self->nav_rally->pos->x < pos_of(*self).x;
        Task<> in = y_animation_play(store, self, Name("in"), flip, store.tick_ts, 1);
        co_await std::move(in);
    }
    const std::optional<double> duration = power_number(*self, "duration");
    for (;;) {
        // Three things end the walk: its time is over, the path's start is reached, or the node
        // ahead bars backward walking. With no duration set, the last two still stop it.
        if ((duration && time_passed(store.tick_ts - started, *duration)) || n <= paths->get_start_node(w.pi).value_or(1) ||
            !paths->is_node_valid(w.pi, n, NF_NO_BACKWARDS)) {
            queue_sounds(store, self->extra.get("sound_out"));
            Task<> out = y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1);
            co_await std::move(out);
            queue_remove(store, self);
            co_return;
        }
        // The next node is set a little before the current one is reached, so at a distance of 4
        // the zapper is already sent on and does not halt at each node.
        if (distance(pos_of(*self), Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}) < k_arrive_distance) {
            n -= THUNDER_ZAPPER_NODE_STEP;
            rally_to(self, *paths, w, n);
        }
        // Both attacks are tried on each tick, whether or not the zapper is walking, and neither
        // waits for the other.
        if (bolt && ready(store, *bolt)) fire_bolt(store, self, *bolt);
        if (strike && ready(store, *strike)) drop_strike(store, self, *strike);
        (void)soldier_go_back_step(store, self);
        co_await next_tick();
    }
}

// Takes the two companions along. The aura is removed at once so it stops with the zapper, while
// the marker is merely flagged, as it has a closing animation to play before removing itself.
bool zapper_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const std::optional<double> id = power_number(*self, "carried_aura")) {
        if (EntityPtr a = find_entity(store, static_cast<EntityId>(*id))) queue_remove(store, a);
    }
    if (const std::optional<double> id = power_number(*self, "range_marker")) {
        if (EntityPtr m = find_entity(store, static_cast<EntityId>(*id))) m->extra.set("remove", true);
    }
    return true;
}

Task<> lightning_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at = pos_of(*self);
    // The aura is spawned at the start, so it does not wait for the animation below.
    if (const std::string* aura = power_text(*self, "aura_template")) (void)power_spawn(store, *aura, at);
    (void)power_spawn_named(store, *self, "decal_damage", at);
    // Stays until its animation is over. With no sprites there is nothing to wait for, and it goes
    // in the same step.
    if (self->render && !self->render->sprites.empty()) {
        Task<> wait = y_animation_wait(store, self);
        co_await std::move(wait);
    }
    queue_remove(store, self);
}

// Plays its opening, loops, and then checks the `remove` flag on every tick until `zapper_remove`
// sets it. Each of the three animations may be left out, but the wait for the flag is not skipped,
// so a marker that is never flagged stays.
Task<> range_marker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const bool animated = self->render && !self->render->sprites.empty();
    if (const std::string* in = power_text(*self, "anim_in"); in && animated) {
        Task<> play = y_animation_play(store, self, Name(*in), std::nullopt, store.tick_ts, 1);
        co_await std::move(play);
    }
    if (const std::string* loop = power_text(*self, "anim_loop"); loop && animated) {
        animation_start(self, Name(*loop), std::nullopt, store.tick_ts, LoopMode(true));
    }
    while (!self->extra.get("remove").truthy()) co_await next_tick();
    if (const std::string* out = power_text(*self, "anim_out"); out && animated) {
        // Played to its end before the removal, which is why the marker has to outlive the zapper
        // for a moment.
        Task<> play = y_animation_play(store, self, Name(*out), std::nullopt, store.tick_ts, 1);
        co_await std::move(play);
    }
    queue_remove(store, self);
}

}  // namespace

void register_thunder_zapper(EntityDb& db) {
    // Ties each script name to its functions. The zapper is the one entry here with a `remove`
    // step, because it alone has companions to clear up.
    db.scripts().add({
        {"power_thunder_zapper_control",
         {.insert = &zapper_launcher_insert,
          .update = &power_control_update,
          .can_select_point = &zapper_can_select_point}},
        {"thunder_zapper", {.update = &zapper_update, .remove = &zapper_remove}},
        {"thunder_zapper_lightning", {.update = &lightning_update}},
        {"thunder_zapper_aura_range", {.update = &range_marker_update}},
    });
}

}  // namespace zq::game
