/*
 * Runs the catapult tower and the things it puts on the ground: tar zone, bomb, trap and rolling
 * ball. The tower's update routine keeps a `CatapultState` in its own frame and steps through
 * throw, then ultimate or reload, then traps, awaiting one task at a time so that two actions
 * never overlap. Reload picks the shot for the next throw, and purchases are taken in before a
 * reload so that a new skill can be loaded at once. Traps and tower share the `active_traps` table
 * on the tower: a trap adds its id when it starts and takes it out when it is spent, and the tower
 * counts the entries. The registration at the end ties the hooks to template names.
 */
#include "game/towers/catapult_tower.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/list.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/catapult_bomb.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {
namespace {

// Places in `attacks.list` and `timed_attacks.list`.
constexpr std::size_t k_basic = 1;
constexpr std::size_t k_tar = 2;
constexpr std::size_t k_explosive = 3;
// These two index `timed_attacks.list`, so 1 here is a different attack from `k_basic`.
constexpr std::size_t k_traps = 1;
constexpr std::size_t k_ultimate = 2;

// Frame counts are turned into seconds with `fts` where they are used.
constexpr double k_retry_frames = 10;
// Added to the ultimate's target prediction, both before the cast and at the moment of the throw.
constexpr double k_ultimate_lead_frames = 40;
constexpr double k_trap_spring_frames = 12;
// The ball rolls towards lower node indexes, and this is how far its target moves per step.
constexpr int k_ball_step_nodes = 3;
// Compared with a squared distance, so no root is needed: 25 means closer than 5 units to the
// target node.
constexpr double k_ball_reach_sq = 25;
constexpr int k_ball_decal_every = 2;
// Added to the ball's node index. Since the ball moves to lower indexes, the higher node lies
// behind it.
constexpr int k_ball_decal_behind = 6;
constexpr double k_ball_end_frames = 2;
constexpr std::size_t k_throw_sid = 2;
constexpr std::size_t k_trap_sid = 3;

const std::string k_trap_template = "aura_catapult_skill_c_trap";

// An empty handle at namespace scope, so that the lookups below can return a reference even when
// there is nothing at the place asked for.
const Ref<Attack> k_no_attack;

// The handle at place `i` of `list` (none past its end), read in place.
[[gnu::always_inline]] inline const Ref<Attack>& listed(const std::vector<Ref<Attack>>& list, std::size_t i) {
    // Places count from 1, so `i` must be at least 1: a 0 would pass the size test and then index
    // before the start. With two attacks in the list, place 2 reads `list[1]` and place 3 gives
    // the empty handle.
    return list.size() >= i ? list[i - 1] : k_no_attack;
}
[[gnu::always_inline]] inline const Ref<Attack>& timed_listed(const Entity& t, std::size_t i) {
    return t.timed_attacks ? listed(t.timed_attacks->list, i) : k_no_attack;
}
// These two return the handle by value, so callers can keep it across a wait without pointing into
// the list.
Ref<Attack> shot_at(const EntityPtr& t, std::size_t i) { return t->attacks ? listed(t->attacks->list, i) : k_no_attack; }
Ref<Attack> timed_at(const EntityPtr& t, std::size_t i) { return timed_listed(*t, i); }

// A sprite number from the entity's own data, or `fallback` when the template does not set one.
std::size_t sid_of(const Entity& e, std::string_view key, std::size_t fallback) {
    return static_cast<std::size_t>(e.extra.get(key).number_or(static_cast<double>(fallback)));
}

// Tests the clock before it suspends, so a wait that is already over returns without giving up a
// tick.
Task<> y_wait_for(Store& store, double seconds) {
    const double start = now(store);
    while (!time_reached(now(store) - start, seconds)) co_await next_tick();
}

// Quadrant of a point against the range centre: 1 above right, 2 right,
// 3 left, 4 above left; the animation sets are drawn per quadrant.
int direction_of(Vec2 p, Vec2 centre) {
    const bool x = p.x > centre.x;
    const bool y = p.y > centre.y;
    // The comparisons are strict, so a point level with the centre counts as below and one
    // straight above as left. With the centre at (100, 100), the point (120, 90) gives 2, and the
    // centre itself gives 3.
    return x && y ? 1 : x ? 2 : y ? 4 : 3;
}

// Appended to animation names. The basic shot adds nothing, so the same tables in `y_throw` serve
// the three kinds of shot.
std::string suffix_of(std::size_t shot) {
    return shot == k_tar ? "_tarred_zone" : shot == k_explosive ? "_explosive" : "";
}

std::optional<Vec2> predicted(const Store& store, const Entity& e, double seconds) {
    if (!store.services.path_db) return std::nullopt;
    return store.services.path_db->predict_enemy_pos(e, seconds);
}

// The range comes from the tower's attack component, not from `a`, which supplies just the target
// flags and bans. `self->attacks` must exist.
std::optional<ForemostEnemy> foremost(Store& store, const EntityPtr& self, const Attack& a,
                                      std::optional<double> prediction, const TargetFilter& filter = {}) {
    return find_foremost_enemy(store, store.entities, tpos(self), 0, self->attacks->range, prediction, a.vis_flags,
                               a.vis_bans, filter);
}

// Returns an empty handle after logging when the template cannot be made, so callers have to test
// the result.
EntityPtr create_at(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!e) {
        behaviour_log(store).error("catapult: template %s not found", std::string(name));
        return {};
    }
    place(e, at);
    return e;
}

