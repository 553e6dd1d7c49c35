/*
 * Runs the hero's behaviour as one coroutine that gives control back between ticks: first his
 * arrival, then a hold while `in_cinematic` is set, then an endless loop of choices. The loop
 * looks at death, stun and rally orders before skills and melee, so whatever cuts a skill short is
 * dealt with on the next pass. The two skills return false when they did not start, which lets the
 * loop try the next choice, and true when they used up the turn. Arrival, the ride and the guards
 * skill share one way to build a squad. The ride and the stage script signal each other through
 * flags in the hero's `extra`.
 */
#include "game/heroes/hero_dazir.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

constexpr double k_retry = 1.5;  // stage heroes ask again later than roster heroes
// Places of the two skills as `hero_timed` counts them, from one.
constexpr std::size_t k_bombs = 1;
constexpr std::size_t k_guards = 2;
const Name k_idle("idle");

// Turns empty text into no name at all, so a missing sound is passed on as absent and not as an
// empty name.
std::optional<Name> name_of(const Value& v) {
    const std::string_view s = text(v);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

bool dazir_insert(const EntityPtr& self, Store&, MainScript&) {
    compute_attack_orders(*self);
    return true;
}

// A missing field reads as 0: without `shots` no bomb is fired, and without `min_targets` a single
// enemy is enough.
double field(const Attack& a, std::string_view key) {
    return a.extra.get(key).number_or(0);
}

// ---- the squads ----

std::vector<EntityPtr> spawn_squad(Store& store, std::string_view guard, Vec2 post) {
    // The guards returned are just queued for insertion, so the ride can still move them to their
    // starting places before it next waits. The list is short or empty when a guard cannot be
    // made.
    std::vector<EntityPtr> squad;
    std::optional<EntityId> squad_id;
    // The two stand on opposite sides of the post, which is their midpoint: a post at (200, 380)
    // gives (210, 370) and (190, 390).
    const Vec2 offsets[] = {{10, -10}, {-10, 10}};
    for (int j = 1; j <= 2; ++j) {
        EntityPtr s = make(store, guard);
        if (!s) break;
        const Vec2 at = post + offsets[j - 1];
        place(s, at);
        // The first guard's id serves as the squad's id for both, so it needs no counter of its
        // own.
        if (!squad_id) squad_id = s->id;
        if (s->reinforcement) s->reinforcement->extra.set("squad_id", static_cast<double>(*squad_id));
        if (const Ref<Sprite> sp = first_sprite(*s); sp && sp->prefix) {
            // The guard's number is added to the sprite prefix, which gives the two guards
            // different looks: `..._royal_guard1` and `..._royal_guard2`.
            sp->prefix = Name(std::string(sp->prefix->view()) + std::to_string(j));
        }
        if (s->info) {
            // Gives portraits 0007 and 0008 for the first and second guard.
            s->info->portrait = Name(format("gui_bottom_info_image_soldiers_%04i", static_cast<double>(6 + j)));
            if (j == 2) use_womens_random_names(*s);
        }
        if (s->nav_rally) {
            s->nav_rally->center = post;
            // The centre is the post for both guards, while each gets a position object of its own
            // for the spot where he stands.
            s->nav_rally->pos = Ref<Pos>::make();
            s->nav_rally->pos->x = at.x;
            s->nav_rally->pos->y = at.y;
        }
        queue_insert(store, s);
        squad.push_back(s);
    }
    return squad;
}

// ---- the bombardment ----

struct Cluster {
    // The position of one of the enemies, not an average; `count` includes that enemy.
    Vec2 at;
    std::size_t count = 0;
};

// Tries every enemy's position as a centre and counts the enemies around it. With `t` it uses the
// positions expected `t` seconds ahead, without it the present ones. The result is empty when no
// enemy is in range or when every centre is refused.
std::optional<Cluster> find_cluster(const Store& store, const EntityPtr& self, const Attack& a,
                                    std::optional<double> t) {
    const std::vector<EntityPtr> enemies = find_enemies_in_range(store, store.entities, pos_of(*self), 0,
                                                                 a.max_range.value_or(0), a.vis_flags, a.vis_bans);
    if (enemies.empty()) return std::nullopt;
    std::vector<Vec2> points;
    for (const EntityPtr& e : enemies) {
        Vec2 p = pos_of(*e);
        if (t && e->motion) {
            if (e->nav_path && store.services.path_db) {
                // Enemies on a path are followed along its bends, and keep their present position
                // if that gives no answer. Others go straight on: a speed of (20, 0) over 1.5
                // seconds adds 30 to x.
                p = store.services.path_db->predict_enemy_pos(*e, *t).value_or(p);
            } else {
                p += e->motion->speed * *t;
            }
        }
        points.push_back(p);
    }
    const double margin = field(a, "edge_margin");
    const VisibleCoords& v = store.visible_coords;
    std::optional<Cluster> best;
    for (const Vec2& c : points) {
        // Refuses centres too near the left or right border and, below, too near the hero. A
        // refused enemy still counts towards the clusters of its neighbours, because the count
        // runs over all points.
        if (!(c.x > v.left + margin && c.x < v.right - margin)) continue;
        if (is_inside_ellipse(c, pos_of(*self), field(a, "hero_margin"))) continue;
        const auto n = static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](Vec2 p) {
            return is_inside_ellipse(p, c, field(a, "cluster_radius"));
        }));
        // Strictly greater, so the first of equal clusters is kept. Three enemies at 496, 502 and
        // 508 that all reach each other count 3 apiece, and the first one found is the aim.
        if (!best || n > best->count) best = Cluster{c, n};
    }
    return best;
}

