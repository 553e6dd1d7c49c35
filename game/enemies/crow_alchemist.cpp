/*
 * Drives an enemy that throws flasks ahead of other enemies, the flask's flight and burst, an aura
 * that lays decals over three lanes, and a modifier that swaps its target's dodge. The enemy's
 * loop and its break function share one ThrowState: the break function picks a target while the
 * enemy walks, and the loop then hands it to y_throw. y_throw sets the flask's ends and flight
 * time, flask_insert may move its aim, and flask_update flies it, deals damage and spawns the
 * payload. The aura and the modifier store on their own entity what their remove hooks need later.
 */
#include "game/enemies/crow_alchemist.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Turns the random frame counts of the cloud's decals into seconds: 15 frames are 0.5 s.
constexpr double k_fps = 30;
// Cloud places around the landing node: {lane, node offset}.
constexpr int k_cloud_places[7][2] = {{1, -4}, {1, 0}, {1, 4}, {2, -2}, {2, 2}, {3, -2}, {3, 2}};

double field(const Attack& a, std::string_view key, double fallback = 0) {
    return a.extra.get(key).number_or(fallback);
}

// How many nodes the enemy is expected to advance within the attack's prediction time. Without
// paths or a prediction it is 0, and callers then work with the enemy's current node.
int predicted_advance(const Store& store, const Entity& e, const Attack& a) {
    const PathDb* paths = store.services.path_db;
    return paths && a.node_prediction ? paths->predict_enemy_node_advance(e, *a.node_prediction) : 0;
}

// The enemy to support: the first one of the search whose predicted node is
// still valid and far enough from its goal.
EntityPtr pick_target(const Store& store, const EntityPtr& self, const Attack& a) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return {};
    const std::optional<Vec2> last = point_of(a.extra.get("last_throw_pos"));
    const Value& miss_radius = a.extra.get("miss_aura_radius");
    const std::vector<EntityPtr> found = find_enemies_in_range(
        store, store.entities, where(*self), a.min_range.value_or(0), a.max_range.value_or(0), a.vis_flags, a.vis_bans,
        [&](const EntityPtr& e, Vec2) {
            // Drops enemies within the ellipse around the last landing point, which y_throw
            // records, so that the next flask goes to a different place. Before the first throw,
            // or without a radius, everyone passes.
            return !(last && miss_radius.is_number() && is_inside_ellipse(where(*e), *last, miss_radius.as_number()));
        });
    for (const EntityPtr& e : found) {
        const int advance = predicted_advance(store, *e, a);
        // The node tested is the predicted one: an enemy on node 40 with an advance of 10 is
        // judged at node 50, which may lie past the end of its path.
        if (!paths->is_node_valid(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni) + advance))
            continue;
        if (a.extra.get("target_safe_nodes_to_exit").is_number()) {
            const std::optional<int> left = nodes_left(store, *e);
            // The advance is taken off the nodes left. With 30 left, an advance of 12 and a limit
            // of 20, only 18 would remain at landing, so the enemy is passed over.
            if (!left || *left - advance < field(a, "target_safe_nodes_to_exit")) continue;
        }
        return e;
    }
    return {};
}

// Shared by the update loop, its break function and y_throw. A set `target` means a throw is due;
// `born` is the time life_over measures from.
struct ThrowState {
    EntityPtr target;
    double born = 0;
};

// Decides whether to break off walking for a throw, and leaves the chosen enemy in `st` for the
// loop. The target is cleared first, so a pick from an earlier check can't survive one that fails.
// The cooldown and the thrower's own position are tested before the search over enemies.
bool should_throw(const Store& store, const EntityPtr& self, const Attack& a, ThrowState& st) {
    st.target = nullptr;
    if (!time_reached(store.tick_ts - a.ts, a.cooldown.value_or(0))) return false;
    if (a.extra.get("safe_nodes_to_exit").is_number()) {
        const std::optional<int> left = nodes_left(store, *self);
        // The thrower's own distance to the goal counts here, whereas pick_target applies its
        // limit to the enemy being supported. An unknown distance counts as too close.
        if (!left || *left < field(a, "safe_nodes_to_exit")) return false;
    }
    const PathDb* paths = store.services.path_db;
    if (!paths || !paths->is_node_valid(static_cast<int>(self->nav_path->pi), static_cast<int>(self->nav_path->ni)))
        return false;
    st.target = pick_target(store, self, a);
    return st.target != nullptr;
}

