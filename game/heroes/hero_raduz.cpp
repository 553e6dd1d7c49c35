/*
 * Runs a hero who can strike enemies while walking to a rally point, and who has two path skills,
 * a stampede and a summoning strike, besides melee and ranged attacks. One coroutine works through
 * the steps in order: death, stun, rally, level-up, talent, stampede, ultimate, slam bookkeeping,
 * melee, shooting. Timers and flags of the walk attack and the path skills live in `extra`, filled
 * at insertion and read by name later. The two path skills share the search for a road and push
 * back each other's cooldown. A step that returns true has used up the pass, whether it finished
 * or was cut short.
 */
#include "game/heroes/hero_raduz.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/raduz_strikes.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

const Name k_lvl_up("lvl_up");

// Reads a number from a table inside `extra`. A missing table or key gives 0, so an unset cooldown
// or radius counts as zero and not as an error.
double field(const Entity& e, std::string_view table, std::string_view key) {
    const Table* t = e.extra.get(table).if_table();
    return t ? t->get(key).number_or(0) : 0;
}
double number(const Entity& e, std::string_view key) {
    return e.extra.get(key).number_or(0);
}

// A disabled skill counts as level 0, so callers need no separate test for it.
double skill_level(const Entity& hero, std::string_view skill) {
    const Table* t = hero_skill(hero, skill);
    return t && !t->get("disabled").truthy() ? t->get("level").number_or(0) : 0;
}
// The entry of a skill's list at its level; 0 without it.
double at_level(const Entity& hero, std::string_view skill, std::string_view key) {
    const Table* t = hero_skill(hero, skill);
    const Table* list = t ? t->get(key).if_table() : nullptr;
    return list ? list->get(Key(skill_level(hero, skill))).number_or(0) : 0;
}

// The slam is the second melee attack; with fewer than two there is none, and callers get an empty
// Ref to test.
Ref<Attack> antler_of(const Entity& hero) {
    return hero.melee && hero.melee->attacks.size() >= 2 ? hero.melee->attacks[1] : Ref<Attack>();
}

void raduz_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
    // Without the skill the slam keeps its template numbers; filling them in would write the zeros
    // that `at_level` gives.
    if (skill_level(*self, "skill_b") <= 0) return;
    if (const Ref<Attack> slam = antler_of(*self)) {
        slam->damage_min = at_level(*self, "skill_b", "damage_min");
        slam->damage_max = at_level(*self, "skill_b", "damage_max");
        // The stun's duration is written to the modifier's template in the database, not to the
        // attack, so this changes a record that lies outside this hero.
        if (slam->mod && store.services.db)
            if (const EntityPtr mod = store.services.db->find_template(slam->mod->view()); mod && mod->modifier)
                mod->modifier->duration = at_level(*self, "skill_b", "stun_duration");
    }
}

// Draws a cooldown evenly between the two bounds: with 10, 14 and a draw of 0.25 it is 11. Without
// an upper bound, or with one below the lower, it is the lower bound, though a random number is
// still drawn.
void draw_slam_cooldown(Store& store, Attack& slam) {
    const double lo = slam.extra.get("cooldown_min").number_or(0);
    const double hi = slam.extra.get("cooldown_max").number_or(lo);
    slam.cooldown = lo + store_random(store).real() * std::max(0.0, hi - lo);
}

// The ranged minimum holds for flying enemies too, on current positions.
bool ranged_attack_filter_fn(const EntityPtr& candidate, const EntityPtr& origin, Store&) {
    const double min = origin->ranged && !origin->ranged->attacks.empty()
                           ? origin->ranged->attacks[0]->min_range.value_or(0)
                           : 0;
    // Without a minimum range everybody passes. Otherwise candidates inside an ellipse around him
    // are refused, the 0.7 flattening it in y to fit the view of the ground.
    return !(min > 0 && is_inside_ellipse(pos_of(*candidate), pos_of(*origin), min, 0.7));
}

bool raduz_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &raduz_level_up;
    const bool ok = hero_insert_common(self, store, std::nullopt);
    if (const Ref<Attack> slam = antler_of(*self)) {
        // Done after the shared insertion, unlike the level-up hook, which is set before it so
        // that the insertion already finds it.
        slam->disabled = skill_level(*self, "skill_b") <= 0;
        draw_slam_cooldown(store, *slam);
        // The routine recognises a used slam by a changed timestamp. Storing the present one keeps
        // the first pass from taking an unused slam for a used one.
        self->extra.set("antler_last_ts", slam->ts);
    }
    if (self->ranged && !self->ranged->attacks.empty()) self->ranged->attacks[0]->filter_fn = &ranged_attack_filter_fn;
    // Stamps far in the past make the stampede and the ultimate ready as soon as he enters, for
    // cooldowns shorter than 1000 seconds.
    self->extra.set("walk_attack_ts", -1000);
    self->extra.set("walk_attack_active", false);
    self->extra.set("walk_attack_hit_done", false);
    self->extra.set("walk_attack_xp_pending", false);
    self->extra.set("stampede_ts", -1000);
    self->extra.set("ulti_ts", -1000);
    self->extra.set("raduz_t1_active", false);
    return ok;
}

