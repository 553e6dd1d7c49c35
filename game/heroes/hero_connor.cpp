/*
 * Runs one hero as a coroutine that repeats a fixed order of tests each pass: death, stun, rally
 * orders, level-up, the ultimate, skills C and A, the counter, the transformation's end, then the
 * ordinary blow. A step that takes the pass waits one tick and starts again from the top, so an
 * earlier test outranks a later one. The state lives in one struct inside the main coroutine and
 * goes by reference to the helper coroutines it awaits. The buff, the sparks and the talent's
 * emblem are entities with scripts of their own, reached through modifier ids and named values in
 * their extra tables. The last functions bind these scripts to template names and hand out the
 * level-up function.
 */
#include "game/heroes/hero_connor.hpp"

#include <cmath>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

constexpr std::size_t k_normal_blow = 0;     // index into melee.attacks
constexpr std::size_t k_ultimate_blow = 1;  // on only while transformed
const Name k_idle("idle");
const Name k_lvl_up("lvl_up");

// The normal blow takes the level's damage, the transformation's blow that
// damage times its factor; the transformation keeps its blow on through a
// level gained during it.
void connor_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.melee_status = false;
    hero_level_up_common(self, store, initial, form);
    // Both blows must exist before the second is indexed. A hero without them keeps what the
    // common level-up did and gets no melee_active_status.
    if (!self->melee || self->melee->attacks.size() <= k_ultimate_blow) return;
    const Ref<Attack>& ult = self->melee->attacks[k_ultimate_blow];
    if (ult) {
        // Without an ultimate_melee table, or without a factor in it, the factor is 1 and both
        // blows hit alike. With a factor of 2 and a level minimum of 10, the transformation's
        // minimum is 20.
        const double factor = self->extra.get("ultimate_melee").if_table()
                                  ? self->extra.get("ultimate_melee").as_table()->get("damage_factor").number_or(1)
                                  : 1;
        if (auto v = herokit::level_stat(*self, "melee_damage_min")) ult->damage_min = *v * factor;
        if (auto v = herokit::level_stat(*self, "melee_damage_max")) ult->damage_max = *v * factor;
    }
    // The status has one entry, true while the normal blow is switched off, so a level gained
    // during the transformation records that state instead of resetting it.
    TablePtr status = Table::make();
    const Ref<Attack>& normal = self->melee->attacks[k_normal_blow];
    status->push(Value(normal && normal->disabled));
    self->hero->extra.set("melee_active_status", Value(status));
}

bool connor_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set ahead of the common insert, so the hero's own level-up function is already in place
    // while that runs.
    self->hero->fn_level_up = &connor_level_up;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// Truncates both bounds to whole numbers, rolls between them, applies the unit's factor and rounds
// up. Bounds of 10.7 and 14.9 roll from 10 to 14; a roll of 13 with a factor of 1.25 gives 16.25,
// so 17. The upper bound is raised to the lower one when it is smaller or missing, which keeps the
// range valid.
double skill_damage(Store& store, const Entity& self, const Attack& a) {
    const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0));
    const auto hi = static_cast<std::int64_t>(a.damage_max.value_or(0));
    return std::ceil(self.unit->damage_factor * static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
}

// Each sprite of `e` starts now and faces as the same sprite of `like`.
void stamp_like(Store& store, const EntityPtr& e, const Entity& like) {
    if (!e || !e->render) return;
    for (std::size_t i = 0; i < e->render->sprites.size(); ++i) {
        e->render->sprites[i]->ts = now(store);
        // A sprite beyond the other entity's count has no counterpart and keeps its own facing.
        if (like.render && i < like.render->sprites.size()) e->render->sprites[i]->flip_x = like.render->sprites[i]->flip_x;
    }
}

// Creates and positions the entity but does not insert it: the caller finishes its fields first
// and then queues it. The result is empty when nothing could be made, which is why callers test
// it.
EntityPtr place(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = make(store, name);
    if (!e) return {};
    e->pos->x = at.x;
    e->pos->y = at.y;
    return e;
}

