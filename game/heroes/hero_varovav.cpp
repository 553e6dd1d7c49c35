/*
 * Runs a flying hero as a coroutine that makes one pass per tick and lets the first action that
 * claims the tick end it. A pass handles death, rally orders and level-ups, then a dive in
 * progress, then the ultimate, the dive, the sneeze, the breath and last the basic shots. The
 * skill coroutines return true when they used up the tick and false when the pass may go on to the
 * next choice. A dive spans many ticks, so its progress sits in one DiveState shared by the
 * landing, the ground fight and the take-off. Talents are written into the templates before the
 * loop starts, so later shots and auras are created with them.
 */
#include "game/heroes/hero_varovav.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"

namespace zq::game {

namespace {

// Positions in the hero's timed attacks, counted from 1. Skill A is position 1 and is written as a
// plain 1 where it is used, so a reordering has to touch both.
constexpr std::size_t k_skill_b = 2;
constexpr std::size_t k_skill_c = 3;
constexpr std::size_t k_ultimate = 4;
const Name k_idle("idle");

// Sets the level-up function before the common insert runs, then hands that insert the skill names
// with their timed attack positions.
bool varovav_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &hero_level_up_ranged_only;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", 1}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// The cruising height, 0 when the field is absent. It stays the same during a dive; the body's
// present height is the separate "_height" that set_height writes.
double height(const Entity& self) {
    return self.extra.get("flight_height").number_or(0);
}

// Multiplies the x of an offset so that it mirrors with the sprite: an x of 20 becomes -20 when
// the hero is flipped. A hero without a sprite counts as unflipped.
double facing_sign(const Entity& self) {
    const Ref<Sprite> s = first_sprite(self);
    return s && s->flip_x ? -1 : 1;
}

// A missing key, or one that holds no vector, gives a zero offset instead of failing.
Vec2 offset_of(const Attack& a, std::string_view key) {
    return modkit::vec_of(a.extra.get(key)).value_or(Vec2{});
}

// One of the two bits is enough, so a cell that carries further flags still passes. A store
// without a terrain grid accepts every position.
bool on_ground_terrain(const Store& store, Vec2 at) {
    if (!store.services.grid) return true;
    return (store.services.grid->cell_type(at.x, at.y).value & (TERRAIN_LAND | TERRAIN_ICE)) != 0;
}

// Where an enemy will be `t` seconds on: a forced waypoint walk keeps its
// velocity, a path walker the node it reaches; one that stands, where it is.
Vec2 predicted(const Store& store, const Entity& e, double t) {
    if (!e.motion || (e.motion->speed.x == 0 && e.motion->speed.y == 0)) return pos_of(e);
    // Straight-line motion: at a speed of 40 along x, half a second ahead is 20 units further on.
    if (e.motion->forced_waypoint) return pos_of(e) + e.motion->speed * t;
    // The path lookup may yield nothing; the enemy's present position is then the answer.
    if (store.services.path_db && e.nav_path) {
        if (const std::optional<Vec2> p = store.services.path_db->predict_enemy_pos(e, t)) return *p;
    }
    return pos_of(e);
}

// Creates a bullet and sends it from the hero's body to the ground point `aim`. A template name
// that is not in the database, or an entity without a bullet part, fires nothing and raises no
// error. With the hero at (300, 200), a flight height of 80 and an offset of (20, 10), a flipped
// hero fires from (280, 290).
void shoot(Store& store, const EntityPtr& self, std::string_view bullet_t, Vec2 offset, const EntityPtr& target,
           Vec2 aim) {
    EntityPtr b = store.services.db->find_template(bullet_t) ? store.services.db->create_entity(bullet_t) : EntityPtr{};
    if (!b || !b->bullet) return;
    const Vec2 from{self->pos->x + offset.x * facing_sign(*self), self->pos->y + height(*self) + offset.y};
    place(b, from);
    Bullet& bb = *b->bullet;
    bb.from = from;
    // Without a target the bullet gets no target id and flies to the bare point. `aim` is a copy,
    // so adding the hit offset here leaves the caller's value a ground position that can be used
    // again.
    if (target) {
        bb.target_id = target->id;
        if (!bb.ignore_hit_offset) aim += hit_offset_of(*target);
    }
    bb.to = aim;
    bb.source_id = self->id;
    bb.xp_dest_id = self->id;
    if (bb.use_unit_damage_factor) bb.damage_factor = self->unit->damage_factor;
    queue_insert(store, b);
}

// Gives an empty view for a value that is not a string. The view points into that value's own
// text, so use it at once and don't keep it past the value or across a wait.
std::string_view text(const Value& v) {
    const std::string* s = v.if_string();
    return s ? std::string_view(*s) : std::string_view();
}

// The barrage's targets: the foremost enemies in range that will still
// stand on land or ice when the last fireball flies, foremost first.
std::vector<EntityPtr> barrage_targets(Store& store, const EntityPtr& self, const Attack& u) {
    // Searches twice. The first search, at the near prediction, only decides whether enough
    // enemies are in reach now; the second, further ahead and limited by terrain, supplies the
    // list returned. Either one falling short of `min_targets` gives an empty list, which calls
    // the cast off.
    const double pred = u.extra.get("node_prediction").number_or(0);
    const auto needed = static_cast<std::size_t>(u.extra.get("min_targets").number_or(1));
    const double lo = u.min_range.value_or(0);
    const double hi = u.max_range.value_or(0);
    const auto first = find_foremost_enemy(store, store.entities, pos_of(*self), lo, hi, pred, u.vis_flags, u.vis_bans);
    if (!first || first->sorted.size() < needed) return {};
    // The waits between fireballs add up to the age of the last shot. With a prediction of 0.5 and
    // timings of 0.2, 0.3 and 0.3, the second search looks 0.5 + 0.8 = 1.3 seconds ahead.
    double total = 0;
    if (const Table* t = u.extra.get("fireball_timings").if_table()) {
        for (const Value& v : t->array()) total += v.number_or(0);
    }
    const TargetFilter lands = [&](const EntityPtr& e, Vec2) {
        return on_ground_terrain(store, predicted(store, *e, pred + total));
    };
    const auto later =
        find_foremost_enemy(store, store.entities, pos_of(*self), lo, hi, pred + total, u.vis_flags, u.vis_bans, lands);
    if (!later || later->sorted.size() < needed) return {};
    return later->sorted;
}

// The ultimate; true when the tick ends here.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    std::vector<EntityPtr> targets = barrage_targets(store, self, *u);
    // Putting the attack off keeps the two searches from running again on every tick. Returning
    // false lets the other skills have this tick.
    if (targets.empty()) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    if (u->animation) animation_start(self, u->animation, std::nullopt, now(store), false);
    // The cast time is in seconds for the sounds as for the wait.
    const Value delay(Table::make_record({{"delay", u->cast_time.value_or(0)}}));
    queue_sounds(store, u->extra.get("sound_cast"), delay);
    queue_sounds(store, u->extra.get("sound_taunt"), delay);
    // An interrupted cast silences the sounds queued above and leaves the attack's time stamp
    // alone, so no cooldown begins here.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) {
        stop_sounds(store, u->extra.get("sound_cast"));
        stop_sounds(store, u->extra.get("sound_taunt"));
        co_return true;
    }
    const Table* timings = u->extra.get("fireball_timings").if_table();
    const Table* offsets = u->extra.get("fireball_offsets").if_table();
    const std::size_t count = timings ? timings->length() : 0;
    const double pred = u->extra.get("node_prediction").number_or(0);
    std::size_t cursor = 0;
    std::optional<Vec2> last_aim;
    // Each wait comes before its shot, so the first timing delays the first fireball. The result
    // of the wait is dropped: once the firing has begun, the whole count is worked through.
    for (std::size_t i = 0; i < count; ++i) {
        (void)co_await y_wait(store, timings->array()[i].number_or(0));
        // Rebuilt for every shot, because enemies can die or leave the store during the wait. The
        // list itself holds pointers, so an entry that has gone can still be read for its last
        // position.
        std::vector<bool> alive;
        for (const EntityPtr& t : targets) alive.push_back(!is_dead(*t) && store.entities.find(t->id) != store.entities.end());
        // `count - i` includes the shot about to be fired, so it is at least 1 here.
        const std::optional<std::size_t> pick = varovav_barrage_pick(alive, cursor, count - i);
        const Vec2 offset = offsets && i < offsets->length() ? modkit::vec_of(offsets->array()[i]).value_or(Vec2{}) : Vec2{};
        if (pick) {
            const EntityPtr& t = targets[*pick];
            last_aim = predicted(store, *t, pred);
            shoot(store, self, text(u->extra.get("bullet_t")), offset, t, *last_aim);
        } else if (last_aim) {
            // No target left: this one lands where the last one was aimed.
            shoot(store, self, text(u->extra.get("bullet_t")), offset, EntityPtr{}, *last_aim);
        }
    }
    if (u->shared_cooldown) {
        for (const Ref<Attack>& m : self->melee ? self->melee->attacks : std::vector<Ref<Attack>>{}) {
            if (m && m->shared_cooldown) m->ts = u->ts;
        }
    }
    // The cooldown counts from the end of the barrage, not from the start of the cast.
    u->ts = now(store);
    hero_skill_xp(store, self, "ultimate");
    co_await y_animation_wait(store, self);
    animation_start(self, k_idle, std::nullopt, now(store), true);
    co_return true;
}