// A projectile of `a` from the tower to `to`, queued.
void throw_bullet(Store& store, const EntityPtr& self, const Attack& a, Vec2 to, std::optional<double> level) {
    // Without a start offset the projectile leaves from the tower's own position.
    const Vec2 from = pos_of(*self) + (a.bullet_start_offset.empty() ? Vec2{} : a.bullet_start_offset.front());
    EntityPtr b = a.bullet ? create_at(store, a.bullet->view(), from) : EntityPtr();
    // An attack with no projectile, or a template without bullet data, ends here with nothing
    // queued.
    if (!b || !b->bullet) return;
    b->bullet->damage_factor = self->tower->damage_factor;
    b->bullet->from = from;
    b->bullet->to = to;
    b->bullet->source_id = self->id;
    // With no level given, the projectile keeps the one its template came with.
    if (level) b->bullet->level = *level;
    queue_insert(store, b);
}

// Makes the table on first use. A spent trap replaces the whole table with a new one, so fetch it
// again after a wait and do not hold on to the reference.
Table& active_traps(const EntityPtr& self) {
    if (!self->extra.get("active_traps").if_table()) self->extra.set("active_traps", Value(Table::make()));
    return *self->extra.get("active_traps").as_table();
}

// Lives in the frame of `tower_catapult_update`. The helper tasks take it by reference, which
// works because that routine awaits them before it goes on.
struct CatapultState {
    SkillLoop loop;
    // Place in `attacks.list` of the shot now on the arm. `y_reload` sets it for the next throw.
    std::size_t loaded = k_basic;
    // Seconds in the air, read from the basic projectile's template and used to lead the target
    // for the skill shots too.
    double flight_time = 0;
    // Set when a throw has found a target for the ultimate. The next pass of the main loop then
    // runs `y_ultimate` ahead of anything timed.
    bool armed = false;
    // What the search before the cast found, used if the search after the cast finds nobody.
    EntityPtr ultimate_enemy;
    Vec2 ultimate_pos;
    PowerWatch powers;  ///< what the last look at the power records saw
    TowerQuiet quiet;
};

bool bought(const EntityPtr& self, std::string_view key) { return power_level(*self, key) > 0; }

// Applies bought skills to the tower's attacks. It runs at the top of the main loop, and again
// after a throw or an ultimate so that the reload that follows already sees what was bought
// meanwhile.
void catapult_purchases(Store& store, const EntityPtr& self, CatapultState& st) {
    answer_purchases(self, st.powers, [&](std::string_view key, double level, Table& power) {
        if (key == "skill_a") {
            if (Ref<Attack> a = shot_at(self, k_tar)) {
                a->disabled = false;
                a->cooldown = power_value(power, "cooldown", level);
                if (const Table* names = power.get("bullets").if_table()) {
                    // Levels past the end of the list take its last name: with three names, level
                    // 1 takes the first and level 4 the third.
                    const auto i = std::clamp<std::size_t>(static_cast<std::size_t>(level), 1, names->length());
                    a->bullet = Name(names->at(i).string_or(""));
                }
                // Backdated so that the first tar shot is ready at once: at time 50 with a
                // cooldown of 20 the stamp becomes 29, which is 21 seconds ago. Higher levels
                // leave the running cooldown alone.
                if (level == 1) a->ts = now(store) - a->cooldown.value_or(0) - 1;
            }
        } else if (key == "skill_b") {
            if (Ref<Attack> a = shot_at(self, k_explosive)) a->disabled = false;
            animation_start(self, Name("idle_2_explosive"), std::nullopt, now(store), true, sid_of(*self, "tower_sid", 4));
            animation_start(self, Name("idle_2"), std::nullopt, now(store), false, sid_of(*self, "balls_sid", 6));
            // A basic shot already on the arm becomes explosive on the spot, without waiting for a
            // reload. A loaded tar shot stays as it is.
            if (st.loaded == k_basic) st.loaded = k_explosive;
        } else if (key == "skill_c") {
            if (Ref<Attack> a = timed_at(self, k_traps)) enable_skill_attack(store, *a, level, power);
        }
    });
}

// True only if the attack exists, so callers may dereference its handle once this has passed.
bool skill_on(const EntityPtr& self, std::string_view key, std::size_t shot) {
    const Ref<Attack> a = shot_at(self, shot);
    return bought(self, key) && a && !a->disabled;
}

