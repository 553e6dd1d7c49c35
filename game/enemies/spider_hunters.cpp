/*
 * Gives several spiders their special behaviour, on top of the common enemy loops. The leaper and
 * the son of Zedivodi share one pattern: a check that runs while the enemy walks (for the son,
 * also while it fights) picks a target and sets a latch, the loop's special sees the latch and
 * runs the attack, and the attack clears it. Check and attack share that state through a shared
 * pointer held by the closures. The stage-11 spider inserts separate eyes that follow it by id,
 * and the dropped spider plays its fall and then lives as a mixed enemy.
 */
#include "game/enemies/spider_hunters.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

constexpr double k_eyes_aspect = 0.63;       // the shadow's reach is rounder than a range
constexpr double k_eyes_extra_radius = 110;  // beyond the shadow's own aura radius
// The comparison is strict, so group 9 is the last that can get eyes.
constexpr double k_eyes_last_wave_group = 10;
// At 14 units up the shadow's scale is (70 - 14) / 70 = 0.8; from 35 units up it stays at 0.5.
constexpr double k_leap_shadow_height = 70;

Task<> y_rest_as_mixed(Store& store, EntityPtr self, Ref<MainScript> script) {
    const UpdateHook mixed = store.services.db ? store.services.db->scripts().get("enemy_mixed").update : nullptr;
    if (!mixed) co_return;
    Task<> rest = mixed(self, store, script);
    co_await std::move(rest);
}

// ---------------------------------------------------------------------------
// Stage-11 spider and its eyes

bool stage_11_spider_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Comes first, so a spider that is refused leaves no eyes behind.
    if (!enemy_basic_insert(self, store, script)) return false;
    const double draw = game_random(store).real();
    // With a `chance` of 0.3 a draw of 0.25 gives eyes and 0.4 does not. The draw is made whatever
    // the wave group, so random numbers are used up alike in late waves.
    if (draw <= num(free_field(*self, "chance")) && store.wave_group_number < k_eyes_last_wave_group) {
        if (const std::optional<Name> eyes_t = name_of(free_field(*self, "eyes_t"))) {
            if (EntityPtr eyes = make_at(store, eyes_t->view(), where(*self))) {
                eyes->extra.set("target_id", Value(self->id));
                queue_insert(store, eyes);
            }
        }
    }
    return true;
}

void restart_fade(Store& store, Entity& eyes, const Value& keys) {
    if (!eyes.tween || eyes.tween->props.empty() || !keys.is_table()) return;
    std::vector<Value> list;
    // The tween gets its own copies, so nothing done to its keys can reach the table the fade came
    // from.
    for (const Value& k : keys.if_table()->array()) list.push_back(k.deep_copy());
    eyes.tween->props.front()->keys = std::move(list);
    // The new keys are timed from now; with the old start time the fade would begin partway
    // through or already be over.
    eyes.tween->ts = store.tick_ts;
    eyes.tween->disabled = false;
}

// `radius` is the horizontal reach and `radius * aspect` the vertical one. With radius 100 and
// aspect 0.63, a point 70 units to the side is inside (0.49), while one 70 units above is outside
// (70 / 63 squared is about 1.23).
bool inside_ellipse_of(Vec2 p, Vec2 centre, double radius, double aspect) {
    if (radius <= 0) return false;
    const double dx = (p.x - centre.x) / radius;
    const double dy = (p.y - centre.y) / (radius * aspect);
    return dx * dx + dy * dy <= 1;
}

