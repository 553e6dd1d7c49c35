/*
 * Runs a troll through its jumps as one coroutine: walk to a take-off node, fly an arc to the
 * landing node, repeat, then hand the entity to the `enemy_mixed` update. The height above ground
 * is simulated apart from the position: `walk` moves the entity along the ground line while the
 * offsets of its drawing, health bar and hit points are lifted. Flight borrows the walking speed,
 * a set of bans and the shadow's tween, so each way out of it has to give these back or drop them.
 * Death is polled at the top of both movement loops and picks a different ending on foot and in
 * the air.
 */
#include "game/enemies/troll_jumps.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {

namespace {
// The point's parameter along one axis; none when the gap does not extend on it.
std::optional<double> along(double p, double first, double last) {
    const double extent = last - first;
    // Also keeps the division below from blowing up on an axis where both ends coincide.
    if (std::abs(extent) < 1e-9) return std::nullopt;
    return (p - first) / extent;
}
}  // namespace

bool in_jump_gap(Vec2 p, Vec2 first, Vec2 last) {
    const std::optional<double> tx = along(p.x, first.x, last.x);
    const std::optional<double> ty = along(p.y, first.y, last.y);
    if (!tx && !ty) return std::abs(p.x - first.x) < 1e-9 && std::abs(p.y - first.y) < 1e-9;
    // Before the gap a parameter is negative: that point is not inside, however
    // small the larger parameter is.
    const double lo = std::min(tx.value_or(ty.value_or(0)), ty.value_or(tx.value_or(0)));
    // With one axis missing, both bounds take the other axis's parameter. The sign of the extent
    // cancels, so direction does not matter: from x 300 to 200 on one height, x 250 gives -50 /
    // -100 = 0.5 and is inside, while x 200 gives 1 and is already outside.
    const double hi = std::max(tx.value_or(ty.value_or(0)), ty.value_or(tx.value_or(0)));
    return lo >= 0 && hi < 1;
}

std::vector<JumpPoint> jump_points_of(const Entity& e) {
    std::vector<JumpPoint> out;
    const Table* list = free_field(e, "jump_points").if_table();
    if (!list) return out;
    // Script tables count from 1. A missing or non-numeric node reads as 0.
    for (std::size_t i = 1; i <= list->length(); ++i) {
        const Table* r = list->at(i).if_table();
        if (!r) continue;
        JumpPoint j;
        j.take_off = static_cast<int>(r->at(1).number_or(0));
        j.landing = static_cast<int>(r->at(2).number_or(0));
        j.void_below = r->at(3).truthy();
        // Without this column `gap` stays empty, and the flight then counts as over the void for
        // its whole length.
        if (const Table* g = r->at(4).if_table()) {
            j.gap = std::pair{static_cast<int>(g->at(1).number_or(0)), static_cast<int>(g->at(2).number_or(0))};
        }
        out.push_back(j);
    }
    return out;
}

void fade_jump_shadow(Store& store, Entity& self, bool hide) {
    Tween* tween = self.tween.get();
    Sprite* shadow = find_sprite(self, 2);
    // A running tween has `disabled` false, so calling this on each flight tick does not restart a
    // fade from its beginning.
    if (!tween || !shadow || !tween->disabled) return;
    if (shadow->alpha == 255 && hide) {
        tween->reverse = false;
        tween->disabled = false;
        tween->ts = store.tick_ts;
    } else if (shadow->alpha == 0 && !hide) {
        tween->reverse = true;
        tween->disabled = false;
        tween->ts = store.tick_ts;
    }
}

