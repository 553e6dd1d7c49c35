/*
 * Drives a dodging melee hero from insertion onwards through one coroutine that loops once a tick
 * or longer. Insertion hangs the level-up, dodge and ultimate checks on her records; the loop then
 * tries its steps in a fixed order: death, stun, counter attack, rally run, level-up, volley,
 * punch, melee. Steps and dodge check share fields in `extra`: `_attacking` marks a step under
 * way, and `_t1_until` is the time at which the dodge window closes. A step that raises the flag
 * or silences the dodge has to undo it before the next pass, which relies on both.
 */
#include "game/heroes/hero_princess.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_kit.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::name_of;
using herokit::text;

// These are positions counted from 1, in the timed list for the first two and in the melee list
// for the other two. Reordering the attacks in her template would make them point at other
// records.
constexpr std::size_t k_skill_b = 1;  // timed
constexpr std::size_t k_skill_c = 2;  // timed
constexpr std::size_t k_skill_a = 3;  // melee
constexpr std::size_t k_ultimate = 4;  // melee
const Name k_lvlup("lvlup");
const Name k_idle("idle");

// `i` counts from 1, so 4 reads element 3. A list that is too short gives an empty Ref, which
// callers test before use; 0 must not be passed, since it meets the size test and then indexes
// before the first element.
Ref<Attack> melee_at(const Entity& e, std::size_t i) {
    return e.melee && e.melee->attacks.size() >= i ? e.melee->attacks[i - 1] : Ref<Attack>();
}

// Reads the list under `key` at her current level: at level 3 it takes the entry with key 3. A
// missing list or entry gives 0.
double level_stat(const Entity& e, std::string_view key) {
    const Table* stats = e.hero->level_stats.if_table();
    const Table* list = stats ? stats->get(key).if_table() : nullptr;
    return list ? list->get(Key(e.hero->level)).number_or(0) : 0;
}

// A disabled skill counts as level 0 whatever level it stores, so one test for `<= 0` covers both
// a skill not learnt and one switched off.
double skill_level(const Entity& e, std::string_view key) {
    const Table* t = hero_skill(e, key);
    return t && !t->get("disabled").truthy() ? t->get("level").number_or(0) : 0;
}

void princess_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.melee_attacks = 0;
    hero_level_up_common(self, store, initial, form);
    self->extra.set("_dodge_chance", level_stat(*self, "dodge_chance"));
    // The factor is applied to the number from the level table, not to the damage already on the
    // record, so repeated calls do not compound it. A table value of 10 with a factor of 1.5 gives
    // 15 after one call and still 15 after five.
    const double factor =
        hero_skill_on(*self, "talent_2") ? hero_skill(*self, "talent_2")->get("damage_factor").number_or(1) : 1;
    if (self->dodge && self->dodge->counter_attack) {
        self->dodge->counter_attack->damage_min = level_stat(*self, "dodge_counter_damage_min") * factor;
        self->dodge->counter_attack->damage_max = level_stat(*self, "dodge_counter_damage_max") * factor;
    }
    // Attacks without the `basic_attack` mark keep the damage they have, so a skill's blow is not
    // overwritten with the plain numbers of the level.
    for (const Ref<Attack>& a : self->melee->attacks) {
        if (!a->extra.get("basic_attack").truthy()) continue;
        a->damage_min = level_stat(*self, "melee_damage_min");
        a->damage_max = level_stat(*self, "melee_damage_max");
    }
    // Which skills are enabled is settled on the initial call. Later level-ups change the numbers
    // above and leave the `disabled` flags alone.
    if (!initial) return;
    if (const Ref<Attack> a = melee_at(*self, k_skill_a)) a->disabled = skill_level(*self, "skill_a") <= 0;
    if (const Ref<Attack> b = hero_timed(*self, k_skill_b)) b->disabled = skill_level(*self, "skill_b") <= 0;
    if (const Ref<Attack> c = hero_timed(*self, k_skill_c)) c->disabled = skill_level(*self, "skill_c") <= 0;
    const Table* u = hero_skill(*self, "ultimate");
    // The ultimate goes by its `active` entry, where the three skills go by their level.
    if (const Ref<Attack> ult = melee_at(*self, k_ultimate)) ult->disabled = !(u && u->get("active").truthy());
}

