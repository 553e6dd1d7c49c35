// Stage 12: the goods elevator the wave sheet lowers and raises. Down, it
// joins an extra road to the stage (path 8 when it lands on the right,
// path 9 on the left) and crushes the soldiers under it; up again, the road
// closes and whoever walks it goes on from the nearest node of the regular
// road beside it (12 or 13). The script closes both elevator roads at the
// start and waits for the waves.

#include "game/stages/stage_12.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_rappel.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"

namespace zq::game {
namespace {

constexpr int k_stage = 12;
// Used when the controller has to make the elevator itself because the level data holds none.
constexpr Vec2 k_spare_elevator_at{512, 384};
// Larger than any health a unit could plausibly have, and dealt as true damage, so the hit kills
// whatever the soldier's health.
constexpr double k_crush_damage = 1e99;
// Frames counted from the start of the lowering. The last creak, at 132, still comes before the
// landing at 163.
constexpr std::array<double, 4> k_creak_frames{0, 35, 76, 132};
constexpr double k_land_frames = 163;
// This and the next count frames from the start of the rise, so the "out" sound at 71 plays while
// the elevator is still moving.
constexpr double k_out_frames = 71;
constexpr double k_back_on_top_frames = 103;

double number_of(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

std::string text_of(const Entity& e, std::string_view key) {
    return std::string(e.extra.get(key).string_or(""));
}

Sprite& sprite1(const EntityPtr& e) {
    return *e->render->sprites.front();
}

// Plays an entry of the controller's own sound table, not the elevator's; a controller without
// sound events stays silent. A delay of zero or less queues the sound with no delay record.
void elevator_sound(Store& store, const Entity& c, std::string_view key, double delay = 0) {
    if (!c.sound_events) return;
    const Value v = c.sound_events->extra.get(key);
    if (delay <= 0) {
        queue_sounds(store, v);
    } else {
        queue_sounds(store, v, Value(Table::make_record({{"delay", delay}})));
    }
}

// ---- the level script ----

Task<> level12_update(std::shared_ptr<StageScript>, Store& store) {
    // Both roads are shut before the wait for the waves begins, so the elevator's landing is what
    // opens them.
    if (PathDb* paths = store.services.path_db) {
        paths->deactivate_path(k_s12_path_right);
        paths->deactivate_path(k_s12_path_left);
    }
    co_await y_s912_until_won(store, k_stage);
}

// ---- the elevator ----

EntityPtr elevator_of(Store& store, const Entity& self) {
    // The controller keeps an id, not a pointer, so each call looks the entity up again. Null
    // means that no id was stored or that the entity is gone.
    if (const double* id = self.extra.get("elevator").if_number())
        if (EntityPtr e = find_entity(store, static_cast<EntityId>(*id))) return e;
    return nullptr;
}

// Links the controller to its elevator once; a controller that already has a live one is left as
// it is. It returns true even when no elevator could be made, and elevator_update then throws on
// its first run.
bool elevator_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (elevator_of(store, *self)) return true;
    // The level data places the elevator before its controller.
    EntityPtr e = s35_find(store, text_of(*self, "elevator_t"));
    if (!e) {
        game_log(store).error("There is no elevator, spawning one");
        e = make_at(store, text_of(*self, "elevator_t"), k_spare_elevator_at);
        if (e) queue_insert(store, e);
    }
    if (e) self->extra.set("elevator", static_cast<double>(e->id));
    return true;
}

// Only leaves flags for elevator_update, which acts on them when it reaches the matching check. An
// empty list or a first parameter that isn't a string counts as an unknown direction: like "up",
// it logs an error and lands on the right.
void elevator_on_lower(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> params) {
    const std::string dir = params.empty() ? std::string() : std::string(params.front().string_or(""));
    bool left = false;
    if (dir == "l" || dir == "left") {
        left = true;
    } else if (dir != "r" && dir != "right") {
        game_log(store).error("ERROR: Elevator on lower event wrong direction naming. Defaulting to \"right\" direction.");
    }
    self->extra.set("lower", true);
    self->extra.set("elevator_flip", left);
}

// The flag stays set until a rise has finished. One sent while the elevator is up is therefore
// kept, and takes it up again right after its next landing.
void elevator_on_rise(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    self->extra.set("rise", true);
}

// right_x is the mask's x as first found. Both sides are worked out from it, so repeated moves
// can't add up to a drift.
struct Mask {
    EntityPtr e;
    double right_x = 0;
};

// The drawn elevator comes down its shaft and goes back up it: our art has
// one picture a frame, so the sprite's offset carries the height.
Task<> y_elevator_moving(Store& store, EntityPtr elevator, double from, double to, double seconds, EaseKind kind) {
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, seconds)) {
        sprite1(elevator).offset = Vec2{0, ease_value(from, to, (store.tick_ts - start) / seconds, kind)};
        co_await next_tick();
    }
    // The last eased step can fall short of the end, so the exact value is set here. No wait
    // follows, and the caller goes on in the same tick.
    sprite1(elevator).offset = Vec2{0, to};
}