// Skill B, the sneeze; true when the tick ends here.
Task<bool> y_sneeze(Store& store, EntityPtr self, Ref<Attack> b) {
    // Picks one enemy that can be stunned, isn't stunned yet, stands on land or ice, and is
    // outside a circle around the blind spot. The blind spot's offset is not mirrored with the
    // hero's facing.
    const double pred = b->extra.get("node_prediction").number_or(0);
    const Vec2 blind = pos_of(*self) + offset_of(*b, "ignore_offset");
    const double radius = b->extra.get("radius").number_or(0);
    const TargetFilter fits = [&](const EntityPtr& e, Vec2) {
        return e->unit && !e->unit->ignore_stun && !e->unit->is_stunned && on_ground_terrain(store, pos_of(*e)) &&
               distance(pos_of(*e), blind) > radius;
    };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), b->min_range.value_or(0),
                                           b->max_range.value_or(0), pred, b->vis_flags, b->vis_bans, fits);
    if (!found || found->sorted.empty()) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    std::vector<EntityPtr> candidates = found->sorted;
    // The strongest enemy by full health comes first. The sort is stable, so ties keep the
    // foremost order: with 200, 500 and 500 from the front, the nearer-to-exit 500 is chosen.
    std::stable_sort(candidates.begin(), candidates.end(), [](const EntityPtr& x, const EntityPtr& y) {
        return x->health->hp_max > y->health->hp_max;
    });
    const EntityPtr target = candidates.front();
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = predicted(store, *target, pred).x < self->pos->x;
    const double start = now(store);
    if (b->animation) animation_start(self, b->animation, std::nullopt, start, false, 1);
    queue_sound(store, b->sound, Value(Table::make_record({{"delay", fts(8)}})));
    // The cast can be broken off here before anything is spent: time stamp, experience and shot
    // all come after this wait.
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return true;
    b->ts = start;
    hero_skill_xp(store, self, "skill_b");
    // Melee attacks that share the cooldown count from the start of the cast, while the skill
    // itself is stamped at the shot. A cast begun at 10.0 with a cast time of 0.5 leaves them at
    // 10.0 and the skill at 10.5.
    if (b->shared_cooldown && self->melee) {
        for (const Ref<Attack>& m : self->melee->attacks) {
            if (m && m->shared_cooldown) m->ts = start;
        }
    }
    // Aimed at where the target stands after the cast; the prediction above served only the search
    // and the turn of the sprite.
    shoot(store, self, text(b->extra.get("bullet_t")), offset_of(*b, "offset"), target, pos_of(*target));
    b->ts = now(store);
    co_await y_hero_cast_end(store, self);
    co_return true;
}