// Waits `t` seconds; true when a rally order, death or stun came.
Task<bool> y_cut(Store& store, EntityPtr self, double t) {
    return y_hero_wait(store, std::move(self), t);
}

// None: not started; true: started (finished or cut).
Task<bool> y_bombardement(Store& store, EntityPtr self, Ref<Attack> a) {
    if (!hero_attack_ready(store, *a)) co_return false;
    const auto needed = static_cast<std::size_t>(field(*a, "min_targets"));
    const std::optional<Cluster> first = find_cluster(store, self, *a, std::nullopt);
    if (!first || first->count < needed) {
        // Puts the next try 1.5 seconds off, which spares a search on every tick while too few
        // enemies stand together.
        delay_attack(store, *a, k_retry);
        co_return false;
    }
    animation_start(self, a->animation, first->at.x < self->pos->x, now(store), false, 1);
    if (co_await y_cut(store, self, a->cast_time.value_or(0))) {
        // Cut before the first bomb: the skill comes back after the short delay instead of a full
        // cooldown.
        delay_attack(store, *a, k_retry);
        co_return true;
    }
    // The cooldown starts here, before the bombs, so a burst that is cut later still costs all of
    // it.
    a->ts = now(store);
    const EntityPtr bomb_t = a->bullet ? store.services.db->find_template(a->bullet->view()) : EntityPtr{};
    // The flight time comes from the bomb's template. If there is none it is 0, and the second
    // search then uses present positions.
    const double flight = bomb_t && bomb_t->bullet ? bomb_t->bullet->flight_time.value_or(0) : 0;
    const std::optional<Cluster> again = find_cluster(store, self, *a, flight);
    // The cluster may have broken up during the cast. If too few are left together, the bombs go
    // to the first aim, so a finished cast is not wasted.
    const Vec2 aim = again && again->count >= needed ? again->at : first->at;
    const VisibleCoords& v = store.visible_coords;
    // Bombs come from the border nearer to the aim. If the view runs from 0 to 1000, an aim of 496
    // is left of 500 and they start at x = 50, 60 below the bottom border.
    const bool left = aim.x < (v.left + v.right) / 2;
    const Vec2 from{left ? v.left + 50 : v.right - 50, v.bottom - 60};
    const auto shots = static_cast<int>(field(*a, "shots"));
    Random& rnd = store_random(store);
    for (int i = 1; i <= shots; ++i) {
        Vec2 to = aim;
        if (i > 1) {
            // The first bomb goes exactly to the aim. Each later one draws its own reach `s` and
            // then shifts x and y separately: with s = 20 both shifts lie between -20 and 20.
            const std::int64_t s = rnd.integer(static_cast<std::int64_t>(field(*a, "min_spread")),
                                               static_cast<std::int64_t>(field(*a, "max_spread")));
            to.x += static_cast<double>(rnd.integer(-s, s));
            to.y += static_cast<double>(rnd.integer(-s, s));
        }
        if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
            place(b, from);
            b->bullet->from = from;
            b->bullet->to = to;
            b->bullet->source_id = self->id;
            b->bullet->damage_factor = 1;
            queue_insert(store, b);
        }
        // Death, a stun or a rally order drops the bombs not yet fired; those already queued are
        // not taken back.
        if (co_await y_cut(store, self, field(*a, "burst_interval"))) co_return true;
    }
    (void)co_await y_hero_animation_wait(store, self);
    co_return true;
}

// ---- the guards ----

