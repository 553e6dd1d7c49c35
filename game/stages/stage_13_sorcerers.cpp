// Stage 13's ritual sorcerers: the controller that sends them through their
// doors on the wave sheet's events (and by itself in its automatic mode),
// and the sorcerer that walks its side's path fighting what blocks it,
// steps into its slot at the sunray tower and casts there until it dies.

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

void s13_log(const Store& store, LogLevel level, std::string_view fmt, const auto&... args) {
    if (store.services.logs) Logger(*store.services.logs, "level13").log(level, fmt, args...);
}

double field(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

// ---- the spawner ----

struct Request {
    // The slot is already reserved at the tower when the request is queued. `boss_path` is set
    // only if the boss stood on the ground at that moment, and later picks the door and the road.
    int slot = 0;
    std::optional<int> boss_path;
};

// The spawner's queue and clock live with its entity, found by the events.
struct Spawner {
    std::deque<Request> queue;
    double spawn_ts = 0;
    int spawned = 0;
};

// The key is the entity's address, so an entry has to go when its entity is removed, or a new
// entity at the same address would inherit the old queue.
std::map<const Entity*, std::shared_ptr<Spawner>>& spawners() {
    static std::map<const Entity*, std::shared_ptr<Spawner>> all;
    return all;
}

Spawner& spawner_of(const Entity& e) {
    std::shared_ptr<Spawner>& s = spawners()[&e];
    if (!s) s = std::make_shared<Spawner>();
    return *s;
}

EntityPtr boss_of(Store& store, const Entity& controller) {
    return s35_find(store, free_field(controller, "boss_t").string_or(k_s13_boss));
}

// While the boss is on the ground the requested path is ignored and a slot is asked for on the
// side away from it: with the boss on road 11, the default `boss_left_path`, a request for path 9
// asks for `right_path` instead. Otherwise the requested path decides.
void queue_sorcerer(const EntityPtr& self, Store& store, int path) {
    const EntityPtr tower = s13_tower(store);
    if (!tower) return;
    const EntityPtr boss = boss_of(store, *self);
    std::optional<int> boss_path;
    std::optional<int> slot;
    if (!boss || !boss->extra.get("on_ground").truthy() || !boss->nav_path) {
        slot = s13_determine_spot(*tower, path);
    } else {
        const bool boss_left = boss->nav_path->pi == static_cast<int>(field(*self, "boss_left_path", 11));
        slot = s13_determine_spot(*tower, static_cast<int>(field(*self, boss_left ? "right_path" : "left_path")));
        boss_path = static_cast<int>(boss->nav_path->pi);
    }
    // With no free slot the request is dropped and the clock is left alone, so the automatic mode
    // asks again on each following pass until one is free.
    if (!slot) return;
    Spawner& s = spawner_of(*self);
    s.queue.push_back({*slot, boss_path});
    s.spawn_ts = store.tick_ts;
}

void on_spawn_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> params) {
    const Value p = params.empty() ? Value() : params[0];
    s13_log(store, LogLevel::info, "EVENT SORCERER SPAWN. Path: %s", p.is_string() ? p.as_string() : std::string("?"));
    const std::optional<int> path = kit::whole(p);
    // A parameter that is missing or not a whole number falls back to the right path, 10 by
    // default.
    queue_sorcerer(self, store, path.value_or(static_cast<int>(field(*self, "right_path", 10))));
}

void on_auto_on(const EntityPtr& self, Store& store, std::string_view, std::span<const Value>) {
    self->extra.set("automatic_spawning", true);
    // Restarting the clock makes the first automatic sorcerer come a full interval after the
    // switch, not at once.
    spawner_of(*self).spawn_ts = store.tick_ts;
    s13_log(store, LogLevel::info, "ACTIVATED AUTOMATIC SORCERER SPAWNING.");
}

void on_auto_off(const EntityPtr& self, Store& store, std::string_view, std::span<const Value>) {
    self->extra.set("automatic_spawning", false);
    spawner_of(*self).spawn_ts = store.tick_ts;
    s13_log(store, LogLevel::info, "DE-ACTIVATED AUTOMATIC SORCERER SPAWNING.");
}

double tween_second_key(const Entity& light) {
    if (!light.tween || light.tween->props.empty() || !light.tween->props.front()) return 0;
    const auto& keys = light.tween->props.front()->keys;
    if (keys.size() < 2) return 0;
    const Table* second = keys[1].if_table();
    return second && second->length() > 0 ? second->at(1).number_or(0) : 0;
}

