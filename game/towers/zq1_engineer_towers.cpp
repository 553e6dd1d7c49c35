/*
 * Runs the artillery towers and their projectiles as coroutines. The big gun and tesla towers loop
 * without end: they poll bought powers, look for a foremost enemy, play the shooting animation and
 * queue a projectile at the moment of release. A projectile is an entity with its own coroutine,
 * so its aim, level, damage factor and source are written into it before it is queued. The cluster
 * bomb's insert step leaves a path node in the entity's extra table for its update step to lay
 * fragments by. Each tesla ray hands the remaining bounces and the enemies already hit to the next
 * ray in the same way.
 */
#include "game/towers/zq1_engineer_towers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/math.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/services.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/tower_frame.hpp"

namespace zq::game {

namespace {

const Name k_shoot("shoot");
const Name k_idle("idle");
// Sprites count from 1. The shooting animation of the big gun and the tesla is started and waited
// on at this sprite.
constexpr std::size_t k_gun = 2;

// Attack number `i`, counted from 1, so 1 reads list[0]; `i` must not be 0, as `i - 1` is
// unsigned. A missing list, a short list or a null entry throws, which lets callers dereference
// the result without a check.
Ref<Attack> gun_attack(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i || !t->attacks->list[i - 1]) {
        throw std::runtime_error("zq1 artillery tower lacks an attack");
    }
    return t->attacks->list[i - 1];
}


// Starts at sprite 2 and leaves sprite 1 as it is. A tower with fewer than two sprites gets no
// animation at all.
void all_sprites(Store& store, const EntityPtr& t, Name name, bool loop) {
    for (std::size_t i = 2; i <= t->render->sprites.size(); ++i) animation_start(t, name, std::nullopt, now(store), loop, i);
}

// The achievements service is optional; without it the count is dropped.
void report(Store& store, std::string_view id) {
    if (store.services.achievements) store.services.achievements->inc_check(id, 1);
}

// Searches around tpos(t), not the entity's own position, with the attack's own prediction, flags
// and bans. The result is empty when no enemy qualifies, and callers must test it.
std::optional<ForemostEnemy> gun_search(const Store& store, const EntityPtr& t, const Attack& a, double range) {
    return find_foremost_enemy(store, store.entities, tpos(t), 0, range, a.node_prediction, a.vis_flags, a.vis_bans);
}

void start_effect(Store& store, std::string_view name, Vec2 at) {
    if (EntityPtr fx = tower_entity(store, name, at)) {
        // Stamped before it is queued, so the effect's animation is timed from now.
        if (fx->render && !fx->render->sprites.empty()) sprite_at(fx, 1).ts = now(store);
        queue_insert(store, fx);
    }
}

}  // namespace

namespace {

// A plain function because the shelling loop's settings take the address of their bullet maker.
EntityPtr zq1_shell(Store& store, const Attack& a, Vec2 at) {
    return tower_bullet(store, a.bullet ? a.bullet->view() : "", at);
}

}  // namespace

Task<> zq1_engineer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    // Every sprite from 2 on shoots; the zq1 tower holds no silenced power cooldowns.
    const EngineerShells how{.ready = &cooldown_over,
                             .hold_silenced_powers = false,
                             .last_sprite = std::numeric_limits<std::size_t>::max(),
                             .bullet = &zq1_shell};
    // `how` lives in this coroutine's frame, which stays suspended here until the loop ends, so
    // the settings outlive their use. A tower without a first attack throws before the loop is
    // made.
    Task<> loop = engineer_shells_loop(self, store, gun_attack(self, 1), how);
    co_await std::move(loop);
}

namespace {

void big_gun_poll(Store& store, const EntityPtr& t) {
    poll_named_powers(t, [&](std::string_view name, double level, Table& power) {
        if (name == "missile") {
            Attack& m = *gun_attack(t, 2);
            // Worked out from `range_base` and not from the current `max_range`, so ranks do not
            // compound. With a base of 200 and a factor of 0.1, level 3 gives 200 * (1 + 0.3) =
            // 260.
            m.max_range = m.extra.get("range_base").number_or(0) * (1 + power.get("range_inc_factor").number_or(0) * level);
            // Limited to the first rank, so later ranks leave a running cooldown alone.
            if (level == 1) make_ready(store, m);
        } else if (name == "cluster" && level == 1) {
            make_ready(store, *gun_attack(t, 3));
        }
    });
}

}  // namespace

