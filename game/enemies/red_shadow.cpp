/*
 * Drives three enemies, each built around a trick whose settings come from the entity's first
 * timed attack. An update coroutine sets up its state, then loops through death and stun, any
 * trick that is due, and a step of mixed walking and fighting. Break tests handed to that step
 * look for the moment to act but cannot wait, so they end the step and leave the animated part to
 * the next pass. The state is held by shared pointer because tests and coroutine both use it.
 * Distances are counted in path nodes left to the exit, which keeps tricks from starting too close
 * to it.
 */
#include "game/enemies/red_shadow.hpp"

#include <cmath>
#include <memory>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"

namespace zq::game {
namespace {

// A sound event of the entity heard `delay` seconds late, in step with its
// animation.
void queue_event_late(Store& store, const Entity& e, std::string_view key, double delay) {
    // An entity with no sound events stays silent; for the others the delay travels as an option
    // table beside the sound.
    if (!e.sound_events) return;
    TablePtr args = Table::make();
    args->set("delay", delay);
    queue_sounds(store, e.sound_events->extra.get(key), Value(args));
}

// The safe distance of a path: the stage's entry for the path, else for
// any path of the stage, else the record's own.
std::optional<double> safe_nodes(const Store& store, const Attack& a, int pi) {
    // With stage entries {1: 20, -1: 30}, path 1 yields 20 and path 2 yields 30. A stage with no
    // entry, or an entry that is not a number, falls through to the record's own value, and
    // nullopt means that no limit is set at all.
    const Value& by_stage = a.extra.get("safe_nodes_to_exit_on_stages");
    if (const Table* stages = by_stage.if_table()) {
        if (const Table* paths = stages->get(Key(store.level_idx)).if_table()) {
            if (paths->get(Key(static_cast<double>(pi))).is_number()) return paths->get(Key(static_cast<double>(pi))).as_number();
            if (paths->get(Key(-1.0)).is_number()) return paths->get(Key(-1.0)).as_number();
        }
    }
    const Value& own = a.extra.get("safe_nodes_to_exit");
    return own.is_number() ? std::optional<double>(own.as_number()) : std::nullopt;
}

// Counts the nodes between ni and the path's end: end 100 and node 40 give 60. Without a path
// database or a known end the result is 0, which lies under any positive safe distance and so
// holds the tricks back.
int exit_distance(const Store& store, int pi, int ni) {
    const PathDb* paths = store.services.path_db;
    return (paths ? paths->get_end_node(pi).value_or(ni) : ni) - ni;
}

int own_exit_distance(const Store& store, const Entity& e) {
    return exit_distance(store, static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->ni));
}


// Switches just the first ranged and the first melee attack; further attacks in either list keep
// their state.
void enable_first(const Entity& e, bool on) {
    if (e.ranged && !e.ranged->attacks.empty()) e.ranged->attacks.front()->disabled = !on;
    if (e.melee && !e.melee->attacks.empty()) e.melee->attacks.front()->disabled = !on;
}

// ---------------------------------------------------------------------------
// Grizzly

struct Rage {
    Ref<Attack> rec;
    // Speed when the update starts, the base against which a slow is measured.
    double normal_speed = 0;
    // Deep copy of the walk names from before the rage, put back when it ends.
    Value walk;
    double safe = 0;
    bool raging = false;
    // Set when the rage ends, and not cleared again, which limits the grizzly to one rage.
    bool spent = false;
    // Raised by rage_check and lowered by the update loop when it plays the roar.
    bool play = false;
};

// Swaps the walk animation names of the first sprite. The names are copied deeply so that the
// sprite does not share a table with the attack record or the saved walk.
void set_walk(const EntityPtr& e, const Value& names) {
    if (!e->render || e->render->sprites.empty()) return;
    Sprite& s = *e->render->sprites.front();
    if (!s.angles.is_table()) s.angles = Value(Table::make());
    s.angles.as_table()->set("walk", names.deep_copy());
}

// Moves the rage through waiting, raging and spent, one change per call at most. It is called as a
// break test, so it changes speed, walk and health bar at once and leaves the roar to the loop
// through the play flag.
void rage_check(Store& store, const EntityPtr& self, Rage& r) {
    if (r.spent) return;
    const double left = own_exit_distance(store, *self);
    const double rage_speed = r.rec->extra.get("speed").number_or(r.normal_speed);
    if (r.raging) {
        // The rage ends at a lower distance than it may start at: with a safe distance of 40 it
        // can start at 40 nodes or more and runs on until fewer than 34 are left, so it does not
        // stop right after starting.
        if (!self->enemy->blockers.empty() || left < 0.85 * r.safe) {
            r.raging = false;
            r.spent = true;
            // A slow applied meanwhile carries over.
            self->motion->max_speed = r.normal_speed * (self->motion->max_speed / rage_speed);
            set_walk(self, r.walk);
            if (self->health_bar) self->health_bar->offset = Vec2{0, 39};
        }
        return;
    }
    if (left < r.safe) return;
    const Health& h = *self->health;
    // Unset hit points count as full health. Without a threshold in the record the limit is 0, so
    // no living grizzly enrages.
    if (h.hp.value_or(h.hp_max) / h.hp_max <= r.rec->extra.get("health_percentage").number_or(0)) {
        r.raging = true;
        // Scaling by the current ratio keeps a slow in force. With a normal speed of 30 slowed to
        // 15 and a rage speed of 90, this gives 90 * 15 / 30 = 45, and the end of the rage turns
        // 45 back into 30 * 45 / 90 = 15.
        self->motion->max_speed = rage_speed * (self->motion->max_speed / r.normal_speed);
        set_walk(self, r.rec->extra.get("walk_anims"));
        queue_event_late(store, *self, "rage", 0.3);
        r.play = true;
        if (self->health_bar) self->health_bar->offset = Vec2{0, 45};
    }
}

// Runs the grizzly. Without a timed attack there is nothing to enrage by, and it gets the plain
// enemy loop instead.
Task<> enemy_grizzly_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto r = std::make_shared<Rage>();
    r->rec = first_timed_attack(*self);
    if (!r->rec) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // Speed and walk names must be saved before the first check runs, since the rage overwrites
    // both.
    r->normal_speed = self->motion->max_speed;
    if (self->render && !self->render->sprites.empty()) r->walk = rec(self->render->sprites.front()->angles, "walk").deep_copy();
    r->safe = safe_nodes(store, *r->rec, static_cast<int>(self->nav_path->pi)).value_or(0);
    // The check does its work and never breaks; the rage's roar is played
    // by the pass, since a break test cannot wait.
    EnemyBreakFn check = [r](Store& s, const EntityPtr& e) {
        rage_check(s, e, *r);
        // Turns true when the rage starts and stays so until the loop clears the flag, which
        // brings control back there for the roar.
        return r->play;
    };
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        // A stun leaves the play flag up, so a roar that is due comes after it.
        if (hold == EnemyHold::stunned) continue;
        if (r->play) {
            r->play = false;
            co_await y_animation_play(store, self, Name("rage"), std::nullopt, store.tick_ts, 1);
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, check, check);
        if (co_await std::move(step)) co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Trickster

struct Shadow {
    Ref<Attack> rec;
    double safe = 0;
    // The two pending flags are orders from the break tests to the loop; while one is up, its test
    // does not fire again.
    bool vanish_pending = false;
    bool return_pending = false;
    bool invisible = false;
    // Handle of the bans pushed while vanishing, needed to take exactly those off again.
    BanHandle row;
    // Kept as an id and looked up at each use, so a trail that has left the store is simply
    // skipped.
    EntityId trail = 0;
};

bool should_vanish(Store& store, const EntityPtr& self, Shadow& sh) {
    // The state, distance and cooldown tests come first, so the soldier search runs just when a
    // vanish is otherwise possible.
    if (sh.vanish_pending || sh.invisible || own_exit_distance(store, *self) < sh.safe || !cooldown_passed(store, *sh.rec))
        return false;
    if (!find_nearest_soldier(store, store.entities, where(*self), 0, sh.rec->extra.get("detection_range").number_or(0), F_BLOCK, 0))
        return false;
    sh.vanish_pending = true;
    return true;
}

bool should_return(const Store& store, Shadow& sh) {
    // The time runs from the stamp y_vanish sets at its start, so the duration includes the cast.
    // The cooldown uses the same stamp: vanishing at 100 with duration 5 and cooldown 12, it is
    // due back at 105 and may vanish again around 112.
    if (sh.return_pending || !sh.invisible || !time_passed(store.tick_ts - sh.rec->ts, sh.rec->duration.value_or(0))) return false;
    sh.return_pending = true;
    return true;
}

void trail_emits(Store& store, const Shadow& sh, bool on) {
    if (EntityPtr t = find_entity(store, sh.trail); t && t->particle_system) t->particle_system->emit = on;
}

void place(Store& store, const Value& name, Vec2 at) {
    if (const std::optional<Name> n = name_of(name)) insert_sprite(store, n->view(), at);
}

// Turns the trickster into its shadow over several ticks. The result is false when it dies during
// the cast, and the loop then goes to its death branch; do_return undoes the changes made here.
Task<bool> y_vanish(Store& store, EntityPtr self, std::shared_ptr<Shadow> sh) {
    Attack& a = *sh->rec;
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->prefix = name_of(a.extra.get("prefix"));
    a.ts = store.tick_ts;
    sh->vanish_pending = false;
    // Bans, stun immunity and release of the blockers take effect before the first wait, so the
    // trickster is already out of reach while the animation plays.
    sh->row = push_bans(store, *self->vis, static_cast<std::uint32_t>(num(free_field(*self, "shadow_vis_bans")))).value_or(BanHandle{});
    self->unit->ignore_stun = true;
    unblock_all(store, *self);
    sh->invisible = true;
    enable_first(*self, false);
    queue_event_late(store, *self, "invisible", 0.5);
    animation_start(self, a.animation, std::nullopt, store.tick_ts, true, 1, true);
    const bool broken = co_await y_enemy_wait(store, self, a.cast_time.value_or(0));
    if (broken && is_dead(*self)) co_return false;
    // The effect appears at the cast time, partway through the animation; the trail starts once
    // the animation is over.
    place(store, a.extra.get("fx"), where(*self));
    co_await y_enemy_animation_wait(store, self);
    trail_emits(store, *sh, true);
    co_return true;
}

void do_return(Store& store, const EntityPtr& self, Shadow& sh) {
    sh.return_pending = false;
    sh.invisible = false;
    // The handle is cleared after the pop so that the same bans are not taken off twice.
    if (sh.row) pop_bans(store, *self->vis, sh.row);
    sh.row = {};
    self->unit->ignore_stun = false;
    enable_first(*self, true);
    if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->prefix = name_of(free_field(*self, "old_prefix"));
    place(store, sh.rec->extra.get("fx"), where(*self));
    trail_emits(store, sh, false);
}

Task<> enemy_trickster_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    auto sh = std::make_shared<Shadow>();
    sh->rec = first_timed_attack(*self);
    if (!sh->rec) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    Sprite* body = self->render && !self->render->sprites.empty() ? self->render->sprites.front().get() : nullptr;
    // The prefix is saved just when none is stored yet, so starting the update again on a vanished
    // trickster does not save the shadow's prefix as the normal one. The next line then restores
    // the normal look.
    if (free_field(*self, "old_prefix").is_nil() && body && body->prefix) self->extra.set("old_prefix", Value(body->prefix->view()));
    if (body) body->prefix = name_of(free_field(*self, "old_prefix"));
    // Backdates the stamp so that the first vanish waits for first_cooldown instead of the full
    // cooldown: at time 50 with cooldown 12 and first_cooldown 3 it becomes 41, and 41 + 12 = 53.
    sh->rec->ts = store.tick_ts - sh->rec->cooldown.value_or(0) + sh->rec->extra.get("first_cooldown").number_or(0);
    sh->safe = safe_nodes(store, *sh->rec, static_cast<int>(self->nav_path->pi)).value_or(0);
    if (EntityPtr trail = make_at(store, "ps_trickster_trail", where(*self)); trail && trail->particle_system) {
        // The particle system tracks the trickster by id and stays quiet until y_vanish turns it
        // on.
        trail->particle_system->track_id = self->id;
        trail->particle_system->emit = false;
        sh->trail = trail->id;
        queue_insert(store, trail);
    }
    // The two tests exclude each other: vanishing needs a visible trickster, returning an
    // invisible one.
    EnemyBreakFn tests = [sh](Store& s, const EntityPtr& e) { return should_vanish(s, e, *sh) || should_return(s, *sh); };
    for (;;) {
        if (is_dead(*self)) {
            // The trail is silenced before the death sequence, since a trickster can die while
            // still a shadow.
            trail_emits(store, *sh, false);
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        // Pending orders wait behind the death and stun checks. After a full vanish the pass goes
        // on to walk in the same turn.
        if (sh->vanish_pending) {
            Task<bool> vanishing = y_vanish(store, self, sh);
            if (!co_await std::move(vanishing)) continue;
        }
        if (sh->return_pending) do_return(store, self, *sh);
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, tests, tests);
        if (co_await std::move(step)) co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Red shadow

struct Dive {
    Ref<Attack> rec;
    // When the current hold by blockers was first noticed; empty while nothing blocks the shadow.
    std::optional<double> held_since;
};

// Unit direction to the next node, with the index capped at the path's end. An offset of (30, 40)
// has length 50 and gives (0.6, 0.8). With no known node, or when standing on it, the result is
// the zero vector, and the ahead test in red_crow_target then turns nobody down.
Vec2 forward_of(const Store& store, const Entity& e) {
    const PathDb* paths = store.services.path_db;
    const int pi = static_cast<int>(e.nav_path->pi);
    const int end = paths ? paths->get_end_node(pi).value_or(0) : 0;
    const int next = std::min(end, static_cast<int>(e.nav_path->ni) + 1);
    const std::optional<Vec2> to = paths ? paths->node_pos({pi, static_cast<int>(e.nav_path->spi), next}) : std::nullopt;
    if (!to) return Vec2{};
    const Vec2 d = *to - where(e);
    const double len = length(d);
    return len > 0 ? d * (1 / len) : Vec2{};
}

// Takes the first valid node the path database finds near the point, on the given path or, without
// one, on any path.
std::optional<NearestNode> valid_node_of(const Store& store, Vec2 at, std::optional<int> pi = std::nullopt) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    NearestQuery q;
    q.valid_only = true;
    if (pi) q.paths = std::vector<int>{*pi};
    const std::vector<NearestNode> found = paths->nearest_nodes(at.x, at.y, q);
    if (found.empty()) return std::nullopt;
    return found.front();
}

// Decides whether a dive can start now and at whom. The break tests use just the yes or no, and
// the loop searches again before diving, so the soldier is chosen from the state at that moment.
EntityPtr red_crow_target(Store& store, const EntityPtr& self, Attack& a) {
    const PathDb* paths = store.services.path_db;
    if (!time_reached(store.tick_ts - a.ts, a.cooldown.value_or(0)) || !can_do_magic(*self) ||
        (paths && !paths->is_node_valid(static_cast<int>(self->nav_path->pi), static_cast<int>(self->nav_path->ni))))
        return {};
    const int own_exit = own_exit_distance(store, *self);
    const Vec2 forward = forward_of(store, *self);
    const Vec2 me = where(*self);
    TargetFilter fits = [&store, &a, own_exit, forward, me](const EntityPtr& s, Vec2) {
        if (a.extra.get("only_blocked_targets").truthy() && !(s->soldier && s->soldier->target_id)) return false;
        // The sign tells ahead from behind: facing (1, 0), a soldier at +120 gives 120 and stays,
        // one at -120 is dropped. One exactly to the side gives 0 and stays.
        if (dot(forward, where(*s) - me) < 0) return false;
        const std::optional<NearestNode> n = valid_node_of(store, where(*s));
        // Drops soldiers with no valid node near them and those still within the first nodes of a
        // path.
        if (!n || n->ni <= a.extra.get("target_nodes_threshold").number_or(0)) return false;
        const int exit = exit_distance(store, n->pi, n->ni);
        // The limit is that of the path nearest the soldier, where the shadow would land, not that
        // of the shadow's own path.
        if (const std::optional<double> safe = safe_nodes(store, a, n->pi); safe && exit < *safe) return false;
        // Allows a landing a little farther from the exit than now: with 60 nodes left and an
        // allowance of 5, a soldier at 65 fits and one at 66 does not.
        return exit <= own_exit + a.extra.get("max_target_nodes_diff_up").number_or(0);
    };
    EntityPtr target = find_nearest_soldier(store, store.entities, me, a.min_range.value_or(0), a.max_range.value_or(0),
                                            static_cast<std::uint32_t>(a.extra.get("target_flags").number_or(0)),
                                            static_cast<std::uint32_t>(a.extra.get("target_bans").number_or(0)), fits);
    // A failed search puts the attack off briefly, so the search is not repeated every tick.
    if (!target) delay_attack(store, a, fts(10));
    return target;
}

bool enemy_red_shadow_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!enemy_basic_insert(self, store, script)) return false;
    // Hides the second and third sprites, the crows and their smoke, until a dive. The counter
    // starts at 2, so a body with a single sprite is left as it is.
    if (self->render)
        for (std::size_t i = 2; i <= std::min<std::size_t>(3, self->render->sprites.size()); ++i) self->render->sprites[i - 1]->hidden = true;
    return true;
}

