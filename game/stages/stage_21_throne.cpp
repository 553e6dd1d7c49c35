// Stage 21's throne: the seated boss throws barrels that let an enemy out
// where they land (each announced by a sign), calls the trapdoors and
// buffs the bandits near him, plays his idles and his angry emote for the
// script, and once disabled throws what is left and jumps out of his seat.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/powers/side_scripts.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stage_21.hpp"
#include "game/stages/stage_21_kit.hpp"

namespace zq::game::s21 {
namespace {

// Hands back the table stored on the entity itself, so what an event handler pushes is what
// throne_update later removes. A missing field, or one that holds something other than a table, is
// first replaced by an empty table, so callers need no check of their own.
Table& list_field(Entity& e, std::string_view key) {
    if (!free_field(e, key).is_table()) set(e, key, Value(Table::make()));
    return *free_field(e, key).if_table();
}

using Dest = BarrelDest;

// Empty when the request is not a table or the search finds no place to land. Callers have already
// taken the request off the queue by then, so it is dropped and not tried again.
std::optional<Dest> pick_barrel_dest(Store& store, const EntityPtr& self, const Value& req) {
    const Table* t = req.if_table();
    return t ? stage_21_pick_barrel_dest(*self, store, *t) : std::nullopt;
}

// The barrel starts at the `from` point of the `barrel` field, or at the boss's own position
// without one. The enemy's name and its path node travel with it in `barrel_spawn`, which
// barrel_update reads only after landing. Returns null when the template can't be made or has no
// bullet part, so the caller must check before using the result.
EntityPtr throw_barrel(Store& store, const EntityPtr& self, const Value& req, const Dest& d) {
    const Vec2 from = point_of(rec(free_field(*self, "barrel"), "from")).value_or(where(*self));
    EntityPtr b = make_at(store, "bullet_stage_21_barrel", from);
    if (!b || !b->bullet) return {};
    b->bullet->from = from;
    b->bullet->to = d.pos;
    b->bullet->source_id = self->id;
    set(*b, "barrel_spawn", Value(Table::make_record({{"enemy_t", rec(req, "enemy_t")},
                                                     {"pi", static_cast<double>(d.pi)},
                                                     {"ni", static_cast<double>(d.ni)}})));
    queue_insert(store, b);
    return b;
}

// Picks at random among the enemies in range and gives each one picked every modifier in
// `buff_slaves_mods`. With nothing configured the range is 200 and one enemy is picked.
void buff_slaves(Store& store, const EntityPtr& self) {
    const Value buff = free_field(*self, "buff_slaves");
    const double range = num(rec(buff, "range"), 200);
    const int safe = static_cast<int>(num(rec(buff, "safe_nodes_to_exit"), 0));
    const int most = static_cast<int>(num(rec(buff, "max_enemies"), 1));
    const PathDb* paths = store.services.path_db;
    // The filter keeps enemies with at least `safe` nodes left to their goal, so those about to
    // leave are not picked. Without a path database, or for an enemy without a nav_path, the
    // distance is unknown and the enemy is refused.
    std::vector<EntityPtr> c = find_enemies_in_range(store, store.entities, where(*self), 0, range, 0, 0, [&](const EntityPtr& e, Vec2) {
        if (!paths || !e->nav_path) return false;
        const std::optional<GoalDistance> g =
            paths->nodes_to_goal({static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->spi), static_cast<int>(e->nav_path->ni)});
        return g && g->nodes >= safe;
    });
    if (c.empty()) return;
    // A full shuffle, so that the first `most` entries are a random pick. The test looks at i
    // before lowering it: with 3 candidates the body runs for i = 2 and i = 1, and a single
    // candidate is left as it is.
    for (std::size_t i = c.size(); i-- > 1;) {
        const std::size_t j = static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(i)));
        std::swap(c[i], c[j]);
    }
    const Table* mods = free_field(*self, "buff_slaves_mods").if_table();
    for (std::size_t i = 0; i < c.size() && static_cast<int>(i) < most; ++i)
        for (const Value& m : mods ? mods->array() : std::vector<Value>{})
            if (const std::string* name = m.if_string()) s35_modifier(store, *name, self->id, c[i]->id);
}

