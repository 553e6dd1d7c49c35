// Stage 21's controller: shows and removes what the camp's wave reveals,
// switches paths and grid at wave 6, and serves the sheet's spawn requests
// (sentinels for most enemies, the path cleared for a watchtower, dust and
// a trapdoor for a trickster). Also the dust and the trapdoor.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_21.hpp"
#include "game/stages/stage_21_kit.hpp"

namespace zq::game::s21 {
namespace {

// Runs the stage's wave changes and its spawning through one coroutine each for the controller,
// the dust and the trapdoor. on_spawn_on_path turns an event into a table on the controller's
// spawn_queue; controller_update first applies the wave's shows and hides, then pops those tables
// one by one into y_serve. y_serve creates most enemies itself, but a trickster travels as a
// record: the dust passes it to a trapdoor, which creates the enemy. Free fields on the controller
// hold the shared state, namely the queue, the _spawns_stopped flag and the last times of
// throttled sounds.
constexpr int k_wave6_open[] = {4, 5, 17, 18};
constexpr int k_wave6_closed[] = {12, 13};
constexpr double k_dust_left_x = 280;

bool is_holder(const Entity& e) {
    return e.tower && e.tower->type == "holder";
}

// A holder toggles its first two sprites and its click and hover switches, so a hidden one can't
// be used and its further sprites keep their own state. Other entities toggle all their sprites.
void show(Entity& e, bool on) {
    if (!e.render) return;
    if (is_holder(e)) {
        for (std::size_t i = 0; i < 2 && i < e.render->sprites.size(); ++i) e.render->sprites[i]->hidden = !on;
        if (e.ui) e.ui->can_click = on;
        e.tower->can_hover = on;
        return;
    }
    for (const Ref<Sprite>& s : e.render->sprites) s->hidden = !on;
}

// An entity without a numeric mark gives nullopt and is left alone by the wave pass; a fractional
// mark is cut to its whole part.
std::optional<int> wave_mark(const Entity& e, std::string_view key) {
    const Value v = free_field(e, key);
    if (const double* n = v.if_number()) return static_cast<int>(*n);
    return std::nullopt;
}

PathDb* paths(Store& store) {
    return store.services.path_db;
}

std::optional<Vec2> node(Store& store, int pi, int spi, int ni) {
    return paths(store) ? paths(store)->node_pos({pi, spi, ni}) : std::nullopt;
}

// Builds the enemy, sets its path indices and position, and queues it last, so it enters the store
// already standing on its node. Returns null if the template can't be created; if the node is
// unknown, the enemy is still queued at its default position.
EntityPtr enemy_on(Store& store, std::string_view t, int pi, int spi, int ni) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(t) : EntityPtr();
    if (!e) return {};
    if (e->nav_path) {
        e->nav_path->pi = pi;
        e->nav_path->spi = spi;
        e->nav_path->ni = ni;
    }
    if (const std::optional<Vec2> p = node(store, pi, spi, ni)) stage_08_kit::put_at(*e, *p);
    queue_insert(store, e);
    return e;
}

// Carries the controller as an id rather than a pointer, so the trapdoor looks it up again when it
// runs; 0 stands for no controller.
Value spawn_record(const std::string& t, int pi, int spi, int ni, const EntityPtr& controller) {
    return Value(Table::make_record({{"enemy_t", t},
                                     {"pi", static_cast<double>(pi)},
                                     {"spi", static_cast<double>(spi)},
                                     {"ni", static_cast<double>(ni)},
                                     {"controller", static_cast<double>(controller ? controller->id : 0)}}));
}

// Compares the x of this node with that of the next one. On the last node there is no next one, so
// the answer is false and the art stays unflipped.
bool leftwards(Store& store, int pi, int spi, int ni) {
    const std::optional<Vec2> a = node(store, pi, spi, ni), b = node(store, pi, spi, ni + 1);
    return a && b && b->x < a->x;
}

// A sheet cell as a number: cells arrive as text.
std::optional<double> number_cell(const Value& v) {
    if (const double* n = v.if_number()) return *n;
    const std::string* s = v.if_string();
    if (!s || s->empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s->c_str(), &end);
    // The text must be consumed to its end: "60" gives 60, while "60px" gives nullopt and lets the
    // caller use its fallback.
    return end == s->c_str() + s->size() ? std::optional<double>(d) : std::nullopt;
}

// Arguments by position are enemy template, path, lowest node, highest node, tries and clear
// range; missing ones fall back to defaults or to the controller's fields. The handler just picks
// a node and queues the request, because serving it may need to wait.
void on_spawn_on_path(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Value(); };
    const std::string t(arg(0).string_or(""));
    const int pi = stage_08_kit::whole(arg(1)).value_or(1);
    const int lo = stage_08_kit::whole(arg(2)).value_or(1);
    // A highest node below the lowest is raised to it: 8 and 3 give the range 8 to 8.
    const int hi = std::max(lo, stage_08_kit::whole(arg(3)).value_or(lo));
    const int tries = stage_08_kit::whole(arg(4)).value_or(static_cast<int>(field(*self, "max_tries", 5)));
    const Value range_cell = arg(5);
    const double range = number_cell(range_cell).value_or(field(*self, "clear_range", 60));
    int ni = lo;
    // Draws a node until one has no enemy within range, or the tries run out. The last draw is
    // kept even if it is crowded, so a request is never dropped for lack of room. The test uses
    // subpath 1, although y_serve may later choose another.
    for (int i = 0; i < std::max(1, tries); ++i) {
        ni = stage_object_kit::irand(store, lo, hi);
        const std::optional<Vec2> p = node(store, pi, 1, ni);
        if (!p) break;
        const std::vector<EntityPtr> near = find_enemies_in_range(store, store.entities, *p, 0, range, 0, 0);
        if (near.empty()) break;
    }
    // The event can arrive before controller_update has run, so the queue is created here on
    // demand; controller_update keeps an existing table.
    Table* queue = free_field(*self, "spawn_queue").if_table();
    if (!queue) {
        self->extra.set("spawn_queue", Value(Table::make()));
        queue = free_field(*self, "spawn_queue").if_table();
    }
    queue->push(Value(Table::make_record({{"enemy_t", t}, {"path_id", static_cast<double>(pi)}, {"ni", static_cast<double>(ni)}})));
}