Task<bool> y_dazir_guards(Store& store, EntityPtr self, Ref<Attack> a) {
    if (!hero_attack_ready(store, *a) || !store.services.path_db) co_return false;
    // Keeps enemies that the guards could not meet on foot from deciding the post. An enemy
    // without `vis` passes.
    const TargetFilter on_ground = [](const EntityPtr& e, Vec2) {
        return !e->vis || (e->vis->flags & (F_FLYING | F_WATER | F_CLIFF)) == 0;
    };
    const std::vector<PathEnemy> found =
        find_enemies_in_paths(store, store.entities, pos_of(*self), field(*a, "range_nodes_min"),
                              field(*a, "range_nodes_max"), field(*a, "max_path_dist"), a->vis_flags, a->vis_bans,
                              std::nullopt, on_ground);
    if (found.empty()) {
        delay_attack(store, *a, k_retry);
        co_return false;
    }
    const EntityPtr lead = found.front().enemy;
    const int pi = static_cast<int>(lead->nav_path->pi);
    const Lane* lane = store.services.path_db->path(pi, 1);
    const int count = lane ? static_cast<int>(lane->size()) : 1;
    // The limits keep the node on the lane: with 100 nodes, an enemy at node 95 and 10 nodes
    // ahead, 105 becomes 100. The upper limit is held at 1 or more because `std::clamp` needs it
    // no smaller than the lower one.
    const int ni = std::clamp(static_cast<int>(lead->nav_path->ni) + static_cast<int>(field(*a, "ahead_nodes")), 1,
                              std::max(count, 1));
    // The post is on lane 1 whichever lane the enemy walks, and is fixed before the cast, so the
    // enemy comes closer to it while he summons.
    const Vec2 post = store.services.path_db->node_pos(PathAddress{pi, 1, ni}).value_or(pos_of(*lead));
    animation_start(self, a->animation, post.x < self->pos->x, now(store), false, 1);
    if (co_await y_cut(store, self, a->cast_time.value_or(0))) {
        delay_attack(store, *a, k_retry);
        co_return true;
    }
    a->ts = now(store);
    (void)spawn_squad(store, a->entity ? a->entity->view() : "", post);
    (void)co_await y_hero_animation_wait(store, self);
    co_return true;
}

// ---- the ride in ----

const Table* squad_posts(const Entity& self) {
    return self.extra.get("initial_squads_pos").if_table();
}

// The squads he arrives with are named by `initial_entity` of the guards skill, not by the
// `entity` that its later casts use. Empty when there is no such skill.
std::string_view initial_guard(const Entity& self) {
    const Ref<Attack> g = hero_timed(self, k_guards);
    return g ? text(g->extra.get("initial_entity")) : std::string_view();
}