// Plays the door, then the light, then brings in the sorcerer. A door or light whose template
// gives no entity is passed over, and the wait before the sorcerer stays the same without the
// light.
Task<> entrance(Store& store, EntityPtr self, Request r) {
    const EntityPtr tower = s13_tower(store);
    if (!tower) co_return;
    const int boss_left = static_cast<int>(field(*self, "boss_left_path", 11));
    // The side comes from the boss's road as noted in the request, else from the slot: a left
    // request that was given a right slot enters by the right door.
    const bool left = r.boss_path ? *r.boss_path != boss_left : s13_spot_is_left_side(*tower, r.slot);
    const std::string side = left ? "_left" : "_right";
    const Vec2 at = point_of(free_field(*self, "spawn_sorcerer_preamble_pos")).value_or(Vec2{512, 384});
    if (EntityPtr door = make_at(store, std::string(free_field(*self, "sorcerer_preamble_prefix").string_or("")) + side, at)) {
        if (door->render && !door->render->sprites.empty()) door->render->sprites.front()->ts = store.tick_ts;
        if (door->timed) door->timed->duration = std::nullopt;
        queue_insert(store, door);
        co_await next_tick();
        while (!animation_finished(store, door, 1)) co_await next_tick();
    }
    const double wait = field(*self, "sorcerer_door_wait", 1);
    if (EntityPtr light = make_at(store, std::string(free_field(*self, "sorcerer_door_light_t").string_or("")) + side,
                                  Vec2{512, 384})) {
        if (light->tween) light->tween->ts = store.tick_ts;
        queue_insert(store, light);
        const double t2 = tween_second_key(*light);
        // The two waits add up to `wait`: with 1 s and a second key at 0.25 s, the light goes
        // after 0.75 s and the sorcerer comes 0.25 s later.
        co_await y_wait(store, wait - t2);
        if (light->tween) light->tween->disabled = true;
        queue_remove(store, light);
        co_await y_wait(store, t2);
    } else {
        co_await y_wait(store, wait);
    }
    if (!r.boss_path) {
        s13_spawn_sorcerer(store, tower, r.slot);
    } else {
        s13_spawn_sorcerer(store, tower, r.slot, *r.boss_path == boss_left ? "ov_right" : "ov_left");
    }
    ++spawner_of(*self).spawned;
}

bool spawner_remove(const EntityPtr& self, Store&, MainScript&) {
    spawners().erase(self.get());
    return true;
}

Task<> spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // This reference is kept across waits, so `spawner_remove` must not run while the coroutine
    // can still resume.
    Spawner& s = spawner_of(*self);
    s.spawn_ts = store.tick_ts;
    while (true) {
        // The interval is measured from the request, so the entrance counts towards it: after an
        // entrance of 3 s with the default of 10, about 7 s remain. Sides alternate with
        // `spawned`: 0 gives left, 1 right, 2 left.
        if (self->extra.get("automatic_spawning").truthy() &&
            time_reached(store.tick_ts - s.spawn_ts, field(*self, "sorcerer_spawn_time", 10))) {
            s13_log(store, LogLevel::paranoid, "SORCERER SPAWN FROM AUTOMATIC SPAWN.");
            queue_sorcerer(self, store,
                           static_cast<int>(field(*self, s.spawned % 2 == 0 ? "left_path" : "right_path")));
        }
        if (!s.queue.empty()) {
            // Copied and popped before the wait, since events may add to the queue during the
            // entrance. Waiting here also keeps this controller's entrances from overlapping.
            const Request r = s.queue.front();
            s.queue.pop_front();
            co_await entrance(store, self, r);
        }
        co_await next_tick();
    }
}

// ---- the sorcerer ----

bool sorcerer_dead(const Entity& e) {
    return e.health && (e.health->dead || e.health->hp <= 0);
}

// Reports to the tower first, so that the slot is given up before the death is played out rather
// than after it.
Task<> die(Store& store, EntityPtr self) {
    if (const EntityPtr tower = s13_tower(store))
        s13_kill_sorcerer(store, tower, static_cast<int>(field(*self, "ritual_spot")));
    co_await y_soldier_death(store, self);
}

// One walk step toward `target`: false once on it.
bool walk_step(Store& store, const EntityPtr& self, Vec2 target) {
    const Vec2 p = where(*self);
    // The comparison is exact, so the walk to the slot ends only when `walk` puts the entity on
    // the destination itself.
    if (p.x == target.x && p.y == target.y) return false;
    set_destination(self, target);
    animation_start(self, Name("walk"), target.x < p.x, store.tick_ts, true, 1);
    if (self->nav_rally) {
        self->nav_rally->center = p;
        if (self->nav_rally->pos) {
            self->nav_rally->pos->x = p.x;
            self->nav_rally->pos->y = p.y;
        }
    }
    walk(self, store.tick_length);
    return true;
}