// ---- skill C, the dive ----

// The values bound to the body's height, written on every tick of a descent
// or an ascent.
void set_height(const EntityPtr& self, const Attack& c, double h) {
    // Moves what is drawn, clicked and hit, but not `pos`, which stays the point on the ground.
    // Whatever else has to follow the body during a dive belongs here, since both easings go
    // through this function.
    self->extra.set("_height", h);
    if (const Ref<Sprite> s = first_sprite(*self)) s->offset.y = h;
    if (self->health_bar) self->health_bar->offset.y = h + 80;
    if (self->ui) self->ui->click_rect.pos.y = h - 20;
    if (self->unit) {
        self->unit->hit_offset.y = h + 10;
        self->unit->mod_offset.y = h + 10;
    }
    // Only the y is replaced, and only when the field already holds a vector, so a hero without it
    // doesn't gain one.
    const Value& drag = self->extra.get("drag_line_origin_offset");
    if (std::optional<Vec2> d = modkit::vec_of(drag)) self->extra.set("drag_line_origin_offset", Codec<Vec2>::get(Vec2{d->x, h}));
    const double top = height(*self);
    const double floor = c.extra.get("floor_height").number_or(0);
    const double max_scale = c.extra.get("shadow_max_scale").number_or(1);
    // The second sprite grows as the body sinks. With a top of 80, a floor of 0 and a largest
    // scale of 2, height 80 gives 0, raised to 1; height 20 gives 1.5; height 0 gives 2. Requiring
    // `top > floor` avoids a division by zero, and the inner max keeps the clamp's bounds in order
    // when the configured scale is below 1.
    if (self->render && self->render->sprites.size() >= 2 && top > floor) {
        const double scale = std::clamp(max_scale * (top - h) / (top - floor), 1.0, std::max(1.0, max_scale));
        self->render->sprites[1]->scale = Vec2{scale, scale};
    }
}