// A round tries missile, cluster, then bomb, and each shot is awaited to the end of its animation
// before the next attack is tested, so two attacks never animate at once. All three attacks must
// exist, even while their powers are not bought, or the coroutine throws at its start.
Task<> big_gun_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> bomb = gun_attack(self, 1);
    Ref<Attack> missile = gun_attack(self, 2);
    Ref<Attack> cluster = gun_attack(self, 3);
    // Handed to the waits below too, so a power bought in the middle of a shot is noticed before
    // the round ends.
    const auto poll = [&store, self] { big_gun_poll(store, self); };
    // The bomb cools down from the moment the routine starts instead of firing at once.
    bomb->ts = now(store);
    // Shared by bomb and cluster. It starts at the present time, so the first of them also waits
    // out `min_cooldown`.
    double last_attack = now(store);
    for (;;) {
        // Tested between rounds only; a shot already under way runs to its end.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        poll();
        for (const Ref<Attack>& ref : {missile, cluster, bomb}) {
            Attack& a = *ref;
            const bool is_missile = ref == missile;
            if (is_missile && named_power_level(*self, "missile") <= 0) continue;
            if (ref == cluster && named_power_level(*self, "cluster") <= 0) continue;
            if (!stamp_passed(store, a)) continue;
            // With a gap of 2 seconds and a bomb started at 10, a cluster that is ready at 11 is
            // passed over until 12. The missile neither reads nor sets `last_attack`, so it may
            // start inside the gap.
            if (!is_missile && !time_passed(now(store) - last_attack, self->attacks->extra.get("min_cooldown").number_or(0))) {
                continue;
            }
            // Kept for the whole shot, so a missile rank bought during the wait below changes
            // `max_range` but not the reach of this shot.
            const double range = a.max_range.value_or(self->attacks->range);
            const auto trigger = gun_search(store, self, a, range);
            if (!is_missile) {
                // The bombs' search sets the missile's pace: a find selects `cooldown_mixed`, an
                // empty search `cooldown_flying`, and a missing key keeps the present value. This
                // has to come before the `continue` below, because the empty search is one of the
                // two cases.
                missile->cooldown = missile->extra.get(trigger ? "cooldown_mixed" : "cooldown_flying").number_or(missile->cooldown.value_or(0));
            }
            // The stamp is untouched when nothing is found, so the attack stays ready and searches
            // again next tick.
            if (!trigger) continue;
            // Stamped before the waits, so the cooldown runs from the start of the animation and
            // not from the release.
            a.ts = now(store);
            if (!is_missile) last_attack = now(store);
            animation_start(self, a.animation.value_or(k_shoot), std::nullopt, now(store), false, k_gun);
            Task<> wait = polling_wait(store, now(store), a.shoot_time.value_or(0), poll);
            co_await std::move(wait);
            // Enemies move during the wind-up, so the aim is taken afresh at release. If this
            // search is empty, the first find still supplies both position and target id.
            const auto again = gun_search(store, self, a, range);
            const Vec2 dest = again ? again->pos : trigger->pos;
            const Vec2 at = pos_of(*self) + offset_at(a.bullet_start_offset, 1);
            // An aim point beyond the range yields no projectile, though the cooldown and the
            // animation are already spent.
            if (distance(tpos(self), dest) <= range) {
                if (EntityPtr b = tower_bullet(store, a.bullet ? a.bullet->view() : "", at)) {
                    Bullet& bl = *b->bullet;
                    bl.damage_factor = self->tower->damage_factor;
                    if (is_missile) {
                        // The missile is sent to a launch point relative to the muzzle, (0, 100)
                        // from it by default; the enemy is carried in `target_id` alone.
                        bl.to = at + modkit::vec_of(a.extra.get("launch_vector")).value_or(Vec2{0, 100});
                        const Table* p = named_power(*self, "missile");
                        // Added to this one missile and not to its template. A `damage_inc` of 20
                        // at level 3 raises both ends of the damage by 60.
                        const double inc = (p ? p->get("damage_inc").number_or(0) : 0) * named_power_level(*self, "missile");
                        bl.damage_min = bl.damage_min.number_or(0) + inc;
                        bl.damage_max = bl.damage_max.number_or(0) + inc;
                        report(store, "ROCKETEER");
                    } else {
                        bl.to = dest;
                        if (ref == cluster) {
                            const Table* p = named_power(*self, "cluster");
                            const double level = named_power_level(*self, "cluster");
                            // A base of 2 and an increment of 1 give 5 fragments at level 3. The
                            // count travels on the bomb, so a later rank does not alter one in
                            // flight.
                            bl.extra.set("fragment_count", (p ? p->get("fragment_count_base").number_or(0) : 0) +
                                                               (p ? p->get("fragment_count_inc").number_or(0) : 0) * level);
                        }
                    }
                    bl.target_id = again ? again->enemy->id : trigger->enemy->id;
                    bl.source_id = self->id;
                    queue_insert(store, b);
                }
            }
            const std::string* big = self->extra.get("attack_explosion").if_string();
            const std::string* small = self->extra.get("attack_explosion_small").if_string();
            // Needs both names, although one is used. It stands outside the range check, so the
            // muzzle effect plays even when no projectile was made.
            if (big && small) start_effect(store, is_missile ? *small : *big, at);
            Task<> anim = polling_animation_wait(store, self, k_gun, poll);
            co_await std::move(anim);
        }
        all_sprites(store, self, k_idle, false);
        co_await next_tick();
    }
}

