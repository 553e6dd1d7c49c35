/*
 * Runs the wildcat's projectiles and ultimate as coroutines that do a little work, then suspend
 * until a later tick. Entities hand data on through their `extra` fields: the rain shot reads its
 * arrow template there, and the controller writes the ids and the damage factor that each panther
 * later reads. Damage, new entities and removals go through the store's queues instead of being
 * applied on the spot. The rain shot's insert must run before its update, which flies with the
 * launch time and speed stored by the insert. The projectiles and decals remove themselves when
 * done, while the controller loops on and waits for its next order.
 */
#include "game/projectiles/wildcat_projectiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

namespace {

// These three are counts of animation frames; fts turns them into seconds where they are used.
constexpr double k_floor_frames = 30;
constexpr double k_ult_base_frames = 41;
constexpr double k_panther_sound_frames = 7;

// Gives an empty pointer when the value is not a string or the store has no template database, so
// a template may leave an optional effect out. Callers have to check the result or pass it to
// wildcat_fx, which accepts an empty one.
EntityPtr wildcat_make(Store& store, const Value& name) {
    if (!name.is_string() || !store.services.db) return {};
    return store.services.db->create_entity(name.as_string());
}
EntityPtr wildcat_make(Store& store, const std::optional<Name>& name) {
    if (!name || !store.services.db) return {};
    return store.services.db->create_entity(name->view());
}

void place_at(const EntityPtr& e, Vec2 at) {
    if (!e->pos) return;
    e->pos->x = at.x;
    e->pos->y = at.y;
}

// Sprite animations are timed from `ts`, so without this a newly made entity would not begin at
// its first frame.
void start_sprites(Store& store, const EntityPtr& e) {
    if (!e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
}

// An effect placed at `at`, started now.
void wildcat_fx(Store& store, const EntityPtr& e, Vec2 at) {
    if (!e) return;
    place_at(e, at);
    start_sprites(store, e);
    queue_insert(store, e);
}

// A missing table, or a missing coordinate in it, counts as 0, so an offset left out of a template
// means no offset.
Vec2 vec_or_zero(const Value& v) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{0, 0};
}

Vec2 aim_of(const Entity& e) { return pos_of(e) + hit_offset_of(e); }

// Radians, counter-clockwise from the positive x axis: straight up is pi / 2, straight left is pi.
double sprite_angle(Vec2 from, Vec2 to) { return std::atan2(to.y - from.y, to.x - from.x); }

std::optional<Name> name_field(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_string() ? std::optional<Name>(Name(v.as_string())) : std::nullopt;
}

// Reads a value that is either one number for every level or a list with one entry per level. List
// entries count from 1 and the level is clamped: in a list of three, level 0 gives the first entry
// and level 5 the third. A fractional level is cut down, so 2.7 reads entry 2.
double list_at(const Value& v, double level, double fallback = 0) {
    if (const Table* t = v.if_table(); t && t->length() > 0) {
        const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(t->length())));
        return t->at(i).number_or(fallback);
    }
    return v.number_or(fallback);
}

}  // namespace

ArrowStep wildcat_arrow_step(int base, int step, double k) {
    if (step <= 1) return {base, std::nullopt};
    // With base 50 and k 1, step 2 gives 48 and 54, and step 3 gives 47 and 56, so the rain
    // spreads faster ahead than behind. Halves round away from zero: with k 1.5, step 3 gives 45.5
    // and 57.5, which become 46 and 58.
    const auto behind = static_cast<int>(std::lround(base - step * k));
    const auto ahead = static_cast<int>(std::lround(base + step * (k + 1)));
    return {behind, ahead};
}