Task<> y_ease_height(Store& store, EntityPtr self, Ref<Attack> c, double from, double to, double duration,
                     std::string_view ease) {
    // Without a positive duration the end height is set at once and no tick is spent.
    if (duration <= 0) {
        set_height(self, *c, to);
        co_return;
    }
    // The setter holds its own references to the hero and the attack, so both outlive the waits of
    // the easing. An ease name that can't be parsed falls back to linear.
    const EaseSetter setter = [self, c](double h) { set_height(self, *c, h); };
    const EaseKind kind = parse_ease(ease).value_or(EaseKind::linear);
    co_await y_ease_key(store, setter, from, to, duration, kind);
}

// What a dive must remember between ticks. `grounded` turns true only after the landing and false
// only at the end of the take-off; `flags` and `bans` keep the hero's visibility values from
// before the landing so that the take-off can restore them.
struct DiveState {
    bool grounded = false;
    double start = 0;
    std::uint32_t flags = 0;
    std::uint32_t bans = 0;
    // Kept as an id and looked up at take-off, so a modifier that has left the store by then is
    // simply not found.
    EntityId heal_mod = 0;
};

// Finds the nearest enemy the hero can land on and block. It reads `self->melee` unchecked, so the
// caller has to make sure of it first, as y_dive does.
EntityPtr dive_target(Store& store, const EntityPtr& self, const Attack& c) {
    const double lo = c.extra.get("target_min_hp").number_or(0);
    const double hi = c.extra.get("target_max_hp").number_or(0);
    const TargetFilter fits = [&](const EntityPtr& e, Vec2) {
        // An enemy with a limit on blockers is taken only while nobody blocks it; one without a
        // limit is open even if others hold it.
        const bool room = !e->enemy->max_blockers || e->enemy->blockers.empty();
        const bool walkable = !store.services.grid ||
                              (store.services.grid->cell_type(e->pos->x, e->pos->y).value & TERRAIN_NOWALK) == 0;
        const bool pick = !self->melee->fn_can_pick || self->melee->fn_can_pick(self, store, e);
        // Current health counts, or full health when none has been set. Both bounds are exclusive:
        // with an upper bound of 400, an enemy at 400 is refused and one at 399 accepted. If both
        // keys are missing the bounds are 0 and 0, and no enemy fits.
        const double hp = e->health->hp.value_or(e->health->hp_max);
        return room && walkable && pick && hp > lo && hp < hi;
    };
    const auto found = find_nearest_enemy(store, store.entities, pos_of(*self), 0, self->melee->range.value_or(0),
                                          c.vis_flags | F_BLOCK, c.vis_bans | F_CLIFF, fits);
    return found ? found->target : EntityPtr{};
}