// Without a numeric `duration` the enemy has no time limit.
bool life_over(const Store& store, const Entity& self, const ThrowState& st) {
    const Value& d = free_field(self, "duration");
    return d.is_number() && time_reached(store.tick_ts - st.born, d.as_number());
}

// Casts and releases one flask; `st->target` must be set on entry. It gives true when the whole
// throw ran through, and false when one of the two waits was cut short, which sends the caller
// back to its death and stun checks.
Task<bool> y_throw(Store& store, EntityPtr self, Ref<Attack> a, std::shared_ptr<ThrowState> st) {
    // Stamped as the cast begins, so the cooldown includes the cast and the rest of the animation.
    a->ts = store.tick_ts;
    const std::optional<AngleAnimation> facing =
        animation_name_facing_point(self, a->animation.value_or(Name("throw")), where(*st->target));
    const bool flip = facing && facing->flip;
    if (facing) animation_start(self, facing->name, facing->flip, store.tick_ts, false, std::nullopt, true);
    Task<bool> casting = y_enemy_wait(store, self, a->cast_time.value_or(0));
    // This return leaves `st->target` set, so the loop comes back to the throw after handling the
    // interruption, without asking the cooldown again.
    if (co_await std::move(casting)) co_return false;
    EntityPtr t = st->target;
    // If the target died during the cast, another one is sought. When there is none, the dead
    // enemy's node still serves as the place to aim at.
    if (is_dead(*t)) {
        if (EntityPtr other = pick_target(store, self, *a)) t = other;
    }
    const PathDb* paths = store.services.path_db;
    // Aims at lane 1 of the target's path, whichever lane the target itself walks on.
    const std::optional<Vec2> aim =
        paths ? paths->node_pos({static_cast<int>(t->nav_path->pi), 1,
                                 static_cast<int>(t->nav_path->ni) + predicted_advance(store, *t, *a)})
              : std::nullopt;
    if (aim) {
        // Read back by pick_target to keep the next throw away from this spot.
        a->extra.set("last_throw_pos", Value(Table::make_record({{"x", aim->x}, {"y", aim->y}})));
        Vec2 offset = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset.front();
        // The offset is given for the unflipped sprite: (10, 40) becomes (-10, 40) when the
        // thrower faces the other way.
        if (flip) offset.x = -offset.x;
        const Vec2 from = where(*self) + offset;
        if (const std::optional<Name>& flask_t = a->bullet) {
            if (EntityPtr flask = make_at(store, flask_t->view(), from); flask && flask->bullet) {
                Bullet& b = *flask->bullet;
                b.from = from;
                b.to = *aim;
                b.source_id = self->id;
                b.target_id = t->id;
                const Value& fixed = flask->extra.get("fixed_height");
                // Derives the flight time from the wanted peak height: a fall from height h takes
                // sqrt(2h / |g|), and the rise takes as long. With h = 100 and g = -800 that is 2
                // * sqrt(0.25) = 1 s. The test for a negative g keeps the root real and the
                // divisor above zero.
                if (fixed.is_number() && b.g < 0) b.flight_time = 2 * std::sqrt(2 * fixed.as_number() / -b.g);
                queue_insert(store, flask);
            }
        }
    }
    // Cleared once the flask is out, so an interruption of the closing animation doesn't lead to a
    // second throw.
    st->target = nullptr;
    Task<bool> ending = y_enemy_animation_wait(store, self);
    co_return !(co_await std::move(ending));
}

