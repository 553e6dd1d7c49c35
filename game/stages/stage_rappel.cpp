// Descents on a string from above the visible area, the string that follows
// and then dissolves, and the drops of enemies the wave sheets ask for.

#include "game/stages/stage_rappel.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {

namespace {

// Lowers decals on a string to a landing point, lifts them back, and turns drop requests into such
// decals. A request is a few values plus a flag in a controller's extra; spawning_update hands it
// to one spawner, and spawner_update creates decals that carry target_pos and their path node.
// y_rappel_descend adds the string and shadow, and rappel_land puts the final entity at the
// target. Entities talk only through these extra values, so the data is written before the flag
// that announces it. This constant is the height above the target at which a decal changes draw
// layer by default.
constexpr double k_default_flight_height = 180;

double number_of(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

// A visible top of zero or less counts as not set, and REF_H stands in for it.
double visible_top(const Store& store) {
    return store.visible_coords.top > 0 ? store.visible_coords.top : REF_H;
}

// Both a missing key and a name that parse_ease rejects end up as linear.
EaseKind ease_named(const Entity& e, std::string_view key) {
    return parse_ease(e.extra.get(key).string_or("linear")).value_or(EaseKind::linear);
}

void queue_rappel_sound(Store& store, const Entity& e, std::string_view key) {
    if (e.sound_events) queue_sounds(store, e.sound_events->extra.get(key));
}

Sprite* first_sprite(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front().get() : nullptr;
}

// Eases the decal's y to `to`, calling `step` after each tick's value.
Task<> y_ease_y(Store& store, EntityPtr decal, double to, double duration, EaseKind kind,
                std::function<void(double elapsed)> step) {
    Ref<Pos> pos = decal->pos;
    // With no duration the decal jumps to the end, but step still runs once and one tick still
    // passes, so callers get their scale and layer updates in either case.
    if (duration <= 0) {
        pos->y = to;
        step(0);
        co_await next_tick();
        co_return;
    }
    // Named first: g++ 12 may destroy a co_await's temporaries twice.
    EaseSetter setter = ease_field(pos, &Pos::y);
    EaseCallback each = [step = std::move(step)](double elapsed, double) { step(elapsed); };
    Task<> easing = y_ease_key(store, std::move(setter), pos->y, to, duration, kind, std::move(each));
    co_await std::move(easing);
}

}  // namespace

// Empty when target_pos holds no point; the callers in this code then use the decal's own
// position.
std::optional<Vec2> rappel_target(const Entity& decal) {
    return point_of(decal.extra.get("target_pos"));
}

void rappel_set_target(Entity& decal, Vec2 at) {
    decal.extra.set("target_pos", Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
}

// Starts 100 above the visible top, or 500 higher when the target is closer than 500 to that
// height. With a top of 768 the base is 868: a target at 300 is 568 away and starts at 868, while
// one at 400 is only 468 away and starts at 1368.
double rappel_start_y(const Store& store, double target_y) {
    const double m = visible_top(store) + 100;
    return std::abs(target_y - m) < 500 ? m + 500 : m;
}

// Maps progress to eased progress for the dissolving string. Input is clamped to 0..1, which also
// keeps the square root's argument from going negative. At 0.5, e_i_quad gives 0.25 and e_o_quad
// 0.75. An unknown name gives nothing, and string_update then uses the plain fraction.
std::optional<double> rappel_string_ease(std::string_view name, double x) {
    x = std::clamp(x, 0.0, 1.0);
    if (name == "linear") return x;
    if (name == "e_o_quad") return 1 - (1 - x) * (1 - x);
    if (name == "e_i_quad") return x * x;
    if (name == "e_o_cubic") return 1 - std::pow(1 - x, 3);
    if (name == "e_i_cubic") return x * x * x;
    if (name == "e_i_quint") return std::pow(x, 5);
    if (name == "e_i_circ") return 1 - std::sqrt(1 - x * x);
    return std::nullopt;
}

// Only raises a flag: string_update polls it every tick and does the dissolving itself, then
// removes the string.
void rappel_release(Entity& string) {
    string.extra.set("dissolve", true);
}

// The controller holds one request at a time, so a second one made before spawning_update has read
// the first replaces it. A marker_id of -1 asks for a random spawner.
void rappel_request(Entity& c, int marker_id, int path_id, int amount) {
    c.extra.set("marker_id", static_cast<double>(marker_id));
    c.extra.set("path_id", static_cast<double>(path_id));
    c.extra.set("amount", static_cast<double>(amount));
    c.extra.set("spawn_rappel", true);
}

// ---- descent and ascent ----

Task<RappelDescent> y_rappel_descend(Store& store, EntityPtr decal) {
    const Vec2 target = rappel_target(*decal).value_or(where(*decal));
    queue_rappel_sound(store, *decal, "rappel_down");
    RappelDescent out;
    // String and shadow are both optional: when no entity can be made for the template, that part
    // stays null and the step below skips it.
    if (EntityPtr s = store.services.db->create_entity(decal->extra.get("string_t").string_or(""))) {
        // Must be set before the insertion, because string_insert and string_update find their
        // decal through this id and the string removes itself without one.
        s->extra.set("target_id", static_cast<double>(decal->id));
        queue_insert(store, s);
        out.string = s;
    }
    if (EntityPtr sh = make_at(store, decal->extra.get("shadow_t").string_or(""), target)) {
        if (Sprite* sp = first_sprite(*sh)) sp->ts = store.tick_ts;
        queue_insert(store, sh);
        out.shadow = sh;
    }
    const double start = decal->pos->y;
    const double shadow_y = target.y;
    // Length of the fall down to the target. The shadow is scaled against it, and a height of zero
    // or less leaves the shadow's scale alone.
    out.height = start - shadow_y;
    const double height = out.height;
    const double flight = number_of(*decal, "rappel_flight_height", k_default_flight_height);
    const double offset_extra = number_of(*decal, "offset_extra");
    const Table* sequence = decal->extra.get("animation_rappel_descent_sequence").if_table();
    const std::vector<Value> pairs = sequence ? sequence->array() : std::vector<Value>{};
    std::size_t cursor = 0;
    const double began = store.tick_ts;
    const EntityPtr shadow = out.shadow;
    const EntityPtr string = out.string;
    // Runs after every tick's new y. It captures this coroutine's locals by reference, which holds
    // because they live in the coroutine's frame until the awaited fall has ended.
    std::function<void(double)> step = [&, decal](double) {
            const double h = decal->pos->y - shadow_y;
            const double dy = decal->pos->y - target.y;
            if (shadow && height > 0) {
                if (Sprite* sp = first_sprite(*shadow)) {
                    // The shadow grows as the decal comes down: in a fall of 500 it has scale 0.5
                    // when 250 remain, and never less than 0.2.
                    const double k = std::clamp((height - h) / height, 0.2, 1.0);
                    sp->scale = Vec2{k, k};
                }
            }
            if (Sprite* sp = first_sprite(*decal)) {
                sp->z = dy >= flight ? Z_FLYING_HEROES : Z_OBJECTS;
                // Cancels the height so the decal sorts as if it stood at its landing point: at y
                // 700 over a target at 400 the offset is -300, plus offset_extra.
                sp->sort_y_offset = -dy + offset_extra;
            }
            if (string && string->render) {
                for (const Ref<Sprite>& seg : string->render->sprites) {
                    seg->sort_y_offset = -seg->offset.y;
                    // Each segment changes layer by its own height, not the decal's. With the
                    // decal 100 above the target and the default limit of 180, a segment offset by
                    // 96 is at 196 and still on the flying layer while the decal is already among
                    // the objects.
                    seg->z = decal->pos->y + seg->offset.y - target.y >= flight ? Z_FLYING_HEROES : Z_OBJECTS;
                }
            }
            // Each entry is a pair of animation name and seconds since the descent began. At most
            // one is handled per tick and the cursor never skips ahead, so entries need rising
            // times: a late one holds back all those after it. An entry that is no table counts as
            // time 0 and starts nothing.
            if (cursor < pairs.size()) {
                const Table* pair = pairs[cursor].if_table();
                const double at = pair ? pair->get(Key(2.0)).number_or(0) : 0;
                if (time_passed(store.tick_ts - began, at)) {
                    const std::string* anim = pair ? pair->get(Key(1.0)).if_string() : nullptr;
                    if (anim) animation_start(decal, Name(*anim), std::nullopt, store.tick_ts, false, 1);
                    ++cursor;
                }
            }
        };
    // The fall ends at the target plus offset_drop, so a decal can stop and hang above its landing
    // point.
    Task<> falling = y_ease_y(store, decal, target.y + number_of(*decal, "offset_drop"),
                              number_of(*decal, "descend_rappel_duration", 1), ease_named(*decal, "descend_rappel_ease"),
                              std::move(step));
    co_await std::move(falling);
    // String and shadow are still on the stage here, and letting go of them is the caller's job,
    // as giant_spider_update does with rappel_release and queue_remove.
    co_return out;
}

// Raises the decal to start_y, updating the shadow and string of an earlier descent; either may be
// null. Without a positive max_height the shadow keeps its scale. Neither the string nor the
// shadow is released here.
Task<> y_rappel_ascend(Store& store, EntityPtr decal, double start_y, std::optional<double> max_height,
                       EntityPtr shadow, EntityPtr string) {
    queue_rappel_sound(store, *decal, "rappel_up");
    const Vec2 target = rappel_target(*decal).value_or(where(*decal));
    const double shadow_y = shadow ? where(*shadow).y : target.y;
    const double offset_extra = number_of(*decal, "offset_extra");
    std::function<void(double)> step = [&, decal](double) {
                          const double h = decal->pos->y - shadow_y;
                          const double dy = decal->pos->y - target.y;
                          if (shadow && max_height && *max_height > 0) {
                              if (Sprite* sp = first_sprite(*shadow)) {
                                  // The reverse of the descent's scaling, with a lower floor: for
                                  // a max_height of 500 the shadow has scale 0.2 at height 400 and
                                  // stays at 0.1 from 450 upward.
                                  const double k = std::clamp((*max_height - h) / *max_height, 0.1, 1.0);
                                  sp->scale = Vec2{k, k};
                              }
                          }
                          if (Sprite* sp = first_sprite(*decal)) {
                              // The way up always switches at the default height.
                              sp->z = dy >= k_default_flight_height ? Z_FLYING_HEROES : Z_OBJECTS;
                              sp->sort_y_offset = -dy + offset_extra;
                          }
                          if (string && string->render) {
                              for (const Ref<Sprite>& seg : string->render->sprites)
                                  seg->sort_y_offset = -(decal->pos->y - seg->offset.y - target.y);
                          }
                      };
    Task<> rising = y_ease_y(store, decal, start_y, number_of(*decal, "ascend_rappel_duration", 1),
                             ease_named(*decal, "ascend_rappel_ease"), std::move(step));
    co_await std::move(rising);
}

namespace {

// ---- the string ----

bool string_insert(const EntityPtr& self, Store& store, MainScript&) {
    // string_parts is the spacing between segments, not their number. The minimum of 1 keeps the
    // division below from meeting zero, and rounding up makes the segments span at least REF_H.
    const double parts = std::max(1.0, number_of(*self, "string_parts", 16));
    const int n = static_cast<int>(std::ceil(REF_H / parts));
    const bool animated = self->extra.get("is_animated").truthy();
    const std::string prefix(self->extra.get("string_prefix").string_or("rappel_string"));
    const std::string start(self->extra.get("string_start_anim").string_or(""));
    const double offset = number_of(*self, "string_offset");
    if (!self->render) self->render = Ref<Render>::make();
    SpriteList list;
    for (int i = 1; i <= n; ++i) {
        Ref<Sprite> s = Ref<Sprite>::make();
        s->animated = animated;
        if (animated) {
            s->prefix = Name(prefix);
            s->name = Name(start.empty() ? "idle" : start);
        } else {
            // A still segment has one full sprite name, so prefix and start name are joined by an
            // underscore; an animated one keeps the two apart.
            s->name = Name(start.empty() ? prefix : prefix + "_" + start);
        }
        s->loop = false;
        s->anchor = Vec2{0.5, 0};
        // Segments stack upward from string_offset: with a spacing of 16 the first three sit at 0,
        // 16 and 32 above it.
        s->offset = Vec2{0, offset + (i - 1) * parts};
        s->scale = Vec2{1, 1};
        s->ts = store.tick_ts;
        list.push_back(std::move(s));
    }
    self->render->sprites = std::move(list);
    // Drawn where its decal is from the first frame on.
    if (const double* id = self->extra.get("target_id").if_number()) {
        if (const EntityPtr d = find_entity(store, static_cast<EntityId>(*id)); d && d->pos) self->pos = d->pos;
    }
    return true;
}

// Lives in three phases: it follows the decal until released or the decal is gone, then dissolves
// while moving to the visible top, then waits briefly and removes itself.
Task<> string_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double* id = self->extra.get("target_id").if_number();
    const EntityPtr decal = id ? find_entity(store, static_cast<EntityId>(*id)) : nullptr;
    if (!decal || !decal->pos) {
        queue_remove(store, self);
        co_return;
    }
    // Shares the decal's position object, so the string follows it with no copying per tick.
    self->pos = decal->pos;
    const double top = visible_top(store);
    // The held pointer keeps the decal readable after it has left the store, which the copy of its
    // position below relies on.
    const auto gone = [&] { return !find_entity(store, decal->id) || decal->pending_removal; };
    while (!gone() && !self->extra.get("dissolve").truthy()) co_await next_tick();

    // From here the string needs a position of its own; with the shared one, its rise would pull a
    // decal that is still alive up with it.
    self->pos = Ref<Pos>::make(*decal->pos);
    auto& segments = self->render->sprites;
    const std::size_t n = segments.size();
    if (n > 0) segments.front()->hidden = true;
    const double start_y = self->pos->y;
    const double rise = top - start_y;
    const double dissolve_for = number_of(*self, "dissolution_duration");
    const double move_for = number_of(*self, "dissolution_movement_duration");
    const std::string dissolve_ease(self->extra.get("dissolution_ease").string_or("linear"));
    const std::string move_ease(self->extra.get("dissolution_movement_ease").string_or("linear"));
    const double dt = store.tick_length > 0 ? store.tick_length : 1.0 / FPS;
    double t = 0;
    double tm = 0;
    std::size_t ended = 0;
    bool dissolving = true;
    bool moving = true;
    while (dissolving || moving) {
        // A duration of zero or less counts as finished, so that part completes on the first pass.
        const double x = dissolve_for > 0 ? std::min(1.0, t / dissolve_for) : 1.0;
        const double xm = move_for > 0 ? std::min(1.0, tm / move_for) : 1.0;
        if (moving) self->pos->y = start_y + rise * rappel_string_ease(move_ease, xm).value_or(xm);
        if (dissolving) {
            const double p = rappel_string_ease(dissolve_ease, x).value_or(x);
            // Segments end from the lowest up, in step with the eased progress: with 48 segments,
            // 0.5 gives 24. Since ended only grows, each segment's end animation is started just
            // once.
            const std::size_t upto = std::min(n, static_cast<std::size_t>(std::floor(static_cast<double>(n) * p)));
            for (; ended < upto; ++ended) {
                Sprite& s = *segments[ended];
                if (s.animated) {
                    s.name = Name("end");
                    s.ts = store.tick_ts;
                    s.runs = 0;
                } else {
                    s.hidden = true;  // a still segment has no end animation
                }
            }
        }
        // The flags drop only after the value for 1 has been applied, so the string reaches its
        // final height and the last segment is ended before the loop stops.
        if (x >= 1) dissolving = false;
        if (xm >= 1) moving = false;
        if (!dissolving && !moving) break;
        co_await next_tick();
        t += dt;
        tm += dt;
    }
    // Leaves the end animations started last some time to show before the string is removed.
    co_await y_wait(store, fts(10));
    queue_remove(store, self);
}

// ---- the spawning controller and its spawners ----

std::vector<EntityPtr> sorted_spawners(Store& store, const Entity& self) {
    std::vector<EntityPtr> list =
        find_all_t(&store, self.extra.get("spawner_t").string_or(k_rappel_spawner));
    // Markers are positions in this order, not spawner ids: with ids 3, 5 and 9, marker 2 means
    // the spawner with id 5. Being stable, the sort keeps spawners with equal ids in the order
    // they were found.
    std::stable_sort(list.begin(), list.end(), [](const EntityPtr& a, const EntityPtr& b) {
        return number_of(*a, "spawner_id") < number_of(*b, "spawner_id");
    });
    return list;
}

// Passes each request on to one spawner. The sorted list is kept between ticks and built again
// only when cache_invalidated is set, or when a request arrives while it is empty, so spawners
// added later need that flag.
Task<> spawning_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> spawners = sorted_spawners(store, *self);
    while (true) {
        if (self->extra.get("cache_invalidated").truthy()) {
            self->extra.set("cache_invalidated", false);
            spawners = sorted_spawners(store, *self);
        }
        if (self->extra.get("spawn_rappel").truthy()) {
            // Cleared before the request is looked at, so one that finds no spawner is dropped and
            // not tried again.
            self->extra.set("spawn_rappel", false);
            // Spawners the level placed may still have been queued at the first tick.
            if (spawners.empty()) spawners = sorted_spawners(store, *self);
            int marker = static_cast<int>(number_of(*self, "marker_id", -1));
            if (marker == -1 && !spawners.empty())
                marker = stage_object_kit::irand(store, 1, static_cast<int>(spawners.size()));
            // Markers count from 1: with four spawners 1 to 4 are accepted, while 0 and 5 are
            // logged and dropped. An empty list refuses every marker, including an unresolved -1.
            if (marker >= 1 && marker <= static_cast<int>(spawners.size())) {
                Entity& s = *spawners[static_cast<std::size_t>(marker - 1)];
                s.extra.set("amount", number_of(*self, "amount"));
                s.extra.set("path_id", number_of(*self, "path_id"));
                // Set after amount and path_id. A spawner still busy with a batch sees this only
                // when the batch ends, so several requests to it in that time leave just the last.
                s.extra.set("trigger_spawn", true);
            } else {
                game_log(store).info("rappel spawning: no spawner %s of %s, request dropped", marker,
                                     static_cast<double>(spawners.size()));
            }
        }
        co_await next_tick();
    }
}

// Takes marker, path and amount from the first three parameters, in that order. If one is missing
// or not whole, nothing is written and an earlier waiting request stays as it was.
void spawning_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> params) {
    const auto at = [&](std::size_t i) {
        return i < params.size() ? stage_object_kit::whole(params[i]) : std::nullopt;
    };
    const std::optional<int> marker = at(0);
    const std::optional<int> path = at(1);
    const std::optional<int> amount = at(2);
    if (!marker || !path || !amount) {
        game_log(store).info("rappel spawning: the event needs marker, path and amount as whole numbers");
        return;
    }
    rappel_request(*self, *marker, *path, *amount);
}