Task<> y_cinematic_entrance(Store& store, EntityPtr self) {
    const Vec2 d = modkit::vec_of(self->extra.get("cinematic_entrance_to")).value_or(pos_of(*self));
    const Vec2 e = pos_of(*self);
    const double v = self->motion->max_speed;
    const double bottom = store.visible_coords.bottom;
    const double lead = self->extra.get("cinematic_gallop_lead").number_or(0);
    bool galloped = false;
    bool entered = false;
    const auto cues = [&] {
        // Fires `lead` seconds before he crosses the bottom border: at speed 70 with a lead of 2,
        // from 140 below it. The two flags make each cue sound once, though this runs on many
        // ticks.
        if (!galloped && self->pos->y >= bottom - v * lead) {
            galloped = true;
            queue_sounds(store, self->sound_events->extra.get("cinematic_gallop"));
            queue_sound(store, name_of(self->sound_events->extra.get("cinematic_neigh")),
                        Value(Table::make_record({{"delay", self->extra.get("cinematic_neigh_delay").number_or(0)}})));
        }
        if (!entered && self->pos->y >= bottom) {
            entered = true;
            queue_sounds(store, self->sound_events->extra.get("cinematic_entrance"));
        }
    };
    const auto left = [&] { return std::hypot(d.x - self->pos->x, d.y - self->pos->y); };
    set_destination(self, d);
    animation_start(self, Name("cinematic_walk_up"), std::nullopt, now(store), true, 1);
    // The drift has to begin while he still moves, so the gallop stops as far from the goal as he
    // rides in 22 frames.
    while (left() > v * fts(22) && !walk(self, store.tick_length)) {
        cues();
        co_await next_tick();
    }
    animation_start(self, Name("cinematic_drift_in"), std::nullopt, now(store), false, 1);
    // Ends with the animation or on arrival, whichever comes first; the loop after it covers any
    // distance left.
    while (!animation_finished(store, self) && !walk(self, store.tick_length)) {
        cues();
        co_await next_tick();
    }
    animation_start(self, Name("cinematic_drift_loop"), std::nullopt, now(store), true, 1);
    while (!walk(self, store.tick_length)) co_await next_tick();
    // Puts him exactly on the goal and makes it his rally point. Clearing `new_` keeps the main
    // loop from taking the ride for a move still to be made.
    place(self, d);
    self->nav_rally->center = d;
    self->nav_rally->pos->x = d.x;
    self->nav_rally->pos->y = d.y;
    self->nav_rally->new_ = false;
    co_await y_animation_play(store, self, Name("cinematic_drift_out"), std::nullopt, now(store), 1, 1);

    animation_start(self, Name("summon_royal_guard"), std::nullopt, now(store), false, 1);
    const Ref<Attack> guards = hero_timed(*self, k_guards);
    (void)co_await y_wait(store, guards ? guards->cast_time.value_or(0) : 0);
    emit_signal(store, "show-balloon_tutorial-pos", Value("S18_TRANS_01"), Value(false),
                Value(Table::make_record({{"x", self->pos->x}, {"y", self->pos->y + 80}})));
    // The height at which the escort turns towards its posts, 50 short of his goal on the side
    // they come from: from y = -120 to 300 it is 250.
    const double turn_y = e.y > d.y ? d.y + 50 : d.y - 50;
    std::vector<EntityPtr> escort;
    if (const Table* posts = squad_posts(*self)) {
        for (const Value& entry : posts->array()) {
            const Table* t = entry.if_table();
            if (!t) continue;
            const Vec2 post = modkit::vec_of(t->get("pos")).value_or(d);
            const Vec2 entry_off = modkit::vec_of(t->get("entry_offset")).value_or(Vec2{});
            const std::vector<EntityPtr> squad = spawn_squad(store, initial_guard(*self), post);
            const Vec2 starts[] = {{12, -8}, {-12, 8}};
            for (std::size_t j = 0; j < squad.size(); ++j) {
                const EntityPtr& s = squad[j];
                const Vec2 stand{s->pos->x, s->pos->y};
                // Only the guard himself is moved; his rally position keeps the post, so setting
                // `new_` sends him there. From (400, -120) with an entry offset of (-40, -30) the
                // first guard starts at (372, -158), the second at (348, -142).
                place(s, e + entry_off + starts[j]);
                if (s->nav_grid) s->nav_grid->waypoints = {Vec2{s->pos->x, turn_y}};
                if (s->nav_rally) s->nav_rally->new_ = true;
                // Silenced for the way in, so that the squads do not sound their rally order; the
                // template's sound is put back once the wait is over.
                if (s->sound_events) s->sound_events->change_rally_point = Value();
                (void)stand;
                escort.push_back(s);
            }
            (void)co_await y_wait(store, 0.25);
        }
    }
    (void)co_await y_animation_wait(store, self);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    const double waiting = now(store);
    const auto arrived = [&](const EntityPtr& s) {
        // A guard who died or left the world counts as arrived, or his loss would hold up the
        // scene until the time limit.
        if (!store.entities.contains(s->id) || (s->health && s->health->dead)) return true;
        return !s->nav_rally->new_ &&
               std::hypot(s->pos->x - s->nav_rally->pos->x, s->pos->y - s->nav_rally->pos->y) <= 8;
    };
    while (!time_reached(now(store) - waiting, 12) && !std::all_of(escort.begin(), escort.end(), arrived))
        co_await next_tick();
    const EntityPtr guard_t = store.services.db->find_template(initial_guard(*self));
    for (const EntityPtr& s : escort) {
        if (s->sound_events && guard_t && guard_t->sound_events)
            s->sound_events->change_rally_point = guard_t->sound_events->change_rally_point;
    }
    // Tells the stage that the ride is over. From here he waits for `cinematic_look_start` and
    // then `cinematic_look_end`, with no time limit, and answers with `cinematic_look_done`.
    self->extra.set("cinematic_entrance_done", true);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    while (!self->extra.get("cinematic_look_start").truthy()) co_await next_tick();
    co_await y_animation_play(store, self, Name("look_around_in"), std::nullopt, now(store), 1, 1);
    animation_start(self, Name("look_around_loop"), std::nullopt, now(store), true, 1);
    while (!self->extra.get("cinematic_look_end").truthy()) co_await next_tick();
    co_await y_animation_play(store, self, Name("look_around_out"), std::nullopt, now(store), 1, 1);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    self->extra.set("cinematic_look_done", true);
}