// Each pass handles the most pressing state first: death, then the end of its time, then a stun,
// then a pending throw, and last walking and fighting.
Task<> enemy_crow_alchemist_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> a = first_timed_attack(*self);
    auto st = std::make_shared<ThrowState>();
    st->born = store.tick_ts;
    // Moves the stamp back so that the first throw waits `first_cooldown` instead of the full
    // cooldown. With a cooldown of 8 and a first one of 3 the stamp lies 5 s in the past, leaving
    // 3 s to wait.
    if (a) a->ts = store.tick_ts - a->cooldown.value_or(0) + field(*a, "first_cooldown");
    // Breaks the walk for two reasons without telling which one it was, so the loop checks the
    // lifetime again and looks at `st->target` itself. The lifetime comes first; once it is over
    // no new target is sought.
    EnemyBreakFn stop = [a, st](Store& s, const EntityPtr& e) {
        return life_over(s, *e, *st) || (a && should_throw(s, e, *a, *st));
    };
    for (;;) {
        if (is_dead(*self)) {
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            co_return;
        }
        // Running out of time skips y_enemy_death: the enemy is replaced by an optional effect and
        // taken out of the store.
        if (life_over(store, *self, *st)) {
            if (const std::optional<Name> fx_t = name_of(free_field(*self, "timeout_fx"))) {
                if (EntityPtr fx = make_at(store, fx_t->view(), where(*self))) {
                    if (Sprite* s = find_sprite(*fx, 1)) s->ts = store.tick_ts;
                    queue_insert(store, fx);
                }
            }
            queue_remove(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            Task<> stun = y_enemy_stun(store, self);
            co_await std::move(stun);
            continue;
        }
        if (a && st->target) {
            Task<bool> throwing = y_throw(store, self, a, st);
            if (!(co_await std::move(throwing))) continue;
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, stop, stop, stop);
        // A false result starts the next pass within the same tick, so whatever stopped the walk
        // is dealt with without a delay.
        if (co_await std::move(step)) co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Flask

bool flask_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Moves the aim to the middle of the soldiers around it when there are at least two: soldiers
    // at (100, 50) and (120, 70) give (110, 60). A single soldier leaves the aim alone. This comes
    // before the start hook, so that hook already sees the final `b.to`.
    Bullet& b = *self->bullet;
    if (b.to) {
        const std::vector<EntityPtr> near =
            find_soldiers_in_range(store, store.entities, *b.to, 0, b.damage_radius, b.damage_flags, b.damage_bans);
        if (near.size() >= 2) {
            Vec2 sum{};
            for (const EntityPtr& s : near) sum = sum + where(*s);
            b.to = sum * (1.0 / static_cast<double>(near.size()));
        }
    }
    // The game's bomb start when the towers are loaded, else the framework's.
    const EntityDb* db = store.services.db;
    InsertHook start = db ? db->scripts().get("bomb_ZQ6").insert : nullptr;
    if (!start && db) start = db->scripts().get("bomb").insert;
    // Without a start hook the flask is still accepted.
    return start ? start(self, store, script) : true;
}

// Spawns an effect with its sprites' clocks set to now. An unset name does nothing, so callers can
// pass optional fields straight through, and an unset sort offset keeps the template's own.
void place_effect(Store& store, const std::optional<Name>& name, Vec2 at, std::optional<double> sort_offset,
                  bool mirrored = false) {
    if (!name) return;
    EntityPtr fx = make_at(store, name->view(), at);
    if (!fx) return;
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) {
            s->ts = store.tick_ts;
            if (mirrored) s->flip_x = true;
            if (sort_offset) s->sort_y_offset = sort_offset;
        }
    }
    queue_insert(store, fx);
}

// A field of the flask's bullet record, else of the flask itself.
const Value& flask_field(const Entity& flask, std::string_view key) {
    // Tests for nil and not for truth, so a false or a 0 on the bullet still wins over the flask's
    // field.
    const Value& own = flask.bullet->extra.get(key);
    return own.is_nil() ? free_field(flask, key) : own;
}

// The rising or falling animation, started only when another one shows.
void show_flight_phase(const EntityPtr& self, bool rising) {
    const std::optional<Name> name = name_of(flask_field(*self, rising ? "anim_rising" : "anim_falling"));
    Sprite* s = find_sprite(*self, 1);
    // flask_update calls this on each tick of the flight; without the name check the animation
    // would be started anew each time. The sprite's own `ts` is passed on below, so its clock
    // isn't reset by the switch.
    if (!name || !s || s->name == *name) return;
    animation_start(self, *name, std::nullopt, s->ts, true, 1, true);
}

