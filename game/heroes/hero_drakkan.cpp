/*
 * Runs a flying ranged hero and the clone it can spawn, through one update script that serves
 * both. After set-up, that script loops once a tick: death or expiry first, then rally orders,
 * levelling, and the attacks in falling priority (ultimate, clone, dive, beam, basic bolt). A
 * skill function returns true when it used up the pass and false when it found too few targets,
 * and then the next one is tried. Entities without a hero component take the clone's branches.
 * Bolts of the ultimate are separate entities that fall, deal area damage and remove themselves.
 */
#include "game/heroes/hero_drakkan.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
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

using herokit::make;
using herokit::num;
using herokit::text;

const Name k_idle("idle");

bool drakkan_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set before the common insert runs, so the shared code already finds the level-up function in
    // place. drakkan_level_up_fn hands out the same function, so change both together.
    self->hero->fn_level_up = &hero_level_up_ranged_only;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// A missing or unreadable key gives the zero vector, so callers can add the result without a
// check.
Vec2 vec(const Attack& a, std::string_view key) {
    return modkit::vec_of(a.extra.get(key)).value_or(Vec2{});
}

// The resting altitude. set_height writes _current_height and leaves this entry alone, which is
// what lets the dive find its way back up.
double height(const Entity& self) {
    return self.extra.get("flight_height").number_or(0);
}

// Sign for mirroring x offsets. It reads the sprite's present flip, so turn the sprite before
// using it.
double facing(const Entity& self) {
    return herokit::flipped(self) ? -1 : 1;
}

// The missing hero component decides this, not the is_clone entry that y_clone puts in the extra
// table.
bool is_clone(const Entity& self) {
    return !self.hero;
}

// The terrain bits under a point; land only when the stage has no grid.
std::uint32_t terrain_at(const Store& store, Vec2 at) {
    return store.services.grid ? store.services.grid->cell_type(at.x, at.y).value : TERRAIN_LAND;
}

// Foremost enemies of a record's ring outside its blind spot (`radius`
// around the shooter's position plus `ignore_offset`), optionally only
// those on `terrain`.
std::optional<ForemostEnemy> foremost_outside(Store& store, const EntityPtr& self, const Attack& a,
                                              std::optional<double> prediction, std::uint32_t terrain = 0) {
    // The offset is added as it stands, without mirroring by facing, so the blind spot lies on the
    // same side whichever way he looks.
    const Vec2 blind = pos_of(*self) + vec(a, "ignore_offset");
    const double r2 = num(a, "radius") * num(a, "radius");
    const TargetFilter fits = [&](const EntityPtr& e, Vec2) {
        const Vec2 d = pos_of(*e) - blind;
        // Squared lengths avoid a square root. An enemy exactly on the rim still counts as inside
        // the blind spot: with radius 50, a distance of 50 is refused.
        if (d.x * d.x + d.y * d.y <= r2) return false;
        // Zero means any ground. Otherwise one shared bit is enough, so a mask of land and ice
        // accepts either.
        return terrain == 0 || (terrain_at(store, pos_of(*e)) & terrain) != 0;
    };
    return find_foremost_enemy(store, store.entities, pos_of(*self), a.min_range.value_or(0), a.max_range.value_or(0),
                               prediction, a.vis_flags, a.vis_bans, fits);
}

// An attack without node_prediction gives nullopt, which the callers pass on as no prediction, as
// distinct from a prediction of 0 seconds.
std::optional<double> prediction_of(const Attack& a) {
    return a.node_prediction ? std::optional<double>(*a.node_prediction) : std::nullopt;
}

// ---- the basic attack: one bolt a pass ----