// Settles the landing point before the framework's own bomb insert is called, so that step already
// sees the final `to`. Its result is passed on; a bomb record without an insert step counts as
// success.
bool cluster_bomb_insert(const EntityPtr& self, Store& store, MainScript& script) {
    Bullet& b = *self->bullet;
    const Vec2 to = b.to.value_or(pos_of(*self));
    Vec2 landing = to;
    if (const PathDb* paths = store.services.path_db) {
        NearestQuery q;
        const EntityPtr target = find_entity(store, b.target_id);
        // Keeps the bomb on the path its target walks. If the target is gone or has no path, the
        // query is left open to other paths.
        if (target && target->nav_path) q.paths = std::vector<int>{static_cast<int>(target->nav_path->pi)};
        std::vector<NearestNode> near = paths->nearest_nodes(to.x, to.y, q);
        // Puts the nearest node first; nodes at equal distance keep the order the query gave them.
        std::stable_sort(near.begin(), near.end(), [](const NearestNode& x, const NearestNode& y) { return x.dist < y.dist; });
        if (!near.empty()) {
            // Path and node are stored for the update step, which takes a missing `_node_pi` as
            // the sign to ring the fragments around the landing point.
            self->extra.set("_node_pi", near.front().pi);
            self->extra.set("_node_ni", near.front().ni);
            // Lane 1 is used here and again for the fragments, whichever lane the target walks.
            landing = paths->node_pos({near.front().pi, 1, near.front().ni}).value_or(to);
        }
    }
    // Added after the snap to the node, so the offset is not lost in it.
    b.to = landing + modkit::vec_of(b.extra.get("dest_pos_offset")).value_or(Vec2{});
    const BehaviourRecord& bomb = store.services.db->scripts().get("bomb");
    return bomb.insert ? bomb.insert(self, store, script) : true;
}