// Flies the flask and then bursts it at `to`. The ends, the damage range and the radius are
// settled before the flight and kept in locals, so the burst uses the values of the launch.
Task<> flask_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(where(*self));
    const Vec2 from = b.from.value_or(where(*self));
    double dmin = b.damage_min.number_or(0);
    double dmax = b.damage_max.number_or(dmin);
    double radius = b.damage_radius;
    if (b.level > 0) {
        // Growth is per level: a minimum of 10 with an increase of 5 is 20 at level 2. Level 0
        // skips this whole block, the lists included.
        if (b.damage_min_inc) dmin += b.level * *b.damage_min_inc;
        if (const Value& inc = self->extra.get("damage_max_inc"); inc.is_number()) dmax += b.level * inc.as_number();
        if (const Value& inc = self->extra.get("damage_radius_inc"); inc.is_number()) radius += b.level * inc.as_number();
        // Lists by level replace the grown values.
        const Table* mins = flask_field(*self, "damages_min").if_table();
        const Table* maxs = flask_field(*self, "damages_max").if_table();
        // Both lists must be there for either to count. An entry that isn't a number leaves the
        // grown value in place.
        if (mins && maxs) {
            const auto at = static_cast<std::size_t>(b.level);
            dmin = mins->at(at).number_or(dmin);
            dmax = maxs->at(at).number_or(dmax);
        }
    }
    if (const std::optional<Name> trail_t = name_of(flask_field(*self, "particles_name"))) {
        if (EntityPtr trail = make_at(store, trail_t->view(), where(*self)); trail && trail->particle_system) {
            trail->particle_system->track_id = self->id;
            queue_insert(store, trail);
        }
    }
    EntityPtr shadow;
    // The shadow starts 70 units below the launch point and heads for the landing point, so it
    // meets the flask there.
    Vec2 shadow_from = from + Vec2{0, -70};
    if (const std::optional<Name> shadow_t = name_of(free_field(*self, "decal_shadow"))) {
        shadow = make_at(store, shadow_t->view(), shadow_from);
        if (shadow) queue_insert(store, shadow);
    }
    const double flight = b.flight_time.value_or(0);
    const double ts = b.ts.value_or(store.tick_ts);
    Sprite* body = find_sprite(*self, 1);
    // Adding one tick length ends the flight a tick ahead of time: with a flight of 1 s and ticks
    // of 0.1 s the burst comes at about 0.9 s. The flask is thus not drawn beyond its landing
    // point.
    while (!time_reached(store.tick_ts - ts + store.tick_length, flight)) {
        co_await next_tick();
        const Vec2 last = where(*self);
        // Computed from the total time since launch, not added up tick by tick, so rounding errors
        // don't build up. `last` holds the previous position for the heading and the rising test
        // below.
        const Vec2 p = position_in_parabola(store.tick_ts - ts, from, b.speed, b.g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (body) {
            if (b.align_with_trajectory) {
                body->r = std::atan2(p.y - last.y, p.x - last.x);
            } else if (b.rotation_speed) {
                body->r += *b.rotation_speed * store.tick_length;
            }
            // Hides the body near both ends of the flight, around the launch point as well as the
            // landing point.
            if (b.hide_radius) body->hidden = distance(p, from) < *b.hide_radius || distance(p, to) < *b.hide_radius;
            show_flight_phase(self, p.y >= last.y);
        }
        if (shadow && shadow->pos && flight > 0) {
            const double k = (store.tick_ts - ts) / flight;
            shadow->pos->x = shadow_from.x + (to.x - shadow_from.x) * k;
            shadow->pos->y = shadow_from.y + (to.y - shadow_from.y) * k;
            const double gap = p.y - shadow->pos->y;
            // The shadow shrinks as the flask climbs above it: a gap of 50 gives 40 / 50 = 0.8. Up
            // to a gap of 40 it keeps full size, and from about 67 it stays at 0.6. The test on
            // the gap prevents a division by zero.
            const double scale = gap > 0 ? std::clamp(40 / gap, 0.6, 1.0) : 1.0;
            if (Sprite* s = find_sprite(*shadow, 1)) s->scale = Vec2{scale, scale};
        }
    }
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, to, 0, radius, b.damage_flags, b.damage_bans)) {
        EntityPtr d = store.services.db->create_entity("damage");
        // Either a random value from the range or one that falls with distance: a factor of 0
        // gives `dmax` and a factor of 1 gives `dmin`. With 20 to 40 and a factor of 0.5 the
        // result is 30.
        double value = free_field(*self, "damage_decay_random").truthy()
                           ? frandom(store, dmin, dmax)
                           : std::floor(dmax - (dmax - dmin) * dist_factor_inside_ellipse(where(*s), to, radius));
        // Rounded up after the factor is applied, so 30 * 1.25 = 37.5 becomes 38.
        value = std::ceil(value * b.damage_factor);
        d->damage->value = value;
        d->damage->damage_type = b.damage_type;
        d->damage->reduce_armor = b.reduce_armor;
        d->damage->reduce_magic_armor = b.reduce_magic_armor;
        d->damage->source_id = self->id;
        d->damage->target_id = s->id;
        queue_damage(store, d);
        behaviour_log(store).paranoid("bomb id:%s, radius:%s, enemy id:%s, dist:%s, damage:%s damage_type:%x", self->id,
                                      radius, s->id, distance(where(*s), to), value, b.damage_type);
        if (const std::optional<Name> mod_t = name_of(b.mod)) {
            if (EntityPtr m = make_at(store, mod_t->view(), where(*s)); m && m->modifier) {
                m->modifier->target_id = s->id;
                m->modifier->source_id = self->id;
                // The modifier's level is at least 1, even for a flask of level 0.
                m->modifier->level = b.level > 0 ? b.level : 1;
                queue_insert(store, m);
            }
        }
    }
    if (EntityPtr pop = create_bullet_pop(store, self)) queue_insert(store, pop);
    const bool water = store.services.grid && store.services.grid->cell_is(to.x, to.y, TERRAIN_WATER);
    const std::optional<double> sort_offset = free_field(*self, "hit_fx_sort_y_offset").is_number()
                                                  ? std::optional<double>(num(free_field(*self, "hit_fx_sort_y_offset")))
                                                  : std::nullopt;
    const std::optional<Name> water_fx = name_of(free_field(*self, "hit_fx_water"));
    // The water effect needs both water at the landing point and a template for it; otherwise the
    // ordinary hit effect is used, on water too.
    if (water && water_fx) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit_water"));
        place_effect(store, water_fx, to, sort_offset);
    } else if (b.hit_fx) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
        place_effect(store, b.hit_fx, to, sort_offset);
    }
    // Ground decals are left out over water. The mirrored form is for a flask that flew to the
    // left, and only if its record asks for it.
    if (b.hit_decal && !water) {
        const bool mirrored = flask_field(*self, "flip_with_direction").truthy() && to.x < from.x;
        place_effect(store, b.hit_decal, to, std::nullopt, mirrored);
    }
    if (!b.hit_payload.template_name.empty()) {
        if (EntityPtr payload = make_at(store, b.hit_payload.template_name.view(), to)) {
            if (payload->aura) {
                // The payload is credited to the flask's own source, which y_throw set to the
                // thrower, because the flask itself is removed at the end of this function.
                payload->aura->source_id = b.source_id;
                payload->aura->level = b.level;
            }
            queue_insert(store, payload);
        }
    }
    // An amplitude switches the shake on; the duration falls back to 0 and the frequency factor to
    // 1.
    if (const Value& amplitude = flask_field(*self, "screenshake_amplitude"); amplitude.is_number()) {
        if (EntityPtr shake = store.services.db->create_entity("aura_screen_shake"); shake && shake->aura) {
            shake->aura->extra.set("amplitude", amplitude);
            shake->aura->duration = flask_field(*self, "screenshake_duration").number_or(0);
            shake->aura->extra.set("freq_factor", flask_field(*self, "screenshake_freq_factor").number_or(1));
            queue_insert(store, shake);
        }
    }
    // The shadow is an entity of its own and doesn't vanish with the flask, so it is queued for
    // removal here.
    if (shadow) queue_remove(store, shadow);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Miss cloud