// The heal is a share of full health and stops at the maximum. With 400 at most, 380 now and a
// share of 0.1, the sum of 420 is cut to 400. The dead are left out, since health given to them
// would contradict the `dead` flag.
void skill_used_heal(const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2") || is_dead(*self)) return;
    Health& h = *self->health;
    const double heal = h.hp_max * hero_skill(*self, "talent_2")->get("heal_ptg").number_or(0);
    h.hp = std::min(h.hp_max, h.hp.value_or(h.hp_max) + heal);
}

// ---- the walk attack ----

std::vector<EntityPtr> walk_targets(const Store& store, const EntityPtr& self, bool ranged_test) {
    // `walk_step` searches with `F_RANGED` to decide whether to swing at all, and `do_walk_attack`
    // without it to gather those who are hit. Both leave out flyers.
    return find_enemies_in_range(store, store.entities, pos_of(*self), 0, field(*self, "walk_attack", "radius"),
                                 ranged_test ? F_RANGED : 0, F_FRIEND | F_FLYING);
}

// A swing that finds nobody gives no sound and no damage, and leaves the XP for a later one.
void do_walk_attack(Store& store, const EntityPtr& self) {
    const std::vector<EntityPtr> targets = walk_targets(store, self, false);
    if (targets.empty()) return;
    // XP is given once per spell of walk attacks, at the first swing that hits, not at each hit.
    if (self->extra.get("walk_attack_xp_pending").truthy()) {
        self->extra.set("walk_attack_xp_pending", false);
        hero_skill_xp(store, self, "skill_a");
    }
    queue_sounds(store, self->extra.get("walk_attack_sound"));
    // The damage is rolled in whole numbers, with the bounds cut down to integers. The upper one
    // is raised to the lower if need be, so the range handed to the generator is not empty.
    const auto lo = static_cast<std::int64_t>(at_level(*self, "skill_a", "damage_min"));
    const auto hi = static_cast<std::int64_t>(at_level(*self, "skill_a", "damage_max"));
    const auto type = static_cast<std::uint32_t>(field(*self, "walk_attack", "damage_type"));
    for (const EntityPtr& t : targets) {
        herokit::deal(store, self->id, t->id, type,
                      static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
        if (EntityPtr fx = make(store, std::string_view("fx_hero_raduz_hit"))) {
            place(fx, pos_of(*t) + (t->unit ? t->unit->hit_offset : Vec2{}));
            // One draw per effect, used for its sprites together, so that its layers do not face
            // different ways.
            const bool flip = store_random(store).real() < 0.5;
            if (fx->render)
                for (const Ref<Sprite>& s : fx->render->sprites) {
                    s->ts = now(store);
                    s->flip_x = flip;
                }
            queue_insert(store, fx);
        }
    }
}

// Works as a small state machine over the `walk_attack_*` fields, called after each step of the
// walk. Enemies near start or continue the swing, and nobody near returns him to the plain walk
// animation.
void walk_step(Store& store, const EntityPtr& self, Name walk_anim) {
    const bool flip = self->motion->dest.x < self->pos->x;
    const Ref<Sprite> s = first_sprite(*self);
    if (skill_level(*self, "skill_a") > 0 && !walk_targets(store, self, true).empty()) {
        if (!self->extra.get("walk_attack_active").truthy()) {
            self->extra.set("walk_attack_active", true);
            self->extra.set("walk_attack_ts", now(store));
            self->extra.set("walk_attack_hit_done", false);
            self->extra.set("walk_attack_xp_pending", true);
            self->extra.set("walk_attack_runs", 0);
            animation_start(self, Name("walk_attack"), flip, now(store), true, 1, true);
        } else {
            animation_start(self, Name("walk_attack"), flip, now(store), true, 1);
            // The looping animation's run count tells one swing from the next. When it goes from 0
            // to 1, the swing clock starts again and the next hit is allowed.
            const double runs = s ? static_cast<double>(s->runs) : 0;
            if (runs != number(*self, "walk_attack_runs")) {
                self->extra.set("walk_attack_runs", runs);
                self->extra.set("walk_attack_ts", now(store));
                self->extra.set("walk_attack_hit_done", false);
            }
        }
        // The hit falls once `hit_time` has passed in the swing. The done mark holds it to one
        // hit, since the condition stays true for the ticks that follow.
        if (!self->extra.get("walk_attack_hit_done").truthy() &&
            time_reached(now(store) - number(*self, "walk_attack_ts"), field(*self, "walk_attack", "hit_time"))) {
            do_walk_attack(store, self);
            self->extra.set("walk_attack_hit_done", true);
        }
    } else if (self->extra.get("walk_attack_active").truthy()) {
        self->extra.set("walk_attack_active", false);
        animation_start(self, walk_anim, flip, now(store), true, 1);
    }
}

// Turns a task with a result into a plain one that can be run as a routine. The shared pointer
// keeps the result alive for whichever of the two coroutines ends later.
Task<> keep_result(Task<std::optional<bool>> walk, std::shared_ptr<std::optional<bool>> out) {
    *out = co_await std::move(walk);
}

// The shared rally walk, resumed by hand once a tick so that a walk-attack
// step follows each of its steps. True when he died on the way.
Task<std::optional<bool>> y_new_rally(Store& store, EntityPtr self) {
    // A swing cut off by the end of an earlier walk may have left this set; cleared, the next
    // swing starts afresh with its own clock and XP.
    self->extra.set("walk_attack_active", false);
    auto result = std::make_shared<std::optional<bool>>();
    Task<std::optional<bool>> walk = y_hero_new_rally(store, self);
    const std::shared_ptr<Routine> inner = Routine::start(keep_result(std::move(walk), result));
    while (true) {
        const RoutineState state = inner->resume();
        // The routine reports an error as a state and does not throw from `resume`, so it is
        // raised again here for the hero's own routine.
        if (state == RoutineState::failed) throw std::runtime_error(inner->error());
        // Tested before `walk_step`, so no swing starts on the tick in which the walk ends.
        if (state == RoutineState::finished) co_return *result;
        walk_step(store, self, Name("walk"));
        co_await next_tick();
    }
}

// ---- the stampede and the ultimate ----

struct StrikePath {
    EntityPtr first;     ///< the group's enemy nearest its goal
    NearestNode origin;  ///< his nearest node on that path
};

// The path where most enemies come, the first in goal order on a tie.
std::optional<StrikePath> strike_path(const Store& store, const EntityPtr& self, std::string_view table, bool stampede) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    // The ultimate lands on the enemy's own node, so that node has to be valid. The stampede
    // starts from his side of the road and has no use for this test.
    const auto own_node_valid = [paths](const EntityPtr& e, Vec2) {
        return e->nav_path && paths->is_node_valid(path_address(*e->nav_path).pi, path_address(*e->nav_path).ni);
    };
    const std::vector<PathEnemy> found =
        stampede ? find_enemies_in_paths(store, store.entities, pos_of(*self), field(*self, table, "range_nodes_min"),
                                         field(*self, table, "range_nodes_max"), field(*self, table, "max_path_dist"),
                                         F_RANGED, F_FLYING | F_WATER | F_CLIFF, true, {}, NF_NO_BACKWARDS)
                 : find_enemies_in_paths(store, store.entities, pos_of(*self), field(*self, table, "range_nodes_min"),
                                         field(*self, table, "range_nodes_max"), field(*self, table, "max_path_dist"),
                                         F_RANGED, F_FLYING | F_WATER | F_CLIFF, std::nullopt, own_node_valid);
    // Enemies are counted per path, in the order found, and the first of a path stands for its
    // group. For paths found as 2, 1, 1, 2 both have two enemies.
    std::vector<std::pair<StrikePath, std::size_t>> groups;
    for (const PathEnemy& p : found) {
        const auto g = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto& x) { return x.first.origin.pi == p.origin.pi; });
        if (g == groups.end()) {
            groups.push_back({{p.enemy, p.origin}, 1});
        } else {
            ++g->second;
        }
    }
    if (groups.empty()) return std::nullopt;
    // `max_element` keeps the first of equal groups, so in that example path 2 wins. The groups
    // have to stay in a vector in the order found for this to hold.
    const auto best = std::max_element(groups.begin(), groups.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return best->first;
}