// The crows and their smoke show only for a dive; out of it they take none
// of the body's walk and fight animations.
void show_crows(const EntityPtr& self, bool crows) {
    if (!self->render) return;
    auto& sprites = self->render->sprites;
    if (!sprites.empty()) sprites[0]->hidden = crows;
    for (std::size_t i = 1; i < std::min<std::size_t>(3, sprites.size()); ++i) {
        sprites[i]->hidden = !crows;
        sprites[i]->ignore_start = !crows;
    }
}

Task<> y_do_red_crow(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> dive) {
    Attack& a = *dive;
    // The soldier may leave the store during the flight, so it is looked up by id after each wait,
    // and the goal keeps its last known place.
    const EntityId target_id = target->id;
    Vec2 goal = where(*target);
    const std::optional<NearestNode> target_node = valid_node_of(store, goal);
    queue_event_late(store, *self, "red_crows", 0.3);
    unblock_all(store, *self);
    const std::optional<BanHandle> row = push_bans(store, *self->vis, a.vis_bans);
    // Damage is ignored until the end of the dive, when this flag, the bans and the health bar are
    // all set back.
    self->health->ignore_damage = true;
    remove_modifiers(store, self);
    if (self->health_bar) self->health_bar->hidden = true;
    const bool two = self->render && self->render->sprites.size() >= 2;
    co_await y_animation_play(store, self, Name("teleport_creep_in"), std::nullopt, store.tick_ts, 1, 1);
    show_crows(self, true);
    if (two) co_await y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 2);
    place(store, a.extra.get("explosion_fx"), where(*self));
    if (two) animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, 2, true);
    if (self->tween) self->tween->disabled = false;
    // The facing is settled once at takeoff for the body and the crows, and does not follow a
    // soldier who changes sides.
    const bool left = goal.x < self->pos->x;
    if (self->render)
        for (std::size_t i = 0; i < std::min<std::size_t>(2, self->render->sprites.size()); ++i) self->render->sprites[i]->flip_x = left;
    const double speed = a.extra.get("speed").number_or(300);
    for (;;) {
        if (EntityPtr t = find_entity(store, target_id)) goal = where(*t);
        const Vec2 d = goal - where(*self);
        const double len = length(d);
        // Leaving at under 20 units also keeps the division below away from a zero length.
        if (len < 20) break;
        // One tick's flight, capped at the distance left. At speed 300 and a tick of 1/30 s a step
        // is 10 units, so from 25 units away one step leads to 15 and the loop ends.
        const Vec2 step = d * (std::min(len, speed * store.tick_length) / len);
        self->pos->x += step.x;
        self->pos->y += step.y;
        co_await next_tick();
    }
    place(store, a.extra.get("explosion_fx"), where(*self));
    if (self->tween) self->tween->disabled = true;
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("dive_attack"));
    if (two) {
        // The crows' draw order is shifted while they strike and put back afterwards.
        self->render->sprites[1]->sort_y_offset = -5;
        co_await y_animation_play(store, self, Name("out_area_attk"), std::nullopt, store.tick_ts, 1, 2);
        self->render->sprites[1]->sort_y_offset = 0;
    }
    place(store, a.extra.get("decal_fx"), where(*self));
    // The soldier is looked up again after the waits; one that is gone or dead gets no stun,
    // though the area damage below still goes out.
    if (EntityPtr t = find_entity(store, target_id); t && !is_dead(*t)) {
        if (const std::optional<Name> stun = name_of(a.extra.get("mod_stun"))) {
            if (EntityPtr m = make_at(store, stun->view(), where(*t)); m && m->modifier) {
                m->modifier->target_id = t->id;
                m->modifier->source_id = self->id;
                queue_insert(store, m);
            }
        }
    }
    // Prefers the path the target stood by at takeoff, so that where paths run close together the
    // shadow does not land on a neighbouring one; any path will do if that fails. Without a node
    // it keeps its old place in nav_path.
    std::optional<NearestNode> n = valid_node_of(store, where(*self), target_node ? std::optional<int>(target_node->pi) : std::nullopt);
    if (!n) n = valid_node_of(store, where(*self));
    if (n) {
        self->nav_path->pi = n->pi;
        self->nav_path->spi = n->spi;
        self->nav_path->ni = n->ni;
    }
    // Damage goes to every matching soldier around the landing point, with a separate roll for
    // each, not to the target alone.
    const std::vector<EntityPtr> hit = find_soldiers_in_range(
        store, store.entities, where(*self), 0, a.damage_radius.value_or(0),
        static_cast<std::uint32_t>(a.extra.get("damage_vis_flags").number_or(0)),
        static_cast<std::uint32_t>(a.extra.get("damage_vis_bans").number_or(0)));
    for (const EntityPtr& s : hit) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = a.damage_type.value_or(DAMAGE_PHYSICAL);
        // The upper bound is raised to the lower one if needed: a minimum of 20 with no maximum
        // rolls between 20 and 20.
        const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0));
        d->damage->value = static_cast<double>(
            store_random(store).integer(lo, std::max(lo, static_cast<std::int64_t>(a.damage_max.value_or(0)))));
        d->damage->source_id = self->id;
        d->damage->target_id = s->id;
        queue_damage(store, d);
    }
    show_crows(self, false);
    if (!self->render->sprites.empty()) self->render->sprites[0]->sort_y_offset = -5;
    co_await y_animation_play(store, self, Name("teleport_creep_out_area_attk"), std::nullopt, store.tick_ts, 1, 1);
    self->render->sprites[0]->sort_y_offset = 0;
    if (self->health_bar) self->health_bar->hidden = false;
    // Protection lasts through the reappearance and one tick more before bans and damage immunity
    // are lifted.
    co_await next_tick();
    if (row) pop_bans(store, *self->vis, *row);
    self->health->ignore_damage = false;
    // The cooldown counts from the end of the dive, not from takeoff.
    a.ts = store.tick_ts;
}