// What his routine keeps between passes.
struct Connor {
    HeroFrameState frame;
    // Moment of the last revival by talent 2, shifted at the start to allow for the starting
    // cooldown.
    double talent_2_ts = 0;
    double skill_b_ts = 0;  // skill B's own time stamp: the window's cooldown
    bool window_open = false;
    // Has meaning only while window_open is set.
    double window_ts = 0;
    bool blocked = false;
    bool ult_on = false;
    double ult_start = 0;
    // The sprite prefix from before the transformation, empty until the first one. It is what the
    // end of the transformation puts back.
    std::optional<Name> old_prefix;
    // The first three belong to one transformation and are removed and cleared at its end. The
    // emblem is made once at the start and stays empty without talent 1.
    EntityPtr buff, speed, sparks, emblem;
};

// Sets a flag that the emblem's script polls on its own ticks, so the emblem reacts there and not
// inside this call. Without an emblem nothing happens.
void emblem_hide(Connor& c, bool hide) {
    if (c.emblem) c.emblem->extra.set("force_hide", Value(hide));
}

// Restarts skill B's cooldown from now, whether or not a window was open. The old dodge stamp may
// stay, because opening the next window clears it.
void cancel_block(Store& store, const EntityPtr& self, Connor& c) {
    c.window_open = false;
    c.blocked = false;
    if (self->dodge) self->dodge->chance = 0;
    c.skill_b_ts = now(store);
}

// The block window: opens when skill B is ready and he holds an enemy at
// his slot; every blow the dodge rules allow is then dodged, and the first
// dodge marks him as blocked. True when blocked.
bool check_for_block(Store& store, const EntityPtr& self, Connor& c) {
    const Ref<Attack> b = hero_timed(*self, k_skill_b);
    if (c.ult_on || !b || b->disabled || !self->dodge) return false;
    // With a cooldown of 12 and a time_to_block of 2, a window opened at 20 without a dodge closes
    // at 22, and the next can open at 34, since closing restarts the cooldown.
    if (!c.window_open && time_passed(now(store) - c.skill_b_ts, b->cooldown.value_or(0)) &&
        self->soldier->target_id && self->motion->arrived) {
        c.window_open = true;
        c.window_ts = now(store);
        self->dodge->chance = 1;
        // Clearing the stamp makes any later value proof of a dodge inside this window; a dodge
        // from before would otherwise count as a block.
        self->dodge->extra.set("last_doge_ts", Value());
    }
    // Expiry is tested before blocked is worked out, so a window that has just run out gives no
    // block.
    if (c.window_open && time_passed(now(store) - c.window_ts, num(*b, "time_to_block"))) cancel_block(store, self, c);
    c.blocked = !c.ult_on && c.window_open && !self->dodge->extra.get("last_doge_ts").is_nil();
    return c.blocked;
}

// Undoes what the cast switched on, for both the timed end and a death. It plays no animation and
// does not wait, so the hero is back to normal when it returns.
void end_ultimate(Store& store, const EntityPtr& self, Connor& c) {
    if (const Ref<Sprite> s = first_sprite(*self); s && c.old_prefix) s->prefix = *c.old_prefix;
    self->melee->attacks[k_normal_blow]->disabled = false;
    self->melee->attacks[k_ultimate_blow]->disabled = true;
    // The loop goes over addresses so that reset clears the struct's own handles and a second call
    // finds nothing to remove.
    for (EntityPtr* e : {&c.buff, &c.speed, &c.sparks}) {
        if (*e) queue_remove(store, *e);
        e->reset();
    }
    self->health->ignore_damage = false;
    c.ult_on = false;
    // Replaces the stamp written at the cast: one begun at 100 whose effect ends at 112 leaves the
    // stamp at 112.
    if (Ref<Attack> u = hero_timed(*self, k_ultimate)) u->ts = now(store);
}

// The end of the transformation once its time is up, with its out-animation.
// True when it ended now.
Task<bool> y_ultimate_end_test(Store& store, EntityPtr self, Connor& c) {
    const Ref<Attack> u = hero_timed(*self, k_ultimate);
    if (!c.ult_on || !u || !time_passed(now(store) - c.ult_start, u->duration.value_or(0))) co_return false;
    // The out-animation plays before the state is undone, so he still ignores damage and keeps the
    // transformed sprites until it finishes.
    if (const Value& out = u->extra.get("animation_out"); out.is_string()) {
        co_await y_animation_play(store, self, Name(out.as_string()), std::nullopt, now(store), 1, 1);
    }
    end_ultimate(store, self, c);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    co_return true;
}