// Flies until `flight_time` has passed since `ts`, then bursts and removes itself. The landing
// point and path node must have been set by the insert step.
Task<> cluster_bomb_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(pos_of(*self));
    const double start = b.ts.value_or(now(store));
    const double flight = b.flight_time.value_or(0);
    const bool has_sprite = self->render && !self->render->sprites.empty();
    // A tilt of 20 degrees, about 0.35 radians, signed by the direction of flight; a vertical drop
    // counts as leftward. It stays in place when the bomb neither aligns with its path nor spins.
    if (has_sprite) sprite_at(self, 1).r = (to.x > from.x ? 1 : -1) * 20 * std::numbers::pi / 180;
    while (!time_reached(now(store) - start, flight)) {
        // Taken before the move, since the heading below is the step from the old position to the
        // new one.
        const Vec2 prev = pos_of(*self);
        // Computed from the time elapsed since the start and not added up tick by tick, so errors
        // do not gather along the arc.
        const Vec2 p = position_in_parabola(now(store) - start, from, b.speed, b.g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (has_sprite) {
            Sprite& s = sprite_at(self, 1);
            if (b.align_with_trajectory) {
                s.r = std::atan2(p.y - prev.y, p.x - prev.x);
            } else if (b.rotation_speed) {
                s.r += *b.rotation_speed * store.tick_length;
            }
            // Hides the bomb close to either end of its flight, measured from the launch and
            // landing points.
            if (b.hide_radius) s.hidden = distance(p, from) < *b.hide_radius || distance(p, to) < *b.hide_radius;
        }
        co_await next_tick();
    }
    // The hit sound depends on `hit_fx` as well: without an effect name neither is played. The
    // effect goes to the planned landing point, not to the last position flown.
    if (b.hit_fx) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
        start_effect(store, b.hit_fx->view(), to);
    }
    const int count = static_cast<int>(b.extra.get("fragment_count").number_or(0));
    const double spread = b.extra.get("fragment_node_spread").number_or(0);
    const Vec2 jitter = modkit::vec_of(b.extra.get("fragment_pos_spread")).value_or(Vec2{});
    const double jx = jitter.x;
    const double jy = jitter.y;
    // This `pi` is a path index, not the circle constant, which appears below by its full name.
    const Value& pi = self->extra.get("_node_pi");
    // Shifts the row forward so that it straddles the landing node. With 4 fragments, a spread of
    // 2 and node 40, the offset is 4 and the nodes are 42, 40, 38 and 36.
    const double node_offset = spread * std::floor(count / 2.0);
    const PathDb* paths = store.services.path_db;
    for (int i = 1; i <= count; ++i) {
        Vec2 dest;
        if (pi.is_number() && paths) {
            const int p = static_cast<int>(pi.as_number());
            const Lane* lane = paths->path(p, 1);
            // At least 1 even for a missing or empty lane, because std::clamp needs its upper
            // bound not to be below the lower one.
            const int last = std::max(1, lane ? static_cast<int>(lane->size()) : 1);
            // Near an end of the path several fragments may be held at the same end node; the
            // random offset below can still part them.
            const int ni = std::clamp(static_cast<int>(self->extra.get("_node_ni").number_or(1) + node_offset - i * spread), 1, last);
            dest = paths->node_pos({p, 1, ni}).value_or(to);
        } else {
            const double r = store_random(store).real();
            // The radius runs from 22.5 to 47.5 and the angles are evenly spaced: 3 fragments sit
            // at 120, 240 and 360 degrees.
            dest = point_on_ellipse(to, (50 * r + 45) / 2, 2 * std::numbers::pi * i / count);
        }
        dest.x += frandom(store, -jx, jx);
        dest.y += frandom(store, -jy, jy);
        EntityPtr f = tower_bullet(store, b.extra.get("fragment_name").string_or(""), pos_of(*self));
        // Every fragment uses the same name, so a failure ends the burst; the bomb is still
        // removed below.
        if (!f) break;
        const double k = static_cast<double>(store_random(store).integer(1, 2));
        f->bullet->to = dest;
        // Later fragments fly longer, by fts(i) taken once or twice at random, which spreads the
        // landings over time.
        f->bullet->flight_time = f->bullet->flight_time.value_or(0) + fts(i) * k;
        f->bullet->source_id = b.source_id;
        if (f->render && !f->render->sprites.empty()) sprite_at(f, 1).r = 100 * store_random(store).real() * std::numbers::pi / 180;
        queue_insert(store, f);
        // Counted for each fragment, so a burst of 4 reports 4 times.
        report(store, "CLUSTERED");
    }
    queue_remove(store, self);
}