// Chooses the next shot and plays the loading of it. The choice is stored before the animation
// starts, and the task ends when the arm's animation does.
Task<> y_reload(Store& store, EntityPtr self, CatapultState& st) {
    const std::size_t arm = sid_of(*self, "tower_sid", 4);
    const std::size_t loader = sid_of(*self, "loader_sid", 5);
    const std::size_t balls = sid_of(*self, "balls_sid", 6);
    std::string name = "reload";
    std::string idle = "idle_2";
    std::string balls_idle = "idle";
    st.loaded = k_basic;
    // Below level 4 the skills are not looked at, and the shot stays basic.
    if (self->tower->level >= 4) {
        const bool explosive = skill_on(self, "skill_b", k_explosive);
        animation_start(self, Name(explosive ? "ball_reload_2" : "ball_reload"), std::nullopt, now(store), false, balls);
        const Ref<Attack> tar = shot_at(self, k_tar);
        // Tar goes before explosive when both could be loaded, but only while its cooldown is
        // over. The test of `skill_on` must come first because it guards the dereference of `tar`.
        if (skill_on(self, "skill_a", k_tar) && attack_ready(store, *tar)) {
            name = "reload_tarred_zone";
            idle = "idle_2_tarred_zone";
            // The ball pile keeps its explosive look while tar is on the arm, so it follows the
            // skill owned and not the shot loaded.
            balls_idle = explosive ? "idle_2" : "idle";
            st.loaded = k_tar;
        } else if (explosive) {
            name = "reload_explosive";
            idle = "idle_2_explosive";
            balls_idle = "idle_2";
            st.loaded = k_explosive;
        }
    }
    // Loader and arm play an animation of the same name side by side, and the arm's is the one
    // awaited.
    animation_start(self, Name(name), std::nullopt, now(store), false, loader);
    Task<> play = y_animation_play(store, self, Name(name), std::nullopt, now(store), 1, arm);
    co_await std::move(play);
    animation_start(self, Name(idle), std::nullopt, now(store), true, arm);
    animation_start(self, Name("idle"), std::nullopt, now(store), true, loader);
    if (self->tower->level >= 4) animation_start(self, Name(balls_idle), std::nullopt, now(store), false, balls);
}

// The ultimate's search around the range centre; remembers what it found.
bool ultimate_can_throw(Store& store, const EntityPtr& self, CatapultState& st) {
    const Ref<Attack>& u = st.loop.ultimate;
    // The cheap checks come before the search: the attack must exist and be enabled, the
    // first-wave hold must be over and the cooldown run out.
    if (!u || u->disabled || st.loop.ultimate_waits_first_wave || !time_reached(now(store) - u->ts, u->cooldown.value_or(0))) {
        return false;
    }
    // Looks ahead by the whole cast plus the lead, because the throw happens only after the cast.
    const auto found = find_foremost_enemy(store, store.entities, tpos(self), u->min_range.value_or(0),
                                           u->max_range.value_or(0), u->cast_time.value_or(0) + fts(k_ultimate_lead_frames),
                                           u->vis_flags, u->vis_bans, {}, 0, NF_NO_BACKWARDS);
    if (!found) return false;
    const double min_targets = u->extra.get("min_targets").number_or(1);
    if (static_cast<double>(found->sorted.size()) < min_targets) return false;
    const PathDb* paths = store.services.path_db;
    // The enemy must be on a path that is active, since `y_ultimate` aims at that path's nodes.
    // The state is written only after this last test, so a failed look changes nothing in it.
    if (!paths || !found->enemy->nav_path || !paths->is_path_active(static_cast<int>(found->enemy->nav_path->pi))) return false;
    st.ultimate_enemy = found->enemy;
    st.ultimate_pos = found->pos;
    return true;
}

// Runs after `ultimate_can_throw` has succeeded, which also proves that the handle dereferenced
// here is set. It does its own reload at the end.
Task<> y_ultimate(Store& store, EntityPtr self, CatapultState& st) {
    Attack& u = *st.loop.ultimate;
    st.armed = false;
    u.ts = now(store);
    // The basic timer restarts as well, so the ordinary throw does not come due straight after the
    // ultimate.
    shot_at(self, k_basic)->ts = now(store);
    emit_signal(store, "tower-ultimate-used", self->id);
    animation_start(self, u.animation.value_or(Name("ultimate")), std::nullopt, now(store), false, k_throw_sid);
    Task<> cast = y_wait_for(store, u.cast_time.value_or(0));
    co_await std::move(cast);
    EntityPtr enemy = st.ultimate_enemy;
    Vec2 at = st.ultimate_pos;
    // Searches again now that the cast is over, so the prediction needs the lead alone. A newer
    // target replaces the remembered one.
    if (auto f = find_foremost_enemy(store, store.entities, tpos(self), u.min_range.value_or(0), u.max_range.value_or(0),
                                     fts(k_ultimate_lead_frames), u.vis_flags, u.vis_bans, {}, 0, NF_NO_BACKWARDS)) {
        enemy = f->enemy;
        at = f->pos;
    }
    // Moves the aim onto lane 1 of the enemy's own path, at the nearest node found. Without a path
    // or a node, the found position is used as it is.
    Vec2 aim = at;
    if (const PathDb* paths = store.services.path_db; paths && enemy && enemy->nav_path) {
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(enemy->nav_path->pi)};
        q.valid_only = true;
        q.flags = NF_NO_BACKWARDS;
        const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
        if (!near.empty()) aim = paths->node_pos({near.front().pi, 1, near.front().ni}).value_or(at);
    }
    throw_bullet(store, self, u, aim, std::nullopt);
    Task<> done = y_animation_wait(store, self, k_throw_sid);
    co_await std::move(done);
    catapult_purchases(store, self, st);
    Task<> reload = y_reload(store, self, st);
    co_await std::move(reload);
}