namespace {

// The y parts the flight raises, kept on foot.
struct KeptOffsets {
    double bar = 0;
    double hit = 0;
    double mod = 0;
    // Has to run while the troll stands on the ground; taken in flight, the lifted values would
    // become the new base.
    void keep(const Entity& e) {
        if (e.health_bar) bar = e.health_bar->offset.y;
        if (e.unit) hit = e.unit->hit_offset.y;
        if (e.unit) mod = e.unit->mod_offset.y;
    }
    // Writes base plus height rather than adding to the current value, so calls do not pile up: a
    // bar at 40 goes to 65 for height 25, then to 70 for height 30. Height 0 restores the ground
    // state.
    void raise(Entity& e, double h) const {
        if (e.health_bar) e.health_bar->offset.y = bar + h;
        if (e.unit) e.unit->hit_offset.y = hit + h;
        if (e.unit) e.unit->mod_offset.y = mod + h;
        if (Sprite* body = find_sprite(e, 1)) body->offset = Vec2{0, h};
    }
};

// State of one arc: ground speed and vertical speed in units per second, `g` negative for a pull
// downwards, `height` above the ground line.
struct Flight {
    double speed = 0;
    double vy = 0;
    double g = 0;
    double height = 0;
};

// Solves the arc so that its height returns to 0 on arrival, from whichever quantities the
// template gives.
Flight plan_flight(const Entity& e, Vec2 from, Vec2 to) {
    Flight f;
    const double clamp = free_field(e, "max_speed_clamp").number_or(1e18);
    if (name_of(free_field(e, "jump_mode")) == Name("velocity")) {
        const Value& v = free_field(e, "jump_speed");
        f.speed = std::min(num(rec(v, "x")), clamp);
        f.vy = num(rec(v, "y"));
        const double time = f.speed > 0 ? distance(from, to) / f.speed : 0;
        // Speed and upward velocity are given, gravity follows. For 200 units at speed 100 with
        // `vy` 300 the flight takes 2 seconds and `g` is -300: 300 * 2 - 150 * 4 = 0.
        f.g = time > 0 ? -2 * f.vy / time : 0;
        return f;
    }
    const double across = std::abs(to.x - from.x);
    double time = free_field(e, "jump_time").number_or(1);
    f.g = free_field(e, "jump_gravity").number_or(0);
    // Here time and gravity are given. For 120 units across in 1 second with gravity -600, speed
    // is 120 and `vy` 300; a clamp of 60 doubles the time to 2 and `vy` to 600.
    f.speed = time > 0 ? across / time : 0;
    // A clamped troll flies longer, so the arc still ends where its walk lands.
    if (clamp < f.speed) {
        f.speed = clamp;
        time = across / clamp;
    }
    f.vy = -0.5 * f.g * time;
    return f;
}

// Killed in the air: the fall into the void moves the whole troll down to
// `y_to_die`; over ground only its drawing comes back down.
Task<> y_fall(Store& store, EntityPtr self, Flight f, bool into_void) {
    Sprite* body = find_sprite(*self, 1);
    if (body) body->z = into_void ? free_field(*self, "fall_void_z").number_or(Z_OBJECTS) : Z_OBJECTS;
    if (body) animation_start(self, Name("death_2"), !body->flip_x, store.tick_ts, true, 1);
    // Takes the lower of the two velocities: with a default of 0, a troll still rising at 200
    // starts falling from rest, while one sinking at 150 keeps that speed.
    double vy = std::min(free_field(*self, "default_start_y_velocity").number_or(0), f.vy);
    const double gravity = free_field(*self, "fall_gravity").number_or(-900);
    const double drawn = self->pos->y + (body ? body->offset.y : 0);
    // Measured from where the body is drawn, not from the entity: position 300 with the body
    // lifted 40 and `y_to_die` 100 leaves 240 to cover. Without `y_to_die` the distance is 0 and
    // the fall ends at once.
    const double to_cover = into_void ? drawn - free_field(*self, "y_to_die").number_or(drawn) : f.height;
    double covered = 0;
    // A fall that could never get going ends at once.
    while (covered < to_cover && (vy < 0 || gravity < 0)) {
        // Upward velocity counts as no movement, and the last step is cut to the remaining
        // distance so the fall does not overshoot.
        const double step = std::min(std::max(0.0, -vy * store.tick_length), to_cover - covered);
        covered += step;
        if (into_void) {
            self->pos->y -= step;
        } else if (body) {
            body->offset.y = std::max(0.0, body->offset.y - step);
        }
        vy += gravity * store.tick_length;
        co_await next_tick();
    }
    if (!into_void && body) body->offset.y = 0;
}

void show_shadow(Entity& e, bool shown) {
    if (Sprite* shadow = find_sprite(e, 2)) shadow->hidden = !shown;
}

// The shadow's fade belongs to the jumps: dropped at death and once they are over.
Task<> y_die_on_foot(Store& store, EntityPtr self) {
    show_shadow(*self, false);
    self->tween.reset();
    co_await y_enemy_death(store, self);
}

Task<> enemy_troll_champion_jumper_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    NavPath& np = *self->nav_path;
    // Stored on the entity so that a later run of this update still knows which path the jump
    // nodes belong to. On another path no jump is selected and the troll goes straight on to the
    // mixed behaviour.
    if (!free_field(*self, "_jump_pi").is_number()) self->extra.set("_jump_pi", Value(np.pi));
    const int jump_pi = static_cast<int>(free_field(*self, "_jump_pi").number_or(0));
    const PathDb* paths = store.services.path_db;
    const std::vector<JumpPoint> jumps = jump_points_of(*self);
    std::size_t next = jumps.size();
    if (static_cast<int>(np.pi) == jump_pi) {
        for (std::size_t i = 0; i < jumps.size(); ++i) {
            // Picks the first jump not yet landed: with landings 20 and 50 and the troll at node
            // 30, the second.
            if (jumps[i].landing > np.ni) {
                next = i;
                break;
            }
        }
    }
    if (free_field(*self, "force_center_path").truthy()) np.spi = 1;
    const double walk_speed = self->motion->max_speed;
    KeptOffsets kept;
    kept.keep(*self);
    auto node_at = [&](int ni) { return paths ? paths->node_pos({jump_pi, static_cast<int>(np.spi), ni}) : std::nullopt; };