// The figures come from the ray's template, as the chain's damage is kept there and not on the
// attack. If the template is not found, the damage keys stay unset while range and cooldown are
// still filled in.
TablePtr tesla_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_TOWER);
    const Attack& ray = *gun_attack(self, 1);
    const EntityPtr tmpl = ray.bullet && store.services.db ? store.services.db->find_template(ray.bullet->view()) : EntityPtr();
    const double factor = self->tower ? self->tower->damage_factor : 1;
    if (tmpl) {
        // A bounce damage of 35 and a factor of 1.5 give 52.5, shown as 53.
        info->set("damage_min", std::ceil(tmpl->extra.get("bounce_damage_min").number_or(0) * factor));
        info->set("damage_max", std::ceil(tmpl->extra.get("bounce_damage_max").number_or(0) * factor));
        // The damage type shown is that of the damage over time in the ray's modifier, not the
        // type of the ray's own hit.
        const std::string* mod = tmpl->bullet ? tmpl->bullet->mod.if_string() : nullptr;
        const EntityPtr m = mod ? store.services.db->find_template(*mod) : EntityPtr();
        if (m && m->dps) info->set("damage_type", static_cast<double>(m->dps->damage_type));
    }
    info->set("range", self->attacks->range);
    info->set("cooldown", ray.cooldown.value_or(0));
    return info;
}

Task<> tesla_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> ray = gun_attack(self, 1);
    // Fetched at the start, so the second attack must exist even while overcharge is not bought.
    Ref<Attack> overcharge = gun_attack(self, 2);
    ray->ts = now(store);
    for (;;) {
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        // The hook is empty because a new rank changes nothing on the attacks; `bolt` and
        // `overcharge` levels are read at release.
        poll_named_powers(self, [](std::string_view, double, Table&) {});
        if (stamp_passed(store, *ray)) {
            const double range = ray->max_range.value_or(self->attacks->range);
            if (auto found = gun_search(store, self, *ray, range)) {
                // This stamp starts both the cooldown and the wait for the release below.
                ray->ts = now(store);
                animation_start(self, ray->animation.value_or(k_shoot), std::nullopt, now(store), false, k_gun);
                while (!time_reached(now(store) - ray->ts, ray->shoot_time.value_or(0))) co_await next_tick();
                EntityPtr enemy = found->enemy;
                const double check = range * self->attacks->extra.get("range_check_factor").number_or(1);
                // The first target is kept unless it died, left the world or moved beyond the
                // widened range: with a range of 200 and a factor of 1.1 it is held up to 220. The
                // id lookup is needed because the pointer keeps a removed enemy's object alive.
                if (is_dead(*enemy) || !find_entity(store, enemy->id) || !is_inside_ellipse(pos_of(*enemy), tpos(self), check)) {
                    // A replacement must be within the plain range and is searched for without
                    // node prediction.
                    const auto again = find_foremost_enemy(store, store.entities, tpos(self), 0, range, std::nullopt,
                                                           ray->vis_flags, ray->vis_bans);
                    enemy = again ? again->enemy : EntityPtr();
                }
                const Vec2 at = pos_of(*self) + offset_at(ray->bullet_start_offset, 1);
                if (enemy) {
                    queue_sounds(store, ray->extra.get("sound_shoot"));
                    if (EntityPtr b = tower_bullet(store, ray->bullet ? ray->bullet->view() : "", at)) {
                        b->bullet->damage_factor = self->tower->damage_factor;
                        b->bullet->to = hit_point(*enemy);
                        b->bullet->target_id = enemy->id;
                        b->bullet->source_id = self->id;
                        // The ray's level picks the number of bounces from its `bounces_lvl` list.
                        b->bullet->level = named_power_level(*self, "bolt");
                        queue_insert(store, b);
                        if (const std::string* fx = ray->extra.get("start_fx").if_string()) start_effect(store, *fx, at);
                    }
                }
                // Stands outside the test for an enemy, so the discharge comes even when the ray
                // found nobody at release.
                if (const double level = named_power_level(*self, "overcharge"); level > 0) {
                    if (EntityPtr a = tower_entity(store, overcharge->extra.get("aura").string_or(""), pos_of(*self) + offset_at(overcharge->bullet_start_offset, 1));
                        a && a->aura) {
                        a->aura->source_id = self->id;
                        a->aura->level = level;
                        queue_insert(store, a);
                    }
                }
                Task<> anim = y_animation_wait(store, self, k_gun);
                co_await std::move(anim);
            }
        }
        all_sprites(store, self, k_idle, false);
        co_await next_tick();
    }
}