Task<> y_basic_attack(Store& store, EntityPtr self, Ref<Attack> a) {
    if (!time_reached(now(store) - a->ts, a->cooldown.value_or(0))) co_return;
    const auto found = foremost_outside(store, self, *a, 0.0);
    if (!found) co_return;
    const EntityPtr target = found->enemy;
    // His own position becomes the destination, so he stands still for the shot.
    set_destination(self, pos_of(*self));
    // The predicted point only decides which way he faces and which muzzle offset is used. The
    // bolt itself is sent at the target's position at the moment of firing.
    Vec2 facing_point = pos_of(*target);
    if (store.services.path_db && target->nav_path) {
        if (auto p = store.services.path_db->predict_enemy_pos(*target, prediction_of(*a))) facing_point = *p;
    }
    const bool left = facing_point.x < self->pos->x;
    if (a->animation) animation_start(self, a->animation, left, now(store), false, 1);
    // The cooldown is counted from the start of the animation, not from the shot. An interrupt
    // before the shot returns without touching a->ts, so the attack stays ready.
    const double start = now(store);
    if (co_await y_wait(store, a->shoot_time.value_or(0),
                        [&] { return hero_interrupted(*self); })) {
        if (const Ref<Sprite> s = first_sprite(*self)) s->ts = now(store);
        co_return;
    }
    queue_sound(store, a->sound, a->sound_args);
    if (EntityPtr b = make(store, a->bullet ? a->bullet->view() : "")) {
        Vec2 from = pos_of(*self);
        // Two offsets are expected, index 0 for facing right and 1 for left. The left x is forced
        // negative, so an entry of 12 or -12 both put the bolt 12 to the left.
        if (a->bullet_start_offset.size() == 2) {
            const Vec2 o = a->bullet_start_offset[left ? 1 : 0];
            from += Vec2{left ? -std::abs(o.x) : o.x, o.y};
        }
        b->pos->x = from.x;
        b->pos->y = from.y;
        Bullet& bb = *b->bullet;
        bb.from = from;
        // Aims at the body by adding the target's hit offset, unless the bullet asks for the bare
        // ground position.
        bb.to = pos_of(*target) + (bb.ignore_hit_offset ? Vec2{} : hit_offset_of(*target));
        bb.target_id = target->id;
        bb.source_id = self->id;
        bb.xp_dest_id = self->id;
        if (bb.use_unit_damage_factor) bb.damage_factor = self->unit->damage_factor;
        queue_insert(store, b);
        if (self->hero && a->xp_from_skill) hero_skill_xp(store, self, a->xp_from_skill->view());
    }
    // Stored before the closing wait, so the time is already in place while the animation plays
    // out or if an order cuts it short.
    a->ts = start;
    (void)co_await y_wait(store, 1e9, [&] { return hero_interrupted(*self) || animation_finished(store, self); });
    a->ts = start;
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    if (const Ref<Sprite> s = first_sprite(*self)) s->ts = now(store);
}

// ---- the ultimate ----

// Where an enemy will be `t` seconds on for the ultimate: where it stands
// without a walk, along its speed towards a forced waypoint, else the node
// its walk reaches.
struct Predicted {
    Vec2 pos;
    // Tells whether the node the position was judged by is usable. It stays true for an enemy
    // without a path, so volley_targets does not drop those.
    bool node_valid = true;
};

// The forced-waypoint case moves the position but falls through to the check on the current node.
// The path case checks the node it predicted and returns early. Without a time or without speed,
// the present position and node are used.
Predicted predicted(const Store& store, const Entity& e, std::optional<double> t) {
    Predicted p{pos_of(e)};
    if (!e.nav_path || !store.services.path_db) return p;
    const PathDb& paths = *store.services.path_db;
    const bool walks = e.motion && (e.motion->speed.x != 0 || e.motion->speed.y != 0);
    if (t && walks) {
        if (e.motion->forced_waypoint) {
            p.pos = pos_of(e) + e.motion->speed * *t;
        } else {
            const int ni = paths.predict_enemy_node_advance(e, t);
            // When the path has no such node, p.pos keeps the enemy's present position.
            if (auto at = paths.node_pos({static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->spi), ni}))
                p.pos = *at;
            p.node_valid = paths.is_node_valid(static_cast<int>(e.nav_path->pi), ni);
            return p;
        }
    }
    p.node_valid = paths.is_node_valid(static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->ni));
    return p;
}