// Pairs an entity with the wave at which it is due. Holding the EntityPtr keeps the object valid
// even if the entity has left the store by then.
struct Marked {
    EntityPtr e;
    int wave;
    Marked(EntityPtr entity, int w) : e(std::move(entity)), wave(w) {}
};

void switch_wave6(Store& store, const EntityPtr& self) {
    set(*self, "_wave6_open", true);
    if (PathDb* p = paths(store)) {
        for (const int pi : k_wave6_open) p->activate_path(pi);
        for (const int pi : k_wave6_closed) p->deactivate_path(pi);
    }
    // A missing grid is logged and not retried, since _wave6_open is already set; the path changes
    // above stay in force.
    if (!overlay_grid(store, k_grid_wave6))
        log(store).error("controller_stage_21: no %s in the level's grid file", std::string(k_grid_wave6));
}

// Serves one request; may wait.
Task<> y_serve(Store& store, EntityPtr self, Value req) {
    const std::string t(rec(req, "enemy_t").string_or(""));
    const int pi = static_cast<int>(num(rec(req, "path_id"), 1));
    const int ni = static_cast<int>(num(rec(req, "ni"), 1));
    const bool watchtower = t.ends_with("watchtower");
    // Watchtowers keep to subpath 1; other enemies are spread over the subpaths at random.
    const int spi = watchtower ? 1 : stage_object_kit::irand(store, 1, 3);
    if (watchtower) {
        bool killed = false;
        // Zeroes the hp of living enemies on the same path, whatever their subpath. The loop has
        // no suspension point, so the store isn't handed to other coroutines while it is being
        // iterated.
        for (const auto& [id, e] : store.entities) {
            if (!e->enemy || !e->nav_path || !e->health || e->health->dead || e->pending_removal) continue;
            if (static_cast<int>(e->nav_path->pi) != pi) continue;
            e->health->hp = 0;
            killed = true;
        }
        if (killed) {
            // Waits only if something was killed, so an empty path gets its watchtower without
            // this delay. The stop flag may have been raised meanwhile, hence the second look at
            // it.
            co_await y_wait(store, field(*self, "kill_wait", 1));
            if (flag(*self, "_spawns_stopped")) co_return;
        }
    }
    if (t == "enemy_trickster") {
        if (EntityPtr throne = first_of(store, k_throne)) {
            const bool disabled = dp_flag(*throne, "disabled");
            // At most one trapdoor reaction is queued on the throne, and none while one is
            // playing, so several tricksters close together share a single reaction.
            if (!disabled && field(*throne, "trapdoors_queued", 0) <= 0 && !flag(*throne, "trapdoors_playing"))
                set(*throne, "trapdoors_queued", 1.0);
        }
        const std::optional<Vec2> at = node(store, pi, spi, ni);
        EntityPtr dust = make_at(store, "fx_kingpin_dust_traps", at.value_or(Vec2{}));
        if (!dust) co_return;
        // Dust on the far left, with x below 280, uses its own animation set; the prefix is
        // replaced before the insert so the dust's script starts with it.
        if (at && at->x < k_dust_left_x && dust->render && !dust->render->sprites.empty())
            dust->render->sprites.front()->prefix = Name("kingpin_tierra_trickster_1Def");
        set(*dust, "trapdoor_spawn", spawn_record(t, pi, spi, ni, self));
        queue_insert(store, dust);
        // No enemy is created on this branch: the record on the dust goes to the trapdoor, which
        // makes it later.
        co_return;
    }
    if (watchtower) {
        // The last play time sits on the controller, so watchtowers served within one second share
        // one sound. The default of -1e9 lets the first one through.
        const double last = field(*self, "watchtower_sound_ts", -1e9);
        if (time_passed(store.tick_ts - last, 1)) {
            set(*self, "watchtower_sound_ts", store.tick_ts);
            stage_08_kit::play_sound(store, *self, "watchtower_spawn_sound");
        }
    }
    if (EntityPtr fx = make_at(store, "fx_stage_21_sentinels", node(store, pi, spi, ni).value_or(Vec2{}))) {
        // Stamps the sprite with the current time so its animation starts now instead of counting
        // from zero.
        if (fx->render && !fx->render->sprites.empty()) fx->render->sprites.front()->ts = store.tick_ts;
        queue_insert(store, fx);
    }
    co_await y_wait(store, fts(1));
    if (flag(*self, "_spawns_stopped")) co_return;
    enemy_on(store, t, pi, spi, ni);
}