// A move to a new rally point, faster and at a gallop when far. True when
// he was killed on the way.
Task<bool> y_boosted_moves(Store& store, EntityPtr self) {
    const Table* boost = self->extra.get("rally_speed_boost").if_table();
    const double min_dist = boost ? boost->get("min_dist").number_or(0) : 0;
    const double factor = boost ? boost->get("speed_factor").number_or(1) : 1;
    // Writes the walk animation into the first sprite's `angles` table, and does nothing when the
    // sprite or table is missing.
    const auto set_walk = [&](std::string_view name) {
        const Ref<Sprite> s = first_sprite(*self);
        Table* angles = s ? s->angles.if_table() : nullptr;
        if (Table* walk_angles = angles ? angles->get("walk").if_table() : nullptr) {
            walk_angles->set(Key(1.0), Value(std::string(name)));
        }
    };
    // A new order may come during a move, so the distance is measured again from where he then
    // stands.
    while (rally_pending(*self)) {
        const double far = std::hypot(self->nav_rally->pos->x - self->pos->x, self->nav_rally->pos->y - self->pos->y);
        const bool boosted = boost && far > min_dist;
        if (boosted) {
            self->motion->max_speed *= factor;
            set_walk("walk");
        }
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        // Undone by division and not from a saved value, so other changes to his speed during the
        // move survive: 70 becomes 140 and then 70 again. It comes before the return, so death on
        // the way does not leave him fast.
        if (boosted) self->motion->max_speed /= factor;
        set_walk("walk_slow");
        if (r && *r) co_return true;
    }
    co_return false;
}

Task<> dazir_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, std::nullopt, {});
    st.no_tombstone_types = 0;
    // Holds the skills back at the start, the bombs for 2 seconds and the guards for 4.
    for (const auto& [i, later] : {std::pair{k_bombs, 2.0}, std::pair{k_guards, 4.0}}) {
        if (Ref<Attack> a = hero_timed(*self, i)) delay_attack(store, *a, later);
    }
    const bool held = self->extra.get("in_cinematic").truthy();
    const std::optional<bool> flip = held ? std::optional<bool>(true) : std::nullopt;
    if (!self->extra.get("ignore_in_animation").truthy()) {
        co_await y_animation_play(store, self, Name("revive"), flip, now(store), 1, 1);
    }
    animation_start(self, k_idle, flip, now(store), true, 1);
    // Without a ride the squads stand at their posts at once. With one, the ride brings the same
    // squads in itself, so just one of the branches may spawn them.
    if (self->extra.get("cinematic_entrance_to").is_nil()) {
        if (const Table* posts = squad_posts(*self)) {
            for (const Value& entry : posts->array()) {
                const Table* t = entry.if_table();
                const std::optional<Vec2> post = t ? modkit::vec_of(t->get("pos")) : std::nullopt;
                if (post) (void)spawn_squad(store, initial_guard(*self), *post);
            }
        }
    } else {
        co_await y_cinematic_entrance(store, self);
    }
    while (self->extra.get("in_cinematic").truthy()) co_await next_tick();
    while (true) {
        if (self->health->dead) co_await y_hero_frame_death(store, self, st);
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            // Each pass that starts over waits for a tick first; otherwise the loop would spin
            // without giving control back.
            co_await next_tick();
            continue;
        }
        if (co_await y_boosted_moves(store, self)) {
            co_await next_tick();
            continue;
        }
        const EntityPtr target = soldier_pick_melee_target(store, self);
        // Skills wait while he is still on his way to an enemy; they are tried when he has no
        // target or already stands at the one he fights.
        const bool settled = target && self->soldier->target_id == std::optional<EntityId>(target->id) &&
                             self->motion->arrived;
        if (!target || settled) {
            Ref<Attack> bombs = hero_timed(*self, k_bombs);
            if (bombs && co_await y_bombardement(store, self, bombs)) {
                co_await next_tick();
                continue;
            }
            Ref<Attack> guards = hero_timed(*self, k_guards);
            if (guards && co_await y_dazir_guards(store, self, guards)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult basic;
        // Just a returned step is awaited; when there is none, the call has already finished its
        // work.
        if (auto step = start_hero_basic_attacks(store, self, false, basic)) basic = co_await std::move(*step);
        co_await next_tick();
    }
}

}  // namespace

void register_dazir_behaviours(EntityDb& db) {
    BehaviourRecord& r = db.scripts()["hero_stage_18_dazir"];
    r.insert = &dazir_insert;
    r.update = &dazir_update;
}

}  // namespace zq::game