bool miss_cloud_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // Starts the cloud, moves it onto the path and spreads its decals. Each early exit returns
    // true as well, so without paths, a decal template or a nearby node the aura still stands,
    // just without decals.
    Aura& a = *self->aura;
    a.ts = store.tick_ts;
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    }
    self->extra.set("actual_duration", Value(a.duration));
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> decal_t = name_of(free_field(*self, "decal_t"));
    if (!paths || !decal_t || !self->pos) return true;
    const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y);
    if (near.empty()) return true;
    const int pi = near.front().pi;
    const int ni = near.front().ni;
    // Centres the cloud on lane 1 of the nearest path, the node that the places in k_cloud_places
    // are counted from.
    if (const std::optional<Vec2> on_lane = paths->node_pos({pi, 1, ni})) {
        self->pos->x = on_lane->x;
        self->pos->y = on_lane->y;
    }
    const Lane* lane = paths->path(pi, 1);
    const int last = lane ? static_cast<int>(lane->size()) : ni;
    Random& random = game_random(store);
    TablePtr ids = Table::make();
    for (const auto& place : k_cloud_places) {
        // Keeps each place on the path: at node 2 an offset of -4 gives -2, which becomes 1. Near
        // an end several decals may therefore share a node. The inner max keeps the upper bound
        // from dropping below 1, as std::clamp requires.
        const int at_node = std::clamp(ni + place[1], 1, std::max(1, last));
        const std::optional<Vec2> p = paths->node_pos({pi, place[0], at_node});
        EntityPtr decal = p ? make_at(store, decal_t->view(), *p) : nullptr;
        if (!decal) continue;
        // Sets the clock back by up to 15 frames, half a second, so the decals don't animate in
        // step.
        if (Sprite* s = find_sprite(*decal, 1)) s->ts = store.tick_ts - static_cast<double>(random.integer(0, 15)) / k_fps;
        if (decal->tween && !decal->tween->props.empty()) {
            decal->tween->ts = store.tick_ts;
            const double fade = static_cast<double>(random.integer(5, 20)) / k_fps;
            // Replaces the first tween's keys with a fade from 0 to 255 that takes between 5 and
            // 20 frames, about 0.17 to 0.67 s, drawn separately for each decal.
            decal->tween->props.front()->keys = {Value(Table::make({0, 0})), Value(Table::make({fade, 255}))};
        }
        queue_insert(store, decal);
        ids->push(Value(decal->id));
    }
    // Ids of the decals that were really made, kept for miss_cloud_remove to fade them out.
    self->extra.set("decals", Value(ids));
    return true;
}

