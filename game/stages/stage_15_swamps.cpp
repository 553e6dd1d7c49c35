// Stage 15's swamps: wave events raise husks out of a swamp's rising points
// or a swamp thing out of its centre onto the path beside it; the bubble
// fields boil by path on the sheet's (and the cinematic's) word, and the
// bubbling decorations start once the swamp is corrupted.

#include <optional>
#include <string>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_object_kit::irand;

// A {min, max} pair of the templates; `fallback` for both when absent.
std::pair<double, double> range_of(const Value& v, double fallback) {
    const Table* t = v.if_table();
    if (!t) return {fallback, fallback};
    // Each end falls back by itself: a table holding just 3, with fallback 5, gives {3, 5}.
    return {t->get(1.0).number_or(fallback), t->get(2.0).number_or(fallback)};
}

// Reads amounts as well as paths, so both may come as the text cells of the wave sheet.
std::optional<int> path_number(const Value& v) {
    if (const std::optional<int> n = stage_object_kit::whole(v)) return n;
    return std::nullopt;
}

// The swamp id of `path` in the object's `path_spawner_map`.
std::optional<double> swamp_of(const Entity& self, int path) {
    const Table* map = free_field(self, "path_spawner_map").if_table();
    if (!map) return std::nullopt;
    const Value& id = map->get(static_cast<double>(path));
    if (const double* n = id.if_number()) return *n;
    return std::nullopt;
}

// An entity without a swamp_id counts as -1, so callers must not search for -1; bubble_field_of
// turns negative ids away first.
EntityPtr first_with_id(Store& store, std::string_view template_name, double id) {
    for (const EntityPtr& e : find_all_t(&store, template_name))
        if (free_field(*e, "swamp_id").number_or(-1) == id) return e;
    return {};
}

// One notification for each kind of enemy: marking it as seen makes every later call for it return
// at once.
void announce(Store& store, std::string_view enemy) {
    if (is_seen(store, enemy)) return;
    emit_signal(store, "wave-notification", "icon", std::string(enemy));
    mark_seen(store, enemy);
}

// ---- the swamp events ----

void spawn_event(const EntityPtr& self, Store& store, std::string_view spawn, const Value& path_id, const Value& amount,
                 bool force_center) {
    // Turns the event's arguments into a spawner entity that does the timed work. The path leads
    // to a swamp id through `path_spawner_map`, and the id to the swamp on the stage. If a step
    // finds nothing, no spawner is made.
    const std::optional<int> path = path_number(path_id);
    const std::optional<int> count = path_number(amount);
    if (!path || !count) {
        game_log(store).info("stage 15 swamps: the event needs a path and an amount");
        return;
    }
    const std::optional<double> id = swamp_of(*self, *path);
    const std::string swamp_t(free_field(*self, "swamp_t").string_or(""));
    const EntityPtr swamp = id ? first_with_id(store, swamp_t, *id) : EntityPtr();
    if (!swamp) {
        game_log(store).error("ERROR: No swamp found of id: %s", id ? std::to_string(static_cast<int>(*id)) : "nil");
        return;
    }
    EntityPtr spawner = store.services.db->create_entity(free_field(*self, "spawner_t").string_or(""));
    if (!spawner) return;
    // The order is a contract with swamp_spawner_update: enemy template, count, path, the swamp's
    // entity id (not its swamp_id), centre flag. It is set before the insert so that the spawner's
    // first step finds it.
    spawner->extra.set("spawn_data", Value(Table::make({Value(std::string(spawn)), Value(static_cast<double>(*count)),
                                                        Value(static_cast<double>(*path)),
                                                        Value(static_cast<double>(swamp->id)), Value(force_center)})));
    queue_insert(store, spawner);
}

// A missing argument becomes an empty Value, which spawn_event logs and drops.
void swamps_on_husks(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    spawn_event(self, store, "enemy_swamp_husk", args.size() > 0 ? args[0] : Value(), args.size() > 1 ? args[1] : Value(),
                false);
}