// One throw of the loaded shot; false when nobody was in range.
Task<bool> y_throw(Store& store, EntityPtr self, CatapultState& st) {
    const Ref<Attack> shot = shot_at(self, st.loaded);
    const Ref<Attack> basic = shot_at(self, k_basic);
    // Prediction 0: this search asks who is in range now. Where to turn is worked out further
    // down.
    const auto trigger = foremost(store, self, *shot, 0);
    if (!trigger) {
        // Nothing has been spent yet. The false result tells the main loop not to reload, so the
        // shot stays on the arm.
        delay_attack(store, *shot, fts(k_retry_frames));
        co_return false;
    }
    // Two timers restart: the loaded shot's own cooldown, and the basic one that paces the main
    // loop. With a basic shot loaded they are the same.
    shot->ts = now(store);
    basic->ts = now(store);
    const double rotation_time = self->extra.get("rotation_time").number_or(0);
    const double shoot_time = shot->shoot_time.value_or(0);
    Vec2 aim = trigger->pos;
    if (trigger->enemy->motion) {
        // Leads a moving enemy by the time until impact: a turn of 0.5 s, a swing of 0.3 s and a
        // flight of 1.2 s aim 2 s ahead. The result decides the quadrant to turn to.
        aim = predicted(store, *trigger->enemy, rotation_time + shoot_time + st.flight_time).value_or(aim);
    }
    const Vec2 centre = tpos(self);
    // Fixed for the whole throw, because the turn, the swing and the turn back must come from the
    // same set of animations.
    const int dir = direction_of(aim, centre);
    const std::string suffix = suffix_of(st.loaded);
    const std::size_t arm = sid_of(*self, "tower_sid", 4);
    // Indexed by quadrant less one. Quadrant 2 has no turning animation and is never looked up in
    // the tables that are empty there. Quadrant 3 with tar loaded plays "rotation_3_tarred_zone",
    // then "attack_3_tarred_zone", then "rotation_4_tarred_zone".
    static constexpr const char* k_aim[] = {"rotation_1", "", "rotation_3", "rotation_5"};
    static constexpr const char* k_throw[] = {"attack_2", "attack_1", "attack_3", "attack_4"};
    static constexpr const char* k_back[] = {"rotation_2", "", "rotation_4", "rotation_6"};
    const auto d = static_cast<std::size_t>(dir - 1);
    // The throw to the right needs no turn but waits just as long, which keeps the release in step
    // with the prediction above.
    if (dir == 2) {
        Task<> w = y_wait_for(store, rotation_time);
        co_await std::move(w);
    } else {
        Task<> p = y_animation_play(store, self, Name(k_aim[d] + suffix), std::nullopt, now(store), 1, arm);
        co_await std::move(p);
    }
    animation_start(self, Name(k_throw[d] + suffix), std::nullopt, now(store), false, k_throw_sid, true);
    Task<> w = y_wait_for(store, shoot_time);
    co_await std::move(w);

    const double flight = st.flight_time;
    // Picks the target anew at the release, since enemies have moved during the swing. The arm can
    // no longer turn, so the filter accepts only enemies that will be in the same quadrant when
    // the shot lands.
    const auto release = foremost(store, self, *shot, flight, [&](const EntityPtr& e, Vec2) {
        const std::optional<Vec2> p = predicted(store, *e, flight);
        return p && direction_of(*p, centre) == dir;
    });
    // With nobody left in that quadrant, the shot goes to the place the first search reported.
    const Vec2 to = release ? release->pos : trigger->pos;
    // Skill shots carry the level of their skill, while the basic shot passes none.
    std::optional<double> level;
    if (st.loaded == k_tar) level = power_level(*self, "skill_a");
    if (st.loaded == k_explosive) level = power_level(*self, "skill_b");
    throw_bullet(store, self, *shot, to, level);

    Task<> thrown = y_animation_wait(store, self, k_throw_sid);
    co_await std::move(thrown);
    if (dir == 2) {
        Task<> back = y_wait_for(store, rotation_time);
        co_await std::move(back);
    } else {
        Task<> back = y_animation_play(store, self, Name(k_back[d] + suffix), std::nullopt, now(store), 1, arm);
        co_await std::move(back);
    }
    catapult_purchases(store, self, st);
    co_return true;
}

std::optional<Vec2> trap_spot(Store& store, const EntityPtr& self, const Attack& traps) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    const Vec2 at = pos_of(*self);
    std::vector<Vec2> others;
    // Tests the template name and not the owner, so traps of another catapult within range keep
    // their distance too. Traps already on their way out do not count.
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == k_trap_template && !e->pending_removal && e->pos &&
            distance(pos_of(*e), at) <= self->attacks->range) {
            others.push_back(pos_of(*e));
        }
    }
    const double gap = traps.extra.get("min_dist_between_traps").number_or(0);
    ValidPosQuery q;
    q.min_dist = 0;
    q.max_dist = traps.max_range.value_or(0);
    q.terrain_mask = TERRAIN_LAND;
    q.lanes = {1, 2, 3};
    q.filter = [&](double x, double y) {
        // The comparison is strict: with a gap of 40, a spot exactly 40 away is refused. When
        // there are no other traps, every spot passes.
        return std::all_of(others.begin(), others.end(), [&](Vec2 o) { return distance(o, Vec2{x, y}) > gap; });
    };
    const std::vector<Vec2> spots = paths->get_all_valid_pos(at.x, at.y, q);
    if (spots.empty()) return std::nullopt;
    // The draw runs from 1 to the number of spots, hence the 1 taken off to make an index.
    return spots[static_cast<std::size_t>(store_random(store).integer(1, static_cast<std::int64_t>(spots.size())) - 1)];
}