double next_bounce_factor(double factor, double inc, double floor) {
    return std::max(factor + inc, floor);
}

namespace {

// Compares template names, so a template derived from a listed one is not excluded. A value that
// is not a table excludes nobody.
bool excluded(const Value& list, const Entity& e) {
    const Table* t = list.if_table();
    if (!t) return false;
    for (std::size_t i = 1; i <= t->length(); ++i) {
        if (t->at(i).string_or("") == e.template_name.view()) return true;
    }
    return false;
}

// Keeps the ray between its two ends; false (and the target let go) when an
// end jumped too far in one tick.
bool track_ray(Store& store, const EntityPtr& self, Vec2& start, Vec2& end) {
    Bullet& b = *self->bullet;
    const EntityPtr target = find_entity(store, b.target_id);
    const EntityPtr source = find_entity(store, b.source_id);
    Vec2 e = b.to.value_or(end);
    // A living link follows the target's hit point; without it the ray holds the last end stored
    // in `b.to`.
    if (target && target->motion) e = hit_point(*target);
    Vec2 s = pos_of(*self);
    if (source && source->motion) s = hit_point(*source);
    // The larger of the two axis differences, not the straight distance: a step of (30, 40) counts
    // as 40.
    const auto jump = [](Vec2 a, Vec2 c) { return std::max(std::abs(a.x - c.x), std::abs(a.y - c.y)); };
    if (jump(s, start) > b.max_track_distance || jump(e, end) > b.max_track_distance) {
        behaviour_log(store).debug("(%s) ray_tesla jumped out of max_track_distance", std::to_string(self->id));
        if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).hidden = true;
        // Without the id the caller stops tracking, so the hidden ray is not moved again.
        b.target_id.reset();
        return false;
    }
    start = s;
    end = e;
    b.to = e;
    self->pos->x = s.x;
    self->pos->y = s.y;
    if (self->render && !self->render->sprites.empty()) {
        Sprite& sp = sprite_at(self, 1);
        sp.r = std::atan2(e.y - s.y, e.x - s.x);
        const double width = self->extra.get("image_width").number_or(1);
        // Stretches the image to span both ends: 150 units with an image width of 100 give 1.5. A
        // width of zero or less is replaced by 1 to avoid a bad division.
        const double sx = distance(s, e) / (width > 0 ? width : 1);
        // Short rays are thinner: a stretch of 0.2 gives 0.52, and from one third upwards the
        // value is held at 0.6 before the link's own scale.
        const double sy = std::clamp(0.4 + sx * 0.6, 0.0, 0.6) * self->extra.get("bounce_scale_y").number_or(1);
        sp.scale = Vec2{sx, sy};
    }
    return true;
}

}  // namespace