// At least a quarter of the other skill's cooldown stays before it is ready.
void hold_other(Store& store, const EntityPtr& self, std::string_view other) {
    // Relies on naming: the table `ulti` goes with the stamp `ulti_ts`, and `stampede` with
    // `stampede_ts`. With a cooldown of 40 at time 100 the stamp becomes at least 70, so the skill
    // is ready at 110 at the earliest. A later stamp is kept, so a longer wait is not shortened.
    const std::string ts = std::string(other) + "_ts";
    self->extra.set(ts, std::max(number(*self, ts), now(store) - 0.75 * field(*self, other, "cooldown")));
}

Task<bool> y_stampede(Store& store, EntityPtr self) {
    // False means that nothing was started and the pass can go on to other steps; true means that
    // it was used up, cut short or not.
    if (skill_level(*self, "skill_c") <= 0 ||
        !time_passed(now(store) - number(*self, "stampede_ts"), field(*self, "stampede", "cooldown")))
        co_return false;
    const std::optional<StrikePath> path = strike_path(store, self, "stampede", true);
    if (!path) co_return false;
    animation_start(self, Name("stampade"), path->first->pos->x < self->pos->x, now(store), false, 1);
    queue_sounds(store, self->extra.get("stampede_sound"));
    // Cut before the spawn time, he has spent nothing: stamp, XP, heal and the hold on the
    // ultimate come after it.
    if (co_await y_hero_wait(store, self, field(*self, "stampede", "spawn_time"))) co_return true;
    self->extra.set("stampede_ts", now(store));
    hero_skill_xp(store, self, "skill_c");
    skill_used_heal(self);
    hold_other(store, self, "ulti");
    const PathDb& paths = *store.services.path_db;
    // The units start some nodes behind his own, counted towards the start of the path.
    const int base = path->origin.ni - static_cast<int>(field(*self, "stampede", "spawn_back_nodes"));
    const int last = lane_size(paths, path->origin.pi);
    for (int lane = 1; lane <= 3; ++lane) {
        // Lane 1 is set further back than the other two: with a base of 50 and a lead of 5 it
        // begins at 45. The clamp keeps the node on the path when he stands near one of its ends.
        int ni = std::clamp(lane == 1 ? base - static_cast<int>(field(*self, "stampede", "subpath1_lead_nodes")) : base,
                            1, std::max(1, last));
        while (ni <= last && !paths.is_node_valid(path->origin.pi, ni, NF_NO_BACKWARDS)) ++ni;
        if (ni > last) continue;
        EntityPtr unit = make(store, std::string_view("hero_raduz_stampede_unit"));
        if (!unit || !unit->nav_path) continue;
        unit->nav_path->pi = path->origin.pi;
        unit->nav_path->spi = lane;
        unit->nav_path->ni = ni;
        if (Table* attack = unit->extra.get("attack").if_table()) attack->set("damage", at_level(*self, "skill_c", "damage"));
        unit->extra.set("shared_enemies_hit", Value(std::make_shared<Table>()));
        queue_insert(store, unit);
    }
    if (co_await y_hero_animation_wait(store, self)) co_return true;
    // Stamped a second time so that the cooldown counts from the end of the animation. If that was
    // cut, the stamp from the spawn stands.
    self->extra.set("stampede_ts", now(store));
    co_return true;
}