// Lays one trap. `traps_due` must have passed first, as the attack handle is dereferenced without
// a test.
Task<> y_traps(Store& store, EntityPtr self) {
    const Ref<Attack> traps = timed_at(self, k_traps);
    const Table* power = tower_power(*self, "skill_c");
    const double level = power_level(*self, "skill_c");
    const double most = power ? power_value(*power, "max_traps", level, 1) : 1;
    // At the limit, or with no free spot, only a short retry is set and the full cooldown is not
    // spent.
    if (static_cast<double>(active_traps(self).length()) >= most) {
        retry_attack(store, *traps, fts(k_retry_frames));
        co_return;
    }
    const std::optional<Vec2> spot = trap_spot(store, self, *traps);
    if (!spot) {
        retry_attack(store, *traps, fts(k_retry_frames));
        co_return;
    }
    // The cooldown starts before the cast, and the spot chosen above is kept through it.
    traps->ts = now(store);
    animation_start(self, Name("traps"), std::nullopt, now(store), false, k_trap_sid, true);
    Task<> cast = y_wait_for(store, traps->cast_time.value_or(0));
    co_await std::move(cast);
    throw_bullet(store, self, *traps, *spot, level);
    // The trap throw plays on its own sprite, so that is the one waited on.
    Task<> done = y_animation_wait(store, self, k_trap_sid);
    co_await std::move(done);
}

// Reads a setting that may be one number or a list by level. From the list 10, 20, 30, level 2
// gives 20, level 5 gives 30 and level 0 gives 10. A missing value or an empty list gives 0.
double at_level(const FreeFields& f, std::string_view key, double level) {
    const Value& v = f.get(key);
    if (const Table* list = v.if_table()) {
        if (list->length() == 0) return 0;
        return list->at(std::clamp<std::size_t>(static_cast<std::size_t>(level), 1, list->length())).number_or(0);
    }
    return v.number_or(0);
}

// Builds the record without queuing it. The handle is empty if no usable damage entity could be
// made, so callers test it first.
EntityPtr new_damage(Store& store, EntityId source, EntityId target, double value, std::uint32_t type) {
    EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
    if (!d || !d->damage) return {};
    d->damage->source_id = source;
    d->damage->target_id = target;
    d->damage->value = value;
    d->damage->damage_type = type;
    return d;
}

// Falloff damage on every living enemy on a valid node in the ellipse.
void area_blast(Store& store, const EntityPtr& self, double radius, double dmin, double dmax, std::uint32_t type) {
    const Vec2 at = pos_of(*self);
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0, radius, 0, 0)) {
        const double f = dist_factor_inside_ellipse(pos_of(*e), at, radius);
        // Factor 0 gives the full maximum and factor 1 the minimum. With 20 to 50 damage and a
        // factor of 0.25 this is 50 - 7.5 = 42.5, rounded down to 42.
        if (EntityPtr d = new_damage(store, self->id, e->id, std::floor(dmax - (dmax - dmin) * f), type)) {
            queue_damage(store, d);
        }
    }
}

// The ball's last blast where it stands.
Task<> y_ball_explode(Store& store, EntityPtr self) {
    if (const std::optional<Name> fx = name_field(self->extra, "explosion_fx")) {
        if (EntityPtr e = create_effect(store, *fx, pos_of(*self))) queue_insert(store, e);
    }
    area_blast(store, self, self->extra.get("explosion_damage_radius").number_or(0),
               self->extra.get("explosion_damage_min").number_or(0), self->extra.get("explosion_damage_max").number_or(0),
               static_cast<std::uint32_t>(self->extra.get("explosion_damage_type").number_or(DAMAGE_EXPLOSION)));
    // Keeps the ball in place for two more frames; removing it is left to the caller.
    Task<> w = y_wait_for(store, fts(k_ball_end_frames));
    co_await std::move(w);
}

}  // namespace

// Chooses the idle pose that faces the foremost enemy, using the same quadrants as `direction_of`.
// A tower inserted by tick 1, or with nobody in range, faces right.
bool tower_catapult_insert(const EntityPtr& self, Store& store, MainScript&) {
    std::string pose = "idle_2";
    const Ref<Attack> basic = shot_at(self, k_basic);
    if (store.tick > 1 && basic && self->attacks) {
        if (const auto f = foremost(store, self, *basic, 0)) {
            const Vec2 c = tpos(self);
            const Vec2 p = f->pos;
            pose = p.x > c.x && p.y > c.y ? "idle_3" : p.x > c.x ? "idle_2" : p.y > c.y ? "idle_7" : "idle_5";
        }
    }
    animation_start(self, Name(pose), std::nullopt, now(store), true, sid_of(*self, "tower_sid", 4));
    return true;
}