Task<> tesla_ray_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    Vec2 start = pos_of(*self);
    Vec2 end = b.to.value_or(start);
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).scale = Vec2{1, 1};
    if (target) {
        if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).ts = now(store);
        // When the ends are already too far apart, the link neither hits nor bounces and is
        // removed at once.
        if (track_ray(store, self, start, end)) {
            // The tower leaves `bounces` unset, while each bounce writes it on the next link, so
            // nil marks the head of the chain.
            const bool first = self->extra.get("bounces").is_nil();
            // An excluded enemy takes no damage and no hit effect, yet it joins the seen list and
            // the chain goes on from it.
            if (!excluded(self->extra.get("excluded_templates"), *target)) {
                double factor = 1;
                if (!first) {
                    const bool efficient = owned_upgrade(store, "engineer_efficiency") != nullptr;
                    factor = efficient ? 1 : self->extra.get("bounce_damage_factor").number_or(1);
                }
                // Whole numbers for the integer draw. A draw of 55 at a factor of 0.75 is floored
                // to 41; the tower's factor comes after that, so 1.5 makes it 61.5.
                const auto lo = static_cast<std::int64_t>(self->extra.get("bounce_damage_min").number_or(0));
                const auto hi = static_cast<std::int64_t>(self->extra.get("bounce_damage_max").number_or(0));
                if (EntityPtr d = store.services.db->create_entity("damage"); d && d->damage) {
                    // The tower's boosts carry along the chain.
                    d->damage->value = std::floor(static_cast<double>(store_random(store).integer(lo, hi)) * factor) *
                                       b.damage_factor;
                    d->damage->damage_type = b.damage_type;
                    d->damage->source_id = b.source_id;
                    d->damage->target_id = target->id;
                    d->damage->pop = b.pop;
                    d->damage->pop_chance = b.pop_chance;
                    d->damage->pop_conds = b.pop_conds;
                    queue_damage(store, d);
                }
                if (b.hit_fx) start_effect(store, b.hit_fx->view(), hit_point(*target));
            }
            Value seen = self->extra.get("seen_targets");
            if (!seen.if_table()) {
                seen = Value(Table::make());
                self->extra.set("seen_targets", seen);
            }
            // Recorded before the search for the next enemy, otherwise the nearest one would be
            // this target itself.
            seen.if_table()->push(static_cast<double>(target->id));
            if (first) {
                const Table* by_level = self->extra.get("bounces_lvl").if_table();
                // With a list of {2, 3}, level 0 gives 2 bounces and level 1 gives 3; a level past
                // the end gives none.
                const auto level = static_cast<std::size_t>(b.level);
                // The list counts from bolt level 0.
                self->extra.set("bounces", by_level && level + 1 <= by_level->length() ? by_level->at(level + 1).number_or(0) : 0);
            }
            const double bounces = self->extra.get("bounces").number_or(0);
            if (bounces > 0) {
                const double wait_from = now(store);
                while (!time_reached(now(store) - wait_from, self->extra.get("bounce_delay").number_or(0))) co_await next_tick();
                const Table* seen_list = seen.if_table();
                const auto flags = static_cast<std::uint32_t>(self->extra.get("bounce_vis_flags").number_or(0));
                const auto bans = static_cast<std::uint32_t>(self->extra.get("bounce_vis_bans").number_or(0));
                // The target may have left the world during the delay; the search then starts from
                // the last tracked end.
                const Vec2 from = find_entity(store, target->id) ? pos_of(*target) : end;
                const auto next = find_nearest_enemy(store, store.entities, from, 0, self->extra.get("bounce_range").number_or(0),
                                                     flags, bans, [seen_list](const EntityPtr& e, Vec2) {
                                                         for (std::size_t i = 1; i <= seen_list->length(); ++i) {
                                                             if (seen_list->at(i).number_or(-1) == static_cast<double>(e->id)) return false;
                                                         }
                                                         return true;
                                                     });
                if (next) {
                    const EntityPtr n = next->target;
                    behaviour_log(store).debug("ray_tesla bounce from %s to %s dist:%s", std::to_string(target->id),
                                               std::to_string(n->id), std::to_string(distance(end, pos_of(*n))));
                    if (EntityPtr r = tower_bullet(store, self->template_name.view(), end)) {
                        r->bullet->to = pos_of(*n);
                        r->bullet->target_id = n->id;
                        // Naming the enemy just hit as the source lets track_ray move the next
                        // link's start along with it.
                        r->bullet->source_id = target->id;
                        r->bullet->level = b.level;
                        r->bullet->damage_factor = b.damage_factor;
                        // Counts down to 0, so a chain that starts with 2 bounces has three links.
                        r->extra.set("bounces", bounces - 1);
                        const EntityPtr tmpl = store.services.db->find_template(self->template_name.view());
                        // Read from the template and not from this link, so the thinning does not
                        // multiply along the chain.
                        const double scale = tmpl ? tmpl->extra.get("bounce_scale_y").number_or(1) : 1;
                        r->extra.set("bounce_scale_y", scale * self->extra.get("bounce_scale_y_factor").number_or(1));
                        r->extra.set("seen_targets", seen);
                        r->extra.set("bounce_damage_factor",
                                     next_bounce_factor(self->extra.get("bounce_damage_factor").number_or(1),
                                                        self->extra.get("bounce_damage_factor_inc").number_or(0),
                                                        self->extra.get("bounce_damage_factor_min").number_or(0)));
                        queue_insert(store, r);
                    }
                }
            }
            // The link stays until its animation ends, following both enemies meanwhile. One
            // without a sprite is removed straight away.
            while (self->render && !self->render->sprites.empty() && !animation_finished(store, self, 1)) {
                if (b.target_id) track_ray(store, self, start, end);
                co_await next_tick();
            }
        }
    }
    queue_remove(store, self);
}