Task<> spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double top = visible_top(store);
    // Declared outside the loop so the rotation through the lanes carries on from one batch to the
    // next.
    std::vector<double> lanes;
    while (true) {
        if (!self->extra.get("trigger_spawn").truthy()) {
            co_await next_tick();
            continue;
        }
        // Cleared before the batch starts, so a trigger that arrives during the waits below is
        // kept and served afterwards.
        self->extra.set("trigger_spawn", false);
        const PathDb* paths = store.services.path_db;
        const int pi = static_cast<int>(number_of(*self, "path_id", 1));
        const int amount = static_cast<int>(number_of(*self, "amount"));
        const Vec2 at = where(*self);
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        q.valid_only = true;
        const std::vector<NearestNode> near = paths ? paths->nearest_nodes(at.x, at.y, q) : std::vector<NearestNode>{};
        // Also covers a missing path database, since the list is empty then; the code below uses
        // paths without another check.
        if (near.empty()) {
            game_log(store).info("rappel spawner %s: no valid node of path %s near it", number_of(*self, "spawner_id"),
                                 static_cast<double>(pi));
            co_await next_tick();
            continue;
        }
        const int first = paths->get_start_node(pi).value_or(1);
        const int last = paths->get_end_node(pi).value_or(near.front().ni);
        const int spread = static_cast<int>(number_of(*self, "node_random"));
        const bool flip = self->extra.get("flip_spawns").truthy();
        const std::string decal_t(self->extra.get("spawn_decal").string_or(""));
        for (int i = 0; i < amount; ++i) {
            const int spi = static_cast<int>(get_random_round_robin(store, lanes, 1, 3).value_or(1));
            // Spreads landings along the path around the nearest node without leaving its ends:
            // with nearest node 40, node_random 3 and an end node of 42, a draw of +3 gives 42,
            // not 43.
            const int ni = std::clamp(near.front().ni + stage_object_kit::irand(store, -spread, spread), first, last);
            const std::optional<Vec2> land = paths->node_pos({pi, spi, ni});
            // Starts at the visible top straight above the landing point. If the node has no
            // position, no decal is made, but the wait below still takes place.
            EntityPtr d = land ? make_at(store, decal_t, {land->x, top}) : nullptr;
            if (d) {
                rappel_set_target(*d, *land);
                if (Sprite* sp = first_sprite(*d)) sp->flip_x = flip;
                // rappel_land later copies these three into the spawned entity's nav_path, so it
                // goes on from the node it was dropped at.
                d->extra.set("pi", static_cast<double>(pi));
                d->extra.set("spi", static_cast<double>(spi));
                d->extra.set("ni", static_cast<double>(ni));
                queue_insert(store, d);
            }
            co_await y_wait(store, frandom(store, 0, number_of(*self, "wait_random")));
        }
        co_await next_tick();
    }
}