// The volley's targets: spread first (none within the blast of an earlier
// pick), then the rest in a random order, the whole list shuffled.
std::vector<EntityPtr> volley_targets(Store& store, const EntityPtr& self, const Attack& u, double spread) {
    // Picks greedily from the sorted candidates, marking the neighbours of each pick. For
    // candidates A, B, C, D with B close to A and the others apart, the first pass takes A, C and
    // D; B is added only if a fourth shot is left. The result is at most `shots` long and empty
    // when fewer than min_targets qualify.
    const std::optional<double> t = prediction_of(u);
    const TargetFilter lands = [&](const EntityPtr& e, Vec2) {
        const Predicted p = predicted(store, *e, t);
        // An exact match, unlike the mask in foremost_outside: a cell with any further bit beside
        // land is refused. The test is on the predicted point, since that is where the bolt will
        // come down.
        return p.node_valid && terrain_at(store, p.pos) == TERRAIN_LAND;
    };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, u.max_range.value_or(0), 0.0,
                                           u.vis_flags, u.vis_bans, lands);
    std::vector<EntityPtr> candidates = found ? found->sorted : std::vector<EntityPtr>{};
    const auto needed = static_cast<std::size_t>(num(u, "min_targets", 1));
    if (candidates.size() < needed) return {};
    const auto shots = static_cast<std::size_t>(num(u, "shots", 1));
    std::vector<EntityPtr> list;
    // marked means too close to an earlier pick, taken means already in the list. A marked
    // candidate can still be used by the random fill below, a taken one cannot.
    std::vector<bool> marked(candidates.size(), false);
    std::vector<bool> taken(candidates.size(), false);
    while (list.size() < shots) {
        // The size serves as the "nothing found" value, and the loop stops on it even if shots
        // remain.
        std::size_t pick = candidates.size();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!taken[i] && !marked[i]) {
                pick = i;
                break;
            }
        }
        if (pick == candidates.size()) break;
        taken[pick] = true;
        list.push_back(candidates[pick]);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // Closeness is measured between present positions, not predicted ones.
            if (!taken[i] && is_inside_ellipse(pos_of(*candidates[i]), pos_of(*candidates[pick]), spread)) marked[i] = true;
        }
    }
    if (list.size() < shots) {
        std::vector<EntityPtr> rest;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (!taken[i]) rest.push_back(candidates[i]);
        store_random(store).shuffle(rest);
        for (const EntityPtr& e : rest) {
            if (list.size() >= shots) break;
            list.push_back(e);
        }
    }
    // Without this the bolts would fall in sorted order, foremost enemy first.
    store_random(store).shuffle(list);
    return list;
}

// The landing point is predicted anew for each bolt, as enemies have moved since the list was
// made. It is then fixed: the bolt's script reads `to` once and does not home in.
void drop_bolt(Store& store, const EntityPtr& self, const Attack& u, const EntityPtr& target, double top) {
    EntityPtr b = make(store, text(u.extra.get("bullet_t")));
    if (!b || !b->bullet) return;
    const Vec2 to = predicted(store, *target, prediction_of(u)).pos;
    b->pos->x = to.x;
    b->pos->y = top;
    Bullet& bb = *b->bullet;
    // Start and end share the same x, so the bolt falls straight down from the top of the view.
    bb.from = Vec2{to.x, top};
    bb.to = to;
    bb.target_id = target->id;
    bb.source_id = self->id;
    bb.xp_dest_id = self->id;
    if (bb.use_unit_damage_factor) bb.damage_factor = self->unit->damage_factor;
    queue_insert(store, b);
}

// True when it took the pass.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u, double spread, double top) {
    std::vector<EntityPtr> list = volley_targets(store, self, *u, spread);
    // The empty test matters when min_targets is 0: the loop below indexes the list and must not
    // run on an empty one.
    if (list.size() < static_cast<std::size_t>(num(*u, "min_targets", 1)) || list.empty()) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    if (u->animation) animation_start(self, u->animation, std::nullopt, now(store), false, 1);
    queue_sounds(store, u->extra.get("sound_cast"));
    queue_sounds(store, u->extra.get("sound_taunt"));
    // An interrupted cast counts as a used pass but leaves u->ts alone, so the cooldown has not
    // been spent.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) {
        stop_sounds(store, u->extra.get("sound_cast"));
        co_return true;
    }
    const auto shots = static_cast<std::size_t>(num(*u, "shots", 1));
    bool shuffled = false;
    // i counts from 1 to suit drakkan_shot_entry. The waits between shots carry no interrupt test,
    // so a volley that has begun drops all its bolts.
    for (std::size_t i = 1; i <= shots; ++i) {
        std::size_t entry = i - 1;
        // With enough targets each shot has its own entry. With fewer, entries repeat, and the
        // list is reshuffled once when the shots outnumber it, so the repeats do not follow the
        // first order.
        if (list.size() < shots) {
            if (i > list.size() && !shuffled) {
                store_random(store).shuffle(list);
                shuffled = true;
            }
            entry = drakkan_shot_entry(i, list.size());
        }
        drop_bolt(store, self, *u, list[entry], top);
        (void)co_await y_wait(store, frandom(store, num(*u, "delay_between_shots_min"),
                                             num(*u, "delay_between_shots_max")));
    }
    u->ts = now(store);
    if (self->hero) hero_skill_xp(store, self, "ultimate");
    if (!co_await y_hero_animation_wait(store, self)) animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    co_return true;
}