// Each round of the outer loop is one flight, one arrival and the choice of the next target. The
// blade ends when its bounces are used up or when no enemy is left in range.
Task<> bullet_skill_a_wildcat_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    double bounces = 0;
    std::vector<EntityId> hit_list;
    // Holds the damage of the first hit once it is rolled; later hits reuse it, scaled, instead of
    // rolling again.
    std::optional<double> fixed;
    // The bullet's own extras win over the entity's, and 600 applies when neither has a speed.
    double fixed_speed = b.extra.get("fixed_speed").number_or(self->extra.get("fixed_speed").number_or(600));
    const Vec2 from = b.from.value_or(pos_of(*self));
    // The flight and the arrival read `b.to` without a check, so it must hold a value from here
    // on.
    b.to = b.to.value_or(from);
    (void)create_trail(store, self);
    double gold_level = 0;
    if (!b.extra.get("damage_min_config").is_nil()) {
        // The source may be gone or may lack the power. The level is then 0, for which list_at
        // picks the first entry.
        const EntityPtr source = find_entity(store, b.source_id);
        const Table* powers = source && source->powers ? source->powers->extra.table() : nullptr;
        const Table* gold = powers ? powers->get("skill_gold").if_table() : nullptr;
        gold_level = gold ? gold->get("level").number_or(0) : 0;
        b.damage_min = list_at(b.extra.get("damage_min_config"), gold_level);
        b.damage_max = list_at(b.extra.get("damage_max_config"), gold_level);
    }
    const double max_bounces = self->extra.get("max_bounces").number_or(0);
    for (;;) {
        // Flight.
        for (;;) {
            const Vec2 at = pos_of(*self);
            const double step = fixed_speed * store.tick_length;
            const EntityPtr target = find_entity(store, b.target_id);
            // The aim follows a living target on every tick. Once the target is dead, the last aim
            // point stays and the blade flies on to it.
            if (alive(target)) b.to = aim_of(*target);
            const Vec2 d = *b.to - at;
            // Arrival means being within one tick's travel, compared in squares to spare the root.
            // It also catches a distance of 0 before the division by `len` below. The blade is not
            // moved onto the point, so the bounce search starts from up to one step short of it.
            if (d.x * d.x + d.y * d.y <= step * step) break;
            const double len = std::hypot(d.x, d.y);
            b.speed = Vec2{d.x / len * fixed_speed, d.y / len * fixed_speed};
            place_at(self, at + b.speed * store.tick_length);
            if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).r = sprite_angle(at, *b.to);
            co_await next_tick();
        }
        // Arrival.
        EntityPtr target = find_entity(store, b.target_id);
        bool kill = false;
        // The target may have died during the flight. No damage is dealt then, but the hit effect,
        // the sound and the next bounce still happen.
        if (alive(target)) {
            EntityPtr d = create_bullet_damage(store, b, target->id, self->id);
            if (d) {
                if (!fixed) {
                    fixed = d->damage->value;
                } else {
                    // Replaces the new roll with the kept damage. A first roll of 40 with a bounce
                    // multiplier of 0.5 deals 40, then 20, then 10.
                    d->damage->value = *fixed;
                }
                // Damage is only queued here, so the kill has to be predicted from the health the
                // target has now; an unset `hp` counts as full health.
                kill = predict_damage(target, d) >= target->health->hp.value_or(target->health->hp_max);
                queue_damage(store, d);
            }
            hit_list.push_back(target->id);
            queue_sound(store, name_field(*self, "sound_hit"));
        }
        if (const Value& chance = self->extra.get("gold_chance"); chance.is_number() && kill) {
            // The chance is a fraction compared as a percentage: 0.3 pays out on rolls up to 30.
            if (static_cast<double>(store_random(store).integer(0, 100)) <= chance.as_number() * 100) {
                wildcat_fx(store, wildcat_make(store, b.extra.get("hit_fx_coins")), *b.to);
                emit_signal(store, "got-gold", Value(Table::make({b.to->x, b.to->y})),
                            list_at(self->extra.get("gold_extra"), gold_level));
            }
        }
        if (b.hit_fx) wildcat_fx(store, wildcat_make(store, b.hit_fx), *b.to);
        queue_sound(store, name_field(*self, "sound"));
        // Bounce.
        if (bounces >= max_bounces) break;
        const double range = self->extra.get("bounce_range").number_or(0);
        // Captures the hit list by reference, so the second call below sees the list after it was
        // cleared.
        const auto search = [&] {
            return find_enemies_in_range(store, store.entities, pos_of(*self), 0, range, b.vis_flags, b.vis_bans,
                                         [&](const EntityPtr& e, Vec2) {
                                             return std::find(hit_list.begin(), hit_list.end(), e->id) ==
                                                    hit_list.end();
                                         });
        };
        std::vector<EntityPtr> next = search();
        if (next.empty()) {
            // With nobody new in range, earlier targets are allowed again. The one just hit stays
            // barred while it lives, so two enemies standing alone are hit in turn, A, B, A, B,
            // and a single one is not hit twice in a row.
            hit_list.clear();
            if (alive(target)) hit_list.push_back(target->id);
            next = search();
        }
        if (next.empty()) break;
        EntityPtr nearest;
        double best = std::numeric_limits<double>::infinity();
        for (const EntityPtr& e : next) {
            const Vec2 d = pos_of(*e) - pos_of(*self);
            // The strict comparison keeps the earlier entry when two enemies are equally near.
            if (d.x * d.x + d.y * d.y < best) {
                best = d.x * d.x + d.y * d.y;
                nearest = e;
            }
        }
        bounces += 1;
        b.to = aim_of(*nearest);
        b.target_id = nearest->id;
        // Both multipliers build up from bounce to bounce: with 1.5, a speed of 600 becomes 900,
        // then 1350.
        fixed_speed *= self->extra.get("bounce_speed_mult").number_or(1);
        if (fixed) *fixed *= self->extra.get("bounce_damage_mult").number_or(1);
    }
    self->extra.set("bounces", bounces);
    queue_remove(store, self);
}