// A single blow and not a repeated one: it waits out `duration`, strikes those in the radius at
// that moment, then lasts until its animation ends.
Task<> tesla_overcharge_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Aura& au = *self->aura;
    const bool has_sprite = self->render && !self->render->sprites.empty();
    if (has_sprite) animation_start(self, Name("run"), std::nullopt, now(store), false, 1);
    const double from = now(store);
    while (!time_reached(now(store) - from, au.duration)) co_await next_tick();
    // A temporary attack filled from the aura, so the shared damage helper can work out the value
    // for the level.
    Attack blow;
    blow.damage_min = au.damage_min.value_or(0);
    blow.damage_max = au.damage_max.value_or(0);
    blow.damage_inc = au.damage_inc;
    // Copied only when the aura has a number, so otherwise the attack keeps its own default.
    if (au.extra.get("damage_min_inc").is_number()) blow.damage_min_inc = au.extra.get("damage_min_inc").as_number();
    if (au.extra.get("damage_max_inc").is_number()) blow.damage_max_inc = au.extra.get("damage_max_inc").as_number();
    blow.damage_type = au.damage_type;
    blow.level = au.level;
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0, au.radius, au.vis_flags, au.vis_bans)) {
        if (EntityPtr d = create_attack_damage(store, blow, e->id, self->id)) queue_damage(store, d);
        // The exclusion list spares an enemy the modifier alone; its damage is already queued
        // above.
        if (au.mod && !excluded(au.extra.get("excluded_templates"), *e)) {
            if (EntityPtr m = tower_entity(store, au.mod->view(), pos_of(*e)); m && m->modifier) {
                m->modifier->target_id = e->id;
                m->modifier->source_id = self->id;
                queue_insert(store, m);
            }
        }
    }
    if (has_sprite) {
        Task<> anim = y_animation_wait(store, self, 1);
        co_await std::move(anim);
    }
    queue_remove(store, self);
}

// The cluster bomb's row has its own insert step, which looks up the `bomb` record by name when a
// bomb is inserted, so that record must be registered by then.
void register_zq1_engineer_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_engineer", {.update = &zq1_engineer_update}, RowWrites::replaces},
        {"tower_bfg", {.update = &big_gun_update}},
        {"bomb_cluster", {.insert = &cluster_bomb_insert, .update = &cluster_bomb_update}},
        {"tower_tesla", {.update = &tesla_update, .get_info = &tesla_get_info}},
        {"ray_tesla", {.update = &tesla_ray_update}},
        {"aura_tesla_overcharge", {.update = &tesla_overcharge_update}},
    });
}

}  // namespace zq::game