// Hits once, around a point given relative to the elevator, so it must run after the elevator has
// been moved to its landing side. On the left the offset is mirrored: a hit_pos of (20, 10)
// becomes (-20, 10). An elevator without a crush table hurts nobody.
void crush_soldiers(Store& store, const Entity& self, const Entity& elevator, bool flip) {
    const Table* crush = elevator.extra.get("crush").if_table();
    if (!crush) return;
    Vec2 hit = point_of(crush->get("hit_pos")).value_or(Vec2{});
    if (flip) hit.x = -hit.x;
    hit = where(elevator) + hit;
    const double radius = crush->get("damage_radius").number_or(0);
    const auto flags = static_cast<std::uint32_t>(crush->get("vis_flags").number_or(0));
    const auto bans = static_cast<std::uint32_t>(crush->get("vis_bans").number_or(0));
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, hit, 0, radius, flags, bans))
        s35_damage(store, self.id, s->id, k_crush_damage, DAMAGE_TRUE);
}

// Whoever walks the closed road goes on from the nearest node of the
// regular road beside it, on its own lane.
void move_walkers(Store& store, int closed, int onto) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return;
    // All three lanes are searched, but only the node index of the nearest hit is taken. The
    // walker's spi is left alone, which keeps it on its lane.
    NearestQuery q;
    q.paths = std::vector<int>{onto};
    q.lanes = {1, 2, 3};
    q.valid_only = true;
    const auto move = [&](const EntityPtr& e) {
        if (!e->nav_path || static_cast<int>(e->nav_path->pi) != closed || !e->pos) return;
        const std::vector<NearestNode> near = paths->nearest_nodes(e->pos->x, e->pos->y, q);
        // With no node found the walker stays on the closed road.
        if (near.empty()) return;
        e->nav_path->pi = onto;
        e->nav_path->ni = near.front().ni;
    };
    for (const auto& [id, e] : store.entities) move(e);
    // One spawned in this very tick would walk the closed road out of every
    // tower's reach.
    for (const EntityPtr& e : store.pending_inserts) move(e);
}