// Whether the traps are laid this tick. Asked every tick, and out of the
// routine's body: a handle taken there would hold a slot of its frame, a
// line more a resume. Nothing here writes the list.
[[gnu::always_inline]] inline bool traps_due(const Store& store, const EntityPtr& self) {
    const Ref<Attack>& traps = timed_listed(*self, k_traps);
    // The null test has to come first. The last condition holds traps back until a wave group has
    // started.
    return traps && bought(self, "skill_c") && !traps->disabled && attack_ready(store, *traps) &&
           store.wave_group_number > 0;
}

// The tower's main loop. An action is awaited to its end before the next is considered, so the
// tower does not throw while it lays a trap.
Task<> tower_catapult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Attack> basic = shot_at(self, k_basic);
    if (!basic) throw std::runtime_error("catapult tower has no attack");
    CatapultState st;
    // Starts from an empty table, so the trap count begins at zero with this routine.
    self->extra.set("active_traps", Value(Table::make()));
    st.loop = start_skill_loop(store, self, *basic, timed_at(self, k_ultimate), false);
    // Backdated by the attack's own cooldown so that the first throw does not wait for a full one.
    basic->ts = now(store) - basic->cooldown.value_or(0);
    if (basic->bullet && store.services.db) {
        // Read once from the template, since no projectile exists yet. If there is none, the
        // flight time stays 0 and the aim leads by turn and swing alone.
        if (const EntityPtr proto = store.services.db->find_template(basic->bullet->view()); proto && proto->bullet) {
            st.flight_time = proto->bullet->flight_time.value_or(0);
        }
    }
    for (;;) {
        skill_loop_first_wave(store, st.loop);
        // While blocked, the tower does nothing else. The tick must be awaited before `continue`,
        // or the loop would spin without returning control.
        if (st.quiet.blocked(self)) {
            co_await next_tick();
            continue;
        }
        catapult_purchases(store, self, st);
        // Only a tower that kept upgrade data can have been swapped; the call
        // is skipped for the rest, every tick.
        if (st.quiet.swappable(self)) towers_swaped(store, self, self->attacks->list);
        if (st.armed) {
            Task<> u = y_ultimate(store, self, st);
            co_await std::move(u);
        }
        // The cooldown of the whole attack component wins, and the basic attack's own is used when
        // that is not set.
        if (time_passed(now(store) - basic->ts, self->attacks->cooldown.value_or(basic->cooldown.value_or(0)))) {
            Task<bool> t = y_throw(store, self, st);
            if (co_await std::move(t)) {
                // Asked only after a successful throw and before the reload. The `continue` skips
                // `y_reload` because `y_ultimate` reloads by itself, and it needs no tick because
                // the armed pass waits inside the cast.
                if (ultimate_can_throw(store, self, st)) {
                    st.armed = true;
                    continue;  // the ultimate follows the throw at once
                }
                Task<> r = y_reload(store, self, st);
                co_await std::move(r);
            }
        }
        if (traps_due(store, self)) {
            Task<> t = y_traps(store, self);
            co_await std::move(t);
        }
        co_await next_tick();
    }
}

// Writes the duration for the aura's level, then hands over to the shared hook and returns its
// answer.
bool aura_catapult_tar_insert(const EntityPtr& self, Store& store, MainScript& script) {
    self->aura->duration = at_level(self->extra, "duration_conf", self->aura->level);
    return aura_apply_mod_insert(self, store, script);
}

// Sets the slow factor for the modifier's level before running the stock "mod_slow" hook. Where no
// such hook is registered, the insert simply succeeds.
bool mod_catapult_tar_slow_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (self->slow) self->slow->factor = at_level(self->extra, "slow_factor_config", self->modifier->level);
    const InsertHook slow = store.services.db ? store.services.db->scripts().get("mod_slow").insert : nullptr;
    return slow ? slow(self, store, script) : true;
}

// Waits out the delay, plays the activation, blasts once after the cast time, and removes itself
// when the animation ends. The damage range is read before the first wait, so it is fixed from the
// start.
Task<> aura_catapult_bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double level = self->aura->level;
    const double dmin = at_level(self->extra, "damage_min_conf", level);
    const double dmax = at_level(self->extra, "damage_max_conf", level);
    Task<> delay = y_wait_for(store, self->extra.get("explosion_delay").number_or(0));
    co_await std::move(delay);
    animation_start(self, Name("activate"), std::nullopt, now(store), false, 1, true);
    Task<> cast = y_wait_for(store, self->extra.get("cast_time").number_or(0));
    co_await std::move(cast);
    queue_sound(store, name_field(self->extra, "sound_explosion"));
    area_blast(store, self, self->extra.get("damage_radius").number_or(0), dmin, dmax,
               static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_EXPLOSION)));
    Task<> end = y_animation_wait(store, self, 1);
    co_await std::move(end);
    queue_remove(store, self);
}