// ---- skill C, the clone ----

Task<bool> y_clone(Store& store, EntityPtr self, Ref<Attack> c) {
    // Only the presence of an enemy in range matters here; none is aimed at. The cast wait has no
    // interrupt test, so the clone appears once the animation has begun.
    const auto near = find_enemies_in_range(store, store.entities, pos_of(*self), 0, num(*c, "range"), c->vis_flags,
                                            c->vis_bans);
    if (near.empty()) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    if (c->animation) animation_start(self, c->animation, std::nullopt, now(store), false, 1);
    (void)co_await y_wait(store, c->cast_time.value_or(0));
    queue_sound(store, c->sound, c->sound_args);
    if (EntityPtr clone = make(store, text(c->extra.get("clone_t")))) {
        const Vec2 at = pos_of(*self) + vec(*c, "spawn_offset");
        clone->pos->x = at.x;
        clone->pos->y = at.y;
        // The rally point is moved to the spawn point, so the clone's post is where it appears and
        // not wherever its template put it.
        if (clone->nav_rally) {
            clone->nav_rally->pos->x = at.x;
            clone->nav_rally->pos->y = at.y;
            clone->nav_rally->center = Vec2{0, 0};
        }
        clone->extra.set("is_clone", true);
        if (const Ref<Sprite> s = first_sprite(*clone)) s->flip_x = herokit::flipped(*self);
        queue_insert(store, clone);
    }
    if (self->hero) hero_skill_xp(store, self, "skill_c");
    // Set before the closing wait, so an interrupt there cannot give the skill back without its
    // cooldown.
    c->ts = now(store);
    (void)co_await y_wait(store, 1e9, [&] { return hero_interrupted(*self) || animation_finished(store, self); });
    co_return true;
}

// ---- skill B, the dive ----

void set_height(const EntityPtr& self, double h) {
    // Keeps everything that depends on altitude in step: the sprite, bar, click area, hit and
    // modifier points, and the drag line. The entity's pos stays on the ground. For h = 60 the bar
    // sits at 140, the click area starts at 40 and hits land at 70.
    self->extra.set("_current_height", h);
    self->extra.set("drag_line_origin_offset", Codec<Vec2>::get(Vec2{0, h}));
    if (const Ref<Sprite> s = first_sprite(*self)) s->offset.y = h;
    if (self->health_bar) self->health_bar->offset.y = h + 80;
    if (self->ui) self->ui->click_rect.pos.y = h - 20;
    if (self->unit) {
        self->unit->hit_offset.y = h + 10;
        self->unit->mod_offset.y = h + 10;
    }
}

