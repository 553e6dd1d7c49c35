/*
 * Turns a bush event into enemies through three steps that pass work on by way of the entities'
 * `extra` fields. The event handler appends to `requests` on the controller; the controller's loop
 * empties that table into one queue per bush and gives an idle spawner its next request by setting
 * `do_spawn`. The spawner's loop plays the bush, inserts the enemies and clears `do_spawn`, which
 * is what lets the controller hand over the next one. Templates must be loaded before the event is
 * bound, since the handler is attached to the controller's template.
 */
#include "game/stages/stage_07_bushes.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_hidden_spawns.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_object_kit::whole;

double number(const Entity& e, std::string_view key, double fallback = 0) {
    return num(free_field(e, key), fallback);
}

std::optional<Name> text(const Entity& e, std::string_view key) {
    return name_of(free_field(e, key));
}

// One event's parameters. `bush` counts from 1, so it is one more than the index into the vectors
// below.
struct BushRequest {
    int bush = 0;
    int path = 0;
    int count = 0;
};

// The bushes, leftmost first, with their spawners in the same order.
struct Bushes {
    std::vector<EntityPtr> bushes;
    std::vector<EntityPtr> spawners;
};

// Runs once, when the controller starts, so the numbering is fixed from then on. Bushes found at x
// 700, 200 and 450 become numbers 3, 1 and 2; the stable sort keeps bushes with equal x in the
// order they were found.
Bushes make_spawners(const EntityPtr& self, Store& store) {
    Bushes out;
    if (const std::optional<Name> bush_t = text(*self, "bush_t")) out.bushes = find_all_t(&store, bush_t->view());
    std::stable_sort(out.bushes.begin(), out.bushes.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return where(*a).x < where(*b).x; });
    const std::optional<Name> cont_t = text(*self, "cont_t");
    for (const EntityPtr& bush : out.bushes) {
        EntityPtr spawner = cont_t ? make_at(store, cont_t->view(), where(*bush)) : EntityPtr();
        if (!spawner) {
            game_log(store).error("stage 07 bushes: no spawner template %s", cont_t ? cont_t->str() : "");
            // The empty entry keeps both vectors the same length, so that index i still means the
            // same bush in each.
            out.spawners.push_back(nullptr);
            continue;
        }
        // Set before the insert because the spawner looks its bush up once, at the start of its
        // own update.
        spawner->extra.set("bush_ref", Value(static_cast<double>(bush->id)));
        queue_insert(store, spawner);
        out.spawners.push_back(spawner);
    }
    return out;
}

Task<> controller_bushes_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Bushes b = make_spawners(self, store);
    // Per bush, the requests still waiting for its spawner.
    std::vector<std::deque<BushRequest>> waiting(b.spawners.size());
    while (true) {
        // Reading and clearing `requests` happen without a yield in between, so no event can add a
        // request that is then cleared unread.
        if (const Table* reqs = free_field(*self, "requests").if_table()) {
            for (const Value& r : reqs->array()) {
                const Table* t = r.if_table();
                if (!t) continue;
                const BushRequest req{static_cast<int>(num(t->get("bush"))), static_cast<int>(num(t->get("path"))),
                                      static_cast<int>(num(t->get("count")))};
                // With three bushes, 1 to 3 pass; 0 or 4 is logged and dropped before it could
                // index outside the queues.
                if (req.bush < 1 || req.bush > static_cast<int>(b.spawners.size())) {
                    game_log(store).error("stage 07 bushes: no bush number %s", req.bush);
                    continue;
                }
                waiting[static_cast<std::size_t>(req.bush - 1)].push_back(req);
            }
            self->extra.set("requests", Value());
        }
        // The event handler raises this flag, and it is lowered here on the controller's next
        // pass, so it is a short pulse and not a lasting state.
        self->extra.set("spawn_blades", Value(false));
        for (std::size_t i = 0; i < b.spawners.size(); ++i) {
            const EntityPtr& sp = b.spawners[i];
            // At most one request goes to each idle spawner per tick; the others stay queued in
            // the order they came.
            if (!sp || waiting[i].empty() || free_field(*sp, "do_spawn").truthy()) continue;
            const BushRequest req = waiting[i].front();
            waiting[i].pop_front();
            // The spawner reads these two only after the rustling. They hold still until then
            // because nothing new is handed over while `do_spawn` is set.
            sp->extra.set("path_id", Value(static_cast<double>(req.path)));
            sp->extra.set("enemies_count", Value(static_cast<double>(req.count)));
            sp->extra.set("do_spawn", Value(true));
        }
        co_await next_tick();
    }
}