void swamps_on_thing(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    // One thing at a time: the event gives no amount, so it is fixed here, as text like a sheet
    // cell.
    spawn_event(self, store, "enemy_swamp_thing", args.size() > 0 ? args[0] : Value(), Value("1"), true);
}

// Raises `count` enemies one by one and then removes itself. Without spawn_data the count is 0 and
// it goes at once.
Task<> swamp_spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Table* data = free_field(*self, "spawn_data").if_table();
    const std::string enemy_t(data ? data->get(1.0).string_or("") : "");
    const int count = data ? static_cast<int>(data->get(2.0).number_or(0)) : 0;
    const int path = data ? static_cast<int>(data->get(3.0).number_or(1)) : 1;
    const EntityId swamp_id = data ? static_cast<EntityId>(data->get(4.0).number_or(0)) : 0;
    const bool center = data && data->get(5.0).truthy();
    std::vector<double> history;
    const PathDb* paths = store.services.path_db;
    for (int i = 0; i < count && paths; ++i) {
        // Looked up in each round, as the swamp may have gone during the wait; then the rest of
        // the enemies are dropped.
        const EntityPtr swamp = find_entity(store, swamp_id);
        if (!swamp) break;
        Vec2 at = where(*swamp);
        // The start for an enemy from the centre: first lane, first node of its path. The husks'
        // branch below replaces it with the node nearest to their point.
        PathAddress address{path, 1, 1};
        if (center) {
            at = point_of(free_field(*swamp, "center_spawn")).value_or(at);
        } else {
            const Table* points = swamp->graveyard ? swamp->graveyard->spawn_pos.if_table() : nullptr;
            const int n = points ? static_cast<int>(points->length()) : 0;
            if (n > 0) {
                // The history is kept across the rounds, so the draw knows which points were used
                // before. The numbers count from 1, like the table.
                const std::optional<double> k = get_random_round_robin(store, history, 1, n);
                at = point_of(points->get(k.value_or(1))).value_or(at);
            }
            NearestQuery q;
            // Limited to the event's own path: another road may pass closer to the swamp, and the
            // husk must not end up on it.
            q.paths = std::vector<int>{path};
            q.lanes = {1, 2, 3};
            const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
            if (near.empty()) {
                game_log(store).error("swamps controller %s could not spawn enemy. node not found near %s,%s", self->id,
                                      at.x, at.y);
                break;
            }
            address = {near.front().pi, near.front().spi, near.front().ni};
        }
        announce(store, enemy_t);
        EntityPtr e = store.services.db->create_entity(enemy_t);
        // An enemy without a path to walk is not inserted, though its turn still costs the
        // interval.
        if (e && e->nav_path) {
            e->nav_path->pi = address.pi;
            e->nav_path->spi = address.spi;
            e->nav_path->ni = address.ni;
            // He stands at the swamp's point while his path address already names a node on the
            // road. The forced waypoint below leads him from the one to the other before he walks
            // on.
            stage_08_kit::put_at(*e, at);
            if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->name = Name("raise");
            if (e->motion) e->motion->forced_waypoint = paths->node_pos(address);
            queue_insert(store, e);
        }
        // Waits after the last enemy too: 6 husks at the default 0.5 keep the spawner for about 3
        // s.
        co_await y_wait(store, field(*self, "spawn_interval", 0.5));
    }
    queue_remove(store, self);
}

// ---- the bubble fields ----

EntityPtr bubble_field_of(Store& store, const EntityPtr& self, const Value& path_id) {
    const std::optional<int> path = path_number(path_id);
    // -1 stands for a path that can't be read or has no swamp; the search is then skipped and the
    // error logged with "nil".
    const double id = path ? swamp_of(*self, *path).value_or(-1) : -1;
    const std::string field_t(free_field(*self, "bubble_spawner_t").string_or(""));
    const EntityPtr bubbles = id >= 0 ? first_with_id(store, field_t, id) : EntityPtr();
    if (!bubbles) game_log(store).error("ERROR: No swamp found of id: %s", id >= 0 ? std::to_string(static_cast<int>(id)) : "nil");
    return bubbles;
}