// Lands on an enemy; true when the tick ends here.
Task<bool> y_dive(Store& store, EntityPtr self, Ref<Attack> c, std::shared_ptr<DiveState> dive) {
    // Over other terrain the skill is not put off, so it is tried again on the next tick.
    if (!self->melee || !on_ground_terrain(store, pos_of(*self))) co_return false;
    const EntityPtr target = dive_target(store, self, *c);
    if (!target) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    // Held from the start, so the ground fight is with the enemy dived on.
    block_enemy(store, *self, *target);
    if (const std::optional<Name> down = name_field(c->extra, "animation_down"))
        animation_start(self, down, std::nullopt, now(store), false);
    queue_sound(store, c->sound, c->sound_args);
    (void)co_await y_wait(store, c->extra.get("wait_to_lower").number_or(0));
    // The drawing layer changes before the descent, so the hero sinks among the ground objects.
    // The take-off likewise returns to the flying layer before it rises.
    if (const Ref<Sprite> s = first_sprite(*self)) s->z = Z_OBJECTS;
    co_await y_ease_height(store, self, c, height(*self), c->extra.get("floor_height").number_or(0),
                           c->extra.get("lower_duration").number_or(0), text(c->extra.get("ease_down")));
    // The old values must be saved before they are overwritten. The swap waits until the descent
    // is over, so the hero keeps his flying flags on the way down.
    dive->flags = self->vis->flags;
    dive->bans = self->vis->bans;
    self->vis->flags = static_cast<std::uint32_t>(self->vis->extra.get("feeding_flags").number_or(0));
    set_bans(*self->vis, static_cast<std::uint32_t>(self->vis->extra.get("feeding_bans").number_or(0)));
    hero_skill_xp(store, self, "skill_c");
    // Fed while grounded: each kill gives back a share of his health.
    if (self->track_kills && self->track_kills->mod && self->health) {
        self->track_kills->killed.clear();  // only the kills of this dive count
        if (EntityPtr m = herokit::make(store, self->track_kills->mod); m && m->modifier && m->heal_on_kill) {
            if (m->pos) m->pos->x = self->pos->x, m->pos->y = self->pos->y;
            // A share of full health: 0.2 of 300 gives 60 for a kill. The amount is fixed at
            // landing and doesn't follow a later change of `hp_max`.
            m->heal_on_kill->hp = c->extra.get("heal_ptg").number_or(0) * self->health->hp_max;
            m->modifier->target_id = self->id;
            m->modifier->source_id = self->id;
            queue_insert(store, m);
            dive->heal_mod = m->id;
        }
    }
    // From here on the main loop sends each tick to y_dive_tick and stops serving rally orders
    // itself.
    dive->grounded = true;
    dive->start = now(store);
    co_await y_animation_wait(store, self);
    co_return true;
}

// Undoes the landing step by step: the enemy is let go first, the flags come back once the hero is
// up, and the healing modifier stays until the animation has ended. `grounded` is cleared near the
// end, which gives the loop its rallies and skills back, and the cooldown counts from that moment.
Task<> y_take_off(Store& store, EntityPtr self, Ref<Attack> c, std::shared_ptr<DiveState> dive) {
    unblock_target(store, *self);
    if (const std::optional<Name> up = name_field(c->extra, "animation_up"))
        animation_start(self, up, std::nullopt, now(store), false);
    if (const Ref<Sprite> s = first_sprite(*self)) s->z = Z_FLYING_HEROES;
    co_await y_ease_height(store, self, c, c->extra.get("floor_height").number_or(0), height(*self),
                           c->extra.get("raise_duration").number_or(0), text(c->extra.get("ease_up")));
    self->vis->flags = dive->flags;
    set_bans(*self->vis, dive->bans);
    co_await y_animation_wait(store, self);
    if (const EntityPtr m = find_entity(store, dive->heal_mod)) queue_remove(store, m);
    dive->heal_mod = 0;
    dive->grounded = false;
    c->ts = now(store);
}