// The window includes both ends, and an enemy whose current health is unset is taken to be at full
// health. With bounds of 200 and 500, enemies at 200 and at 500 pass and one at 501 does not.
bool fn_can_ulti(const EntityPtr&, Store&, const Ref<Attack>& attack, const EntityPtr& target) {
    if (!target || !target->health) return false;
    const double hp = target->health->hp.value_or(target->health->hp_max);
    return hp >= attack->extra.get("target_min_hp").number_or(0) &&
           hp <= attack->extra.get("target_max_hp").number_or(0);
}

bool t1_on(const Entity& self) {
    return self.extra.get("_t1_on").truthy();
}
double t1_duration(const Entity& self) {
    const Table* t = hero_skill(self, "talent_1");
    return t ? t->get("duration").number_or(0) : 0;
}

// Compares records by identity, so it holds for skill A and the ultimate but not for a plain blow.
// It stays true after the blow has ended, until another attack is picked.
bool last_pick_is_skill(const Entity& self) {
    const Ref<MeleeLastAttack> last = self.melee->last_attack;
    return last && last->attack &&
           (last->attack == melee_at(self, k_skill_a) || last->attack == melee_at(self, k_ultimate));
}

bool can_dodge(Store& store, const EntityPtr& self, bool, const Ref<Attack>&, const EntityPtr&) {
    // -1e99 means that no window has been opened, since such an end lies before any game time.
    double end = self->extra.get("_t1_until").number_or(-1e99);
    const bool attacking = self->extra.get("_attacking").truthy();
    // During a melee step the routine has not yet called `on_skill_used` for the blow in progress,
    // so the window is worked out here from the attack's own timestamp. A skill stamped at 20 with
    // a duration of 3 keeps it open until 23, or longer if the stored end is later.
    if (attacking && t1_on(*self) && last_pick_is_skill(*self))
        end = std::max(end, self->melee->last_attack->ts.value_or(-1e99) + t1_duration(*self));
    const bool open = !time_reached(now(store), end);
    // While she attacks, chance plays no part: the dodge must be silent and the window open.
    if (attacking) return self->dodge->silent && open;
    // The random number is drawn only when she is engaged and the window is closed. Reordering
    // these tests would change how many draws are taken from the store's random sequence.
    return self->soldier->target_id &&
           (open || store_random(store).real() <= self->extra.get("_dodge_chance").number_or(0));
}

// The hooks are set before the shared insertion runs, so they are already in place for whatever it
// calls.
bool princess_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &princess_level_up;
    if (self->dodge) self->dodge->can_dodge = &can_dodge;
    if (const Ref<Attack> ult = melee_at(*self, k_ultimate)) ult->fn_can = &fn_can_ulti;
    return hero_insert_common(self, store, std::nullopt);
}

void on_skill_used(const EntityPtr& self, double start) {
    if (!t1_on(*self)) return;
    // Taking the later end means that a second skill can lengthen the window but not shorten it.
    // With the end at 30, a skill used at 24 with a duration of 4 would give 28, so 30 stays.
    self->extra.set("_t1_until", std::max(self->extra.get("_t1_until").number_or(-1e99), start + t1_duration(*self)));
}

// Lets her dodge in the middle of an attack without a dodge animation breaking it. It has to be
// paired with `silent_dodges_end`, because the animation is dropped here and not saved.
void silent_dodges_start(const EntityPtr& self) {
    if (!t1_on(*self) || !self->dodge) return;
    self->dodge->silent = true;
    self->dodge->animation.reset();
    self->dodge->time_before_hit = 0;
}

void silent_dodges_end(const EntityPtr& self, const std::optional<Name>& animation) {
    if (!self->dodge) return;
    self->dodge->silent = false;
    self->dodge->animation = animation;
    self->dodge->time_before_hit.reset();
    // The routine answers an active dodge with a counter attack. A dodge made silently during a
    // skill must not leave the mark behind, or she would counter on the next pass.
    self->dodge->active = false;
}

// The `_attacking` flag around a step, cleared however it ends.
struct Attacking {
    explicit Attacking(const EntityPtr& e) : self(e) { self->extra.set("_attacking", true); }
    ~Attacking() { self->extra.set("_attacking", false); }
    // A copy would clear the flag when it was destroyed, while the step it was meant to cover was
    // still running.
    Attacking(const Attacking&) = delete;
    Attacking& operator=(const Attacking&) = delete;
    EntityPtr self;
};

// ---- the rally run ----