// Enemies only decide whether the dive starts; the aura is put at his own position. From the
// lowering on, the waits are given no interrupt test, so he is not left hanging at floor height by
// an order.
Task<bool> y_dive(Store& store, EntityPtr self, Ref<Attack> b) {
    const auto found = foremost_outside(store, self, *b, prediction_of(*b));
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*b, "min_targets", 1))) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    if (const Value& low = b->extra.get("animation_lower"); low.is_string())
        animation_start(self, Name(low.as_string()), std::nullopt, now(store), false, 1);
    queue_sound(store, b->sound, b->sound_args);
    (void)co_await y_wait(store, num(*b, "wait_to_lower"));
    // Drawn among ground objects while he is low. The layer must be put back on the way up, as is
    // done after the rise animation starts.
    sprite_at(self, 1).z = Z_OBJECTS;
    const EaseSetter setter = [self](double h) { set_height(self, h); };
    const EaseKind kind = parse_ease(text(b->extra.get("ease_down"))).value_or(EaseKind::linear);
    // Goes from the resting height to floor_height, calling set_height with the values between, so
    // he can be hit and clicked where he is seen.
    co_await y_ease_key(store, setter, height(*self), num(*b, "floor_height"), num(*b, "lower_duration"), kind);
    if (EntityPtr aura = make(store, text(b->extra.get("aura_t")))) {
        aura->pos->x = self->pos->x;
        aura->pos->y = self->pos->y;
        if (aura->aura) aura->aura->source_id = self->id;
        herokit::start_sprites(aura, now(store));
        queue_insert(store, aura);
    }
    co_await y_animation_wait(store, self);
    // Back to the resting height in one step, before the rise animation is started. height() still
    // gives the original value because the easing never wrote to it.
    set_height(self, height(*self));
    if (const Value& rise = b->extra.get("animation_rise"); rise.is_string())
        animation_start(self, Name(rise.as_string()), std::nullopt, now(store), false, 1);
    sprite_at(self, 1).z = Z_FLYING_HEROES;
    b->ts = now(store);
    if (self->hero) hero_skill_xp(store, self, "skill_b");
    // An order given during the dive is dropped: he stays where he rose.
    self->nav_rally->new_ = false;
    (void)co_await y_wait(store, 1e9, [&] { return hero_interrupted(*self) || animation_finished(store, self); });
    co_return true;
}

// ---- skill A, the beam ----

Task<bool> y_beam(Store& store, EntityPtr self, Ref<Attack> a) {
    // Only enemies on land or ice count, and no prediction is asked for.
    const auto found = foremost_outside(store, self, *a, std::nullopt, TERRAIN_LAND | TERRAIN_ICE);
    const auto needed = static_cast<std::size_t>(num(*a, "min_targets", 1));
    // One enemy with has_magic is enough to fire below the minimum. With min_targets 3 and two
    // enemies in reach, the beam is used only if either has it. The aim is still the foremost
    // enemy, magic or not.
    const bool magic = found && std::any_of(found->sorted.begin(), found->sorted.end(), [](const EntityPtr& e) {
                           return e->enemy && e->enemy->extra.get("has_magic").truthy();
                       });
    if (!found || (found->sorted.size() < needed && !magic)) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const EntityPtr aimed = found->enemy;
    // Must come before the mouth is worked out, since facing() reads this flip.
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = aimed->pos->x < self->pos->x;
    if (a->animation) animation_start(self, a->animation, std::nullopt, now(store), false, 1);
    queue_sound(store, a->sound, Value(Table::make_record({{"delay", fts(14)}})));
    queue_sounds(store, a->extra.get("sound_taunt"));
    if (co_await y_hero_wait(store, self, a->cast_time.value_or(0))) co_return true;
    if (a->shared_cooldown && self->melee) {
        for (const Ref<Attack>& m : self->melee->attacks) {
            if (m && m->shared_cooldown) m->ts = a->ts;
        }
    }
    const Vec2 off = vec(*a, "offset");
    // Mirrored in x and raised by the flight height, because pos is the point on the ground below
    // him. An x offset of 20 becomes -20 when he faces left.
    const Vec2 mouth{self->pos->x + off.x * facing(*self), self->pos->y + height(*self) + off.y};
    if (EntityPtr fx = make(store, text(a->extra.get("fx_t")))) {
        fx->pos->x = mouth.x;
        fx->pos->y = mouth.y;
        if (const Ref<Sprite> s = first_sprite(*fx)) {
            const Vec2 d = pos_of(*aimed) - mouth;
            s->ts = now(store);
            s->r = std::atan2(d.y, d.x);
            const double lo = num(*a, "min_scale_x");
            // Stretches the picture to reach the target. With a width of 200, a distance of 150
            // gives 0.75, and 500 gives 2.5, which is cut to 1.5. The inner max keeps the upper
            // bound from dropping below the lower one, which std::clamp does not allow.
            s->scale = Vec2{std::clamp(distance(pos_of(*aimed), mouth) / num(*a, "image_width", 1), lo, std::max(lo, 1.5)), 1};
        }
        queue_insert(store, fx);
    }
    (void)co_await y_wait(store, a->hit_time.value_or(0));
    queue_sound(store, a->sound_hit);
    if (EntityPtr aura = make(store, text(a->extra.get("aura_t")))) {
        // Read again after the hit wait, so the aura lands where the enemy is now, not where the
        // beam was first pointed.
        aura->pos->x = aimed->pos->x;
        aura->pos->y = aimed->pos->y;
        if (aura->aura) aura->aura->source_id = self->id;
        herokit::start_sprites(aura, now(store));
        queue_insert(store, aura);
    }
    a->ts = now(store);
    if (self->hero) hero_skill_xp(store, self, "skill_a");
    self->nav_rally->new_ = false;
    if (!co_await y_hero_animation_wait(store, self)) animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    co_return true;
}