bool bullet_skill_c_wildcat_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    // The speed below is worked out from `from`, so the fallback has to come first. A shot without
    // a destination is refused, as there is no parabola to solve.
    if (!b.from) b.from = pos_of(*self);
    if (!b.to) return false;
    b.ts = now(store);
    b.speed = initial_parabola_speed(*b.from, *b.to, b.flight_time.value_or(1), b.g);
    b.extra.set("last_pos", Value(Table::make({b.from->x, b.from->y})));
    return true;
}

Task<> bullet_skill_c_wildcat_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const double rise_start = now(store);
    const double flight = b.flight_time.value_or(1);
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    Ref<Sprite> sprite = self->render && !self->render->sprites.empty() ? self->render->sprites.front() : Ref<Sprite>();
    const EntityPtr trail = create_trail(store, self);
    // Halfway through the flight the shot is midway between the two points horizontally: from x
    // 100 to x 300 in one second, it stops near 200 after half a second.
    while (!time_passed(now(store) - rise_start, flight / 2)) {
        co_await next_tick();
        const Vec2 last = pos_of(*self);
        // The position is worked out from the launch time on each tick, not added up, so rounding
        // does not pile up.
        place_at(self, position_in_parabola(now(store) - b.ts.value_or(rise_start), from, b.speed, b.g));
        if (sprite) {
            if (b.rotation_speed) {
                sprite->r += *b.rotation_speed * store.tick_length;
            } else {
                // A shot without a spin points along the way it has just moved, which is why the
                // previous position is kept.
                sprite->r = sprite_angle(last, pos_of(*self));
            }
            // Past a quarter turn the sprite points left and would appear upside down; flipping it
            // vertically keeps its top side up.
            if (b.asymmetrical) sprite->flip_y = std::abs(sprite->r) > std::numbers::pi / 2;
            // Stays empty when there is no hide radius, so set_trail_emission then gets no on or
            // off choice.
            std::optional<bool> emit;
            if (b.hide_radius) {
                sprite->hidden = distance(pos_of(*self), from) < *b.hide_radius ||
                                 distance(pos_of(*self), to) < *b.hide_radius;
                // With the extended cutoff, only the distance from the start matters, so the trail
                // goes on emitting close to the destination although the sprite is hidden there.
                emit = b.extra.get("extend_particles_cutoff").truthy()
                           ? distance(pos_of(*self), from) >= *b.hide_radius
                           : !sprite->hidden;
            }
            set_trail_emission(trail, emit, sprite->r);
        }
    }
    if (b.hit_fx) wildcat_fx(store, wildcat_make(store, b.hit_fx), pos_of(*self));
    // Only the picture goes. The entity has to live on, because this coroutine still drops the
    // arrows and they start from its position.
    if (sprite) sprite->hidden = true;

    const PathDb* paths = store.services.path_db;
    int pi = static_cast<int>(self->extra.get("default_pi").number_or(1));
    // The first listed enemy that is alive and on a usable node decides the path; the default path
    // serves when none qualifies. Entries are ids, so an enemy that has left is simply skipped.
    if (const Table* list = self->extra.get("enemies").if_table()) {
        for (std::size_t i = 1; i <= list->length(); ++i) {
            const EntityPtr e = find_entity(store, static_cast<EntityId>(list->at(i).number_or(0)));
            if (!alive(e) || !e->nav_path) continue;
            if (paths && !paths->is_node_valid(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni),
                                               NF_NO_BACKWARDS))
                continue;
            pi = static_cast<int>(e->nav_path->pi);
            break;
        }
    }
    if (paths) {
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        q.valid_only = true;
        q.flags = NF_NO_BACKWARDS;
        const std::vector<NearestNode> near = paths->nearest_nodes(to.x, to.y, q);
        // An aim point farther from the path than the path's width drops no arrows. The empty
        // check must come first, since `front` needs an element.
        if (!near.empty() && near.front().dist <= paths->path_width(pi).value_or(PathDb::default_path_width)) {
            // The pattern is centred one node before the nearest one: nearest node 51 gives base
            // 50.
            const int base = near.front().ni - 1;
            const double k = self->extra.get("nodes_between_arrows").number_or(1);
            const int count = static_cast<int>(self->extra.get("arrow_count").number_or(0));
            Random& r = store_random(store);
            const auto drop = [&](int ni, int lane) {
                const std::optional<Vec2> p = paths->node_pos(PathAddress{pi, lane, ni});
                EntityPtr arrow = wildcat_make(store, self->extra.get("arrow_t"));
                // A node without a position or a template that is not a bullet loses just this one
                // arrow; the rest of the rain goes on.
                if (!p || !arrow || !arrow->bullet) return;
                place_at(arrow, pos_of(*self));
                // A small random shift keeps arrows for the same node from landing on one spot, as
                // the first step's two would.
                arrow->bullet->to = Vec2{p->x + static_cast<double>(r.integer(-4, 4)),
                                         p->y + static_cast<double>(r.integer(-5, 5))};
                arrow->bullet->source_id = self->id;
                queue_insert(store, arrow);
            };
            for (int i = 1; i <= count; ++i) {
                const ArrowStep s = wildcat_arrow_step(base, i, k);
                if (i == 1) {
                    // Nodes are checked one by one, so near the end of a path the rain loses some
                    // arrows instead of stopping.
                    if (paths->is_node_valid(pi, s.behind, NF_NO_BACKWARDS)) {
                        drop(s.behind, 1);
                        drop(s.behind, 1);
                    }
                } else {
                    if (paths->is_node_valid(pi, s.behind, NF_NO_BACKWARDS))
                        drop(s.behind, static_cast<int>(r.integer(1, 3)));
                    if (s.ahead && paths->is_node_valid(pi, *s.ahead))
                        drop(*s.ahead, static_cast<int>(r.integer(1, 3)));
                }
                // The wait comes after each step even if it dropped nothing, so a rain of 8 steps
                // takes 8 frames.
                co_await y_wait(store, fts(1));
            }
        }
    }
    if (trail) queue_remove(store, trail);
    queue_remove(store, self);
}