Table* walk_angles(const EntityPtr& self) {
    const Ref<Sprite> s = first_sprite(*self);
    const Table* angles = s ? s->angles.if_table() : nullptr;
    return angles ? angles->get("walk").if_table() : nullptr;
}

Task<> y_untouchable_play(Store& store, EntityPtr self, std::optional<Name> animation, bool flip) {
    // The handle is what lets the bans be taken off again, so nothing is popped when none were
    // pushed.
    const std::optional<BanHandle> bans = push_bans(store, *self->vis, F_ALL);
    co_await y_animation_play(store, self, animation, flip, now(store), 1, 1);
    if (bans) pop_bans(store, *self->vis, *bans);
}

// True when she died on the way.
Task<bool> y_rally_run(Store& store, EntityPtr self) {
    const Table* run = self->extra.get("rally_run").if_table();
    const Table* anims = run ? run->get("animations").if_table() : nullptr;
    // Entry 1 is played before the run, entry 2 replaces the walk during it, and entry 3 is played
    // at its end.
    const auto anim = [&](double i) { return anims ? name_of(anims->get(Key(i))) : std::nullopt; };
    const double factor = run ? run->get("speed_factor").number_or(1) : 1;
    // `ran` outlives a single order: if the player moves the rally point again while she runs, the
    // loop goes round without a second opening animation or a second speed factor.
    bool ran = false;
    bool died = false;
    while (rally_pending(*self)) {
        const Vec2 to{self->nav_rally->pos->x, self->nav_rally->pos->y};
        if (!ran && run && distance(pos_of(*self), to) > run->get("min_distance").number_or(0)) {
            ran = true;
            // She lets go of her enemy before the opening animation, which comes ahead of the
            // shared rally walk.
            unblock_target(store, *self);
            co_await y_untouchable_play(store, self, anim(1), to.x < self->pos->x);
            self->motion->max_speed *= factor;
            // The run shows by swapping the name in the sprite's walk entry, so code that looks up
            // the walk animation there finds the running one. The name is put back below.
            if (Table* walks = walk_angles(self)) walks->set(Key(1.0), anims ? anims->get(Key(2.0)) : Value("walk"));
        }
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        if (r && *r) {
            died = true;
            break;
        }
    }
    if (ran) {
        // Dividing, rather than restoring a saved speed, keeps changes made to it during the run.
        // A speed of 60 with a factor of 1.5 becomes 90; if something halves that to 45, she ends
        // at 30, half of 60. This happens on death too, so the factor does not outlive the run.
        self->motion->max_speed /= factor;
        if (Table* walks = walk_angles(self)) walks->set(Key(1.0), Value("walk"));
        if (!died) co_await y_untouchable_play(store, self, anim(3), herokit::flipped(*self));
    }
    co_return died;
}

// ---- skill B, the volley ----

Vec2 vec_of(const Attack& a, std::string_view key) {
    return modkit::vec_of(a.extra.get(key)).value_or(Vec2{});
}

void throw_one(Store& store, const EntityPtr& self, const Attack& a, const EntityPtr& target, Name sprite,
               bool mirrored) {
    // Hit or miss is settled before the object is made, because the two use different templates.
    const bool miss = store_random(store).real() < a.extra.get("miss_chance").number_or(0);
    // The hit's template is the attack record's own `bullet`; the miss's is a free field.
    const std::string_view name = miss ? text(a.extra.get("miss_bullet")) : a.bullet ? a.bullet->view() : std::string_view();
    EntityPtr t = make(store, name);
    if (!t || !t->bullet) return;
    if (const Ref<Sprite> s = first_sprite(*t)) s->name = sprite;
    Bullet& b = *t->bullet;
    b.source_id = self->id;
    Vec2 off = vec_of(a, "throw_offset");
    // The offset is written for the unmirrored pose, so its x side is turned with her.
    if (mirrored) off.x = -off.x;
    b.from = pos_of(*self) + off;
    const Vec2 at = pos_of(*target);
    if (miss) {
        // The landing point lies in a flattened ring around the target: a random direction and a
        // distance from -r to r, with y shrunk to 0.7. With r at 20, a draw of 0.75 gives a
        // distance of 10; at angle 0 the object lands 10 to the right. A miss gets no `target_id`,
        // just this point.
        const double angle = store_random(store).real() * 2 * std::numbers::pi;
        const double r = a.extra.get("miss_radius").number_or(0);
        const double d = -r + store_random(store).real() * 2 * r;
        b.to = at + Vec2{std::cos(angle) * d, std::sin(angle) * d * 0.7};
        t->extra.set("_shadow_to", Value(Table::make_record({{"x", b.to->x}, {"y", b.to->y}})));
    } else {
        // A hit aims at the body, above or beside the ground position, and the lift is passed on
        // so that the shadow's path can be told apart from the object's.
        const Vec2 lift = hit_offset_of(*target);
        b.target_id = target->id;
        b.to = at + lift;
        t->extra.set("_shadow_lift", Value(Table::make_record({{"x", lift.x}, {"y", lift.y}})));
    }
    // The shadow starts below the hand: same x as the object, but at the height of her own feet.
    t->extra.set("_shadow_from", Value(Table::make_record({{"x", b.from->x}, {"y", self->pos->y}})));
    place(t, *b.from);
    queue_insert(store, t);
    queue_sounds(store, a.extra.get("sound_shoot"));
    if (EntityPtr shadow = make(store, text(a.extra.get("shadow")))) {
        place(shadow, Vec2{b.from->x, self->pos->y});
        // Object and shadow hold each other's id, so either can look up the other.
        shadow->extra.set("bullet_id", static_cast<double>(t->id));
        t->extra.set("_shadow_id", static_cast<double>(shadow->id));
        queue_insert(store, shadow);
    }
}