// The transformation. True when it took the pass.
Task<bool> y_ultimate(Store& store, EntityPtr self, Connor& c, Ref<Attack> u) {
    const std::vector<EntityPtr> near = find_enemies_in_range(store, store.entities, pos_of(*self), u->min_range.value_or(0),
                                                              u->max_range.value_or(0), u->vis_flags, u->vis_bans);
    // The separate test for an empty list means that a min_targets of 0 still needs one enemy. On
    // failure the attack is put off for ten frames, which spares a search on every tick.
    if (near.empty() || near.size() < static_cast<std::size_t>(num(*u, "min_targets", 1))) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // Closes any block window and zeroes the dodge chance; the block test does nothing while
    // transformed, so it could not close the window itself.
    cancel_block(store, self, c);
    const double start = now(store);
    // Set before the first wait, so damage is ignored from the start of the cast until
    // end_ultimate.
    self->health->ignore_damage = true;
    if (const Value& in = u->extra.get("animation_in"); in.is_string())
        animation_start(self, Name(in.as_string()), std::nullopt, now(store), false, 1);
    queue_sound(store, u->sound, Value(Table::make_record({{"delay", fts(11)}})));
    queue_sounds(store, u->extra.get("ult_taunt"));
    // Nothing cuts the cast short: an interruption only shortens the wait.
    (void)co_await y_hero_wait(store, self, u->cast_time.value_or(0));
    queue_sound(store, u->sound_hit);
    u->ts = start;
    hero_skill_xp(store, self, "ultimate");
    if (EntityPtr aura = place(store, text(u->extra.get("aura_t")), pos_of(*self))) {
        aura->aura->ts = now(store);
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    if (EntityPtr decal = place(store, text(u->extra.get("decal_t")), pos_of(*self))) {
        stamp_like(store, decal, *self);
        queue_insert(store, decal);
    }
    (void)co_await y_hero_animation_wait(store, self);

    if (const Ref<Sprite> s = first_sprite(*self)) {
        // The prefix changes only after the in-animation has been waited for, so that animation
        // still plays under the old one. The old prefix is kept first, or the end could not
        // restore it.
        c.old_prefix = s->prefix;
        if (const Value& p = u->extra.get("ultimate_prefix"); p.is_string()) s->prefix = Name(p.as_string());
    }
    // One blow goes off as the other comes on, and end_ultimate mirrors the swap. The hero's melee
    // must therefore hold both attacks.
    self->melee->attacks[k_normal_blow]->disabled = true;
    self->melee->attacks[k_ultimate_blow]->disabled = false;
    // Both modifiers are kept by handle because end_ultimate removes them itself.
    c.buff = herokit::mod_on(store, u->mod ? u->mod->view() : "", self, self);
    c.speed = herokit::mod_on(store, text(u->extra.get("speed_mod")), self, self);
    if ((c.sparks = make(store, text(u->extra.get("ultimate_sparks_controller_t"))))) {
        c.sparks->pos->x = self->pos->x;
        c.sparks->pos->y = self->pos->y;
        // The id travels as a number in the extra table, and sparks_update turns it back into an
        // entity id to find the hero.
        c.sparks->extra.set("source_id", Value(static_cast<double>(self->id)));
        queue_insert(store, c.sparks);
    }
    c.ult_on = true;
    // The duration counts from here, not from the start of the cast, so the cast time takes
    // nothing from the transformation.
    c.ult_start = now(store);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    co_return true;
}

// One shock of skill C on (path, lane, node), nudged off the lane towards
// the centre lane.
void shock_at(Store& store, const EntityPtr& self, const Attack& a, int pi, int lane, int ni) {
    const PathDb& paths = *store.services.path_db;
    const std::optional<Vec2> p = paths.node_pos({pi, lane, ni});
    // A position without a node yields no shock and draws no random numbers.
    if (!p) return;
    Random& r = store_random(store);
    Vec2 at = *p;
    at.x += static_cast<double>(r.integer(-4, 4));
    const std::optional<Vec2> centre = paths.node_pos({pi, 1, ni});
    const double dy = static_cast<double>(r.integer(5, 10));
    // Lane 1 serves as the centre. For a node at y 100 and a centre at 120 the shock lands between
    // 105 and 110; with the centre at 80 it lands between 90 and 95. An equal or missing centre
    // also takes the minus side.
    at.y += centre && centre->y > p->y ? dy : -dy;
    if (EntityPtr aura = place(store, text(a.extra.get("aura_t")), at)) {
        aura->aura->source_id = self->id;
        aura->aura->ts = now(store);
        queue_insert(store, aura);
    }
    if (EntityPtr decal = place(store, text(a.extra.get("decal_t")), at)) {
        if (const Ref<Sprite> s = first_sprite(*decal)) {
            s->ts = now(store);
            s->flip_x = herokit::flipped(*self);
        }
        queue_insert(store, decal);
    }
}

// Skill C: the leap whose shocks fall on the side lanes ahead of the
// enemies that have yet to pass him. True when it took the pass.
Task<bool> y_skill_c(Store& store, EntityPtr self, Connor& c, Ref<Attack> a) {
    // Shared exit for a cast that finds too few targets: it puts the skill off for ten frames and
    // reports the pass as free for other steps.
    const auto fail = [&] {
        delay_attack(store, *a, fts(10));
        return false;
    };
    const auto needed = static_cast<std::size_t>(num(*a, "min_targets", 1));
    const Vec2 me = pos_of(*self);
    std::vector<EntityPtr> enemies = find_enemies_in_range(store, store.entities, me, a->min_range.value_or(0),
                                                           a->max_range.value_or(0), a->vis_flags, a->vis_bans, {},
                                                           NF_NO_BACKWARDS);
    if (enemies.size() < needed || !store.services.path_db) co_return fail();
    const PathDb& paths = *store.services.path_db;
    std::vector<EntityPtr> ahead;
    NearestNode place_at;
    for (const EntityPtr& e : enemies) {
        NearestQuery q;
        // The search is limited to the enemy's own path, since node indexes can be compared only
        // within one path.
        q.paths = std::vector<int>{static_cast<int>(e->nav_path->pi)};
        const std::vector<NearestNode> n = paths.nearest_nodes(me.x, me.y, q);
        // An enemy counts when its path runs within 50 of the hero and its node index is below
        // that of the hero's nearest node. With the hero at node 60, an enemy at 45 counts and one
        // at 60 or beyond does not.
        if (n.empty() || n.front().dist >= 50 || e->nav_path->ni >= n.front().ni) continue;
        ahead.push_back(e);
        // The last enemy counted decides which path and node the shocks start from.
        place_at = n.front();
    }
    // The test for an empty list matters when min_targets is 0: below here the first enemy and the
    // chosen node are used without another check.
    if (ahead.size() < needed || ahead.empty()) co_return fail();

    const double start = now(store);
    queue_sounds(store, a->extra.get("sound_jump"));
    queue_sounds(store, a->extra.get("sound_taunt"));
    emblem_hide(c, true);
    if (a->animation) animation_start(self, a->animation, ahead.front()->pos->x < me.x, now(store), false, 1);
    // An interrupted leap still returns true because the wait has used the pass. The stamp and the
    // experience come after this line and stay untouched.
    if (co_await y_hero_wait(store, self, a->cast_time.value_or(0))) co_return true;
    a->ts = start;
    hero_skill_xp(store, self, "skill_c");
    queue_sounds(store, a->extra.get("sound_impact"));
    if (EntityPtr ground = place(store, text(a->extra.get("decal_ground")), pos_of(*self))) {
        herokit::start_sprites(ground, now(store));
        queue_insert(store, ground);
    }
    // Each round gives lane 2 a shock and then lane 3. For an aoe_count of 5 there are three
    // rounds, and the half count of 2.5 stops the third after lane 2, which makes five. With a gap
    // of 4 from node 60, lane 2 gets nodes 54, 50 and 46, lane 3 gets 53 and 48.
    const int count_ceil = static_cast<int>(std::ceil(num(*a, "aoe_count") / 2));
    const double count = num(*a, "aoe_count") / 2;
    const int gap = static_cast<int>(num(*a, "node_between_aoes"));
    const int pi = place_at.pi;
    const int ni = place_at.ni;
    for (int i = 1; i <= count_ceil; ++i) {
        const int n2 = ni - 2 - i * gap;
        // An invalid node costs its shock and its one-frame wait, but the later rounds still run.
        if (paths.is_node_valid(pi, n2, NF_NO_BACKWARDS)) {
            shock_at(store, self, *a, pi, 2, n2);
            (void)co_await y_wait(store, fts(1));
        }
        if (count < i) break;
        // The step is one node longer than on lane 2, so the two rows drift apart instead of
        // striking side by side.
        const int n3 = ni - 2 - i * (gap + 1);
        if (paths.is_node_valid(pi, n3, NF_NO_BACKWARDS)) {
            shock_at(store, self, *a, pi, 3, n3);
            (void)co_await y_wait(store, fts(1));
        }
    }
    queue_sounds(store, a->extra.get("sound_out"));
    emblem_hide(c, false);
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// Skill A: a blow around him; every enemy in reach bleeds. True when it took the pass.
Task<bool> y_skill_a(Store& store, EntityPtr self, Connor& c, Ref<Attack> a) {
    const std::vector<EntityPtr> near = find_enemies_in_range(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                                                              a->max_range.value_or(0), a->vis_flags, a->vis_bans);
    if (near.empty() || near.size() < static_cast<std::size_t>(num(*a, "min_targets", 1))) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const double start = now(store);
    emblem_hide(c, true);
    // A cast cut short returns true, as the pass is spent, but leaves the stamp and the experience
    // alone.
    if (!co_await y_hero_cast(store, self, a)) co_return true;
    queue_sound(store, a->sound_hit);
    a->ts = start;
    hero_skill_xp(store, self, "skill_a");
    Vec2 hit = pos_of(*self);
    // The offset is written for the unflipped hero: an x of 20 becomes -20 when he is flipped,
    // while y stays as it is.
    if (a->hit_offset) hit += Vec2{herokit::flipped(*self) ? -a->hit_offset->x : a->hit_offset->x, a->hit_offset->y};
    // Searches anew around the point of impact, because enemies may have moved during the cast.
    // The first search only decided whether to strike, and this one may find nobody.
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, hit, 0, a->damage_radius.value_or(0),
                                                    a->vis_flags, a->vis_bans)) {
        // Damage is rolled separately for each enemy, and the bleed is applied after the blow.
        herokit::deal(store, self->id, e->id, a->damage_type.value_or(DAMAGE_PHYSICAL), skill_damage(store, *self, *a));
        herokit::mod_on(store, text(a->extra.get("mod_bleed")), e, self);
    }
    if (EntityPtr decal = place(store, text(a->extra.get("decal")), pos_of(*self))) {
        stamp_like(store, decal, *self);
        queue_insert(store, decal);
    }
    emblem_hide(c, false);
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// Skill B's counter on the enemy whose blow he dodged in the window.
Task<> y_counter(Store& store, EntityPtr self, Connor& c, Ref<Attack> b) {
    // The window is used up before the first wait, so a counter that is cut short does not leave
    // him dodging with a chance of 1.
    c.blocked = false;
    c.window_open = false;
    self->dodge->chance = 0;
    self->dodge->extra.set("last_doge_ts", Value());
    // Looked up before the wait and held by pointer, so the counter stays on this enemy even if
    // the hero's target changes during the cast.
    const EntityPtr target = find_entity(store, self->soldier->target_id);
    const double start = now(store);
    emblem_hide(c, true);
    const bool left = target && target->pos->x < self->pos->x;
    if (b->animation) animation_start(self, b->animation, left, now(store), false, 1);
    queue_sound(store, b->sound, Value(Table::make_record({{"delay", fts(11)}})));
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return;
    queue_sound(store, b->sound_hit);
    // The cooldown runs from the start of the counter and is kept in the hero's own state, where
    // the block test reads it, not in the attack's stamp.
    c.skill_b_ts = start;
    hero_skill_xp(store, self, "skill_b");
    // The enemy may have left the store since the block: the counter then hits no one.
    if (target && store.entities.contains(target->id) && !is_dead(*target)) {
        herokit::deal(store, self->id, target->id, b->damage_type.value_or(DAMAGE_PHYSICAL), skill_damage(store, *self, *b));
    }
    if (EntityPtr fx = place(store, b->hit_fx ? b->hit_fx->view() : "", pos_of(*self))) {
        herokit::start_sprites(fx, now(store));
        if (const Ref<Sprite> s = first_sprite(*fx)) s->flip_x = herokit::flipped(*self);
        queue_insert(store, fx);
    }
    emblem_hide(c, false);
    co_await y_hero_cast_end(store, self);
}

// A death: the transformation ends at once; talent 2 may raise him where
// he fell, else the common death and respawn.
Task<> y_death(Store& store, EntityPtr self, Connor& c) {
    // Undone before any revival, so he never stands up still transformed or ignoring damage
    // through it.
    if (c.ult_on) end_ultimate(store, self, c);
    cancel_block(store, self, c);
    const Table* t2 = hero_skill(*self, "talent_2");
    // The tests run left to right, so the chance is rolled only when the talent is on and its
    // cooldown has passed. A failed roll leads to the common death and does not restart the
    // cooldown.
    if (t2 && hero_skill_on(*self, "talent_2") &&
        time_passed(now(store) - c.talent_2_ts, t2->get("cooldown").number_or(0)) &&
        store_random(store).real() < t2->get("chance_to_revive").number_or(0)) {
        hero_stand_up(store, self, t2->get("hp_ptg_on_revive").number_or(1));
        co_await y_animation_play(store, self, k_lvl_up, std::nullopt, now(store), 1, 1);
        // Stamped after the animation, so the cooldown counts from the moment he is up again.
        c.talent_2_ts = now(store);
        co_return;
    }
    co_await y_hero_frame_death(store, self, c.frame);
}

// The rally orders, each testing the transformation's end before he walks.
// True when he was killed on the way.
Task<bool> y_rallies(Store& store, EntityPtr self, Connor& c) {
    while (rally_pending(*self)) {
        (void)co_await y_ultimate_end_test(store, self, c);
        // Cleared before the walk: an order given on the way can then raise it again, and the loop
        // takes that one next.
        self->nav_rally->new_ = false;
        unblock_target(store, *self);
        if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
        // The hero's own bans and immunities are saved for each walk and put back before the
        // result is looked at, so a death on the way does not leave the walking values behind.
        const std::uint32_t bans = self->vis->bans;
        const std::uint32_t immune = self->health->immune_to;
        set_bans(*self->vis, F_ALL);
        self->health->immune_to = self->nav_rally->immune_to;
        const std::optional<bool> walked = co_await y_hero_walk_waypoints(store, self);
        animation_start(self, k_idle, std::nullopt, now(store), true, 1);
        set_bans(*self->vis, bans);
        self->health->immune_to = immune;
        // An empty result and false both continue the loop; only true reports the death.
        if (walked && *walked) co_return true;
    }
    co_return false;
}

Task<> connor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Connor c;
    c.frame = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_c, k_ultimate});
    // Dated back by a full cooldown, so the first block window can open at once.
    if (const Ref<Attack> b = hero_timed(*self, k_skill_b)) c.skill_b_ts = now(store) - b->cooldown.value_or(0);
    if (const Table* t2 = hero_skill(*self, "talent_2")) {
        // Leaves just the starting cooldown to wait: at time 100, with a cooldown of 60 and a
        // starting cooldown of 20, the stamp is 60 and the talent is ready at 120.
        c.talent_2_ts = now(store) - t2->get("cooldown").number_or(0) + t2->get("starting_cooldown").number_or(0);
    }
    if (hero_skill_on(*self, "talent_1")) {
        if ((c.emblem = make(store, text(hero_skill(*self, "talent_1")->get("mod_t")))) && c.emblem->modifier) {
            // The emblem's script finds its hero through this id and removes itself when it finds
            // none, so it is set before the insert.
            c.emblem->modifier->source_id = self->id;
            c.emblem->pos = self->pos;
            queue_insert(store, c.emblem);
        }
    }
    while (true) {
        hero_ultimate_lock(store, self, c.frame);
        if (self->health->dead) [[unlikely]] co_await y_death(store, self, c);
        // A stun ends the pass here, so rally orders, levels and skills wait until it is over.
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        // After a death on the way the pass starts over, which brings the hero to the death test
        // at the top.
        if (rally_pending(*self) && co_await y_rallies(store, self, c)) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, k_lvl_up);

        // The ultimate needs an enemy held at his slot, though the cast itself then searches by
        // range.
        if (!c.ult_on && self->soldier->target_id && self->motion->arrived) {
            const Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate);
            // The comparison is strict: with a maximum of 400 and a share of 0.5 he must be below
            // 200. The default share of 1 asks for any lost health.
            if (u && self->health->hp.value_or(0) < self->health->hp_max * num(*u, "hp_ptg_to_trigger", 1)) {
                if (co_await y_ultimate(store, self, c, u)) {
                    co_await next_tick();
                    continue;
                }
            }
        }
        // Skills C and A stay out of an open window, so they cannot use up the time in which he
        // waits for a blow to dodge.
        if (!c.ult_on && !c.window_open) {
            // The leap is for a hero with no target, while skill A asks only that he has arrived.
            if (Ref<Attack> sc = hero_ready_timed(store, *self, k_skill_c); sc && !self->soldier->target_id) {
                if (co_await y_skill_c(store, self, c, sc)) {
                    co_await next_tick();
                    continue;
                }
            }
            if (Ref<Attack> sa = hero_ready_timed(store, *self, k_skill_a); sa && self->motion->arrived) {
                if (co_await y_skill_a(store, self, c, sa)) {
                    co_await next_tick();
                    continue;
                }
            }
        }
        // Comes before this pass's block test, so a dodge noticed at the end of one pass is
        // answered in the next, before another blow can start.
        const Ref<Attack> b = hero_timed(*self, k_skill_b);
        if (!c.ult_on && b && !b->disabled && c.window_open && c.blocked && self->soldier->target_id &&
            self->motion->arrived) {
            co_await y_counter(store, self, c, b);
            co_await next_tick();
            continue;
        }
        if (c.ult_on && co_await y_ultimate_end_test(store, self, c)) {
            co_await next_tick();
            continue;
        }
        // The block test stands before each blow: a blocked Connor holds his sword for the counter.
        if (check_for_block(store, self, c)) {
            co_await next_tick();
            continue;
        }
        StepResult melee;
        // When a step comes back, its awaited result replaces melee; otherwise the value left by
        // the call is used below.
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        (void)check_for_block(store, self, c);
        // He idles and regenerates only without a target, without a blow under way and with no
        // walk back to his place left to do.
        if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- the transformation's buff and sparks ----