// Falls back to the animation named "idle" when the entity has no delayed_play or that names none.
// The animation loops until another one is started.
void start_idle(Store& store, const EntityPtr& self) {
    const Name idle = self->delayed_play && self->delayed_play->idle_animation ? *self->delayed_play->idle_animation : Name("idle");
    animation_start(self, idle, std::nullopt, store.tick_ts, true, std::nullopt, true);
}

// The entity and the name are taken by value so that they live in the coroutine's own frame while
// it is suspended.
Task<> y_play(Store& store, EntityPtr e, Name name, double runs = 1) {
    co_await y_animation_play(store, e, name, std::nullopt, store.tick_ts, runs);
}

// Runs one action at a time, by priority: angry emote, barrels, trapdoors, buffs, then an idle
// play. The handlers below only queue work for it. The closing part talks to the script through
// flags: `disabled` ends the loop, `ready` answers it, `go` starts the jump, then `jump_started`
// and `finished` report it. The entity must have a delayed_play, which is used without a check.
Task<> throne_update(EntityPtr self, Store& store, Ref<MainScript>) {
    list_field(*self, "barrel_queue");
    // The counters are set only when they hold no number yet, so a call that was counted before
    // this first run is kept.
    if (!free_field(*self, "trapdoors_queued").is_number()) set(*self, "trapdoors_queued", 0.0);
    if (!free_field(*self, "buffs_queued").is_number()) set(*self, "buffs_queued", 0.0);
    DelayedPlay& dp = *self->delayed_play;
    // The upper end is raised to min_delay when max_delay lies below it: with 5 and 3 the draw is
    // from 5 to 5, not from a reversed range.
    const auto draw_delay = [&] { return frandom(store, dp.min_delay, std::max(dp.min_delay, dp.max_delay)); };
    start_idle(store, self);
    double last = store.tick_ts, delay = draw_delay();
    // The flag is read only between actions, so an animation under way is played to its end before
    // the boss counts as disabled.
    while (!dp_flag(*self, "disabled")) {
        bool acted = true;
        Table& queue = list_field(*self, "barrel_queue");
        // A handshake with the script: `_angry_queued` starts the emote, the loop animation holds
        // until `_angry_release`, and `_angry_done` reports the end. The request is cleared before
        // the first wait, so one made during the emote is kept for another round. A release that
        // arrives during the "in" animation also counts, and the loop then ends at once.
        if (flag(*self, "_angry_queued")) {
            set(*self, "_angry_queued", false);
            co_await y_play(store, self, "emote_angry_in");
            animation_start(self, Name("emote_angry_loop"), std::nullopt, store.tick_ts, true, std::nullopt, true);
            while (!flag(*self, "_angry_release")) co_await next_tick();
            set(*self, "_angry_release", false);
            co_await y_play(store, self, "emote_angry_out");
            set(*self, "_angry_done", true);
        } else if (queue.length() > 0) {
            // Table positions count from 1 and the handler pushes at the end, so this takes the
            // oldest request.
            const Value req = queue.remove_at(1);
            // The place is chosen once, before the sign goes up, so that the sign and the barrel
            // agree on it.
            if (const std::optional<Dest> d = pick_barrel_dest(store, self, req)) {
                co_await y_play(store, self, "event_barrel_in");
                animation_start(self, Name("event_barrel_loop"), std::nullopt, store.tick_ts, true, std::nullopt, true);
                const EntityPtr sign = stage_21_spawn_barrel_sign(*self, store, *d);
                // The sign stands alone for `sign_lead`, or 1 when that is not set, before the
                // barrel leaves the boss's hands.
                co_await y_wait(store, num(rec(free_field(*self, "barrel"), "sign_lead"), 1));
                const EntityPtr barrel = throw_barrel(store, self, req, *d);
                co_await y_wait(store, fts(1));
                animation_start(self, Name("event_barrel_end"), std::nullopt, store.tick_ts, false, std::nullopt, true);
                stage_08_kit::play_sound(store, *self, "barrel_throw_sound");
                // The barrel is already queued here, but barrel_update looks at the id only on
                // landing, where it removes the sign. If either of the two could not be made, no
                // id is stored.
                if (barrel && sign) set(*barrel, "barrel_sign_id", static_cast<double>(sign->id));
                // Lets the throwing animation finish, since the next pass could start another one
                // over it.
                co_await y_animation_wait(store, self);
            }
        } else if (field(*self, "trapdoors_queued") > 0) {
            set(*self, "trapdoors_queued", field(*self, "trapdoors_queued") - 1);
            set(*self, "trapdoors_playing", true);
            // `trapdoors_playing` is true for just as long as this wait lasts. The count was
            // lowered before it, so calls that come in meanwhile add up for later passes.
            co_await y_play_sounds(store, self, "event_trapdoors", free_field(*self, "trapdoors_sounds"));
            set(*self, "trapdoors_playing", false);
        } else if (field(*self, "buffs_queued") > 0) {
            set(*self, "buffs_queued", field(*self, "buffs_queued") - 1);
            // The cast has a timeline of its own measured from here: a sound, then the modifiers,
            // then a second sound. It ends once all three steps are done and the animation has
            // finished, whichever is later.
            const double start = store.tick_ts;
            animation_start(self, Name("event_buff_creeps"), std::nullopt, start, false, std::nullopt, true);
            const double t_sound = field(*self, "buff_slaves_cast_sound_time"), t_cast = field(*self, "buff_slaves_cast_time"),
                         t_end = field(*self, "buff_slaves_sound_time");
            int step = 0;
            while (step < 3 || !animation_finished(store, self)) {
                const double t = store.tick_ts - start;
                // The steps are separate tests, not else branches, so one long tick can pass
                // several. With times 0.2, 0.5 and 0.5, a tick at 0.6 runs all three, still in
                // order.
                if (step == 0 && t >= t_sound) {
                    stage_08_kit::play_sound(store, *self, "buff_slaves_cast_sound");
                    step = 1;
                }
                if (step == 1 && t >= t_cast) {
                    buff_slaves(store, self);
                    step = 2;
                }
                if (step == 2 && t >= t_end) {
                    stage_08_kit::play_sound(store, *self, "buff_slaves_sound");
                    step = 3;
                }
                // Leaves in the same tick in which the last condition is met, instead of waiting
                // one more for the loop's own test.
                if (step == 3 && animation_finished(store, self)) break;
                co_await next_tick();
            }
        } else if (!flag(*self, "_hold_idle") && time_passed(store.tick_ts - last, delay)) {
            // play_animation is a prefix: "drink_" would give "drink_in", "drink_loop" and
            // "drink_out". The text is copied, so the three names still match if the field changes
            // while the play runs.
            const std::string play(dp.play_animation.view());
            const Name in(play + "in"), out(play + "out");
            co_await y_play(store, self, in);
            animation_start(self, Name(play + "loop"), std::nullopt, store.tick_ts, true, std::nullopt, true);
            co_await y_wait(store, stage_object_kit::irand(store, 3, 5));
            co_await y_play(store, self, out);
        } else {
            acted = false;
        }
        // Any action, even a barrel request dropped for want of a place, restarts the idle
        // animation and the clock, so the next idle play comes a full new delay after it. A pass
        // that did nothing leaves both alone.
        if (acted) {
            start_idle(store, self);
            last = store.tick_ts;
            delay = draw_delay();
        }
        // Each pass gives up at least one tick here. Without it a pass with nothing to do would
        // spin without ever letting the game go on.
        co_await next_tick();
    }
    // Disabled: what is queued is thrown at once, without signs.
    Table& queue = list_field(*self, "barrel_queue");
    // There is no wait in this loop, so all remaining barrels leave in the same tick. It runs
    // before `ready` is set, so the script sees that flag only with the queue empty.
    while (queue.length() > 0) {
        const Value req = queue.remove_at(1);
        if (const std::optional<Dest> d = pick_barrel_dest(store, self, req)) throw_barrel(store, self, req, *d);
    }
    set(*self, "trapdoors_queued", 0.0);
    set(*self, "buffs_queued", 0.0);
    dp_set(*self, "ready", true);
    while (!dp_flag(*self, "go")) co_await next_tick();
    // Set before the animation, so the script can time things against the start of the jump.
    dp_set(*self, "jump_started", true);
    co_await y_play_sounds(store, self, "throne_out", free_field(*self, "throne_out_sounds"));
    // Set before the removal is queued, while the entity can still be read.
    dp_set(*self, "finished", true);
    queue_remove(store, self);
}