bool miss_cloud_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    fade_out_decals(store, free_field(*self, "decals"));
    return true;
}

// ---------------------------------------------------------------------------
// Miss modifier

bool miss_mod_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // Gives the target a dodge of its own for as long as the modifier lasts. It returns false,
    // before anything is changed, when the target is missing, dead or ruled out by the flags.
    const EntityPtr target = self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : nullptr;
    if (!target || is_dead(*target)) return false;
    // A ban on either side is enough: the target may ban the modifier's flags, or the modifier the
    // target's.
    if (target->vis && ((self->modifier->vis_flags & target->vis->bans) || (self->modifier->vis_bans & target->vis->flags))) {
        behaviour_log(store).paranoid("mod %s cannot be applied to entity %s:%s because of vis flags/bans",
                                      self->template_name.view(), target->id, target->template_name.view());
        return false;
    }
    if (target->unit && self->render) {
        const Sprite* theirs = find_sprite(*target, 1);
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->flip_x = theirs && theirs->flip_x;
            s->ts = store.tick_ts;
            const auto size = static_cast<std::size_t>(target->unit->size);
            // Unit sizes count from 1 and the list from 0, so size 2 takes entry 1. A size outside
            // the list keeps the sprite's present name.
            if (s->size_names && size >= 1 && size <= s->size_names->size()) s->name = (*s->size_names)[size - 1];
        }
    }
    // The old dodge must be saved before it is replaced below. It may be empty, and
    // miss_mod_remove then puts the empty one back.
    self->dodge = target->dodge;
    // A fresh object instead of changes to the target's current one, which has to stay as it was
    // to be put back later.
    auto dodge = Ref<Dodge>::make();
    dodge->chance = num(free_field(*self, "dodge_chance"));
    dodge->show_pop = true;
    dodge->silent = true;
    dodge->ranged = true;
    target->dodge = dodge;
    return true;
}

bool miss_mod_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : nullptr;
    // Puts back what miss_mod_insert saved. If the target has left the store, there is nothing to
    // restore and the saved dodge is simply dropped.
    if (target) target->dodge = self->dodge;
    self->dodge = {};
    return true;
}

}  // namespace

// The aura and the modifier need remove hooks because they leave something behind, decals or a
// changed dodge. The flask has none: its update takes away the shadow itself.
void register_crow_alchemist_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_crow_alchemist"].update = &enemy_crow_alchemist_update;
    s["bullet_crow_alchemist"].insert = &flask_insert;
    s["bullet_crow_alchemist"].update = &flask_update;
    s["aura_crow_alchemist_miss"].insert = &miss_cloud_insert;
    s["aura_crow_alchemist_miss"].remove = &miss_cloud_remove;
    s["mod_crow_alchemist_miss"].insert = &miss_mod_insert;
    s["mod_crow_alchemist_miss"].remove = &miss_mod_remove;
}

}  // namespace zq::game