Task<bool> y_ulti_summon(Store& store, EntityPtr self) {
    // The ultimate goes by its `active` entry, not by a level.
    const Table* ultimate = hero_skill(*self, "ultimate");
    if (!ultimate || !ultimate->get("active").truthy() ||
        !time_passed(now(store) - number(*self, "ulti_ts"), field(*self, "ulti", "cooldown")))
        co_return false;
    const std::optional<StrikePath> path = strike_path(store, self, "ulti", false);
    if (!path) co_return false;
    // Aims at lane 1 of the leading enemy's present node. The point is fixed here, before the
    // cast, so the enemy can walk out of it.
    const std::optional<Vec2> spawn =
        store.services.path_db->node_pos({path->origin.pi, 1, path_address(*path->first->nav_path).ni});
    if (!spawn) co_return false;
    animation_start(self, Name("ulti"), spawn->x < self->pos->x, now(store), false, 1);
    queue_sounds(store, self->extra.get("ulti_sound_taunt"));
    queue_sounds(store, self->extra.get("ulti_sound"));
    // As with the stampede, a cut before this moment costs no cooldown and no XP.
    if (co_await y_hero_wait(store, self, field(*self, "ulti", "cast_time"))) co_return true;
    self->extra.set("ulti_ts", now(store));
    hero_skill_xp(store, self, "ultimate");
    skill_used_heal(self);
    hold_other(store, self, "stampede");
    // Damage and summoned unit wait until the strike's coroutine has ended, and no interruption is
    // tested in between.
    co_await y_raduz_sky_strike(store, *spawn, false);
    const auto type = static_cast<std::uint32_t>(field(*self, "ulti", "spawn_damage_type"));
    // The search is given no flags to match against an enemy's bans, so those who refuse area
    // effects are filtered out by hand.
    const auto area_ok = [](const EntityPtr& e, Vec2) { return !e->vis || (e->vis->bans & F_AREA) == 0; };
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, *spawn, 0,
                                                    field(*self, "ulti", "spawn_damage_radius"), 0,
                                                    F_FLYING | F_CLIFF | F_WATER, area_ok))
        herokit::deal(store, self->id, e->id, type, field(*self, "ulti", "spawn_damage"));
    if (EntityPtr unit = make(store, std::string_view("hero_raduz_ulti_unit"))) {
        place(unit, *spawn);
        // The unit gets a position record of its own for its rally point, set to where it lands,
        // so that spot is its post.
        if (unit->nav_rally) {
            unit->nav_rally->center = *spawn;
            unit->nav_rally->pos = Ref<Pos>::make();
            unit->nav_rally->pos->x = spawn->x;
            unit->nav_rally->pos->y = spawn->y;
        }
        queue_insert(store, unit);
    }
    if (co_await y_hero_animation_wait(store, self)) co_return true;
    self->extra.set("ulti_ts", now(store));
    co_return true;
}