bool aura_catapult_trap_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->aura->ts = now(store);
    if (self->render) {
        // Restarts the sprites' clocks so that their animations count from the insertion.
        for (const Ref<Sprite>& s : self->render->sprites) s->ts = now(store);
    }
    animation_start(self, Name("set"), std::nullopt, now(store), false, 1, true);
    // The damage for this level is stored on the aura, where `aura_catapult_trap_update` reads it
    // when the trap springs.
    self->aura->damage_min = at_level(self->extra, "damage_min_conf", self->aura->level);
    self->aura->damage_max = at_level(self->extra, "damage_max_conf", self->aura->level);
    return true;
}

Task<> aura_catapult_trap_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    const EntityPtr tower = find_entity(store, a.source_id.value_or(0));
    // From here on the trap counts against the tower's limit, even while it is still opening.
    if (tower) active_traps(tower).push(static_cast<double>(self->id));
    queue_sound(store, name_field(self->extra, "sound_open"));
    Task<> set = y_animation_wait(store, self, 1);
    co_await std::move(set);
    animation_start(self, Name("ready"), std::nullopt, now(store), true, 1);
    // Searched twice: to notice the first enemy, and again after the spring delay. Enemies that
    // left in between are spared, and those that came in are hit.
    auto inside = [&] { return find_enemies_in_range(store, store.entities, pos_of(*self), 0, a.radius, a.vis_flags, a.vis_bans); };
    while (inside().empty()) co_await next_tick();
    animation_start(self, Name("activate"), std::nullopt, now(store), false, 1, true);
    Task<> spring = y_wait_for(store, fts(k_trap_spring_frames));
    co_await std::move(spring);
    queue_sound(store, name_field(self->extra, "sound_trigger"));
    const auto type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
    for (const EntityPtr& e : inside()) {
        const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0));
        // Keeps the range valid for the random draw: a minimum of 30 with a maximum of 10 becomes
        // 30 to 30.
        const auto hi = std::max(lo, static_cast<std::int64_t>(a.damage_max.value_or(0)));
        const double value = static_cast<double>(store_random(store).integer(lo, hi));
        if (EntityPtr d = new_damage(store, self->id, e->id, value, type)) queue_damage(store, d);
        if (a.mod) {
            ModOrders orders;
            orders.source_id = self->id;
            orders.level = a.level;
            (void)queue_mods(store, Value(std::string(a.mod->view())), e->id, orders);
        }
    }
    Task<> end = y_animation_wait(store, self, 1);
    co_await std::move(end);
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).hidden = true;
    // Rebuilds the list without this trap, so 7, 9, 12 becomes 7, 12 when trap 9 is spent. The
    // length stays the true count, and the tower may lay a new trap.
    if (tower) {
        Table& list = active_traps(tower);
        TablePtr kept = Table::make();
        for (const Value& v : list.array()) {
            if (v.number_or(0) != static_cast<double>(self->id)) kept->push(v);
        }
        tower->extra.set("active_traps", Value(kept));
    }
    queue_remove(store, self);
}

// Works like the tar slow: the duration for the level goes in first, then the stock "mod_stun"
// hook runs if there is one.
bool mod_catapult_trap_stun_insert(const EntityPtr& self, Store& store, MainScript& script) {
    self->modifier->duration = at_level(self->extra, "stun_duration_config", self->modifier->level);
    const InsertHook stun = store.services.db ? store.services.db->scripts().get("mod_stun").insert : nullptr;
    return stun ? stun(self, store, script) : true;
}