// Whether the throw is cut short now: a rally order, death or stun, or,
// after a throw at a ground enemy, a melee target within her reach.
bool volley_cut(Store& store, const EntityPtr& self, bool ground_thrown) {
    return hero_interrupted(*self) || (ground_thrown && soldier_pick_melee_target(store, self));
}

// True when it was cut short.
Task<bool> y_skill_b(Store& store, EntityPtr self, Ref<Attack> a) {
    const double range = a->extra.get("range").number_or(0);
    const auto around = [&] {
        return find_enemies_in_range(store, store.entities, pos_of(*self), 0, range, a->vis_flags, a->vis_bans);
    };
    std::vector<EntityPtr> found = around();
    // The volley is put off when nobody is in range, when there are fewer than `min_targets`, or
    // when an enemy stands close enough to fight. XP and the dodge window are not touched in that
    // case.
    if (found.empty() || static_cast<double>(found.size()) < a->extra.get("min_targets").number_or(1) ||
        soldier_pick_melee_target(store, self)) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    std::vector<Name> names;
    if (const Table* t = a->extra.get("sprite_names").if_table())
        for (const Value& v : t->array()) names.emplace_back(text(v));
    // A random order of the names: for i, j uniform in 1..i, order[i] = order[j], order[j] = i.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto j = static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(i)));
        order[i] = order[j];
        order[j] = i;
    }
    const double start = now(store);
    // The cooldown is stamped and the XP given at the start, so a volley cut short has still been
    // spent.
    a->ts = start;
    hero_skill_xp(store, self, "skill_b");
    on_skill_used(self, start);
    const bool kept_flip = herokit::flipped(*self);
    // The side is fixed by the first enemy found and kept for the whole volley, even if a later
    // target stands on the other side of her.
    const bool mirrored = found.front()->pos->x > self->pos->x;
    animation_start(self, a->animation, mirrored, start, false, 1);
    // Stays false until something is thrown at a ground enemy. Up to then, and after a throw at a
    // flyer, an enemy in melee reach does not end the volley.
    bool ground = false;
    const std::vector<double>& times = a->shoot_times;
    for (std::size_t i = 0; i < times.size(); ++i) {
        while (!time_reached(now(store) - start, times[i])) {
            if (volley_cut(store, self, ground)) {
                animation_start(self, k_idle, kept_flip, now(store), true, 1);
                co_return true;
            }
            co_await next_tick();
        }
        // Targets are searched again for each throw, since enemies move and die between them. With
        // nobody left in range this throw is skipped, but the animation and the later throws go
        // on.
        found = around();
        if (found.empty() || names.empty()) continue;
        const EntityPtr target =
            found[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(found.size()) - 1))];
        ground = !(target->vis && (target->vis->flags & F_FLYING));
        // The shuffled names are used up before one repeats. With 3 names and 5 throws the places
        // taken in the order are 0, 1, 2, 0, 1.
        throw_one(store, self, *a, target, names[order[i % names.size()]], mirrored);
    }
    bool cut = false;
    while (!animation_finished(store, self)) {
        if ((cut = volley_cut(store, self, ground))) break;
        co_await next_tick();
    }
    animation_start(self, k_idle, kept_flip, now(store), true, 1);
    co_return cut;
}