// Runs the red shadow. Without a timed attack it hands over to the update registered as
// enemy_mixed, or ends if there is none.
Task<> enemy_red_shadow_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    auto dive = std::make_shared<Dive>();
    dive->rec = first_timed_attack(*self);
    if (!dive->rec) {
        const UpdateHook mixed = store.services.db->scripts().get("enemy_mixed").update;
        if (mixed) {
            Task<> rest = mixed(self, store, script);
            co_await std::move(rest);
        }
        co_return;
    }
    Attack& a = *dive->rec;
    // Backdated as for the trickster, so the first dive waits for first_cooldown.
    a.ts = store.tick_ts - a.cooldown.value_or(0) + a.extra.get("first_cooldown").number_or(0);
    if (self->tween) self->tween->ts = store.tick_ts;
    // A shadow that comes in with the raise animation plays it to the end before anything else,
    // its health bar hidden meanwhile; if it dies during this, the bar stays hidden.
    if (self->render && !self->render->sprites.empty() && self->render->sprites.front()->name == Name("raise")) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"), self->sound_events->extra.get("raise_args"));
        if (self->health_bar) self->health_bar->hidden = true;
        co_await y_animation_play(store, self, Name("raise"), std::nullopt, store.tick_ts, 1);
        if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
    }
    EnemyBreakFn walk_break = [dive](Store& s, const EntityPtr& e) { return static_cast<bool>(red_crow_target(s, e, *dive->rec)); };
    // Held in a fight, the shadow must wait before it may dive away. With a delay of 2 and the
    // first test at time 10, the search for a target begins at 12.
    EnemyBreakFn fight_break = [dive](Store& s, const EntityPtr& e) {
        if (!dive->held_since) dive->held_since = s.tick_ts;
        if (!time_reached(s.tick_ts - *dive->held_since, dive->rec->extra.get("block_escape_delay").number_or(0))) return false;
        return static_cast<bool>(red_crow_target(s, e, *dive->rec));
    };
    for (;;) {
        // The dive's tween rests between dives; a dead shadow gives it up so
        // that its body can fade as every enemy's does.
        if (is_dead(*self) && self->tween && self->tween->disabled) self->tween.reset();
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        // The hold ends just when no blocker is left, so a change of blockers does not restart the
        // wait.
        if (self->enemy->blockers.empty()) dive->held_since.reset();
        if (EntityPtr target = red_crow_target(store, self, a)) {
            Task<> diving = y_do_red_crow(store, self, target, dive->rec);
            co_await std::move(diving);
            // Goes back to the death and stun checks before any walking, as the dive took many
            // ticks.
            continue;
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, walk_break, fight_break);
        if (co_await std::move(step)) co_await next_tick();
    }
}

}  // namespace

// Adds the hooks to the shared script table. Just the red shadow gets an insert hook here, for
// hiding its crows; the other two set themselves up in their updates.
void register_red_shadow_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_red_shadow"].insert = &enemy_red_shadow_insert;
    s["enemy_red_shadow"].update = &enemy_red_shadow_update;
    s["enemy_trickster"].update = &enemy_trickster_update;
    s["enemy_grizzly"].update = &enemy_grizzly_update;
}

}  // namespace zq::game