bool bullet_skill_c_wildcat_arrows_insert(const EntityPtr& self, Store& store, MainScript&) {
    start_sprites(store, self);
    return true;
}

Task<> bullet_skill_c_wildcat_arrows_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    const double lo = b.min_speed.value_or(300);
    const double hi = b.max_speed.value_or(lo);
    double speed = lo;
    Ref<Sprite> sprite = self->render && !self->render->sprites.empty() ? self->render->sprites.front() : Ref<Sprite>();
    // The arrow flies in a straight line to a fixed point, so its angle is set once.
    if (sprite) sprite->r = sprite_angle(pos_of(*self), to);
    // Must be taken before the flight: after landing, the arrow's position equals the point and
    // the side it came from is lost.
    const bool flip = pos_of(*self).x > to.x;
    for (;;) {
        const Vec2 d = to - pos_of(*self);
        const double step = speed * store.tick_length;
        if (d.x * d.x + d.y * d.y <= step * step) break;
        co_await next_tick();
        // The gain is rounded up to a whole multiple of FPS. With FPS 30 and a factor of 0.1, 300
        // grows by 30 to 330, and then by 60 to 390. A factor of 0 keeps the speed constant.
        speed += FPS * std::ceil(speed / FPS * b.acceleration_factor.value_or(0));
        // std::clamp needs lo <= hi, so a template's maximum speed must not be below its minimum.
        speed = std::clamp(speed, lo, hi);
        const Vec2 left = to - pos_of(*self);
        const double len = std::hypot(left.x, left.y);
        // Capped at the remaining distance, because the speed has grown since the arrival check
        // and could carry the arrow past its point.
        const double move = std::min(len, speed * store.tick_length);
        if (len > 0) place_at(self, pos_of(*self) + Vec2{left.x / len * move, left.y / len * move});
    }
    // Puts the arrow exactly on its point, where the damage circle is centred and the floor sprite
    // will lie.
    place_at(self, to);
    const auto dmin = static_cast<std::int64_t>(b.damage_min.number_or(0));
    const auto dmax = static_cast<std::int64_t>(b.damage_max.number_or(0));
    for (const EntityPtr& e :
         find_enemies_in_range(store, store.entities, to, 0, b.damage_radius, b.vis_flags, b.vis_bans)) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->source_id = self->id;
        d->damage->target_id = e->id;
        d->damage->damage_type = b.damage_type;
        // Every enemy in the circle gets a roll of its own. The limits were cut to whole numbers,
        // and std::max keeps the range valid when no maximum is set.
        d->damage->value = static_cast<double>(store_random(store).integer(dmin, std::max(dmin, dmax)));
        queue_damage(store, d);
    }
    queue_sound(store, name_field(*self, "sound"));
    if (sprite) {
        // The same entity now becomes the floor decal: unrotated, drawn on the decal layer, and
        // mirrored if the arrow came from the right.
        sprite->r = 0;
        sprite->prefix = Name("wildcat_huntresses_tower_raining_arrows_floor");
        sprite->z = Z_DECALS;
        sprite->flip_x = flip;
        co_await y_animation_play(store, self, Name("run"), std::nullopt, now(store), 1, 1);
    }
    co_await y_wait(store, fts(k_floor_frames));
    queue_remove(store, self);
}