bool buff_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    if (!target || !target->melee) return false;
    // An unset cooldown is stored as nil, so the removal can tell it from a real number and leave
    // it unset again.
    self->extra.set("_old_melee_cooldown", target->melee->cooldown ? Value(*target->melee->cooldown) : Value());
    target->melee->cooldown = self->extra.get("ultimate_melee_cooldown").number_or(1);
    return true;
}

bool buff_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    // With the target gone there is nothing to restore, and the removal still reports success.
    if (!target || !target->melee) return true;
    const Value& old = self->extra.get("_old_melee_cooldown");
    target->melee->cooldown = old.is_number() ? std::optional<double>(old.as_number()) : std::nullopt;
    return true;
}

void spark(Store& store, const EntityPtr& self, const Entity& hero) {
    if (EntityPtr fx = place(store, text(self->extra.get("fx_t")), pos_of(hero))) {
        if (const Ref<Sprite> s = first_sprite(*fx)) {
            s->ts = now(store);
            s->flip_x = herokit::flipped(hero);
        }
        queue_insert(store, fx);
    }
}

Task<> sparks_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto hero_id = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
    EntityPtr hero = find_entity(store, hero_id);
    if (!hero) {
        queue_remove(store, self);
        co_return;
    }
    Vec2 last = pos_of(*hero);
    std::optional<double> walk_start, second_due;
    const double ignore = self->extra.get("walk_start_ignore_time").number_or(0);
    const double second = self->extra.get("second_spark_time").number_or(0);
    while (true) {
        if (is_dead(*hero)) {
            queue_remove(store, self);
            co_return;
        }
        const Vec2 at = pos_of(*hero);
        // Compares with the position of the previous tick, so a hero who has not arrived but
        // stands still makes no sparks.
        const bool moved = at.x != last.x || at.y != last.y;
        last = at;
        if (hero->motion->arrived || !moved) {
            // Any stop forgets both times: a second spark still due is dropped, and the next walk
            // waits out the ignore time again.
            walk_start.reset();
            second_due.reset();
        } else {
            if (!walk_start) walk_start = now(store);
            const Ref<Sprite> s = first_sprite(*hero);
            // Sparks follow the sprite's sync flag once the ignore time is over. With an ignore
            // time of 0.2 and a second time of 0.1, a walk begun at 5 that syncs at 5.25 sparks
            // then and again at about 5.35. The tiny margins keep rounding from costing a tick.
            if (s && s->sync_flag.value_or(false) && time_reached(now(store) - *walk_start, ignore - 1e-9)) {
                spark(store, self, *hero);
                second_due = now(store) + second;
            }
            if (second_due && now(store) + 1e-9 >= *second_due) {
                spark(store, self, *hero);
                second_due.reset();
            }
        }
        co_await next_tick();
    }
}