// One grounded tick; true when the tick ends here.
Task<bool> y_dive_tick(Store& store, EntityPtr self, Ref<Attack> c, std::shared_ptr<DiveState> dive) {
    // A new rally order, a lost or dead enemy, or the end of the duration finishes the dive. The
    // rally walk isn't done here: the hero rises first, and the main loop serves the order on a
    // later pass.
    const EntityPtr target = find_entity(store, self->soldier->target_id);
    const bool over = rally_pending(*self) || !target || is_dead(*target) ||
                      time_passed(now(store) - dive->start, c->duration.value_or(0));
    if (over) {
        co_await y_take_off(store, self, c, dive);
        co_return false;
    }
    StepResult r;
    // A step comes back only when there is something to wait for; otherwise `r` already holds the
    // outcome.
    if (auto step = start_hero_melee_attacks(store, self, r)) r = co_await std::move(*step);
    if (!r.busy && r.status == A_DONE) {
        animation_start(self, k_idle, std::nullopt, now(store), true, 1, true);
        self->extra.set("_feeding_idle_ts", now(store));
        co_return true;
    }
    // While an attack is busy or cooling down the tick ends without idling or regenerating; only
    // the remaining outcomes reach the two calls below.
    if (r.busy || r.status == A_IN_COOLDOWN) co_return true;
    soldier_idle(store, self);
    soldier_regen(store, self);
    co_return true;
}


// Skill A, the breath; true when the tick ends here.
Task<bool> y_breath(Store& store, EntityPtr self, Ref<Attack> a) {
    // Needs `min_targets` enemies on land or ice outside the blind circle, then follows the
    // foremost of them. No prediction is used, because the landing point is read from that enemy
    // at the moment of the hit.
    const Vec2 blind = pos_of(*self) + offset_of(*a, "ignore_offset");
    const double radius = a->extra.get("radius").number_or(0);
    const TargetFilter fits = [&](const EntityPtr& e, Vec2) {
        return on_ground_terrain(store, pos_of(*e)) && distance(pos_of(*e), blind) > radius;
    };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                                           a->max_range.value_or(0), std::nullopt, a->vis_flags, a->vis_bans, fits);
    const auto needed = static_cast<std::size_t>(a->extra.get("min_targets").number_or(1));
    if (!found || found->sorted.size() < needed) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    // Followed live: the breath lands wherever that enemy stands then.
    const EntityPtr aimed = found->enemy;
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = aimed->pos->x < self->pos->x;
    const double start = now(store);
    if (a->animation) animation_start(self, a->animation, std::nullopt, start, false, 1);
    queue_sound(store, a->sound, Value(Table::make_record({{"delay", fts(14)}})));
    queue_sounds(store, a->extra.get("sound_taunt"));
    if (co_await y_hero_wait(store, self, a->cast_time.value_or(0))) co_return true;
    a->ts = start;
    hero_skill_xp(store, self, "skill_a");
    if (a->shared_cooldown && self->melee) {
        for (const Ref<Attack>& m : self->melee->attacks) {
            if (m && m->shared_cooldown) m->ts = start;
        }
    }
    // Worked out after the cast, from the hero's place and facing at that time.
    const Vec2 off = offset_of(*a, "offset");
    const Vec2 mouth{self->pos->x + off.x * facing_sign(*self), self->pos->y + height(*self) + off.y};
    if (const std::optional<Name> fx_t = name_field(a->extra, "fx_t")) {
        if (EntityPtr fx = create_effect(store, *fx_t, mouth)) {
            if (const Ref<Sprite> s = first_sprite(*fx)) {
                // Turns the effect towards the enemy and stretches it to reach. With an image
                // width of 200 and a lower bound of 0.5, a distance of 250 gives 1.25, and 400
                // gives 2, cut to 1.5. Taking the larger of `lo` and 1.5 keeps the clamp valid for
                // a high lower bound.
                const Vec2 d = pos_of(*aimed) - mouth;
                s->r = std::atan2(d.y, d.x);
                const double width = a->extra.get("image_width").number_or(1);
                const double lo = a->extra.get("min_scale_x").number_or(0);
                s->scale = Vec2{std::clamp(distance(pos_of(*aimed), mouth) / width, lo, std::max(lo, 1.5)), 1};
            }
            queue_insert(store, fx);
        }
    }
    (void)co_await y_wait(store, a->hit_time.value_or(0));
    queue_sound(store, a->sound_hit);
    // Read again after the hit delay. The pointer keeps the enemy readable even if it died
    // meanwhile, so the breath then lands at its last position.
    const Vec2 at = pos_of(*aimed);
    if (const std::optional<Name> hit = name_field(a->extra, "hit_fx_t")) {
        if (EntityPtr e = create_effect(store, *hit, at)) queue_insert(store, e);
    }
    if (const std::optional<Name> aura_t = name_field(a->extra, "aura_t")) {
        if (EntityPtr aura = create_effect(store, *aura_t, at)) {
            // Names the hero as the source of what the aura does.
            if (aura->aura) aura->aura->source_id = self->id;
            queue_insert(store, aura);
        }
    }
    a->ts = now(store);
    co_await y_animation_wait(store, self);
    animation_start(self, k_idle, std::nullopt, now(store), true);
    co_return true;
}