// ---- moves ----

// A rally order: a teleport for a far point when talent 1 allows it, else
// an untargetable walk. True when he died on the way.
Task<bool> y_move(Store& store, EntityPtr self) {
    if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
    // The teleport is asked first. Its function handles the whole order, and an empty result
    // counts as still alive.
    if (self->teleport && hero_will_teleport(self, Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y})) {
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        co_return r && *r;
    }
    // Cleared before the walk and not after it, so an order given on the way is not wiped out.
    self->nav_rally->new_ = false;
    unblock_target(store, *self);
    // Both values are saved because the walk overwrites them. They must be restored on the single
    // way out below, or he would stay untargetable and keep the walking immunity.
    const std::uint32_t bans = self->vis->bans;
    const std::uint32_t immune = self->health->immune_to;
    set_bans(*self->vis, F_ALL);
    self->health->immune_to = self->nav_rally->immune_to;
    const std::optional<bool> walked = co_await y_hero_walk_waypoints(store, self);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    set_bans(*self->vis, bans);
    self->health->immune_to = immune;
    co_return walked && *walked;
}

// The end of a clone: its time is up or it fell.
Task<> y_clone_end(Store& store, EntityPtr self, bool expired) {
    if (expired) {
        // The remaining health has to be recorded before it is set to zero. A clone that fell
        // skips this block and goes straight to the death sequence.
        if (self->health->hp.value_or(0) > 0 && self->reinforcement)
            self->reinforcement->hp_before_timeout = *self->health->hp;
        self->health->hp = 0;
        if (self->ui) self->ui->can_click = false;
        remove_modifiers(store, self);
    }
    co_await y_soldier_death(store, self);
}