// ---- skill C, the punch ----

struct Punch {
    int pi = 0;
    int ni = 0;
    // Where the controller is placed: her position plus the punch offset. `pi` and `ni` are the
    // path and node nearest to it.
    Vec2 at;
    bool mirrored = false;
};

std::optional<Punch> punch_target(Store& store, const EntityPtr& self, const Attack& a) {
    const PathDb* paths = store.services.path_db;
    const EntityPtr controller = store.services.db->find_template(text(a.extra.get("controller")));
    if (!paths || !controller) return std::nullopt;
    const double reach = a.extra.get("max_path_distance").number_or(0);
    NearestQuery q;
    q.valid_only = true;
    q.flags = NF_NO_BACKWARDS;
    // The lambda holds `q` by reference, so the path restriction set further down also applies to
    // its second use.
    const auto nearest = [&](Vec2 p) -> std::optional<NearestNode> {
        const std::vector<NearestNode> n = paths->nearest_nodes(p.x, p.y, q);
        if (n.empty()) return std::nullopt;
        return *std::min_element(n.begin(), n.end(), [](const auto& x, const auto& y) { return x.dist < y.dist; });
    };
    const std::optional<NearestNode> mine = nearest(pos_of(*self));
    // Her side is read from the road: she faces the node that lies `facing` numbers below her
    // nearest one. If she is at node 40 and `facing` is 5, node 35 is compared with node 40, and
    // she is mirrored when 35 lies further left.
    const int facing = static_cast<int>(a.extra.get("facing_nodes").number_or(0));
    if (!mine || mine->dist > reach || !paths->is_node_valid(mine->pi, mine->ni - facing, NF_NO_BACKWARDS))
        return std::nullopt;
    const std::optional<Vec2> up = paths->node_pos({mine->pi, 1, mine->ni - facing});
    const std::optional<Vec2> here = paths->node_pos({mine->pi, 1, mine->ni});
    if (!up || !here) return std::nullopt;
    Punch p;
    p.mirrored = up->x < here->x;
    Vec2 off = vec_of(a, "punch_offset");
    if (p.mirrored) off.x = -off.x;
    p.at = pos_of(*self) + off;
    // The second search is held to her own path, so a neighbouring road that passes closer to the
    // fist cannot take the punch.
    q.paths = std::vector<int>{mine->pi};
    const std::optional<NearestNode> hit = nearest(p.at);
    // The waves are tried out from the node where they would start, so the skill is not spent on
    // too few enemies.
    if (!hit || hit->dist > reach ||
        !princess_waves_reach(store, *controller, hit->pi, hit->ni, a.extra.get("min_targets").number_or(1)))
        return std::nullopt;
    p.pi = hit->pi;
    p.ni = hit->ni;
    return p;
}

// True when it was cut short.
Task<bool> y_skill_c(Store& store, EntityPtr self, Ref<Attack> a) {
    std::optional<Punch> p;
    // With an enemy engaged she punches only once she has arrived, not on the way to it.
    if (!self->soldier->target_id || self->motion->arrived) p = punch_target(store, self, *a);
    if (!p) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    a->ts = now(store);
    hero_skill_xp(store, self, "skill_c");
    on_skill_used(self, now(store));
    animation_start(self, a->animation, p->mirrored, now(store), false, 1);
    queue_sound(store, a->sound, a->sound_args);
    queue_sound(store, a->sound_hit, a->extra.get("sound_hit_args"));
    // Cut before the hit moment, she launches no waves, though cooldown and XP are already spent.
    // Cut after it, the waves are on their way and only the rest of the animation is lost.
    if (co_await y_hero_wait(store, self, a->hit_time.value_or(0))) co_return true;
    if (EntityPtr c = make(store, text(a->extra.get("controller")))) {
        place(c, p->at);
        if (c->aura) c->aura->source_id = self->id;
        c->extra.set("path_pi", p->pi);
        c->extra.set("path_ni", p->ni);
        queue_insert(store, c);
    }
    co_return co_await y_hero_animation_wait(store, self);
}

// ---- the routine ----