// Changes templates, not living entities, so the talents reach bullets and auras created
// afterwards. It runs once, when the hero's script starts, and reads the talents as they are then.
void apply_talents(Store& store, const EntityPtr& self) {
    EntityDb& db = *store.services.db;
    if (hero_skill_on(*self, "talent_1") && self->ranged && !self->ranged->attacks.empty() &&
        self->ranged->attacks[0]->bullet) {
        if (EntityPtr b = db.find_template(self->ranged->attacks[0]->bullet->view()); b && b->bullet) {
            b->bullet->mod = hero_skill(*self, "talent_1")->get("mod_t");
        }
    }
    if (hero_skill_on(*self, "talent_2")) {
        const Table& t2 = *hero_skill(*self, "talent_2");
        if (Ref<Attack> a = hero_timed(*self, 1)) {
            // The aura keeps its own modifier unless the talent names one as a string.
            if (EntityPtr aura = db.find_template(text(a->extra.get("aura_t"))); aura && aura->aura) {
                if (const std::string* m = t2.get("mod").if_string()) aura->aura->mod = Name(*m);
            }
        }
        // The sneeze's bolt leaves embers whose burn wears armour down.
        if (Ref<Attack> b = hero_timed(*self, k_skill_b)) {
            // Follows the chain from bolt to the decal it leaves, to that decal's aura modifier,
            // to its damage part. A missing link ends the chain and leaves the templates as they
            // were.
            const EntityPtr bolt = db.find_template(text(b->extra.get("bullet_t")));
            const EntityPtr embers = bolt && bolt->bullet && bolt->bullet->hit_decal
                                         ? db.find_template(bolt->bullet->hit_decal->view())
                                         : EntityPtr{};
            const EntityPtr burn = embers && embers->aura && embers->aura->mod
                                       ? db.find_template(embers->aura->mod->view())
                                       : EntityPtr{};
            if (burn && burn->dps) burn->dps->extra.set("armor_sunder", t2.get("armor_sunder"));
        }
    }
}