void bubbles_on_start(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    s15_start_bubbles(store, self, args.empty() ? Value() : args[0]);
}

void bubbles_on_end(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    // Just clears the flag. bubble_field_update sees it on its next pass and lets the bubbles
    // burst.
    if (const EntityPtr f = bubble_field_of(store, self, args.empty() ? Value() : args[0])) f->extra.set("bubble", false);
}

double uniform(Store& store, std::pair<double, double> r) {
    return frandom(store, r.first, r.second);
}

// Follows the `bubble` flag that the events set: `wanted` is what the flag says now, `boiling`
// what the field is doing, and work is done where the two differ. A second start while it boils
// therefore adds no bubbles.
Task<> bubble_field_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 c = where(*self);
    const double radius = field(*self, "radius", 50);
    // Drawn once for the life of the field, so each boil uses the same spots. The ellipse is
    // flatter than it is wide: radius 50 gives 50 by 35.
    const std::vector<Vec2> points = generate_blue_noise_cluster(
        store, 8, 40, [&](Store& s) { return random_point_in_ellipse(s, c.x, c.y, radius, 0.7 * radius); });
    const std::pair<double, double> sound_every = range_of(free_field(*self, "bubble_sound_interval"), 5);
    const std::optional<Name> sound = name_of(free_field(*self, "bubble_sound"));
    const std::string bubble_t(free_field(*self, "bubble_t").string_or(""));
    std::vector<EntityPtr> kept;
    bool boiling = false;
    double sound_due = 0;
    while (true) {
        const bool wanted = self->extra.get("bubble").truthy();
        // Read again on each pass, because s15_start_bubbles writes it together with the flag. The
        // three entries are counts, scales and pauses.
        const Table* data = free_field(*self, "spawn_data").if_table();
        const std::pair<double, double> counts = range_of(data ? data->get(1.0) : Value(), 6);
        const std::pair<double, double> scales = range_of(data ? data->get(2.0) : Value(), 1);
        const std::pair<double, double> pauses = range_of(data ? data->get(3.0) : Value(), 0.2);
        if (wanted && !boiling) {
            boiling = true;
            // The first sound comes one random interval after the start, not with it.
            sound_due = store.tick_ts + uniform(store, sound_every);
            const int n = irand(store, static_cast<int>(counts.first), static_cast<int>(counts.second));
            std::vector<double> history;
            for (int i = 0; i < n && !points.empty(); ++i) {
                const double scale = uniform(store, scales);
                const std::optional<double> k = get_random_round_robin(store, history, 1, static_cast<int>(points.size()));
                // The draw counts from 1 and the vector from 0: a 1 takes points[0].
                EntityPtr b = make_at(store, bubble_t, points[static_cast<std::size_t>(k.value_or(1)) - 1]);
                if (b) {
                    // Keeps the bubble looping until the field says otherwise. bubble_update reads
                    // the field on every tick, so a later 0 ends it.
                    b->extra.set("duration", 1e99);
                    if (b->render && !b->render->sprites.empty()) b->render->sprites.front()->scale = Vec2{scale, scale};
                    queue_insert(store, b);
                    // Kept so that these very bubbles can be ended later.
                    kept.push_back(b);
                }
                // The flag isn't looked at during this loop: an end event that comes while bubbles
                // still rise takes effect after the last one.
                co_await y_wait(store, uniform(store, pauses));
            }
        } else if (!wanted && boiling) {
            boiling = false;
            for (const EntityPtr& b : kept) {
                // A zero duration is reached at once, so the bubble plays its "out" and removes
                // itself. The random pause between two of them makes the field calm down bit by
                // bit.
                b->extra.set("duration", 0.0);
                co_await y_wait(store, uniform(store, pauses));
            }
            kept.clear();
        }
        if (boiling && time_reached(store.tick_ts, sound_due)) {
            queue_sound(store, sound);
            sound_due = store.tick_ts + uniform(store, sound_every);
        }
        co_await next_tick();
    }
}