Task<> controller_wildcat_ult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double attacks = self->extra.get("strikes").number_or(1);
    const double wait_time = self->extra.get("wait_time").number_or(0);
    // Covers the fixed part plus the gaps between strikes: 5 strikes 0.2 seconds apart add 4 x 0.2
    // = 0.8 seconds.
    const double duration = fts(k_ult_base_frames) + (attacks - 1) * wait_time;
    for (;;) {
        const EntityPtr enemy = find_entity(store, static_cast<EntityId>(self->extra.get("enemy").number_or(0)));
        if (self->extra.get("cast_ult").truthy() && alive(enemy)) {
            const Vec2 at = pos_of(*self) + vec_or_zero(self->extra.get("elf_offset"));
            wildcat_fx(store, wildcat_make(store, self->extra.get("decal_elf")), at);
            queue_sound(store, name_field(*self, "sound"));
            co_await y_wait(store, self->extra.get("cast_time").number_or(0));
            // Asked again because the enemy may have died during the cast time; the order then
            // ends without mark or panthers.
            if (alive(enemy)) {
                if (EntityPtr m = wildcat_make(store, self->extra.get("mod")); m && m->modifier) {
                    m->modifier->ts = now(store);
                    m->modifier->target_id = enemy->id;
                    const Value& src = self->extra.get("source_id");
                    if (src.is_number()) m->modifier->source_id = static_cast<EntityId>(src.as_number());
                    m->modifier->duration = duration;
                    queue_insert(store, m);
                }
                if (EntityPtr t = wildcat_make(store, self->extra.get("decal_target"))) {
                    if (enemy->pos) t->pos = enemy->pos;
                    start_sprites(store, t);
                    if (t->render)
                        for (const Ref<Sprite>& s : t->render->sprites) s->loop = true;
                    // The decal gets the same duration as the modifier, so both end together;
                    // decal_wildcat_ult_target_update reads it.
                    t->extra.set("duration", duration);
                    queue_insert(store, t);
                }
                const EntityPtr tower =
                    find_entity(store, static_cast<EntityId>(self->extra.get("info_tower").number_or(0)));
                // Read once per cast, so all panthers of one order strike with the same factor; it
                // is 1 when the tower cannot be found.
                const double factor = tower && tower->tower ? tower->tower->damage_factor : 1;
                // The enemy is checked before each strike, so its death ends the series early.
                for (int i = 1; i <= static_cast<int>(attacks) && alive(enemy); ++i) {
                    EntityPtr p = wildcat_make(store, self->extra.get("decal_panther"));
                    if (p) {
                        const Vec2 slot = enemy->enemy ? enemy->enemy->melee_slot : Vec2{38, 0};
                        // Odd strikes come from the left and even ones from the right: for an
                        // enemy at x 400 with a slot 38 wide, they stand at 362, 438, 362 and so
                        // on.
                        const bool right = i % 2 == 0;
                        const Vec2 e = pos_of(*enemy);
                        place_at(p, Vec2{right ? e.x + slot.x : e.x - slot.x,
                                         e.y + slot.y + static_cast<double>(store_random(store).integer(-5, 5))});
                        if (p->render && !p->render->sprites.empty()) sprite_at(p, 1).flip_x = right;
                        start_sprites(store, p);
                        // These three keys are what decal_wildcat_ult_panther_update reads when it
                        // strikes, so a renamed key must change in both places.
                        p->extra.set("enemy_id", static_cast<double>(enemy->id));
                        p->extra.set("source_id", static_cast<double>(self->id));
                        p->extra.set("damage_factor", factor);
                        queue_insert(store, p);
                    }
                    co_await y_wait(store, wait_time);
                }
            }
            // Cleared only after the last wait, so `cast_ult` stays set for the whole cast, and
            // values written to these two fields meanwhile are wiped as well.
            self->extra.set("enemy", Value());
            self->extra.set("cast_ult", false);
        }
        // Suspends on every round, with or without an order; without it, the endless loop would
        // never give control back.
        co_await next_tick();
    }
}