Task<> stage_11_spider_eyes_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EntityPtr spider = find_entity(store, static_cast<EntityId>(num(free_field(*self, "target_id"))));
    if (!spider || !spider->pos) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = spider->pos;
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    }
    if (self->tween) self->tween->ts = store.tick_ts;
    EntityPtr shadow;
    if (const std::optional<Name> shadow_t = name_of(free_field(*self, "shadow_t"))) {
        // Looked up once, before the loop: a shadow that appears later is not noticed, and without
        // one the eyes never start a fade here.
        const std::vector<EntityPtr> found = find_all_t(&store, shadow_t->view());
        if (!found.empty()) shadow = found.front();
    }
    bool hidden = false;
    for (;;) {
        // Looked up by id on each tick, since the spider can leave the store between ticks; the
        // eyes go as soon as it is dead, gone or about to be removed.
        spider = find_entity(store, spider->id);
        if (!spider || is_dead(*spider) || spider->pending_removal) break;
        const bool still = spider->motion && spider->motion->max_speed == 0;
        const Vec2 dest = spider->motion ? spider->motion->dest : where(*spider);
        const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name(still ? "idle" : "walk"), dest);
        if (facing) animation_start(self, facing->name, facing->flip, store.tick_ts, true, 1);
        if (shadow && shadow->aura && shadow->pos) {
            const bool inside = inside_ellipse_of(where(*self), where(*shadow), shadow->aura->radius + k_eyes_extra_radius,
                                                  k_eyes_aspect);
            // `hidden` remembers the side of the edge, so a fade starts only on crossing it;
            // restarting it on each tick would hold it at its first key.
            if (!hidden && inside) {
                hidden = true;
                restart_fade(store, *self, free_field(*self, "remove_keys"));
            } else if (hidden && !inside) {
                hidden = false;
                restart_fade(store, *self, free_field(*self, "insert_keys"));
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Dropped giant spider

Task<> giant_spider_dropped_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The fall faces the way the spider will walk: next node at x 290 and this one at 300 means
    // mirrored. On the last node there is no next one, and it stays unmirrored.
    bool mirrored = false;
    if (const PathDb* paths = store.services.path_db; paths && self->nav_path) {
        const NavPath& np = *self->nav_path;
        const std::optional<Vec2> here = paths->node_pos({static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni)});
        const std::optional<Vec2> next =
            paths->node_pos({static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni) + 1});
        mirrored = here && next && next->x < here->x;
    }
    Task<> drop = y_animation_play(store, self, name_of(free_field(*self, "drop_anim")), mirrored, store.tick_ts, 1, 1);
    co_await std::move(drop);
    Task<> rest = y_rest_as_mixed(store, self, script);
    co_await std::move(rest);
}

// ---------------------------------------------------------------------------
// Leaper spider

std::optional<Name> leap_animation(const Attack& leap, std::size_t i) {
    // The entries are used by position: 1 for take-off, 2 for rising, 3 for falling and 4 for
    // landing. A leap without the list yields no name.
    const Table* list = leap.extra.get("animations").if_table();
    return list ? name_of(list->at(i)) : std::nullopt;
}

// A soldier fighting nobody, on the spider's path ahead of it within the
// record's node window.
bool free_soldier_ahead(const Store& store, const Entity& spider, const Entity& soldier, const Attack& leap) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !soldier.soldier || soldier.soldier->target_id) return false;
    const int pi = static_cast<int>(spider.nav_path->pi);
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    const std::vector<NearestNode> near = paths->nearest_nodes(soldier.pos->x, soldier.pos->y, q);
    if (near.empty()) return false;
    const double width = paths->path_width(pi).value_or(PathDb::default_path_width);
    if (!(near.front().dist < width) || !paths->is_node_valid(pi, near.front().ni)) return false;
    // With the spider on node 20 and the soldier nearest to node 35, `ahead` is 15, and a window
    // of 10 to 30 accepts it. Soldiers level with the spider or behind it fail even if `min_nodes`
    // is 0.
    const double ahead = near.front().ni - spider.nav_path->ni;
    return ahead > 0 && ahead >= num(leap.extra.get("min_nodes")) && ahead <= num(leap.extra.get("max_nodes"));
}

// Written by `leap_check` and used by `y_leap`. The latch marks a leap that is chosen but not
// finished, and `last_check` moves only when a target is found.
struct LeapState {
    bool latched = false;
    double last_check = 0;
    EntityPtr target;
};