Task<> drakkan_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const bool clone = is_clone(*self);
    HeroFrameState st;
    if (!clone) {
        st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
        st.no_tombstone_types = DAMAGE_EAT | DAMAGE_INSTAKILL;
    } else if (self->health_bar) {
        self->health_bar->hidden = false;
    }
    // Height at which ultimate bolts start. If the visible area is not set up, with top not above
    // bottom, the reference height is used.
    const double top = store.visible_coords.top > store.visible_coords.bottom ? store.visible_coords.top : REF_H;
    const Ref<Attack> basic = self->ranged && !self->ranged->attacks.empty() ? self->ranged->attacks[0] : Ref<Attack>();
    // Dates the last shot one full cooldown back, so the first bolt need not wait.
    if (basic) basic->ts = now(store) - basic->cooldown.value_or(0);
    double spread = 0;
    if (const Ref<Attack> u = hero_timed(*self, k_ultimate)) {
        // The spread between volley targets is the blast radius of the bolt's template, read once
        // for the whole life of the script.
        const EntityPtr b = store.services.db->find_template(text(u->extra.get("bullet_t")));
        if (b && b->bullet) spread = b->bullet->damage_radius;
    }
    if (!clone) {
        if (const Table* t1 = hero_skill(*self, "talent_1"); t1 && self->teleport)
            self->teleport->extra.set("disabled", Value(t1->get("disabled").truthy()));
        // Changes the cooldowns in place, so it has to stay outside the loop or the cut would add
        // up. A reduction of 0.2 turns 20 seconds into 16.
        if (hero_skill_on(*self, "talent_2")) {
            const double red = hero_skill(*self, "talent_2")->get("skills_cd_red").number_or(0);
            for (std::size_t i : {k_skill_a, k_skill_b, k_skill_c}) {
                if (Ref<Attack> a = hero_timed(*self, i)) a->cooldown = a->cooldown.value_or(0) * (1 - red);
            }
        }
    }
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = now(store);
    }
    // Taken before the clone's opening animation and pause, which therefore count towards its
    // lifetime.
    const double spawned = now(store);
    if (!clone) {
        animation_start(self, k_idle, std::nullopt, now(store) - fts(4), true, 1);
    } else {
        co_await y_animation_wait(store, self);
        animation_start(self, k_idle, std::nullopt, now(store) - fts(4), true, 1);
        (void)co_await y_wait(store, 0.3);
    }
    while (true) {
        if (!clone) hero_ultimate_lock(store, self, st);
        // The hero comes back from the death sequence and carries on with the same pass, whereas
        // the clone's script ends here.
        if (self->health->dead) {
            if (clone) {
                co_await y_clone_end(store, self, false);
                co_return;
            }
            co_await y_hero_frame_death(store, self, st);
            animation_start(self, k_idle, std::nullopt, now(store), true, 1);
        }
        if (clone && self->reinforcement && time_passed(now(store) - spawned, self->reinforcement->duration)) {
            co_await y_clone_end(store, self, true);
            co_return;
        }
        // Orders are worked off one after another until none is pending. A death on the way skips
        // the rest of the pass, so the check at the top of the loop deals with it on the next
        // tick.
        bool died = false;
        while (rally_pending(*self) && !died) died = co_await y_move(store, self);
        if (died) {
            co_await next_tick();
            continue;
        }
        if (!clone && hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvl_up"));

        // The order of these four blocks is the priority of the skills. One that acts restarts the
        // loop after a tick, so death and orders are looked at before the next skill; one that
        // declines lets the following block try.
        if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate)) [[unlikely]] {
            if (co_await y_ultimate(store, self, u, spread, top)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> c = hero_ready_timed(store, *self, k_skill_c)) [[unlikely]] {
            if (co_await y_clone(store, self, c)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b)) [[unlikely]] {
            if (co_await y_dive(store, self, b)) {
                co_await next_tick();
                continue;
            }
        }
        if (Ref<Attack> a = hero_ready_timed(store, *self, k_skill_a)) [[unlikely]] {
            if (co_await y_beam(store, self, a)) {
                co_await next_tick();
                continue;
            }
        }
        if (basic) co_await y_basic_attack(store, self, basic);
        soldier_idle(store, self);
        soldier_regen(store, self);
        co_await next_tick();
    }
}

// ---- the clone's panel, the grave and the falling bolt ----

TablePtr clone_get_info(const EntityPtr& self, const Store& store) {
    // Damage is taken from the first ranged attack's bullet template, scaled and rounded up: a
    // minimum of 13 at factor 1.5 shows as 20. Without such a bullet the damage entries are left
    // out. Health that is not yet set is shown as full.
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_SOLDIER);
    info->set("hp", self->health->hp.value_or(self->health->hp_max));
    info->set("hp_max", self->health->hp_max);
    info->set("armor", self->health->armor);
    if (self->ranged && !self->ranged->attacks.empty() && self->ranged->attacks[0]->bullet && store.services.db) {
        const EntityPtr b = store.services.db->find_template(self->ranged->attacks[0]->bullet->view());
        if (b && b->bullet) {
            const double f = self->unit->damage_factor;
            info->set("damage_min", std::ceil(b->bullet->damage_min.number_or(0) * f));
            info->set("damage_max", std::ceil(b->bullet->damage_max.number_or(0) * f));
            info->set("damage_type", static_cast<double>(b->bullet->damage_type));
        }
    }
    if (self->info) info->set("damage_icon", self->info->extra.get("damage_icon"));
    return info;
}