Task<> decal_wildcat_ult_panther_update(EntityPtr self, Store& store, Ref<MainScript>) {
    queue_sound(store, name_field(*self, "sound"), Value(Table::make_record({{"delay", fts(k_panther_sound_frames)}})));
    co_await y_wait(store, self->extra.get("hit_time").number_or(0));
    Vec2 offset = vec_or_zero(self->extra.get("hit_offset"));
    // The controller flips panthers on the right, so their offset is mirrored too: (20, 10)
    // becomes (-20, 10).
    if (self->render && !self->render->sprites.empty() && sprite_at(self, 1).flip_x) offset.x = -offset.x;
    wildcat_fx(store, wildcat_make(store, self->extra.get("hit_fx")), pos_of(*self) + offset);
    const double f = self->extra.get("damage_factor").number_or(1);
    const double lo = self->extra.get("damage_min").number_or(0) * f;
    const double hi = self->extra.get("damage_max").number_or(0) * f;
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->source_id = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
    d->damage->target_id = static_cast<EntityId>(self->extra.get("enemy_id").number_or(0));
    d->damage->damage_type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
    // Rolls evenly between the scaled limits and rounds up: 10 to 20 with a factor of 1.5 is 15 to
    // 30, and a draw of 0.5 gives 22.5, dealt as 23.
    d->damage->value = std::ceil(lo + store_random(store).real() * (hi - lo));
    queue_damage(store, d);
    // The strike falls within the animation, so the panther stays until it has played out; without
    // sprites it goes at once.
    if (self->render && !self->render->sprites.empty()) co_await y_animation_wait(store, self, 1);
    queue_remove(store, self);
}

Task<> decal_wildcat_ult_target_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_wait(store, self->extra.get("duration").number_or(0));
    queue_remove(store, self);
}

void register_wildcat_projectile_behaviours(EntityDb& db) {
    // Templates refer to these records by name, so the strings must match the names used there.
    db.scripts().add({
        {"bullet_skill_a_wildcat", {.update = &bullet_skill_a_wildcat_update}},
        {"bullet_skill_c_wildcat",
         {.insert = &bullet_skill_c_wildcat_insert, .update = &bullet_skill_c_wildcat_update}},
        {"bullet_skill_c_wildcat_arrows",
         {.insert = &bullet_skill_c_wildcat_arrows_insert, .update = &bullet_skill_c_wildcat_arrows_update}},
        {"controller_wildcat_ult", {.update = &controller_wildcat_ult_update}},
        {"decal_wildcat_ult_panther", {.update = &decal_wildcat_ult_panther_update}},
        {"decal_wildcat_ult_target", {.update = &decal_wildcat_ult_target_update}},
    });
}

}  // namespace zq::game