// ---- stage 11's giant spider on its silk ----

Task<> giant_spider_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Works in two drops: down the string to a hanging position, then, after wait_detach, a short
    // fall to trigger_land_distance from the target, where the decal is exchanged for the entity
    // named by spawn_t.
    Task<RappelDescent> descent = y_rappel_descend(store, self);
    const RappelDescent down = co_await std::move(descent);
    const Vec2 target = rappel_target(*self).value_or(where(*self));
    animation_start(self, Name(self->extra.get("short_rappel_anim").string_or("idle")), std::nullopt, store.tick_ts,
                    false, 1);
    co_await y_wait(store, number_of(*self, "wait_detach"));
    // Released before the short fall; once string_update has seen the flag, the string no longer
    // shares the spider's position.
    if (down.string) rappel_release(*down.string);
    if (down.shadow && down.shadow->render)
        animation_start(down.shadow, Name(self->extra.get("short_rappel_shadow_anim").string_or("idle")), std::nullopt,
                        store.tick_ts, false, 1);
    const EntityPtr string = down.string;
    std::function<void(double)> step = [&, self](double) {
                          const double dy = self->pos->y - target.y;
                          if (Sprite* sp = first_sprite(*self)) sp->sort_y_offset = -dy;
                          if (string && string->render)
                              for (const Ref<Sprite>& seg : string->render->sprites)
                                  seg->sort_y_offset = -(self->pos->y - seg->offset.y - target.y);
                      };
    Task<> dropping = y_ease_y(store, self, target.y + number_of(*self, "trigger_land_distance"),
                               number_of(*self, "short_rappel_duration"), ease_named(*self, "short_rappel_ease"),
                               std::move(step));
    co_await std::move(dropping);
    // Comes before the removals because it reads the target, path values and flip from the decal.
    // The string is not removed here, as it ends itself.
    rappel_land(store, *self, self->extra.get("spawn_t").string_or(""));
    if (down.shadow) queue_remove(store, down.shadow);
    queue_remove(store, self);
}

}  // namespace