// The script never finishes and never queues a removal, so the grave stays until something else
// takes it away.
Task<> tombstone_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Name in(self->extra.get("animation_in").string_or("in"));
    co_await y_animation_play(store, self, in, std::nullopt, now(store), 1, 1);
    animation_start(self, in, std::nullopt, now(store), false, 1);
    while (true) co_await next_tick();
}

// The falling bolt. Its speed grows by `acceleration` per second, so it
// falls alike at every tick length.
Task<> ultimate_bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    // Both ends fall back to the bolt's own position when they were not set.
    const Vec2 to = b.to.value_or(pos_of(*self));
    const Vec2 from = b.from.value_or(pos_of(*self));
    const double travel = b.extra.get("travel_time").number_or(1);
    const double accel = b.extra.get("acceleration").number_or(0);
    double speed = herokit::accelerated_start_speed(from, to, travel, accel);
    const EntityPtr trail = herokit::trail_on(store, self, b.particles_name);
    co_await herokit::y_fly_accelerated(store, self, to, speed, accel, true, true);
    if (trail && trail->particle_system) trail->particle_system->source_lifetime = 0;
    // Victims are gathered first and hurt afterwards, so the entity table is not being walked
    // while damage is dealt.
    std::vector<EntityPtr> victims;
    for (const auto& [id, e] : store.entities) {
        if (!e->pos || !e->health || e->health->dead || !is_inside_ellipse(pos_of(*e), to, b.damage_radius)) continue;
        // The ban check works both ways: the enemy's flags must not meet the bolt's bans, nor the
        // enemy's bans the bolt's flags.
        if (e->enemy && e->vis && (e->vis->flags & b.damage_bans) == 0 && (e->vis->bans & b.damage_flags) == 0) {
            victims.push_back(e);
        } else if (e->template_name == Name("hero_lava") && e->health->hp.value_or(0) > 0) {
            e->extra.set("_death_by_ultimate", true);
            e->health->hp = 0;
        }
    }
    const auto lo = static_cast<std::int64_t>(b.damage_min.number_or(0));
    const auto hi = static_cast<std::int64_t>(b.damage_max.number_or(0));
    // One roll for the whole blast, with no fall-off towards the rim. A roll of 41 at factor 1.5
    // gives 62 to each victim. The max keeps the range in order if the upper limit is below the
    // lower.
    const double value = std::ceil(b.damage_factor * static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
    for (const EntityPtr& v : victims) herokit::deal(store, self->id, v->id, b.damage_type, value);
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
    const auto effect = [&](std::string_view name) {
        if (EntityPtr e = make(store, name)) {
            e->pos->x = to.x;
            e->pos->y = to.y;
            herokit::start_sprites(e, now(store));
            queue_insert(store, e);
        }
    };
    // A mask test, so a cell with the water bit among others still counts as water. The splash
    // replaces the bullet's own decal and hit effect.
    if (terrain_at(store, to) & TERRAIN_WATER) {
        effect("fx_explosion_water");
        if (b.extra.get("scorch_earth").truthy()) effect("power_scorched_water");
    } else {
        if (b.hit_decal) effect(b.hit_decal->view());
        if (b.hit_fx) effect(b.hit_fx->view());
    }
    queue_remove(store, self);
}

}  // namespace

// Turns a shot number counted from 1 into a list index. With n = 4, shot 5 leaves 1 and gives
// entry 0. A remainder of 0 is handled apart, because r - 1 would wrap round in unsigned
// arithmetic. For n above 0 the result is always below n; n = 0 is caught first, as the modulo
// would be undefined.
std::size_t drakkan_shot_entry(std::size_t i, std::size_t n) {
    if (n == 0) return 0;
    const std::size_t r = i % n;
    return r == 0 ? 0 : r - 1;
}

// Ties the functions above to script names. Only the callbacks named here are assigned; the other
// fields of each record are left as they are.
void register_drakkan_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_drakkan"];
    hero.insert = &drakkan_insert;
    hero.update = &drakkan_update;
    s["soldier_drakkan_clone"].get_info = &clone_get_info;
    s["decal_drakkan_tombstone"].update = &tombstone_update;
    s["bullet_drakkan_ultimate"].update = &ultimate_bolt_update;
}

HeroLevelUpFn drakkan_level_up_fn() {
    return &hero_level_up_ranged_only;
}

}  // namespace zq::game