bool leap_check(Store& store, const EntityPtr& self, const Attack& leap, LeapState& st) {
    // Keeps answering yes until the leap is over, so the walk goes on yielding to the special
    // without choosing another target.
    if (st.latched) return true;
    if (!self->enemy->blockers.empty()) return false;
    // The cheap time tests come before the scan over the whole store.
    if (!time_reached(store.tick_ts - st.last_check, LATCH_CHECK_INTERVAL) || !cooldown_reached(store, leap)) return false;
    const std::optional<int> left = nodes_left(store, *self);
    if (!left || *left <= num(leap.extra.get("max_nodes_to_exit"))) return false;
    std::vector<EntityPtr> found;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal || !e->soldier || !e->vis || !e->health || !e->pos || is_dead(*e)) continue;
        if (!flags_pass(*e->vis, leap.vis_flags, leap.vis_bans)) continue;
        if (free_soldier_ahead(store, *self, *e, leap)) found.push_back(e);
    }
    if (found.empty()) return false;
    const Vec2 at = where(*self);
    // Nearest in a straight line, not in nodes; only the first entry is used.
    std::sort(found.begin(), found.end(), [&](const EntityPtr& l, const EntityPtr& r) {
        return distance(where(*l), at) < distance(where(*r), at);
    });
    st.target = found.front();
    st.last_check = store.tick_ts;
    st.latched = true;
    return true;
}