// One bubble: swells, boils for its `duration`, bursts.
Task<> bubble_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await stage_object_kit::play(store, self, "in");
    stage_object_kit::start(self, "loop");
    // Taken after the "in" animation, so `duration` measures the boiling alone.
    const double born = store.tick_ts;
    while (!time_reached(store.tick_ts - born, field(*self, "duration", 1))) co_await next_tick();
    co_await stage_object_kit::play(store, self, "out");
    queue_remove(store, self);
}

// ---- the bubbling decorations ----

Task<> decorations_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Collected once at the start; decorations that join the stage later are not picked up.
    const std::vector<EntityPtr> decals = find_all_t(&store, free_field(*self, "decal_t").string_or(""));
    if (decals.empty()) {
        game_log(store).error("ERROR: No decals on stage to cause bubbles.");
        queue_remove(store, self);
        co_return;
    }
    // All are hidden even while `disabled` holds the script back, so nothing bubbles before the
    // flag is cleared.
    for (const EntityPtr& d : decals)
        if (d->render && !d->render->sprites.empty()) d->render->sprites.front()->hidden = true;
    while (self->extra.get("disabled").truthy()) co_await next_tick();
    std::vector<double> history;
    while (true) {
        co_await y_wait(store, irand(store, static_cast<int>(field(*self, "bubble_cd_min", 3)),
                                     static_cast<int>(field(*self, "bubble_cd_max", 6))));
        // Drawn from 1 to the number of decorations, with a history that lasts as long as the
        // script.
        const std::optional<double> k = get_random_round_robin(store, history, 1, static_cast<int>(decals.size()));
        const EntityPtr& d = decals[static_cast<std::size_t>(k.value_or(1)) - 1];
        // Going on leads back to the wait at the top, so a decoration without a sprite costs one
        // pause and not an endless spin.
        if (!d->render || d->render->sprites.empty()) continue;
        // Once shown it stays shown; later draws just start its loop again.
        d->render->sprites.front()->hidden = false;
        animation_start(d, Name("loop"), std::nullopt, store.tick_ts, false, 1);
    }
}

}  // namespace

// Copies the controller's own count, scale and interval settings onto the field. There is no wait
// between the two writes, so the field's script sees flag and data together.
void s15_start_bubbles(Store& store, const EntityPtr& bubbles, const Value& path) {
    const EntityPtr f = bubble_field_of(store, bubbles, path);
    if (!f) return;
    f->extra.set("bubble", true);
    f->extra.set("spawn_data", Value(Table::make({free_field(*bubbles, "bubble_count"), free_field(*bubbles, "bubble_scales"),
                                                  free_field(*bubbles, "bubble_intervals")})));
}

void register_stage_15_swamp_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_15_swamp_spawner"].update = &swamp_spawner_update;
    s[k_s15_bubble_field].update = &bubble_field_update;
    s["decal_stage_15_bubble"].update = &bubble_update;
    s[k_s15_decorations].update = &decorations_update;
}

void bind_stage_15_swamp_events(EntityDb& db) {
    // Takes both events in one call because it empties the template's list first: binding them one
    // at a time would wipe the first. A template that isn't in the database is passed over.
    const auto bind_two = [&](std::string_view t, std::string_view a, EventHook ha, std::string_view b, EventHook hb) {
        const EntityPtr tmpl = db.find_template(t);
        if (!tmpl) return;
        if (!tmpl->events) tmpl->events = Ref<Events>::make();
        tmpl->events->list.clear();
        for (const auto& [name, hook] : {std::pair{a, ha}, std::pair{b, hb}}) {
            Ref<Event> ev = Ref<Event>::make();
            ev->name = Name(name);
            ev->on_event = hook;
            tmpl->events->list.push_back(ev);
        }
    };
    bind_two(k_s15_swamps, k_s15_event_swamp, &swamps_on_husks, k_s15_event_swamp_thing, &swamps_on_thing);
    bind_two(k_s15_bubbles, k_s15_event_bubbles_start, &bubbles_on_start, k_s15_event_bubbles_end, &bubbles_on_end);
}

}  // namespace zq::game