// Talent 1: the factor while his foe has more health than he has.
void talent_1_step(const Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_1")) return;
    const EntityPtr foe = find_entity(store, self->soldier->target_id);
    const double mine = self->health->hp.value_or(self->health->hp_max);
    // Compares health points, not shares: a foe at 300 of 1000 counts as stronger than him at 250
    // of 250. Equal health is not enough.
    const bool want = foe && !is_dead(*foe) && foe->health && foe->health->hp.value_or(foe->health->hp_max) > mine;
    const bool active = self->extra.get("raduz_t1_active").truthy();
    const double factor = hero_skill(*self, "talent_1")->get("damage_factor").number_or(1);
    // The flag makes sure the factor goes on once and comes off once. With 1.2 a damage factor of
    // 1 becomes 1.2 and later 1 again, and dividing leaves changes made by others in place.
    if (want && !active) {
        self->unit->damage_factor *= factor;
        self->extra.set("raduz_t1_active", true);
    } else if (!want && active) {
        self->unit->damage_factor /= factor;
        self->extra.set("raduz_t1_active", false);
    }
}

Task<> raduz_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, std::nullopt, {});
    st.no_tombstone_types = DAMAGE_EAT | DAMAGE_INSTAKILL;
    while (true) {
        if (self->health->dead) co_await y_hero_frame_death(store, self, st);
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        bool died = false;
        // A new order given during the walk is taken up at once, before another step can start.
        while (!died && rally_pending(*self)) {
            const std::optional<bool> r = co_await y_new_rally(store, self);
            died = r && *r;
        }
        if (died) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, k_lvl_up);
        talent_1_step(store, self);
        // The stampede is kept for when he has no enemy engaged; the ultimate below has no such
        // condition and can interrupt a fight.
        if (!self->soldier->target_id && co_await y_stampede(store, self)) {
            co_await next_tick();
            continue;
        }
        if (co_await y_ulti_summon(store, self)) {
            co_await next_tick();
            continue;
        }
        // The slam is struck inside the shared melee step, so it is noticed here on a later pass
        // by its new timestamp. Then the next cooldown is drawn and the talent's heal given, once
        // per slam.
        if (const Ref<Attack> slam = antler_of(*self); slam && slam->ts != number(*self, "antler_last_ts")) {
            self->extra.set("antler_last_ts", slam->ts);
            draw_slam_cooldown(store, *slam);
            skill_used_heal(self);
        }
        StepResult melee = co_await y_hero_melee_block_and_attacks(store, self);
        // He shoots only when there is nobody to fight by hand and he is back at his post, and he
        // rests and heals only if the shot found nothing to do either.
        if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            StepResult shot = co_await y_hero_ranged_attacks(store, self);
            if (!shot.busy) {
                soldier_idle(store, self);
                soldier_regen(store, self);
            }
        }
        co_await next_tick();
    }
}

}  // namespace

// Besides the hero himself, this enters the behaviours of his summoned units and strikes, which
// the two path skills create by name.
void register_raduz_behaviours(EntityDb& db) {
    BehaviourRecord& hero = db.scripts()["hero_raduz"];
    hero.insert = &raduz_insert;
    hero.update = &raduz_update;
    register_raduz_unit_behaviours(db);
    register_raduz_strikes(db);
}

HeroLevelUpFn raduz_level_up_fn() {
    return &raduz_level_up;
}

}  // namespace zq::game