// Takes the enemy's template name and a zone, both optional. A zone that reads as a whole number
// is stored as a number, and any other value is passed on unchanged. Nothing is thrown here: the
// request waits until throne_update gets to it.
void on_throw_barrel(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    const Value zone = args.size() > 1 ? args[1] : Value();
    const std::optional<int> z = stage_08_kit::whole(zone);
    list_field(*self, "barrel_queue")
        .push(Value(Table::make_record({{"enemy_t", args.empty() ? Value() : args[0]}, {"zone", z ? Value(static_cast<double>(*z)) : zone}})));
}

// A counter rather than a flag, so two calls in one tick play the trapdoors twice. Calls not yet
// played when the boss is disabled are dropped, because the counter is then set to 0.
void on_call_trapdoors(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    set(*self, "trapdoors_queued", field(*self, "trapdoors_queued") + 1);
}

// Counted like the trapdoor calls. The enemies are chosen when the cast reaches its moment, not
// when the event arrives.
void on_buff_slaves(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    set(*self, "buffs_queued", field(*self, "buffs_queued") + 1);
}

// Flies the barrel along its arc with a shadow beneath it, then on landing deals damage, shows the
// effects, lets the enemy out and clears away the shadow, the sign and itself. Without a target it
// lands where it started.
Task<> barrel_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(where(*self)), to = b.to.value_or(from);
    const double T = b.flight_time.value_or(1), ts = b.ts.value_or(store.tick_ts);
    EntityPtr shadow;
    // The shadow starts 70 lower than the barrel and runs straight to the landing point, where the
    // two meet.
    const Vec2 shadow_from{from.x, from.y - 70};
    if (const std::optional<Name> sh = name_of(free_field(*self, "decal_shadow"))) {
        shadow = make_at(store, sh->view(), shadow_from);
        if (shadow) queue_insert(store, shadow);
    }
    // Adding one tick ends the flight on the last tick before T, and the barrel is then put on its
    // target directly. A flight time of 0 skips the loop, so t / T below never divides by zero.
    while (!time_reached(store.tick_ts - ts + store.tick_length, T)) {
        co_await next_tick();
        const double t = store.tick_ts - ts;
        // Worked out from the start each tick, so rounding errors don't pile up. With speed.y =
        // -300, g = 600 and t = 0.5 the offset is -150 + 75 = -75.
        const Vec2 p{from.x + b.speed.x * t, from.y + b.speed.y * t + b.g * t * t / 2};
        // Saved before the move, so it holds the position of the tick before.
        b.extra.set("last_pos", Value(Table::make_record({{"x", where(*self).x}, {"y", where(*self).y}})));
        stage_08_kit::put_at(*self, p);
        if (b.rotation_speed && self->render && !self->render->sprites.empty())
            self->render->sprites.front()->r += *b.rotation_speed * store.tick_length;
        if (shadow) {
            const double k = std::clamp(t / T, 0.0, 1.0);
            const Vec2 sp{shadow_from.x + (to.x - shadow_from.x) * k, shadow_from.y + (to.y - shadow_from.y) * k};
            stage_08_kit::put_at(*shadow, sp);
            // The shadow shrinks as the barrel rises above it: a gap of 40 or less gives full
            // size, 50 gives 0.8, and 100 would give 0.4 but is held at 0.6. The inner maximum
            // keeps the divisor at 1 or more.
            const double s = std::clamp(40 / std::max(1.0, p.y - sp.y), 0.6, 1.0);
            if (shadow->render && !shadow->render->sprites.empty()) shadow->render->sprites.front()->scale = Vec2{s, s};
        }
    }
    stage_08_kit::put_at(*self, to);
    const double dmax = num(b.damage_max, 0), dmin = num(b.damage_min, 0);
    if (dmax > 0)
        for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, to, 0, b.damage_radius, b.damage_flags, b.damage_bans)) {
            // The factor moves the damage from dmax at 0 to dmin at 1. With 50 and 20, a factor of
            // 0.5 gives 35, and a damage_factor of 1.1 turns that into 38.5, rounded up to 39.
            const double f = dist_factor_inside_ellipse(where(*s), to, b.damage_radius);
            const double value = std::ceil(b.damage_factor * std::floor(dmax - (dmax - dmin) * f));
            s35_damage(store, self->id, s->id, value, b.damage_type);
        }
    if (b.hit_fx) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
        // The sprites' clocks are set to now so that their animations begin at the moment of
        // landing.
        if (EntityPtr fx = make_at(store, b.hit_fx->view(), to)) {
            if (fx->render)
                for (const Ref<Sprite>& s : fx->render->sprites) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    if (b.hit_decal)
        if (EntityPtr d = make_at(store, b.hit_decal->view(), to)) {
            if (d->render && !d->render->sprites.empty()) d->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, d);
        }
    const Value spawn = free_field(*self, "barrel_spawn");
    // An empty or missing name means a barrel with nobody inside.
    if (const std::string* t = rec(spawn, "enemy_t").if_string(); t && !t->empty()) {
        EntityPtr e = store.services.db ? store.services.db->create_entity(*t) : EntityPtr();
        if (e) {
            const int pi = static_cast<int>(num(rec(spawn, "pi"), 1)), ni = static_cast<int>(num(rec(spawn, "ni"), 1));
            // The enemy joins the path at the node chosen before the throw, always on subpath 1,
            // and is moved to that node's position when it is known, which need not be the exact
            // landing point.
            if (e->nav_path) {
                e->nav_path->pi = pi;
                e->nav_path->spi = 1;
                e->nav_path->ni = ni;
            }
            if (store.services.path_db)
                if (const std::optional<Vec2> p = store.services.path_db->node_pos({pi, 1, ni})) stage_08_kit::put_at(*e, *p);
            queue_insert(store, e);
            const double stun = field(*self, "spawn_stun");
            // The stun is a modifier entity of its own, queued after the enemy it targets.
            if (stun > 0)
                if (EntityPtr m = store.services.db->create_entity("mod_stun"); m && m->modifier) {
                    m->modifier->source_id = self->id;
                    m->modifier->target_id = e->id;
                    m->modifier->duration = stun;
                    queue_insert(store, m);
                }
        }
    }
    // The shadow and the sign are separate entities that would stay behind if they were not
    // removed here. The sign is looked up by id and tested, since it may be gone already and
    // barrels thrown after disabling never had one.
    if (shadow) queue_remove(store, shadow);
    if (const EntityPtr sign = stage_08_kit::by_id(store, free_field(*self, "barrel_sign_id")); alive(store, sign))
        queue_remove(store, sign);
    (void)create_bullet_pop(store, self);
    queue_remove(store, self);
}

}  // namespace

// The event keys given here must match the handler names listed in bind_events, which ties the
// stage's events to them.
void register_throne_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    BehaviourRecord& throne = t[std::string(k_throne)];
    throne.update = &throne_update;
    throne.events["on_throw_barrel"] = &on_throw_barrel;
    throne.events["on_call_trapdoors"] = &on_call_trapdoors;
    throne.events["on_buff_slaves"] = &on_buff_slaves;
    t["bullet_stage_21_barrel"].update = &barrel_update;
}

void bind_events(EntityDb& db) {
    // Each entry names the behaviour that receives the event, the event, and the handler's key in
    // that behaviour's record.
    const StageEventBinding binds[] = {
        {k_controller, k_s21_spawn_event, "on_spawn_on_path"},
        {k_throne, k_s21_barrel_event, "on_throw_barrel"},
        {k_throne, k_s21_trapdoors_event, "on_call_trapdoors"},
        {k_throne, k_s21_buff_event, "on_buff_slaves"},
    };
    bind_stage_event_handlers(db, binds);
}

}  // namespace zq::game::s21