    // Stays set on foot between jumps too, and is cleared after the last one.
    if (next < jumps.size() && self->vis) self->vis->flags |= F_FLYING;
    Vec2 dest = where(*self);
    // Already past the take-off node but short of the landing, the troll keeps its own position as
    // destination and jumps from where it stands.
    if (next < jumps.size() && np.ni < jumps[next].take_off) dest = node_at(jumps[next].take_off).value_or(dest);
    for (; next < jumps.size(); ++next) {
        const JumpPoint& jump = jumps[next];
        self->motion->max_speed = walk_speed;
        // On foot to the take-off point, past every soldier.
        set_destination(self, dest);
        for (;;) {
            if (is_dead(*self)) {
                co_await y_die_on_foot(store, self);
                co_return;
            }
            if (is_stunned(*self)) {
                co_await y_enemy_stun(store, self);
                // Goes back to the top so that a death during the stun is noticed before the next
                // step.
                continue;
            }
            const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("walk"), dest);
            animation_start(self, facing ? facing->name : Name("walk"), facing ? std::optional(facing->flip) : std::nullopt,
                            store.tick_ts, true);
            set_heading(self, dest);
            if (walk(self, store.tick_length)) break;
            co_await next_tick();
        }
        const Vec2 landing = node_at(jump.landing).value_or(where(*self));
        co_await y_animation_play(store, self, Name("jump"), landing.x < where(*self).x, store.tick_ts, 1, 1);
        std::optional<BanHandle> bans;
        // The handle must be popped on both ways out of the flight, landing and death.
        if (self->vis) bans = push_bans(store, *self->vis, F_ALL);
        Flight f = plan_flight(*self, where(*self), landing);
        const std::optional<Vec2> gap_first = jump.gap ? node_at(jump.gap->first) : std::nullopt;
        const std::optional<Vec2> gap_last = jump.gap ? node_at(jump.gap->second) : std::nullopt;
        // Evaluated anew on each call, as the answer changes while the troll crosses. Gap nodes
        // that cannot be resolved count as void.
        auto over_void = [&] {
            return jump.void_below || !gap_first || !gap_last || in_jump_gap(where(*self), *gap_first, *gap_last);
        };
        const bool fading = free_field(*self, "disappearing_shadows").truthy();
        show_shadow(*self, true);
        if (fading) fade_jump_shadow(store, *self, over_void());
        set_destination(self, landing);
        self->motion->max_speed = f.speed;
        for (;;) {
            if (is_dead(*self)) {
                // Fixed before the fall, which lowers the position itself and could carry it out
                // of the gap.
                const bool into_void = over_void();
                if (into_void) {
                    show_shadow(*self, false);
                    self->unit->show_blood_pool = false;
                }
                co_await y_fall(store, self, f, into_void);
                if (bans && self->vis) pop_bans(store, *self->vis, *bans);
                kept.raise(*self, 0);
                co_await y_die_on_foot(store, self);
                co_return;
            }
            const bool arrived = walk(self, store.tick_length);
            // Set from the first flight tick, so a new search for jumps, which wants a landing
            // beyond the current node, does not choose this one again.
            np.ni = jump.landing;
            f.vy += f.g * store.tick_length;
            // Velocity is updated before height, so the sum ends slightly low: `vy` 300 and `g`
            // -300 over 60 ticks of 1/30 second give -10, which the floor turns into 0.
            f.height = std::max(0.0, f.height + f.vy * store.tick_length);
            animation_start(self, Name(f.vy > 0 ? "air_up" : "air_down"), std::nullopt, store.tick_ts, true, 1);
            kept.raise(*self, f.height);
            if (fading) fade_jump_shadow(store, *self, over_void());
            if (arrived) break;
            co_await next_tick();
        }
        show_shadow(*self, false);
        // Back to opaque while hidden, ready for the next take-off.
        if (self->tween) {
            self->tween->reverse = true;
            self->tween->disabled = false;
            self->tween->ts = store.tick_ts;
        }
        f = Flight{};
        // Arrival is decided by the ground movement, so whatever height is left is removed here.
        kept.raise(*self, 0);
        if (bans && self->vis) pop_bans(store, *self->vis, *bans);
        co_await y_animation_play(store, self, Name("land"), std::nullopt, store.tick_ts, 1, 1);
        if (next + 1 < jumps.size()) dest = node_at(jumps[next + 1].take_off).value_or(where(*self));
    }
    self->motion->max_speed = walk_speed;
    if (Sprite* shadow = find_sprite(*self, 2)) shadow->alpha = 255;
    self->tween.reset();
    if (self->vis) self->vis->flags &= ~F_FLYING;
    if (paths) {
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(np.pi)};
        const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
        // The troll walked straight to its destinations, so its node is taken afresh from its
        // position before path walking resumes.
        if (!near.empty()) np.ni = near.front().ni;
    }
    const std::optional<Vec2> ahead =
        paths ? paths->node_pos({static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni) + 1})
              : std::nullopt;
    // Looked up by name at run time, so the mixed enemy may be registered after this one.
    const UpdateHook mixed = store.services.db ? store.services.db->scripts().get("enemy_mixed").update : nullptr;
    if (!ahead || !mixed) {
        behaviour_log(store).debug("(%s) %s has no valid next node", self->id, self->template_name.view());
        co_return;
    }
    set_destination(self, *ahead);
    set_heading(self, *ahead);
    Task<> rest = mixed(self, store, script);
    co_await std::move(rest);
}

}  // namespace

void register_troll_jumper_behaviours(EntityDb& db) {
    db.scripts()["enemy_troll_champion_jumper"].update = &enemy_troll_champion_jumper_update;
}

}  // namespace zq::game