// Creates the entity at the decal's target, not where the decal is, so a fall that ended off the
// target does not shift it. Null when the template gives no entity. Path values are copied only if
// it has a nav_path, with 1 for each one missing, and its sprites take the flip of the decal's
// first sprite.
EntityPtr rappel_land(Store& store, const Entity& decal, std::string_view spawn_t) {
    const Vec2 at = rappel_target(decal).value_or(where(decal));
    EntityPtr e = make_at(store, spawn_t, at);
    if (!e) return nullptr;
    if (e->nav_path) {
        e->nav_path->pi = number_of(decal, "pi", 1);
        e->nav_path->spi = number_of(decal, "spi", 1);
        e->nav_path->ni = number_of(decal, "ni", 1);
    }
    if (Sprite* mine = first_sprite(decal))
        if (e->render)
            for (const Ref<Sprite>& s : e->render->sprites) s->flip_x = mine->flip_x;
    queue_insert(store, e);
    return e;
}

// Ties the coroutines above to their template names; an entity of another template gets none of
// this behaviour.
void register_rappel_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_rappel_string].insert = &string_insert;
    t[k_rappel_string].update = &string_update;
    t[k_rappel_spawning].update = &spawning_update;
    t[k_rappel_spawning].events["on_event"] = &spawning_on_event;
    t[k_rappel_spawner].update = &spawner_update;
    t["decal_stage_11_giant_spider_rappel_spawn"].update = &giant_spider_update;
}

// Adds the controller's event to its template, making the events component first if it is missing.
// Does nothing without the template. Each call appends one more entry, so it should run once per
// database.
void bind_rappel_events(EntityDb& db) {
    const EntityPtr tmpl = db.find_template(k_rappel_spawning);
    if (!tmpl) return;
    if (!tmpl->events) db.add_comps(tmpl, {"events"});
    Ref<Event> e = Ref<Event>::make();
    e->name = Name(k_rappel_event);
    e->on_event = &spawning_on_event;
    tmpl->events->list.push_back(e);
}

}  // namespace zq::game