Task<> varovav_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {1, 2, 3, 4});
    st.no_tombstone_types = DAMAGE_EAT | DAMAGE_INSTAKILL;
    if (self->ranged) {
        // Dates the last shot back by a full cooldown, so the basic attack is ready at once: at
        // time 30 with a cooldown of 1.5 the stamp is 28.5.
        for (const Ref<Attack>& a : self->ranged->attacks) a->ts = now(store) - a->cooldown.value_or(0);
    }
    apply_talents(store, self);
    const auto dive = std::make_shared<DiveState>();
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) {
            co_await y_hero_frame_death(store, self, st);
            animation_start(self, k_idle, std::nullopt, now(store), true);
        }
        bool killed = false;
        // Serves rally orders until none is pending, so an order given during a walk is taken up
        // before any attack. A true result leaves for the next tick, where the check for death at
        // the top runs first. On the ground this is skipped, as the dive has to end before the
        // hero can move.
        while (!dive->grounded && rally_pending(*self)) {
            const std::optional<bool> r = co_await y_hero_new_rally(store, self);
            if (r && *r) {
                killed = true;
                break;
            }
        }
        if (killed) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
        Ref<Attack> c = hero_timed(*self, k_skill_c);
        // Taking off ends the dive's tick with the basic attack.
        bool took_off = false;
        // While grounded, this branch either ends the tick or takes off, so no timed skill can
        // start from the ground.
        if (dive->grounded && c) {
            if (co_await y_dive_tick(store, self, c, dive)) {
                co_await next_tick();
                continue;
            }
            took_off = true;
        }
        // The order of these blocks is the priority of the skills. One that is ready but finds no
        // target returns false, and the next is tried in the same tick.
        Ref<Attack> u = hero_timed(*self, k_ultimate);
        if (!took_off && u && hero_attack_ready(store, *u)) {
            if (co_await y_ultimate(store, self, u)) {
                co_await next_tick();
                continue;
            }
        }
        if (!took_off && c && hero_attack_ready(store, *c)) {
            if (co_await y_dive(store, self, c, dive)) {
                co_await next_tick();
                continue;
            }
        }
        Ref<Attack> b = hero_timed(*self, k_skill_b);
        if (!took_off && b && hero_attack_ready(store, *b)) {
            if (co_await y_sneeze(store, self, b)) {
                co_await next_tick();
                continue;
            }
        }
        Ref<Attack> breath = hero_timed(*self, 1);
        if (!took_off && breath && hero_attack_ready(store, *breath)) {
            if (co_await y_breath(store, self, breath)) {
                co_await next_tick();
                continue;
            }
        }
        // Reached when no skill claimed the tick, and also right after a take-off. Idling and
        // regeneration run only if no shot kept the hero busy.
        const StepResult shot = co_await y_hero_ranged_attacks(store, self);
        if (!shot.busy) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        // Each way round the loop has to pass a next_tick; a `continue` without one could spin
        // within a single tick.
        co_await next_tick();
    }
}

}  // namespace

// Chooses the target of the next fireball and moves the cursor past it. Dead entries are skipped
// only while more entries than shots remain. With dead, dead, alive, alive and 2 shots left, it
// skips two and returns 2, leaving the cursor at 3. With dead, alive, alive and 3 shots, nothing
// is skipped and the dead one's place is fired at.
std::optional<std::size_t> varovav_barrage_pick(const std::vector<bool>& alive, std::size_t& cursor,
                                                std::size_t remaining) {
    std::size_t i = cursor;
    while (i < alive.size() && !alive[i] && alive.size() - i > remaining) ++i;
    // With at least one shot remaining, this happens only when the cursor has passed the last
    // entry or the list is empty. The cursor stays put, so later calls give the same answer.
    if (i >= alive.size()) return std::nullopt;
    cursor = i + 1;
    return i;
}

// Binds the hooks to the script name "hero_varovav". The remove hook has nothing to undo and just
// returns true.
void register_varovav_behaviours(EntityDb& db) {
    BehaviourRecord& r = db.scripts()["hero_varovav"];
    r.insert = &varovav_insert;
    r.update = &varovav_update;
    r.remove = [](const EntityPtr&, Store&, MainScript&) { return true; };
}

// The same function that varovav_insert puts on the hero; a change to one has to be made in the
// other as well.
HeroLevelUpFn varovav_level_up_fn() {
    return &hero_level_up_ranged_only;
}

}  // namespace zq::game