Task<> y_counter(Store& store, EntityPtr self) {
    Dodge& dodge = *self->dodge;
    dodge.ts = now(store);
    const EntityPtr target = find_entity(store, self->soldier->target_id);
    if (target && !is_dead(*target) && dodge.counter_attack) {
        // With the flag up, `can_dodge` refuses ordinary dodges, so the counter is not broken off
        // by another one.
        const Attacking attacking(self);
        (void)co_await y_soldier_do_loopable_melee_attack(store, self, target, dodge.counter_attack);
    } else {
        // Without a living enemy to strike she still plays the dodge and the counter's sound.
        animation_start(self, dodge.animation, std::nullopt, now(store), false, 1);
        if (dodge.counter_attack) queue_sound(store, dodge.counter_attack->sound, dodge.counter_attack->sound_args);
        (void)co_await y_hero_animation_wait(store, self);
    }
    // Cleared last, or the next pass would start the same counter again.
    self->dodge->active = false;
}

Task<> princess_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, std::nullopt, {});
    self->extra.set("_t1_on", hero_skill_on(*self, "talent_1"));
    self->extra.set("_t1_until", -1e99);
    // Remembered here because `silent_dodges_start` drops it, and `silent_dodges_end` needs it
    // back after each skill.
    const std::optional<Name> dodge_animation = self->dodge ? self->dodge->animation : std::nullopt;
    const Ref<Attack> ult = melee_at(*self, k_ultimate);
    // Setting the stamp one cooldown back makes the ultimate ready at once: at time 5 with a
    // cooldown of 30 it is -25.
    if (ult) ult->ts = now(store) - ult->cooldown.value_or(0);
    // If she enters before the first wave, the start of that wave stamps the ultimate again and
    // its cooldown runs from there. Entering later, she keeps it ready.
    bool lock_at_first_wave = ult && !ult->disabled && store.wave_group_number == 0;
    self->melee->order = {4, 3, 2, 1};
    while (true) {
        if (lock_at_first_wave && store.wave_group_number > 0) {
            lock_at_first_wave = false;
            ult->ts = now(store);
        }
        if (self->health->dead) {
            co_await y_hero_frame_death(store, self, st);
            // A dodge left over from before a death or a stun must not turn into a counter when
            // she recovers.
            self->dodge->active = false;
        } else if (is_stunned(*self)) {
            self->dodge->active = false;
            soldier_idle(store, self);
        } else if (self->dodge->active) {
            co_await y_counter(store, self);
        } else {
            if (co_await y_rally_run(store, self)) {
                co_await next_tick();
                continue;
            }
            if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, k_lvlup);
            // The volley needs her unengaged and gets no silent dodges, whereas the punch and the
            // melee step below are both wrapped in them.
            if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b); b && !self->soldier->target_id) {
                const Attacking attacking(self);
                if (co_await y_skill_b(store, self, b)) {
                    co_await next_tick();
                    continue;
                }
            }
            if (Ref<Attack> c = hero_ready_timed(store, *self, k_skill_c)) {
                silent_dodges_start(self);
                bool cut = false;
                {
                    // The inner block ends the flag before the silent mode is taken off, and
                    // before the wait for the next tick when the punch was cut.
                    const Attacking attacking(self);
                    cut = co_await y_skill_c(store, self, c);
                }
                silent_dodges_end(self, dodge_animation);
                if (cut) {
                    co_await next_tick();
                    continue;
                }
            }
            silent_dodges_start(self);
            StepResult melee;
            {
                const Attacking attacking(self);
                melee = co_await y_hero_melee_block_and_attacks(store, self);
            }
            silent_dodges_end(self, dodge_animation);
            // The last pick stays the same between blows, so this may run on many passes for one
            // skill. It works from the attack's own stamp, so the end comes out the same each time
            // and the window does not creep forward.
            if (last_pick_is_skill(*self)) on_skill_used(self, self->melee->last_attack->attack->ts);
            // She rests and heals only when there was nobody to fight and no walk back to her post
            // left to do.
            if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
                soldier_idle(store, self);
                soldier_regen(store, self);
            }
        }
        co_await next_tick();
    }
}

}  // namespace

void register_princess_behaviours(EntityDb& db) {
    BehaviourRecord& hero = db.scripts()["hero_princess"];
    hero.insert = &princess_insert;
    hero.update = &princess_update;
    register_princess_skill_behaviours(db);
}

HeroLevelUpFn princess_level_up_fn() {
    return &princess_level_up;
}

}  // namespace zq::game