// The spider flies on its own bullet component, which the caller has to have checked. `_flying` is
// set for exactly the span of the arc and cleared to nil afterwards.
Task<> y_leap_flight(Store& store, EntityPtr self, Vec2 dest, const Attack& leap) {
    Bullet& b = *self->bullet;
    self->extra.set("_flying", Value(true));
    const Vec2 from = where(*self);
    b.from = from;
    b.to = dest;
    b.ts = store.tick_ts;
    const double flight = b.flight_time.value_or(0);
    // Solved from both ends and the flight time, so that the arc comes down at `dest` when
    // `flight` has passed.
    b.speed = initial_parabola_speed(from, dest, flight, b.g);
    while (!time_reached(store.tick_ts - *b.ts + store.tick_length, flight)) {
        co_await next_tick();
        const double t = store.tick_ts - *b.ts;
        const Vec2 last = where(*self);
        const Vec2 p = position_in_parabola(t, from, b.speed, b.g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        const double ground = from.y + (dest.y - from.y) * t / flight;
        if (Sprite* shadow = find_sprite(*self, 2)) {
            // The shadow is a sprite of the spider and would rise with it, so its offset cancels
            // the height: ground 300 and spider 340 give -40, and the scale, 30 / 70, is raised to
            // 0.5.
            shadow->offset.y = ground - p.y;
            const double scale = std::clamp((k_leap_shadow_height - (p.y - ground)) / k_leap_shadow_height, 0.5, 1.0);
            shadow->scale = Vec2{scale, scale};
        }
        animation_start(self, leap_animation(leap, p.y > last.y ? 2 : 3), std::nullopt, store.tick_ts, false, 1, true);
        if (Sprite* body = find_sprite(*self, 1); body && b.hide_radius)
            body->hidden = distance(p, from) < *b.hide_radius || distance(p, dest) < *b.hide_radius;
    }
    if (Sprite* shadow = find_sprite(*self, 2)) shadow->offset.y = 0;
    self->extra.set("_flying", Value());
}

Task<bool> y_leap(Store& store, EntityPtr self, Ref<Attack> leap, std::shared_ptr<LeapState> st) {
    leap->ts = store.tick_ts;
    const EntityPtr soldier = st->target;
    const Vec2 s = where(*soldier);
    // Aims for the soldier's side that the spider comes from: soldier at x 200, spider at 260 and
    // a slot of 20 give a landing at 220.
    const double d = where(*self).x > s.x ? 1 : -1;
    const Vec2 slot = self->enemy->melee_slot;
    Vec2 landing = s + Vec2{slot.x * d, slot.y};
    const PathDb* paths = store.services.path_db;
    const double width = paths ? paths->path_width(static_cast<int>(self->nav_path->pi)).value_or(PathDb::default_path_width)
                               : PathDb::default_path_width;
    // A landing too far from any path moves to the soldier's other side, 180 in that example,
    // which is not tested again.
    if (paths && !paths->point_within_distance(landing.x, landing.y, width)) landing = s + Vec2{-slot.x * d, slot.y};
    set_heading(self, landing);
    Task<> take_off = y_animation_play(store, self, leap_animation(*leap, 1), landing.x < where(*self).x, store.tick_ts, 1, 1);
    co_await std::move(take_off);
    animation_start(self, leap_animation(*leap, 2), std::nullopt, store.tick_ts, false, 1, true);
    std::optional<BanHandle> bans;
    // Keeps soldiers from blocking the spider in mid-air. The ban and the raised draw order must
    // both be undone after the flight, or the landed spider would stay unblockable and drawn among
    // the bullets.
    if (self->vis) bans = push_bans(store, *self->vis, F_BLOCK);
    if (Sprite* body = find_sprite(*self, 1)) body->z = Z_BULLETS;
    Task<> flight = y_leap_flight(store, self, landing, *leap);
    co_await std::move(flight);
    if (Sprite* body = find_sprite(*self, 1)) body->z = Z_OBJECTS;
    if (bans && self->vis) pop_bans(store, *self->vis, *bans);
    if (paths) {
        // The flight moved the position but not the path node. Without this the spider would walk
        // on from the node it left; if no valid node is found, it does keep the old one.
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(self->nav_path->pi)};
        q.lanes = {1, 2, 3};
        q.valid_only = true;
        const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
        if (!near.empty()) {
            self->nav_path->spi = near.front().spi;
            self->nav_path->ni = near.front().ni;
        }
    }
    set_heading(self, where(*soldier));
    Task<> land = y_animation_play(store, self, leap_animation(*leap, 4), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(land);
    // Cleared only after the landing animation, so `leap_check` cannot choose a new target during
    // the leap.
    st->latched = false;
    co_return true;
}

Task<> leaper_spider_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> leap = first_timed_attack(*self);
    if (!leap || !self->bullet) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    auto st = std::make_shared<LeapState>();
    // The cooldown counts from here, so a new spider does not leap at once.
    leap->ts = store.tick_ts;
    st->last_check = store.tick_ts;
    EnemyLoop loop;
    // The special only reads the latch; the search for a target happens in `walk_break`, so a leap
    // can start only out of walking.
    loop.specials.push_back({[st](Store&, const EntityPtr&) { return st->latched; },
                             [leap, st](Store& s, EntityPtr e) { return y_leap(s, std::move(e), leap, st); }});
    loop.walk_break = [leap, st](Store& s, const EntityPtr& e) { return leap_check(s, e, *leap, *st); };
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// ---------------------------------------------------------------------------
// Son of Zedivodi

struct CocoonState {
    bool latched = false;
    double last_check = 0;
    EntityPtr chosen;
};

bool cocoon_check(Store& store, const EntityPtr& self, const Attack& cocoon, CocoonState& st) {
    if (st.latched) return true;
    if (!time_reached(store.tick_ts - st.last_check, LATCH_CHECK_INTERVAL) || !cooldown_reached(store, cocoon))
        return false;
    if (self->enemy->blockers.empty()) return false;
    st.chosen = nullptr;
    // Takes the first suitable blocker in list order, not the nearest. Soldiers already stunned or
    // immune to stun are passed over, as the cocoon would be wasted on them.
    for (EntityId id : self->enemy->blockers) {
        const EntityPtr b = find_entity(store, id);
        if (!b || !b->unit || b->unit->ignore_stun || b->unit->is_stunned) continue;
        if (!b->vis || !flags_pass(*b->vis, cocoon.vis_flags, cocoon.vis_bans)) continue;
        st.chosen = b;
        break;
    }
    if (!st.chosen) return false;
    st.last_check = store.tick_ts;
    st.latched = true;
    return true;
}

// The soldier may have died, left the store or stopped blocking during the trap time, so the
// choice made earlier is tested again.
bool still_blocking(const Store& store, const Entity& self, const EntityPtr& soldier) {
    const auto& list = self.enemy->blockers;
    return soldier && !is_dead(*soldier) && find_entity(store, soldier->id) &&
           std::find(list.begin(), list.end(), soldier->id) != list.end();
}

Task<bool> y_cocoon(Store& store, EntityPtr self, Ref<Attack> cocoon, std::shared_ptr<CocoonState> st) {
    queue_sound(store, cocoon->sound, cocoon->sound_args);
    if (st->chosen) {
        Task<bool> facing = y_wait_for_blocker(store, self, st->chosen);
        if (!(co_await std::move(facing))) {
            st->chosen = nullptr;
            co_return false;
        }
    }
    // Latch and cooldown are settled before the trap time starts, so an interruption from here on
    // leaves no latch set and still costs the full cooldown.
    st->latched = false;
    cocoon->ts = store.tick_ts;
    animation_start(self, cocoon->animation, std::nullopt, store.tick_ts, false, 1, true);
    Task<bool> trapping = y_enemy_wait(store, self, num(cocoon->extra.get("trap_time")));
    // A true result means the wait was cut short, and the cocoon is then not applied.
    if (co_await std::move(trapping)) co_return false;
    if (!is_dead(*self) && !is_stunned(*self) && still_blocking(store, *self, st->chosen)) {
        if (const std::optional<Name>& mod_t = cocoon->mod) {
            if (EntityPtr mod = make_at(store, mod_t->view(), where(*st->chosen)); mod && mod->modifier) {
                mod->modifier->target_id = st->chosen->id;
                mod->modifier->source_id = self->id;
                queue_insert(store, mod);
            }
        }
        // The soldier leaves the fight even if no modifier could be made, which frees the enemy to
        // walk on.
        unblock_target(store, *st->chosen);
    }
    Task<> ending = y_animation_wait(store, self);
    co_await std::move(ending);
    co_return true;
}

Task<> son_of_zedivodi_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> cocoon = first_timed_attack(*self);
    // Hatching plays out before the timers are set below, so its length does not count towards the
    // first cooldown.
    if (free_field(*self, "spawned_from_egg").truthy()) {
        Task<> out = y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(out);
    }
    if (!cocoon) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    auto st = std::make_shared<CocoonState>();
    cocoon->ts = store.tick_ts;
    st->last_check = store.tick_ts;
    // One check serves both breaks. It needs a blocker, so it can latch during melee as well as at
    // the moment the walk is stopped, and both copies share the same state.
    EnemyBreakFn check = [cocoon, st](Store& s, const EntityPtr& e) { return cocoon_check(s, e, *cocoon, *st); };
    EnemyLoop loop;
    loop.specials.push_back({[st](Store&, const EntityPtr&) { return st->latched; },
                             [cocoon, st](Store& s, EntityPtr e) { return y_cocoon(s, std::move(e), cocoon, st); }});
    loop.walk_break = check;
    loop.melee_break = check;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

}  // namespace

void register_spider_hunter_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_stage_11_spider"].insert = &stage_11_spider_insert;
    s["decal_stage_11_spider_eyes"].update = &stage_11_spider_eyes_update;
    s["enemy_giant_spider_dropped"].update = &giant_spider_dropped_update;
    s["enemy_leaper_spider"].update = &leaper_spider_update;
    s["enemy_son_of_zedivodi"].update = &son_of_zedivodi_update;
}

}  // namespace zq::game