// Rolls the ball along a path towards lower node indexes, hurting enemies in timed passes and
// leaving fire behind. It ends in a blast after `max_nodes` or where the path stops.
Task<> aura_catapult_ball_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    const PathDb* paths = store.services.path_db;
    std::optional<NearestNode> best;
    if (paths) {
        NearestQuery q;
        q.valid_only = true;
        q.flags = NF_NO_BACKWARDS;
        for (const NearestNode& n : paths->nearest_nodes(self->pos->x, self->pos->y, q)) {
            // Compares distances itself and so does not depend on the order of the results.
            if (!best || n.dist < best->dist) best = n;
        }
    }
    // A ball that landed further from the path than its width blows up on the spot. A missing path
    // database also ends here, which is why `paths` is used below without a test.
    if (!best || best->dist > paths->path_width(best->pi).value_or(PathDb::default_path_width)) {
        Task<> boom = y_ball_explode(store, self);
        co_await std::move(boom);
        queue_remove(store, self);
        co_return;
    }
    const int pi = best->pi;
    const int lane = best->spi;
    int ni = best->ni;
    const int start_ni = ni;
    Vec2 target = paths->node_pos({pi, lane, ni}).value_or(pos_of(*self));
    // `ni` is the node being walked to, not the one reached. With a limit of 10 the ball steps 3,
    // 6, 9, and on nearing the ninth it picks the twelfth; 12 exceeds 10, so the next tick sets
    // off the blast.
    const double max_nodes = self->extra.get("max_nodes").number_or(0);
    const std::optional<double> apply_delay = number_field(a.extra, "apply_delay");
    const std::optional<double> apply_duration = number_field(a.extra, "apply_duration");
    double next_pass = now(store) + apply_delay.value_or(0);
    // `apply_duration` is counted from the first damage pass and not from the landing.
    std::optional<double> first_pass;
    bool passes = true;
    bool at_end = false;
    // Set ahead by one interval so that the first pass of the loop leaves a decal at once. Later
    // steps of three nodes exceed the interval of two, so each of them leaves one as well.
    int fire_mark = ni + k_ball_decal_every;
    // Never added to the ball; it only carries the damage numbers into `create_attack_damage`.
    Attack hit;
    hit.damage_min = number_field(self->extra, "damage_min");
    hit.damage_max = number_field(self->extra, "damage_max");
    hit.damage_type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
    for (;;) {
        // Once seen, an interrupt stops the damage passes for good, while the ball rolls on and
        // still ends in its blast.
        if (self->extra.get("interrupt").truthy()) passes = false;
        if (fire_mark - ni >= k_ball_decal_every) {
            fire_mark = ni;
            const int decal_lane = static_cast<int>(store_random(store).integer(1, 3));
            if (const std::optional<Name> decal = name_field(self->extra, "fire_decal")) {
                const Vec2 at = paths->node_pos({pi, decal_lane, ni + k_ball_decal_behind}).value_or(pos_of(*self));
                if (EntityPtr e = create_effect(store, *decal, at)) queue_insert(store, e);
            }
        }
        if (start_ni - ni > max_nodes || at_end) {
            Task<> boom = y_ball_explode(store, self);
            co_await std::move(boom);
            break;
        }
        if (passes && time_reached(now(store) - next_pass, 0) &&
            !(apply_duration && first_pass && time_passed(now(store) - *first_pass, *apply_duration))) {
            if (!first_pass) first_pass = now(store);
            // Counted from now and not from the planned time, so a late pass moves the later ones
            // back.
            next_pass = now(store) + a.cycle_time;
            const std::optional<Name> marker = a.mod;
            const auto source = a.source_id;
            for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0, a.radius,
                                                            a.vis_flags, a.vis_bans)) {
                const Name t = e->template_name;
                // An allowed list, if there is one, must name the enemy's template; after that the
                // excluded list can still rule it out.
                if (a.allowed_templates && std::find(a.allowed_templates->begin(), a.allowed_templates->end(), t) ==
                                               a.allowed_templates->end()) {
                    continue;
                }
                if (std::find(a.excluded_templates.begin(), a.excluded_templates.end(), t) != a.excluded_templates.end()) {
                    continue;
                }
                if (a.filter_source && source && e->id == *source) continue;
                // The modifier doubles as a mark: an enemy still carrying it is passed over, so a
                // later pass does not hurt it again until the mark is gone. With no modifier set,
                // each pass can hit the same enemy.
                if (marker && has_modifiers(store, e, *marker)) continue;
                if (EntityPtr d = create_attack_damage(store, hit, e->id, self->id)) queue_damage(store, d);
                if (const std::optional<Name> fx = name_field(self->extra, "hit_fx")) {
                    const Vec2 off = e->unit ? e->unit->hit_offset : Vec2{};
                    if (EntityPtr f = create_effect(store, *fx, pos_of(*e) + off)) queue_insert(store, f);
                }
                if (marker) {
                    ModOrders orders;
                    orders.source_id = self->id;
                    (void)queue_mods(store, Value(std::string(marker->view())), e->id, orders);
                }
            }
        }
        const Vec2 d = target - pos_of(*self);
        if (d.x * d.x + d.y * d.y < k_ball_reach_sq) {
            // Close enough to the target, the ball aims three nodes on. If that node is not valid,
            // the path is at its end and the next pass of the loop sets off the blast.
            if (paths->is_node_valid(pi, ni - k_ball_step_nodes, NF_NO_BACKWARDS)) {
                ni -= k_ball_step_nodes;
                target = paths->node_pos({pi, lane, ni}).value_or(target);
            } else {
                at_end = true;
            }
        }
        // A ball without motion data, or one exactly on its target, is not moved this tick.
        if (self->motion && !(pos_of(*self) == target)) {
            set_destination(self, target);
            if (!walk(self, store.tick_length)) {
                if (auto f = animation_name_facing_point(self, Name("run"), target)) {
                    animation_start(self, f->name, f->flip, now(store), true, 1);
                }
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Hooks are found by template name. The trap's name must stay equal to `k_trap_template`, because
// `trap_spot` recognises laid traps by it.
void register_catapult_tower_behaviours(EntityDb& db) {
    register_catapult_bomb_behaviours(db);
    db.scripts().add({
        {"tower_catapult",
         {.insert = &tower_catapult_insert, .update = &tower_catapult_update}},
        {"aura_catapult_skill_a", {.insert = &aura_catapult_tar_insert}},
        {"mod_catapult_skill_a_slow", {.insert = &mod_catapult_tar_slow_insert}},
        {"aura_catapult_skill_b_bomb", {.update = &aura_catapult_bomb_update}},
        {"aura_catapult_skill_c_trap", {.insert = &aura_catapult_trap_insert, .update = &aura_catapult_trap_update}},
        {"mod_catapult_skill_c_stun", {.insert = &mod_catapult_trap_stun_insert}},
        {"aura_catapult_ultimate", {.update = &aura_catapult_ball_update}},
    });
}

}  // namespace zq::game