// The wave-6 paths are closed before the first wait and stay closed until switch_wave6. After that
// each pass handles visibility first and requests second, then yields for a tick.
Task<> controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (!free_field(*self, "spawn_queue").is_table()) self->extra.set("spawn_queue", Value(Table::make()));
    if (PathDb* p = paths(store))
        for (const int pi : k_wave6_open) p->deactivate_path(pi);
    std::vector<Marked> to_show, to_hide;
    bool first = true;
    while (true) {
        if (first) {
            first = false;
            // The scan runs once, so entities inserted later aren't tracked. Hiding and the check
            // below happen without a yield between them, so an entity already due is shown again
            // in the same tick.
            for (const auto& [id, e] : store.entities) {
                if (const std::optional<int> w = wave_mark(*e, "show_at_wave")) {
                    show(*e, false);
                    to_show.emplace_back(e, *w);
                }
                if (const std::optional<int> w = wave_mark(*e, "hide_at_wave")) to_hide.emplace_back(e, *w);
            }
        }
        const Value vw = free_field(*self, "visibility_wave");
        // A numeric visibility_wave on the controller overrides the store's wave number, which
        // lets a script move the scenery to another wave without changing the real count.
        const int w = vw.is_number() ? static_cast<int>(vw.as_number()) : static_cast<int>(store.wave_group_number);
        if (w >= 6 && !flag(*self, "_wave6_open")) switch_wave6(store, self);
        // Walks backwards so that erasing entry i doesn't shift the ones still to be visited. A
        // jump is handled too: with w at 5, marks 3 and 5 both go in this pass and 6 stays.
        for (std::size_t i = to_show.size(); i-- > 0;) {
            if (to_show[i].wave > w) continue;
            // With _cine_show set, the entity stays hidden here but is still dropped from the
            // list, so revealing it is left to whoever set the flag.
            if (!flag(*to_show[i].e, "_cine_show")) show(*to_show[i].e, true);
            to_show.erase(to_show.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (std::size_t i = to_hide.size(); i-- > 0;) {
            if (to_hide[i].wave > w) continue;
            show(*to_hide[i].e, false);
            if (alive(store, to_hide[i].e)) queue_remove(store, to_hide[i].e);
            to_hide.erase(to_hide.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // Requests are served strictly in turn, and the visibility pass doesn't run again until
        // the queue is empty or stopped. Requests left when the flag goes up stay in the queue.
        while (!flag(*self, "_spawns_stopped")) {
            // Fetched anew on each round because y_serve can suspend, and the event handler may
            // add requests in the meantime.
            Table* queue = free_field(*self, "spawn_queue").if_table();
            if (!queue || queue->length() == 0) break;
            const Value req = queue->at(1);
            queue->remove_at(1);
            co_await y_serve(store, self, req);
        }
        co_await next_tick();
    }
}

// ---- the dust and the trapdoor ----

Task<> y_fade(Store& store, EntityPtr e, double from, double to, double time, std::function<void(double)> each = {}) {
    const double start = store.tick_ts;
    while (true) {
        const double elapsed = store.tick_ts - start;
        // A duration of zero or less finishes at once. Otherwise the phase is capped at 1, so a
        // long tick lands exactly on the target alpha: 0.7 s into a 0.5 s fade gives 1, not 1.4.
        const double phase = time > 0 ? std::clamp(elapsed / time, 0.0, 1.0) : 1.0;
        if (e->render && !e->render->sprites.empty())
            e->render->sprites.front()->alpha = from + (to - from) * ease_value(0, 1, phase, EaseKind::quad_in);
        // Runs on the final tick as well, before the return, and gets the uncapped elapsed time.
        if (each) each(elapsed);
        if (phase >= 1) co_return;
        co_await next_tick();
    }
}

// Fades in, holds and fades out, opening the trapdoor trapdoor_lead seconds before the dust is
// gone. Needs a render with at least one sprite.
Task<> dust_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Sprite& s = *self->render->sprites.front();
    s.alpha = 0;
    animation_start(self, Name("run"), std::nullopt, store.tick_ts, true, 1, true);
    const Value spawn = free_field(*self, "trapdoor_spawn");
    const std::optional<Vec2> offset = point_of(free_field(*self, "trapdoor_offset"));
    if (spawn.is_table() && offset) {
        const bool left = leftwards(store, static_cast<int>(num(rec(spawn, "pi"), 1)), static_cast<int>(num(rec(spawn, "spi"), 1)),
                                    static_cast<int>(num(rec(spawn, "ni"), 1)));
        // The offset is written for rightward paths and mirrored in x for leftward ones.
        s.offset = Vec2{left ? -offset->x : offset->x, offset->y};
    }
    bool opened = false;
    // Several places below may call this; the opened flag makes the first call count, so one dust
    // makes one trapdoor.
    const auto open = [&] {
        if (opened) return;
        opened = true;
        if (EntityPtr door = make_at(store, "fx_trickster_trapdoor", where(*self))) {
            set(*door, "trapdoor_spawn", spawn.deep_copy());
            queue_insert(store, door);
        }
    };
    const double fade_in = field(*self, "fade_in"), fade_out = field(*self, "fade_out");
    const double lead = field(*self, "trapdoor_lead");
    double hold = field(*self, "hold");
    Task<> showing = y_fade(store, self, 0, 255, fade_in);
    co_await std::move(showing);
    // The lead is longer than the fade-out, so the door must open during the hold. With hold 1,
    // fade_out 0.3 and lead 0.5, pre is 0.8: the door opens, 0.2 of hold remains, and the fade
    // adds 0.3, which makes 0.5.
    if (fade_out < lead) {
        const double pre = std::max(0.0, hold - (lead - fade_out));
        if (pre > 0) co_await y_wait(store, pre);
        open();
        hold -= pre;
    }
    if (hold > 0) co_await y_wait(store, hold);
    // When the lead fits in the fade-out, the door opens partway through it: fade_out 0.5 and lead
    // 0.2 open it from 0.3 s on. The captured locals outlive the fade because this coroutine
    // awaits it.
    std::function<void(double)> each = [&](double elapsed) {
        if (fade_out - elapsed <= lead) open();
    };
    Task<> fading = y_fade(store, self, 255, 0, fade_out, std::move(each));
    co_await std::move(fading);
    open();
    queue_remove(store, self);
}

// Lets a sound through at most once per half second for each key, and records the time when it
// does. The stamp is on the controller, so all its trapdoors share the limit; without a controller
// there is no limit.
bool sound_due(Store& store, const EntityPtr& controller, std::string_view key) {
    if (!controller) return true;
    const double last = field(*controller, key, -1e9);
    if (!time_passed(store.tick_ts - last, 0.5)) return false;
    set(*controller, key, store.tick_ts);
    return true;
}

// Plays the warning, opens the hatch, releases the enemy and closes again. Sprite numbers in the
// animation calls count from 1, while the sprites vector counts from 0, so sprites[1] is sprite 2.
// At least three sprites are needed.
Task<> trapdoor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Value spawn = free_field(*self, "trapdoor_spawn");
    const int pi = static_cast<int>(num(rec(spawn, "pi"), 1)), spi = static_cast<int>(num(rec(spawn, "spi"), 1)),
              ni = static_cast<int>(num(rec(spawn, "ni"), 1));
    const bool flip = leftwards(store, pi, spi, ni);
    const EntityPtr controller = stage_08_kit::by_id(store, rec(spawn, "controller"));
    const auto play = [&](std::size_t i, const char* anim, double runs) {
        return y_animation_play(store, self, Name(anim), flip, store.tick_ts, runs, i);
    };
    co_await play(1, "in", 1);
    if (sound_due(store, controller, "_trapdoor_rumble_ts")) stage_08_kit::play_sound(store, *self, "rumble_sound");
    const double loops = std::max(1.0, field(*self, "anticipation_loops", 1));
    co_await play(1, "loop", loops);
    animation_start(self, Name("idle"), flip, store.tick_ts, true, 1, true);
    if (sound_due(store, controller, "_trapdoor_open_ts")) stage_08_kit::play_sound(store, *self, "open_sound");
    self->render->sprites[1]->hidden = false;
    self->render->sprites[2]->hidden = false;
    // Sprite 2 starts without being awaited, so it opens alongside sprite 3, whose end decides
    // when the enemy appears.
    animation_start(self, Name("in"), flip, store.tick_ts, false, 2, true);
    co_await play(3, "in", 1);
    // The stop flag is read at the last moment, so a trapdoor already opening finishes its
    // animation but releases nobody.
    if (!(controller && flag(*controller, "_spawns_stopped"))) enemy_on(store, rec(spawn, "enemy_t").string_or(""), pi, spi, ni);
    // Keeps sprite 3 up briefly after the enemy is queued, so it isn't taken away before the enemy
    // can appear.
    co_await y_wait(store, 0.015);
    self->render->sprites[2]->hidden = true;
    // Waits for the opening begun on sprite 2 above; starting "idle" earlier would cut it short.
    co_await y_animation_wait(store, self, 2);
    animation_start(self, Name("idle"), flip, store.tick_ts, true, 2, true);
    co_await y_wait(store, field(*self, "idle_time"));
    animation_start(self, Name("out"), flip, store.tick_ts, false, 2, true);
    co_await play(1, "out", 1);
    queue_remove(store, self);
}

}  // namespace

// Binds the behaviours to template names; the event key must match the name under which the
// sheet's event is raised.
void register_controller_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[std::string(k_controller)].update = &controller_update;
    t[std::string(k_controller)].events["on_spawn_on_path"] = &on_spawn_on_path;
    t["fx_kingpin_dust_traps"].update = &dust_update;
    t["fx_trickster_trapdoor"].update = &trapdoor_update;
}

}  // namespace zq::game::s21