// Serves one request at a time. `hidden` outlives a single spawn, and each wait below keeps
// revealing, so enemies still on their way to the path appear on time while the spawner idles or
// already serves the next request.
Task<> controller_bush_spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<HiddenSpawn> hidden;
    const EntityPtr bush = find_entity(store, static_cast<EntityId>(number(*self, "bush_ref")));
    while (true) {
        reveal_spawns(store, hidden);
        if (!free_field(*self, "do_spawn").truthy() || !bush) {
            co_await next_tick();
            continue;
        }
        const double start = store.tick_ts;
        animation_start_group(bush, Name("action"), std::nullopt, store.tick_ts, false);
        // The waits add up: the rustles come 3, 47 and 81 frames after the animation starts.
        for (const double frames : {3.0, 44.0, 34.0}) {
            co_await y_wait_revealing(store, fts(frames), hidden);
            queue_sound(store, text(*self, "sound_rustle"));
        }
        while (!animation_finished_group(store, bush)) {
            reveal_spawns(store, hidden);
            co_await next_tick();
        }
        animation_start_group(bush, Name("idle"), std::nullopt, store.tick_ts, true);
        const double spawn_delay = number(*self, "spawn_delay");
        // `spawn_delay` counts from the start of the animation. With a delay of 4 and 3 already
        // spent, 1 is left to wait; with 5 spent, the clamp to 0 lets the enemies out at once.
        co_await y_wait_revealing(store, std::max(0.0, spawn_delay - (store.tick_ts - start)), hidden);

        const int pi = static_cast<int>(number(*self, "path_id", 1));
        const PathDb* paths = store.services.path_db;
        const Vec2 at = where(*bush);
        int ni = 1;
        if (paths) {
            NearestQuery q;
            // Limited to the requested path, so that a nearer node of another road is not taken.
            // Without a path database or a match, node 1 is used.
            q.paths = std::vector<int>{pi};
            const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
            if (!near.empty()) ni = near.front().ni;
        }
        queue_sound(store, text(*self, "sound_exit"));
        const int count = static_cast<int>(number(*self, "enemies_count"));
        const std::optional<Name> enemy_t = text(*self, "enemy_t");
        const std::optional<Name> fx_t = text(*self, "spawn_fx");
        for (int k = 0; k < count; ++k) {
            if (fx_t) (void)insert_sprite(store, fx_t->view(), at);
            EntityPtr enemy = enemy_t ? make_at(store, enemy_t->view(), at) : EntityPtr();
            if (enemy && enemy->nav_path) {
                enemy->nav_path->pi = pi;
                // Joins the path five nodes past the one nearest to the bush: nearest node 40
                // gives 45.
                enemy->nav_path->ni = ni + 5;
                enemy->nav_path->spi = static_cast<double>(game_random(store).integer(1, 3));
                enemy->extra.set("source_id", Value(static_cast<double>(self->id)));
                // Hidden before it is queued, so there is no moment in which a search could find
                // it in the open.
                hide_spawn(store, enemy, hidden);
                queue_insert(store, enemy);
            }
            // The pause follows the last enemy too: three enemies at 0.5 apart keep the spawner
            // busy for 1.5 after the first.
            co_await y_wait_revealing(store, number(*self, "delay_between"), hidden);
        }
        self->extra.set("do_spawn", Value(false));
    }
}

}  // namespace

// Arguments beyond the third are ignored. Whether the bush number exists is not checked here but
// in the controller, which knows how many bushes there are.
void stage_07_bushes_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const std::optional<int> bush = args.size() > 0 ? whole(args[0]) : std::nullopt;
    const std::optional<int> path = args.size() > 1 ? whole(args[1]) : std::nullopt;
    const std::optional<int> count = args.size() > 2 ? whole(args[2]) : std::nullopt;
    if (!bush || !path || !count) {
        game_log(store).error("stage 07 bushes: the bush event needs three whole numbers");
        return;
    }
    // Appends to a table still waiting, so several events before the controller's next pass are
    // all kept, in order.
    TablePtr reqs = free_field(*self, "requests").if_table() ? free_field(*self, "requests").as_table() : Table::make();
    reqs->push(Value(Table::make_record({{"bush", Value(static_cast<double>(*bush))},
                                         {"path", Value(static_cast<double>(*path))},
                                         {"count", Value(static_cast<double>(*count))}})));
    self->extra.set("requests", Value(reqs));
    self->extra.set("spawn_blades", Value(true));
    game_log(store).info("EVENT BUSH SPAWN. COUNT: %s", *count);
}

void register_stage_07_bush_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_07_bushes"].update = &controller_bushes_update;
    s["controller_stage_07_bush_spawner"].update = &controller_bush_spawner_update;
}

// Does nothing when the template is not in the database. The event list is replaced, not extended,
// so a handler the template had before is dropped.
void bind_stage_07_bush_event(EntityDb& db) {
    const EntityPtr t = db.find_template("controller_stage_07_bushes");
    if (!t) return;
    if (!t->events) t->events = Ref<Events>::make();
    Ref<Event> ev = Ref<Event>::make();
    ev->name = Name(k_stage_07_bush_event);
    ev->on_event = &stage_07_bushes_on_event;
    t->events->list = {ev};
}

}  // namespace zq::game