// Endless loop with two states, up and down, switched by the "lower" and "rise" flags. Each move
// is awaited inside the loop, so events that arrive meanwhile only set flags and are looked at
// once the move is over.
Task<> elevator_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr elevator = elevator_of(store, *self);
    if (!elevator || !elevator->render || elevator->render->sprites.empty())
        throw std::runtime_error("stage 12's elevator controller has no elevator");
    // The place where the elevator stands at the start is its right one; the left is that plus
    // left_offset_x. With an offset of -176, an elevator at x 700 lands on the left at 524.
    const double right_x = elevator->pos->x;
    const double offset_x = number_of(*self, "left_offset_x");
    const double left_x = right_x + offset_x;
    const double drop = number_of(*elevator, "drop_height");
    std::array<Mask, 2> masks{};
    const std::array<std::string, 2> mask_t{text_of(*self, "elevator_mask_1_t"), text_of(*self, "elevator_mask_2_t")};
    // A landing on the right opens path_l and one on the left path_r, so the defaults are 8 and 9
    // in that order.
    const int path_l = static_cast<int>(number_of(*self, "path_l", k_s12_path_right));
    const int path_r = static_cast<int>(number_of(*self, "path_r", k_s12_path_left));
    bool down = false;
    int opened = 0;
    bool flip = false;
    const auto place = [&](bool left) {
        elevator->pos->x = left ? left_x : right_x;
        for (Mask& m : masks)
            if (m.e) m.e->pos->x = left ? m.right_x + offset_x : m.right_x;
    };
    while (true) {
        // Masks may turn up later than the controller, so missing ones are looked for on each
        // pass. The elevator works without them.
        for (std::size_t i = 0; i < masks.size(); ++i) {
            if (masks[i].e || mask_t[i].empty()) continue;
            if (EntityPtr m = s35_find(store, mask_t[i]); m && m->pos) masks[i] = {m, m->pos->x};
        }
        if (self->extra.get("lower").truthy() && !down) {
            down = true;
            // Copied once, so a second lower event with another direction can't turn the elevator
            // around halfway down.
            flip = self->extra.get("elevator_flip").truthy();
            Sprite& s = sprite1(elevator);
            s.hidden = false;
            // Drawn above the covers while it is in the shaft.
            s.z = Z_OBJECTS_COVERS + 1;
            place(flip);
            animation_start(elevator, Name("start"), flip, store.tick_ts, false, 1);
            // All creaks are queued now with their delays, because the coroutine is busy with the
            // descent afterwards.
            for (const double f : k_creak_frames) elevator_sound(store, *self, "creaks", fts(f));
            Task<> coming = y_elevator_moving(store, elevator, drop, 0, fts(k_land_frames), EaseKind::quad_in);
            co_await std::move(coming);
            elevator_sound(store, *self, "land");
            crush_soldiers(store, *self, *elevator, flip);
            // The road opens one frame after the crush, 164 frames after the start.
            co_await y_wait(store, fts(1));
            s.z = Z_OBJECTS;
            for (Mask& m : masks) {
                if (!m.e || !m.e->render || m.e->render->sprites.empty()) continue;
                sprite1(m.e).hidden = false;
                sprite1(m.e).flip_x = flip;
            }
            // Remembered for the rise, which must close the same road it opened.
            opened = flip ? path_r : path_l;
            if (PathDb* paths = store.services.path_db) paths->activate_path(opened);
            co_await y_animation_wait(store, elevator);
            animation_start(elevator, Name("idle"), flip, store.tick_ts, true, 1);
            // Cleared only here, so lower events repeated during the descent merge into this one.
            // A rise sent meanwhile is taken just below, in the same pass.
            self->extra.set("lower", false);
        }
        if (self->extra.get("rise").truthy() && down) {
            down = false;
            for (Mask& m : masks)
                if (m.e && m.e->render && !m.e->render->sprites.empty()) sprite1(m.e).hidden = true;
            // The road is closed before its walkers are moved, all in one tick.
            if (PathDb* paths = store.services.path_db) paths->deactivate_path(opened);
            move_walkers(store, opened, opened == k_s12_path_right ? k_s12_road_right : k_s12_road_left);
            animation_start(elevator, Name("leave"), flip, store.tick_ts, false, 1);
            elevator_sound(store, *self, "out", fts(k_out_frames));
            Task<> going = y_elevator_moving(store, elevator, 0, drop, fts(k_back_on_top_frames), EaseKind::quad_in);
            co_await std::move(going);
            // Back above the covers only once it has reached the top; during the rise it keeps the
            // ground layer.
            sprite1(elevator).z = Z_OBJECTS_COVERS + 1;
            co_await y_animation_wait(store, elevator);
            sprite1(elevator).hidden = true;
            // Reset while hidden; the next lowering starts by setting the offset to the drop
            // height again.
            sprite1(elevator).offset = Vec2{};
            // A lower event sent during the rise is still set and starts the next descent one tick
            // later.
            self->extra.set("rise", false);
        }
        co_await next_tick();
    }
}

}  // namespace

StageScript stage_12_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level12_update;
    LevelNeed every;
    // The elevator decal and its masks are not listed: elevator_insert makes a missing decal, and
    // the loop runs without masks.
    every.entities = {{std::string(k_s12_elevator), 1},
                      {std::string(k_rappel_spawning), 1},
                      {std::string(k_rappel_spawner), 1}};
    every.paths = {{k_s12_path_right, 2}, {k_s12_path_left, 2}, {k_s12_road_right, 2}, {k_s12_road_left, 2}};
    s.needs = {every};
    return s;
}

void register_stage_12_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s12_elevator].insert = &elevator_insert;
    t[k_s12_elevator].update = &elevator_update;
    t[k_s12_elevator].events["on_lower_event"] = &elevator_on_lower;
    t[k_s12_elevator].events["on_rise_event"] = &elevator_on_rise;
    register_stage_12_object_behaviours(db);
}

void bind_stage_12_events(EntityDb& db) {
    const EntityPtr tmpl = db.find_template(k_s12_elevator);
    if (!tmpl) return;
    if (!tmpl->events) db.add_comps(tmpl, {"events"});
    const std::pair<std::string_view, EventHook> bindings[] = {
        {k_s12_lower_event, &elevator_on_lower},
        {k_s12_rise_event, &elevator_on_rise},
    };
    // Entries are appended without a look at those already there, so a second call would list each
    // hook twice.
    for (const auto& [name, hook] : bindings) {
        Ref<Event> e = Ref<Event>::make();
        e->name = Name(name);
        e->on_event = hook;
        tmpl->events->list.push_back(e);
    }
}

}  // namespace zq::game