// Runs three stages in order: the path, the straight walk to the slot, and the casting. Each way
// out goes through `die`, so the tower hears of the death in whichever stage it comes.
Task<> sorcerer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (self->vis) set_bans(*self->vis, 0);
    const PathDb* paths = store.services.path_db;
    const int pi = static_cast<int>(field(*self, "path_id", self->nav_path ? self->nav_path->pi : 9));
    const std::optional<int> end = paths ? paths->get_end_node(pi) : std::nullopt;
    int k = 1;
    // Clamps the index to the path's ends and needs `paths`, so it is called only where that has
    // been checked.
    const auto node = [&](int ni) {
        return paths->node_pos({pi, 1, std::clamp(ni, 1, end.value_or(1))}).value_or(where(*self));
    };
    Vec2 target = paths && end ? node(k) : where(*self);
    // Along the path, fighting what blocks it.
    while (paths && end && *end - k >= 3) {
        if (sorcerer_dead(*self)) {
            co_await die(store, self);
            co_return;
        }
        if (self->unit && self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        const StepResult r = co_await y_soldier_melee_block_and_attacks(store, self);
        if (r.busy || !r.ended(A_NO_TARGET)) {
            if (r.ended(A_DONE)) {
                NearestQuery q;
                q.paths = {pi};
                q.lanes = {1};
                const std::vector<NearestNode> near = paths->nearest_nodes(where(*self).x, where(*self).y, q);
                if (!near.empty()) {
                    // A fight may have pulled it off its place, so the walk resumes two nodes past
                    // the nearest one: from node 20 towards 22. `k` itself is not clamped, so near
                    // the end this can finish the path loop.
                    k = near.front().ni + 2;
                    target = node(k);
                }
            }
            co_await next_tick();
            continue;
        }
        const Vec2 d = target - where(*self);
        if (d.x * d.x + d.y * d.y < 25) {
            // Within 5 units the next goal is set, so it does not stop at each node. With an end
            // node of 50, `k` goes 1, 3, up to 49, where fewer than 3 nodes remain and the loop
            // ends.
            k += 2;
            target = node(k);
        }
        walk_step(store, self, target);
        co_await next_tick();
    }
    // Straight to its slot.
    const Vec2 slot = point_of(free_field(*self, "final_destination")).value_or(where(*self));
    // On this last stretch it neither fights nor stops for a stun; only death breaks it off.
    // Without `final_destination` the goal is its own position and the walk ends at once.
    while (walk_step(store, self, slot)) {
        if (sorcerer_dead(*self)) {
            co_await die(store, self);
            co_return;
        }
        co_await next_tick();
    }
    const EntityPtr tower = s13_tower(store);
    if (tower) s13_on_sorcerer_arrived(store, tower, self);
    // Health is restored and, below, the bans go from 0 to `F_ALL`, so wounds from the road do not
    // count in the slot and searches that honour the bans pass it over.
    if (self->health) self->health->hp = self->health->hp_max;
    if (self->health_bar) self->health_bar->hidden = true;
    if (self->ui) {
        self->ui->can_click = false;
        self->ui->can_select = false;
        self->ui->can_hover = false;
    }
    if (self->vis) set_bans(*self->vis, F_ALL);
    s13_hide_info_if_shown(store, *self);
    const std::string suffix = free_field(*self, "is_top").truthy() ? "front" : "back";
    const bool flip = !free_field(*self, "left_path").truthy();
    const auto anim = [&](const char* key) { return Name(std::string(free_field(*self, key).string_or("")) + suffix); };
    animation_start(self, anim("cast_idle_anim"), flip, store.tick_ts, true, 1);
    bool up = false;
    while (!sorcerer_dead(*self)) {
        // `up` is the pose shown and `raise_arms` the one wanted. The wish is read only here, so a
        // change during a start or end animation takes effect after it; death cuts the animation's
        // wait short.
        const bool want = self->extra.get("raise_arms").truthy();
        if (want && !up) {
            up = true;
            animation_start(self, anim("cast_start_anim"), flip, store.tick_ts, false, 1, true);
            while (!animation_finished(store, self, 1) && !sorcerer_dead(*self)) co_await next_tick();
            animation_start(self, anim("cast_loop_anim"), flip, store.tick_ts, true, 1, true);
        } else if (!want && up) {
            up = false;
            animation_start(self, anim("cast_end_anim"), flip, store.tick_ts, false, 1, true);
            while (!animation_finished(store, self, 1) && !sorcerer_dead(*self)) co_await next_tick();
            animation_start(self, anim("cast_idle_anim"), flip, store.tick_ts, true, 1, true);
        }
        co_await next_tick();
    }
    co_await die(store, self);
}

}  // namespace

void register_stage_13_sorcerer_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s13_spawner].update = &spawner_update;
    s[k_s13_spawner].remove = &spawner_remove;
    s[k_s13_sorcerer].update = &sorcerer_update;
}

void bind_stage_13_sorcerer_events(EntityDb& db) {
    const EntityPtr t = db.find_template(k_s13_spawner);
    if (!t) return;
    if (!t->events) t->events = Ref<Events>::make();
    const std::pair<std::string_view, EventHook> hooks[] = {
        {k_s13_sorcerer_event, &on_spawn_event}, {k_s13_auto_on_event, &on_auto_on}, {k_s13_auto_off_event, &on_auto_off}};
    // Clearing first keeps a second binding from doubling the hooks, and also drops events the
    // template already carried.
    t->events->list.clear();
    for (const auto& [name, hook] : hooks) {
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(name);
        ev->on_event = hook;
        t->events->list.push_back(ev);
    }
}

}  // namespace zq::game