// ---- talent 1: the emblem and the skill boost it brings ----

// Multiplies (or divides) what the boost touches: skills A and B and the
// shock aura's template, so every later shock.
void talent_1_scale(Store& store, const Entity& hero, double factor) {
    // Applying the factor and later its inverse brings the values back, apart from rounding: 40
    // times 1.5 is 60, and 60 divided by 1.5 is 40. The factor must not be 0, and a missing bound
    // becomes 0.
    for (std::size_t i : {k_skill_a, k_skill_b}) {
        if (Ref<Attack> a = hero_timed(hero, i)) {
            a->damage_min = a->damage_min.value_or(0) * factor;
            a->damage_max = a->damage_max.value_or(0) * factor;
        }
    }
    const Ref<Attack> sc = hero_timed(hero, k_skill_c);
    const EntityPtr t = sc && store.services.db ? store.services.db->find_template(text(sc->extra.get("aura_t"))) : nullptr;
    if (t && t->aura) {
        t->aura->damage_min = t->aura->damage_min.value_or(0) * factor;
        t->aura->damage_max = t->aura->damage_max.value_or(0) * factor;
    }
}

Task<> talent_1_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr hero = find_entity(store, self->modifier->source_id);
    if (!hero) {
        queue_remove(store, self);
        co_return;
    }
    const double ptg = self->extra.get("hp_ptg_to_trigger").number_or(0);
    const double factor = self->extra.get("skill_damage_factor").number_or(1);
    bool on = false, pending = false, in_shown = false;
    // The boost belongs to low health and includes the limit: with a maximum of 500 and a share of
    // 0.4 it holds at 200 but not at 201.
    const auto holds = [&] { return hero->health->hp.value_or(0) <= hero->health->hp_max * ptg; };
    const auto apply = [&](bool want) {
        // Keeps the scaling to one step each way. Without it a repeated call would multiply the
        // damage again.
        if (want == on) return;
        talent_1_scale(store, *hero, want ? factor : 1 / factor);
        on = want;
    };
    const auto show = [&] {
        sprite_at(self, 1).hidden = false;
        animation_start(self, Name("in"), std::nullopt, now(store), false, 1);
        in_shown = true;
    };
    const auto hide = [&] {
        animation_start(self, Name("out"), std::nullopt, now(store), false, 1);
        in_shown = false;
    };
    while (true) {
        const bool forced = self->extra.get("force_hide").truthy();
        // pending marks an emblem that was hidden by request. Once the request is lifted it is
        // shown again if health is still low; the boost was kept meanwhile, so apply then changes
        // nothing.
        if (!forced && pending) {
            pending = false;
            if (holds()) {
                apply(true);
                show();
            }
        } else if (!on && holds() && !is_dead(*hero)) {
            apply(true);
            show();
        } else if (on && !holds()) {
            apply(false);
            hide();
        } else if (is_dead(*hero)) {
            // Drops the boost and then waits here until he lives again, so the out-animation is
            // not restarted on every tick of his death.
            apply(false);
            hide();
            while (is_dead(*hero)) co_await next_tick();
        } else if (forced && !pending && on) {
            // Hides the picture but leaves the boost on, so the skill that asked for the hiding
            // still strikes with the raised damage.
            pending = true;
            hide();
        }
        // The loop follows the in-animation unless a hide came in between.
        if (in_shown && !self->extra.get("force_hide").truthy() && animation_finished(store, self)) {
            // Clearing in_shown after the switch keeps the loop from being restarted on later
            // ticks.
            animation_start(self, Name("loop"), std::nullopt, now(store), true, 1);
            in_shown = false;
        }
        co_await next_tick();
    }
}

}  // namespace

// The keys must match the script names the templates use. The buff has no update because its work
// is done at insert and removal, while the sparks and the emblem work through update alone.
void register_connor_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_connor"];
    hero.insert = &connor_insert;
    hero.update = &connor_update;
    BehaviourRecord& buff = s["mod_connor_ultimate_buff"];
    buff.insert = &buff_insert;
    buff.remove = &buff_remove;
    s["controller_connor_ultimate_sparks"].update = &sparks_update;
    s["mod_connor_talent_1"].update = &talent_1_update;
}

// Gives code outside the unnamed namespace a way to reach the level-up function.
HeroLevelUpFn connor_level_up_fn() {
    return &connor_level_up;
}

}  // namespace zq::game
