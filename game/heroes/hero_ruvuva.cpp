/*
 * Runs the hero Ruvuva with coroutines: one endless loop on the hero decides each tick between
 * death, rally moves, melee and four skills, while the beam, the spinner and the crust each run a
 * loop of their own. A skill coroutine returns true when it ran to its end, and false when it was
 * refused or cut short. Hero and spawned entities talk through free fields: he moves the beam's
 * end and sets `ending` on it, and the spinner clears `_waiting_for_spinner` on him when it is
 * back. Paths are walked by node number, and lower numbers lie upstream.
 */
#include "game/heroes/hero_ruvuva.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/modifiers/game_modifiers.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

constexpr double k_node_length = 6;  // the average distance between path nodes
const Name k_idle("idle");

// Empty text becomes no name at all, so a sound or animation missing from the record is passed on
// as absent and not as an empty name.
std::optional<Name> name_of(const Value& v) {
    const std::string_view s = text(v);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

void ruvuva_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.melee_attacks = 2;
    hero_level_up_common(self, store, initial, form);
}

// The level-up function is set before the shared insert runs, so that it is already on the hero by
// then. The list ties each skill's record name to its place among the timed attacks.
bool ruvuva_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &ruvuva_level_up;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// Empty without a path database or for a node that does not exist; callers supply their own
// fallback point.
std::optional<Vec2> node_at(const Store& store, int pi, int ni) {
    if (!store.services.path_db) return std::nullopt;
    return store.services.path_db->node_pos(PathAddress{pi, 1, ni});
}

// Beam and spinner count node numbers down in threes and can run past the start of the path, so
// numbers below 1 are refused before the database is asked.
bool node_valid(const Store& store, int pi, int ni) {
    return store.services.path_db && ni >= 1 && store.services.path_db->is_node_valid(pi, ni, NF_NO_BACKWARDS);
}

// The nearest valid centre-lane node of path `pi` to `at`.
std::optional<NearestNode> nearest_valid(const Store& store, Vec2 at, int pi) {
    if (!store.services.path_db) return std::nullopt;
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    q.valid_only = true;
    const std::vector<NearestNode> found = store.services.path_db->nearest_nodes(at.x, at.y, q);
    if (found.empty()) return std::nullopt;
    return found.front();
}

// The enemies found, with the foremost at the front, or an empty list. `t` is how far ahead, in
// seconds, the search predicts their positions.
std::vector<EntityPtr> foremost(const Store& store, Vec2 at, double min_r, double max_r, std::optional<double> t,
                                const Attack& a, std::uint32_t path_flags = NF_NO_BACKWARDS) {
    const std::optional<ForemostEnemy> f =
        find_foremost_enemy(store, store.entities, at, min_r, max_r, t, a.vis_flags, a.vis_bans, {}, 0, path_flags);
    return f ? f->sorted : std::vector<EntityPtr>{};
}

std::map<int, std::size_t> count_by_path(const std::vector<EntityPtr>& enemies) {
    std::map<int, std::size_t> counts;
    for (const EntityPtr& e : enemies) {
        // Enemies with no path are left out, so the counts can add up to less than the list's
        // size.
        if (e->nav_path) ++counts[static_cast<int>(e->nav_path->pi)];
    }
    return counts;
}

// A path he stands on among `counts`, the most crowded; the counts of all
// such paths together must reach `needed`.
std::optional<int> path_under(const Store& store, const EntityPtr& self, const std::map<int, std::size_t>& counts,
                              std::size_t needed) {
    std::optional<int> best;
    std::size_t best_count = 0;
    std::size_t total = 0;
    for (const auto& [pi, n] : counts) {
        const std::optional<NearestNode> near = nearest_valid(store, pos_of(*self), pi);
        // This reads the path database without a check: the caller must have made sure there is
        // one, as `y_skill_c` does.
        const std::optional<double> width = store.services.path_db->path_width(pi);
        if (!near || !width || near->dist >= *width) continue;
        total += n;
        // Only a strictly larger count replaces the best, so on a tie the lowest path number
        // stays.
        if (!best || n > best_count) {
            best = pi;
            best_count = n;
        }
    }
    // The total decides, not the best path alone. Standing on path 1 with 2 enemies and path 2
    // with 3, a need of 4 is met by 5, and path 2 is returned.
    if (!best || total < needed) return std::nullopt;
    return best;
}

// Stun immunity that can be switched on and off without stacking. The handle doubles as the record
// of being on: a second `on` pushes no second ban, and an `off` without an `on` does nothing.
struct StunImmunity {
    std::optional<BanHandle> handle;
    void on(Store& store, const EntityPtr& self) {
        if (handle) return;
        self->unit->ignore_stun = true;
        handle = push_bans(store, *self->vis, F_STUN);
    }
    void off(Store& store, const EntityPtr& self) {
        if (!handle) return;
        self->unit->ignore_stun = false;
        // Takes back just the ban pushed by `on`; other bans on the hero stay.
        pop_bans(store, *self->vis, *handle);
        handle.reset();
    }
};

// ---- the beam ----

Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    // Kept in a local because `beam_name` may be a view of its text, and that name is used again
    // after the start animation.
    const Value& fields_bullet = u->extra.get("bullet");
    const std::string_view beam_name = u->bullet ? u->bullet->view() : text(fields_bullet);
    const EntityPtr beam_t = store.services.db ? store.services.db->find_template(beam_name) : EntityPtr{};
    const double ray_duration = beam_t ? beam_t->extra.get("ray_duration").number_or(0) : 0;
    const double move_speed = u->extra.get("move_speed").number_or(0);
    const double predict = u->extra.get("prediction_time").number_or(0);
    // The first search only asks whether anyone is in range of the hero, and whom to centre the
    // second search on.
    const std::vector<EntityPtr> first = foremost(store, pos_of(*self), 0, u->extra.get("range").number_or(0), predict, *u);
    if (first.empty()) {
        // Pushes the next try back 10 frames, so a failed search is not repeated every tick.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // The radius is the distance the beam can sweep in its life: a ray of 3 seconds at 50 units a
    // second would look 150 around the foremost enemy.
    const std::vector<EntityPtr> near = foremost(store, pos_of(*first.front()), 0, ray_duration * move_speed, fts(31), *u);
    const std::map<int, std::size_t> counts = count_by_path(near);
    std::optional<int> pi;
    std::size_t best = 0;
    // One path alone must hold `min_targets` enemies here, since the beam follows a single path.
    // On a tie the lowest path number wins.
    for (const auto& [p, n] : counts) {
        if (n > best) {
            pi = p;
            best = n;
        }
    }
    const auto needed = static_cast<std::size_t>(u->extra.get("min_targets").number_or(1));
    if (!pi || best < needed) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    const std::optional<Name> cast_sound = name_of(u->extra.get("sound_cast"));
    queue_sound(store, cast_sound);
    queue_sounds(store, u->extra.get("sound_taunt"));
    animation_start(self, name_of(u->extra.get("animation_start")), std::nullopt, now(store), false, 1);
    // True means he was interrupted. The last use has not been stamped yet, so the skill stays
    // ready.
    if (co_await y_hero_animation_wait(store, self)) {
        stop_sound(store, cast_sound);
        co_return false;
    }
    std::optional<NearestNode> start;
    // The enemies are those gathered before the animation, but their positions are read now. The
    // first one on the chosen path with a valid node near it gives the starting point.
    for (const EntityPtr& e : near) {
        if (e->nav_path && static_cast<int>(e->nav_path->pi) == *pi) {
            start = nearest_valid(store, pos_of(*e), *pi);
            if (start) break;
        }
    }
    // With nowhere to start he still plays the closing animation, to leave the casting pose, and
    // the skill is put off by 10 frames.
    if (!start) {
        stop_sound(store, cast_sound);
        delay_attack(store, *u, fts(10));
        animation_start(self, name_of(u->extra.get("animation_end")), std::nullopt, now(store), false, 1);
        (void)co_await y_hero_animation_wait(store, self);
        co_return false;
    }
    animation_start(self, name_of(u->extra.get("animation_loop")), std::nullopt, now(store), true, 1);
    EntityPtr beam = make(store, beam_name);
    if (!beam || !beam->bullet) co_return false;
    // Mirrored the other way round from the bolt's offset.
    const Vec2 off = modkit::vec_of(u->extra.get("ray_start_offset")).value_or(Vec2{});
    const Vec2 from = pos_of(*self) + Vec2{herokit::flipped(*self) ? off.x : -off.x, off.y};
    // Without such a node the beam ends where it begins, at the hero's offset point.
    Vec2 end = node_at(store, *pi, start->ni).value_or(from);
    beam->bullet->from = from;
    beam->bullet->to = end;
    place(beam, from);
    beam->bullet->source_id = self->id;
    // `beam_update` multiplies each damage roll by this factor.
    beam->bullet->damage_factor = self->unit->damage_factor;
    const auto sort_offset = [&] {
        // Sorts the beam by its far end instead of its origin: with the end at y 120 and the beam
        // at y 200 the offset is -80. It has to be worked out again whenever the end moves.
        if (const Ref<Sprite> s = first_sprite(*beam)) s->sort_y_offset = beam->bullet->to.value_or(Vec2{}).y - beam->pos->y;
    };
    sort_offset();
    queue_insert(store, beam);
    queue_sounds(store, u->extra.get("sound_ray_cast"));
    EntityPtr ps = make(store, text(u->extra.get("particles_name")));
    if (ps) {
        place(ps, end);
        queue_insert(store, ps);
    }
    EntityPtr decal = make(store, u->hit_decal);
    if (decal) {
        place(decal, end);
        herokit::start_sprites(decal, now(store));
        queue_insert(store, decal);
    }
    const Vec2 hit_off = u->hit_offset.value_or(Vec2{});
    const double started = now(store);
    const double end_length = beam->extra.get("anim_end_duration").number_or(0);
    // The end runs towards lower node numbers, three nodes at a time, against the enemies'
    // direction of travel.
    int dest_ni = start->ni - 3;
    Vec2 dest = node_at(store, *pi, dest_ni).value_or(end);
    // The duration is read from the beam on every turn because the loop itself may shorten it. The
    // length of the closing animation is taken off, so that this animation fits inside the ray's
    // time.
    while (!time_reached(now(store) - started, beam->extra.get("ray_duration").number_or(0) - end_length)) {
        if (ps) place(ps, end + hit_off);
        if (decal) place(decal, end);
        const Vec2 gap = dest - end;
        const double len = std::hypot(gap.x, gap.y);
        const double step = move_speed * store.tick_length;
        // A target within one step is reached exactly. This branch also takes a distance of zero,
        // which the division below could not handle. At speed 60 and 30 ticks a second a step is
        // 2, so a gap of 10 is closed by a fifth.
        if (len <= step) {
            end = dest;
            dest_ni -= 3;
            dest = node_at(store, *pi, dest_ni).value_or(end);
        } else {
            end += gap * (step / len);
        }
        // `beam_update` deals its damage around this point, so moving it moves the damage too.
        beam->bullet->to = end;
        co_await next_tick();
        // Ends the sweep when the next node is not valid. After 2 seconds with a closing animation
        // of 0.5 the duration becomes 2.5, and the loop's limit, 2.5 - 0.5, is reached at its next
        // check.
        if (!node_valid(store, *pi, dest_ni)) beam->extra.set("ray_duration", now(store) - started + end_length);
        sort_offset();
    }
    if (ps) queue_remove(store, ps);
    if (decal) queue_remove(store, decal);
    // Tells `beam_update` to stop dealing damage, play the closing animation and remove the beam.
    beam->extra.set("ending", true);
    hero_skill_xp(store, self, "ultimate");
    // The cooldown counts from the end of the sweep. If only the closing animation is cut, the
    // result is false but the cooldown is still spent.
    u->ts = now(store);
    animation_start(self, name_of(u->extra.get("animation_end")), std::nullopt, now(store), false, 1);
    co_return !co_await y_hero_animation_wait(store, self);
}

// ---- the spinner ----

Task<bool> y_skill_c(Store& store, EntityPtr self, Ref<Attack> c, StunImmunity& immunity, bool talent_2) {
    const EntityPtr spinner_t = store.services.db->find_template(text(c->extra.get("aura")));
    if (!spinner_t || !store.services.path_db) co_return false;
    const double max_nodes = spinner_t->extra.get("max_nodes").number_or(0);
    const double speed = spinner_t->motion ? spinner_t->motion->max_speed : 1;
    // Adds the time the spinner takes to its farthest node, so enemies are judged by where they
    // will be then: 50 nodes of 6 units at speed 100 add 3 seconds.
    const double predict = c->extra.get("prediction_time").number_or(0) + max_nodes * k_node_length / speed;
    const std::vector<EntityPtr> enemies = foremost(store, pos_of(*self), 0, c->max_range.value_or(0), predict, *c);
    const auto needed = static_cast<std::size_t>(c->extra.get("min_targets").number_or(1));
    if (!path_under(store, self, count_by_path(enemies), needed)) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    const std::optional<Name> end_anim = name_of(c->extra.get("animation_end"));
    animation_start(self, name_of(c->extra.get("animation_start")), std::nullopt, now(store), false, 1);
    queue_sounds(store, c->extra.get("sound_start"));
    if (co_await y_hero_animation_wait(store, self)) co_return false;
    // Asked again because the hero's place may have changed during the animation. If it fails now,
    // the closest path whose width still covers him is taken, whatever enemies it holds.
    std::optional<int> pi = path_under(store, self, count_by_path(enemies), needed);
    if (!pi) {
        std::optional<NearestNode> nearest;
        for (int p = 1; p <= store.services.path_db->path_count(); ++p) {
            const std::optional<NearestNode> n = nearest_valid(store, pos_of(*self), p);
            const std::optional<double> width = store.services.path_db->path_width(p);
            if (n && width && n->dist < *width && (!nearest || n->dist < nearest->dist)) nearest = n;
        }
        if (nearest) pi = nearest->pi;
    }
    if (!pi) {
        delay_attack(store, *c, fts(10));
        animation_start(self, end_anim, std::nullopt, now(store), false, 1);
        queue_sounds(store, c->extra.get("sound_end"));
        (void)co_await y_hero_animation_wait(store, self);
        co_return false;
    }
    // With talent 2 the immunity already lasts all his life, and switching it off after the spin
    // would end it. So it is touched here only without the talent.
    if (!talent_2) immunity.on(store, self);
    EntityPtr spinner = make(store, text(c->extra.get("aura")));
    place(spinner, pos_of(*self));
    // Both fields must be set before the spinner runs: it reads its path at the start, and uses
    // the hero's id at the end to release him.
    spinner->extra.set("pi", static_cast<double>(*pi));
    spinner->extra.set("ruvuva", static_cast<double>(self->id));
    queue_insert(store, spinner);
    animation_start(self, name_of(c->extra.get("animation_loop")), std::nullopt, now(store), true, 1);
    // The hero stands in the loop below until the spinner clears this flag. The test for a pending
    // removal frees him as well when the spinner is taken away before it could do so.
    self->extra.set("_waiting_for_spinner", true);
    while (self->extra.get("_waiting_for_spinner").truthy() && !spinner->pending_removal) co_await next_tick();
    if (!talent_2) immunity.off(store, self);
    hero_skill_xp(store, self, "skill_c");
    // Stamped after the spinner is done, so its flight is not part of the cooldown.
    c->ts = now(store);
    animation_start(self, end_anim, std::nullopt, now(store), false, 1);
    queue_sounds(store, c->extra.get("sound_end"));
    co_return !co_await y_hero_animation_wait(store, self);
}

// ---- the sun bolt ----

Vec2 muzzle(const EntityPtr& self, const Attack& a) {
    // The offset follows his facing: an x of 10 becomes -10 when he is flipped.
    const Vec2 off = modkit::vec_of(a.extra.get("ray_start_offset")).value_or(Vec2{});
    return pos_of(*self) + Vec2{herokit::flipped(*self) ? -off.x : off.x, off.y};
}

// Picks the foremost enemy, turns towards it, casts, then sends the bolt at it, at a replacement,
// or at the spot where it stood. The cooldown is spent only once the cast is complete.
Task<bool> y_skill_a(Store& store, EntityPtr self, Ref<Attack> a) {
    const std::optional<double> predict = a->node_prediction;
    const auto search = [&] {
        // Unlike the other skills, this search passes `NF_ALL` in place of the default path flags.
        return foremost(store, pos_of(*self), a->min_range.value_or(0), a->max_range.value_or(0), predict, *a, NF_ALL);
    };
    const std::vector<EntityPtr> found = search();
    if (found.empty()) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const EntityPtr trigger = found.front();
    // Remembered as the last resort for the bolt, should the enemy be gone after the cast with no
    // other in range.
    const Vec2 kept = pos_of(*trigger);
    Vec2 ahead = kept;
    if (store.services.path_db && trigger->nav_path) {
        // He faces the place the enemy will have reached when the cast time is over, or its
        // present place if that cannot be predicted.
        ahead = store.services.path_db->predict_enemy_pos(*trigger, a->cast_time.value_or(0)).value_or(kept);
    }
    // Must come before the cast, since `muzzle` takes the side of the offset from his facing.
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = ahead.x < self->pos->x;
    // The result reads the other way round from the animation wait: here false means the cast was
    // cut.
    if (!co_await y_hero_cast(store, self, a)) co_return false;
    if (EntityPtr fx = make(store, text(a->extra.get("ray_fx_1")))) {
        place(fx, muzzle(self, *a));
        herokit::start_sprites(fx, now(store));
        queue_insert(store, fx);
    }
    EntityPtr target = trigger;
    // The enemy can die or leave the world during the cast. The search is then run again from
    // where he stands, and may come back empty.
    if (is_dead(*target) || !store.entities.contains(target->id)) {
        const std::vector<EntityPtr> again = search();
        target = again.empty() ? EntityPtr{} : again.front();
    }
    if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
        const Vec2 from = muzzle(self, *a);
        place(b, from);
        b->bullet->from = from;
        if (target) {
            // Aims at the enemy's body and not its feet, with the offset mirrored when the enemy
            // is flipped.
            Vec2 off = target->unit ? target->unit->hit_offset : Vec2{};
            if (herokit::flipped(*target)) off.x = -off.x;
            b->bullet->to = pos_of(*target) + off;
            b->bullet->target_id = target->id;
        } else {
            b->bullet->to = kept;
        }
        b->bullet->source_id = self->id;
        b->bullet->damage_factor = self->unit->damage_factor;
        queue_insert(store, b);
    }
    hero_skill_xp(store, self, "skill_a");
    a->ts = now(store);
    co_return !co_await y_hero_animation_wait(store, self);
}

// ---- the crust ----

Task<bool> y_skill_b(Store& store, EntityPtr self, Ref<Attack> b) {
    // Null when the target id no longer names an entity. The cast then plays, clears that id and
    // spends nothing.
    const EntityPtr held = find_entity(store, self->soldier->target_id);
    // The cooldown will count from this moment, but it is written only after the cast time has
    // passed, so an interrupted cast costs nothing.
    const double start = now(store);
    if (b->animation) animation_start_group(self, b->animation, std::nullopt, now(store), false);
    queue_sound(store, b->sound, Value(Table::make_record({{"delay", fts(14)}})));
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return false;
    if (!held) {
        self->soldier->target_id.reset();
        co_return false;
    }
    b->ts = start;
    hero_skill_xp(store, self, "skill_b");
    // The other skills marked as sharing get the same start time, and each then waits out its own
    // cooldown from there.
    if (b->shared_cooldown) {
        for (const Ref<Attack>& other : self->timed_attacks->list) {
            if (other && other != b && other->shared_cooldown) other->ts = start;
        }
    }
    if (EntityPtr crust = make(store, text(b->extra.get("mod_armor"))); crust && crust->modifier) {
        crust->modifier->target_id = self->id;
        crust->modifier->source_id = self->id;
        // The armour gain comes from the skill's record and overrides the modifier's own value, so
        // it must be set before the modifier is inserted.
        if (crust->armor_buff) crust->armor_buff->max_factor = b->extra.get("armor_inc").number_or(0);
        queue_insert(store, crust);
    }
    if (EntityPtr heal = make(store, text(b->extra.get("mod_heal"))); heal && heal->modifier) {
        heal->modifier->target_id = self->id;
        heal->modifier->source_id = self->id;
        if (heal->hps) {
            // A fixed share of full health with no roll, as both bounds are equal: 400 health at a
            // share of 0.1 gives 40 a heal.
            heal->hps->heal_min = self->health->hp_max * b->extra.get("hp_heal_ptg").number_or(0);
            heal->hps->heal_max = heal->hps->heal_min;
        }
        queue_insert(store, heal);
    }
    (void)co_await y_hero_animation_wait(store, self);
    // An interruption of the rest of the animation is ignored, because both modifiers are already
    // queued. He returns to idle and the skill counts as done.
    animation_start_group(self, k_idle, std::nullopt, now(store), true);
    co_return true;
}

// The hero's main loop. The order inside a pass is the priority: death, stun, rally moves and
// level-up come first, then melee, then the beam, spinner, bolt and crust, and last walking back
// or resting.
Task<> ruvuva_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
    StunImmunity immunity;
    // Read once when he starts, and the immunity is then held for good. Talent 1, in contrast, is
    // looked up on every pass.
    const bool talent_2 = hero_skill_on(*self, "talent_2");
    if (talent_2) immunity.on(store, self);
    EntityPtr talent_mod;
    double talent_made = 0;
    std::optional<double> blocking_since;
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) co_await y_hero_frame_death(store, self, st);
        // A stunned hero idles and skips the rest of the pass. `ignore_stun`, set by the immunity,
        // lets him act on.
        if (!self->unit->ignore_stun && self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        if (co_await herokit::y_rally_moves(store, self)) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
        if (hero_skill_on(*self, "talent_1")) {
            const Table* t1 = hero_skill(*self, "talent_1");
            // The health above which the talent's modifier is kept: with 400 full health and a
            // threshold of 0.2 it is there above 320, and goes at exactly 320.
            const double bound = self->health->hp_max * (1 - t1->get("hp_threshold").number_or(0));
            const double hp = self->health->hp.value_or(self->health->hp_max);
            // A modifier queued last tick is in the store by now, unless it ended or was refused.
            if (talent_mod && time_passed(now(store), talent_made) && !store.entities.contains(talent_mod->id)) talent_mod.reset();
            if (hp > bound && !talent_mod) {
                talent_mod = herokit::mod_on(store, text(t1->get("mod")), self, self);
                talent_made = now(store);
            } else if (talent_mod && hp <= bound) {
                queue_remove(store, talent_mod);
                talent_mod.reset();
            }
        }
        StepResult melee;
        // There may be no melee step to run; `melee` then keeps what the call wrote into it.
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        // The melee step can span several ticks, in which he may die. The next pass deals with the
        // death before any skill is tried.
        if (self->health->dead) {
            co_await next_tick();
            continue;
        }
        // Times how long he has been held in melee, for the crust below. The first pass in a fight
        // sets the start, and a pass with no target or a finished melee clears it.
        if (melee.status != A_NO_TARGET && melee.status != A_DONE) {
            if (!blocking_since) blocking_since = now(store);
        } else {
            blocking_since.reset();
        }
        const bool standing = self->motion->arrived;
        bool done = false;
        // The beam is the one skill that needs him free of a blocked enemy. `done` lets one skill
        // at most succeed in a pass, while a refused one lets the next be tried at once.
        if (Ref<Attack> u = hero_timed(*self, k_ultimate);
            u && standing && !self->soldier->target_id && hero_attack_ready(store, *u)) {
            done = co_await y_ultimate(store, self, u);
        }
        if (Ref<Attack> c = hero_timed(*self, k_skill_c); !done && c && standing && hero_attack_ready(store, *c)) {
            done = co_await y_skill_c(store, self, c, immunity, talent_2);
        }
        if (Ref<Attack> a = hero_timed(*self, k_skill_a); !done && a && standing && hero_attack_ready(store, *a)) {
            done = co_await y_skill_a(store, self, a);
        }
        // The crust is the one skill that needs a blocked enemy, since it answers to a fight.
        if (Ref<Attack> b = hero_timed(*self, k_skill_b);
            !done && b && standing && self->soldier->target_id && hero_attack_ready(store, *b)) {
            const double hp = self->health->hp.value_or(self->health->hp_max);
            // With 400 full health and a trigger of 0.3 this holds at 280 or below. Either this or
            // a long enough block sets the crust off.
            const bool hurt = hp <= self->health->hp_max * (1 - b->extra.get("trigger_hp_ptg").number_or(0));
            const bool held_long = blocking_since && time_passed(now(store) - *blocking_since,
                                                                 b->extra.get("time_blocking_to_trigger").number_or(0));
            if (hurt || held_long) done = co_await y_skill_b(store, self, b);
        }
        // The walk back is tried only when the earlier tests hold, as calling it moves him. He
        // idles and regenerates once it has no step left to make.
        if (!done && !melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- the crust's modifier ----

Task<> crust_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The duration counts from here, so the opening animation is part of it.
    self->modifier->ts = now(store);
    EntityPtr target = modkit::target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    // Placed on the target before the opening animation begins. The target is looked up again on
    // each turn below, because it may vanish during that wait.
    modkit::follow(self, target);
    co_await y_animation_wait(store, self);
    animation_start(self, name_of(self->extra.get("anim_loop")), std::nullopt, now(store), true, 1);
    while (true) {
        target = modkit::target_of(store, self);
        const std::optional<double> duration = self->modifier->duration;
        // An unset or negative duration never expires; the crust then lasts until its target is
        // gone or passes the last node.
        const bool expired = duration && *duration >= 0 && time_passed(now(store) - self->modifier->ts, *duration);
        const std::optional<double> last = self->modifier->last_node;
        // Applies only to a target that walks a path, and only past the node: standing on the last
        // node itself keeps the crust.
        const bool passed = last && target && target->nav_path && target->nav_path->ni > *last;
        if (modkit::gone_or_dead(target) || expired || passed) break;
        if (const Ref<Sprite> s = first_sprite(*self)) {
            // Only the modifier's own offset is mirrored, not the health bar's. A bar at (0, 40)
            // with an offset of (5, 3) puts the sprite at (-5, 43) on a flipped target.
            const double sx = herokit::flipped(*target) ? -1 : 1;
            const std::optional<Vec2> bar = modkit::vec_of(self->modifier->extra.get("health_bar_offset"));
            if (bar && target->health_bar) {
                s->offset = target->health_bar->offset + Vec2{bar->x * sx, bar->y};
            } else if (self->modifier->extra.get("use_mod_offset").truthy() && target->unit) {
                s->offset = Vec2{target->unit->mod_offset.x * sx, target->unit->mod_offset.y};
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Gives the armour back through the shared armour buff's own remove, then lets `reverse_remove`
// decide the result. The flag makes sure the armour is given back once, however often this is
// called.
bool crust_remove(const EntityPtr& self, Store& store, MainScript& script) {
    if (!self->extra.get("_armor_back").truthy()) {
        if (const BehaviourRecord* r = store.services.db->scripts().find("mod_armor_buff"); r && r->remove) {
            (void)r->remove(self, store, script);
        }
        self->extra.set("_armor_back", true);
    }
    return reverse_remove(self, store, script);
}

// ---- the spinner's aura ----

std::vector<EntityPtr> spinner_victims(const Store& store, const EntityPtr& self) {
    const Aura& a = *self->aura;
    // An unset allowed list lets every template through, whereas an empty one lets none. The
    // source is left out only when `filter_source` is set.
    const TargetFilter keep = [&](const EntityPtr& e, Vec2) {
        if (a.allowed_templates &&
            std::find(a.allowed_templates->begin(), a.allowed_templates->end(), e->template_name) ==
                a.allowed_templates->end())
            return false;
        if (std::find(a.excluded_templates.begin(), a.excluded_templates.end(), e->template_name) !=
            a.excluded_templates.end())
            return false;
        return !(a.filter_source && a.source_id == std::optional<EntityId>(e->id));
    };
    return find_enemies_in_range(store, store.entities, pos_of(*self), 0, a.radius, a.vis_flags, a.vis_bans, keep);
}

void spinner_hit(Store& store, const EntityPtr& self) {
    const Aura& a = *self->aura;
    // Both bounds rise by `damage_inc` for each level and lose their fraction: 10 to 14 with 5 a
    // level gives 20 to 24 at level 2.
    const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0) + a.level * a.damage_inc.value_or(0));
    const auto hi = static_cast<std::int64_t>(a.damage_max.value_or(0) + a.level * a.damage_inc.value_or(0));
    for (const EntityPtr& e : spinner_victims(store, self)) {
        if (is_dead(*e)) continue;
        // Each enemy gets its own roll. The upper bound is never let below the lower one, so a
        // record with no maximum deals its minimum.
        herokit::deal(store, self->id, e->id, a.damage_type.value_or(DAMAGE_PHYSICAL),
                      static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
        if (EntityPtr fx = make(store, text(self->extra.get("hit_fx")))) {
            place(fx, hit_point(*e));
            herokit::start_sprites(fx, now(store));
            queue_insert(store, fx);
        }
        if (a.mod) herokit::mod_on(store, a.mod->view(), e, self);
    }
}

// One step toward `to` at the spinner's speed, looping "loop" turned toward it.
void spinner_step(Store& store, const EntityPtr& self, Vec2 to) {
    const Vec2 gap = to - pos_of(*self);
    const double len = std::hypot(gap.x, gap.y);
    const double step = self->motion->max_speed * store.tick_length;
    // Landing exactly on the target matters: the last loop of `spinner_update` ends only when the
    // gap is zero in both directions.
    if (len <= step) {
        place(self, to);
    } else {
        place(self, pos_of(*self) + gap * (step / len));
    }
    animation_start(self, Name("loop"), gap.x < 0, now(store), true, 1);
}

// Flies upstream along its path, turns, comes back to its starting node, and then goes straight to
// the point it was made at. Only there does it release the hero and remove itself.
Task<> spinner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 origin = pos_of(*self);
    const int pi = static_cast<int>(self->extra.get("pi").number_or(1));
    const double max_nodes = self->extra.get("max_nodes").number_or(0);
    int start_ni = 1;
    // Without a database or a node found, the start stays at node 1.
    if (store.services.path_db) {
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        const std::vector<NearestNode> n = store.services.path_db->nearest_nodes(origin.x, origin.y, q);
        if (!n.empty()) start_ni = n.front().ni;
    }
    int dest_ni = start_ni;
    Vec2 dest = node_at(store, pi, dest_ni).value_or(origin);
    bool upstream = true;
    const Aura& a = *self->aura;
    // Set back so that the first hit falls `apply_delay` after the start: at time 10 with a cycle
    // of 0.5 and a delay of 0.2 this is 9.7, and the hit is due at 10.2.
    double last_hit = now(store) - a.cycle_time + self->extra.get("apply_delay").number_or(0);
    std::optional<double> first_hit;
    // Limits how long it deals damage, counted from the first hit and not from its creation. Unset
    // means no limit.
    const std::optional<double> window = modkit::number_field(self->extra, "apply_duration");
    EntityPtr ps = make(store, text(self->extra.get("particles_name")));
    if (ps) {
        place(ps, origin);
        if (ps->particle_system) ps->particle_system->track_id = self->id;
        queue_insert(store, ps);
    }
    const std::optional<Name> loop_sound = name_of(self->extra.get("sound_loop"));
    queue_sound(store, loop_sound);
    while (true) {
        // An interrupted spinner stops hitting but still flies its whole way, as the hero waits
        // for its return.
        const bool interrupted = self->extra.get("interrupt").truthy();
        // On the way back, done as soon as the next node is less than 3 short of the start. From
        // 40 down to 28 and back it aims at 31, 34 and 37, and stops here at 40.
        if (!upstream && start_ni - dest_ni < 3) break;
        // Turns beyond `max_nodes`, near the start of the path, or where the node is not valid.
        // With a start at 40 and 9 nodes allowed, 31 is still flown to and 28 makes it turn.
        if (upstream && (dest_ni < start_ni - max_nodes || dest_ni <= 3 || !node_valid(store, pi, dest_ni))) {
            upstream = false;
        }
        const bool window_over = window && first_hit && time_passed(now(store) - *first_hit, *window);
        if (!interrupted && !window_over && time_reached(now(store) - last_hit, a.cycle_time)) {
            last_hit = now(store);
            if (!first_hit) first_hit = last_hit;
            spinner_hit(store, self);
        }
        const Vec2 gap = dest - pos_of(*self);
        // The next node is chosen within 5 units of this one (25 is the square), so it does not
        // halt at each node. Where no such node exists it keeps its present target.
        if (gap.x * gap.x + gap.y * gap.y < 25) {
            dest_ni += upstream ? -3 : 3;
            dest = node_at(store, pi, dest_ni).value_or(dest);
        }
        spinner_step(store, self, dest);
        co_await next_tick();
    }
    bool ended = false;
    while (true) {
        const Vec2 gap = origin - pos_of(*self);
        const bool there = gap.x == 0 && gap.y == 0;
        // The sound changes just before arrival, and `ended` keeps that to a single time. A
        // spinner already at its origin passes here too.
        if (!ended && (there || gap.x * gap.x + gap.y * gap.y < 25)) {
            ended = true;
            stop_sound(store, loop_sound);
            queue_sounds(store, self->extra.get("sound_end"));
        }
        if (there) break;
        spinner_step(store, self, origin);
        co_await next_tick();
    }
    if (ps) queue_remove(store, ps);
    // The hero may have left the world meanwhile, in which case there is no one to release.
    const EntityPtr hero = find_entity(store, static_cast<EntityId>(self->extra.get("ruvuva").number_or(0)));
    if (hero) hero->extra.set("_waiting_for_spinner", false);
    queue_remove(store, self);
}

// ---- the beam's own damage ----

Task<> beam_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double started = now(store);
    // Set one cycle back, so the first damage falls on the beam's first tick.
    double last = started - self->bullet->extra.get("cycle_time").number_or(0.25);
    const auto lo = static_cast<std::int64_t>(self->bullet->damage_min.number_or(0));
    const auto hi = static_cast<std::int64_t>(self->bullet->damage_max.number_or(0));
    // Normally `y_ultimate` ends this by setting `ending`. The time limit, a second past the ray's
    // duration, stops the beam if that never comes.
    while (!self->extra.get("ending").truthy() &&
           !time_reached(now(store) - started, self->extra.get("ray_duration").number_or(0) + 1)) {
        const double cycle = self->bullet->extra.get("cycle_time").number_or(0.25);
        if (time_reached(now(store) - last, cycle)) {
            last = now(store);
            // Searched around the end that the hero's coroutine moves, not around the beam's
            // origin.
            for (const EntityPtr& e :
                 find_enemies_in_range(store, store.entities, self->bullet->to.value_or(pos_of(*self)), 0,
                                       self->bullet->damage_radius,
                                       self->bullet->vis_flags, self->bullet->vis_bans)) {
                const double roll = static_cast<double>(store_random(store).integer(lo, std::max(lo, hi)));
                // The factor is applied to each roll and then rounded: a roll of 7 at 1.15 is 8.05
                // and deals 8.
                herokit::deal(store, self->id, e->id, self->bullet->damage_type,
                              std::round(roll * self->bullet->damage_factor));
                herokit::mod_on(store, text(self->bullet->mod), e, self);
            }
        }
        co_await next_tick();
    }
    // No more damage is dealt from here on; the beam stays only for its closing animation.
    co_await y_animation_play(store, self, name_of(self->extra.get("anim_end")), std::nullopt, now(store), 1, 1);
    queue_remove(store, self);
}

}  // namespace

// Ties the coroutines to the names the entities are scripted by. `crust_remove` looks up
// `mod_armor_buff` in this same table, and without that entry it gives no armour back.
void register_ruvuva_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_ruvuva"];
    hero.insert = &ruvuva_insert;
    hero.update = &ruvuva_update;
    BehaviourRecord& crust = s["mod_ruvuva_skill_b_armor"];
    crust.update = &crust_update;
    crust.remove = &crust_remove;
    s["aura_ruvuva_skill_c"].update = &spinner_update;
    s["ray_ruvuva_ultimate"].update = &beam_update;
}

// Hands out the same function that `ruvuva_insert` puts on the hero, so both ways of levelling
// give equal stats.
HeroLevelUpFn ruvuva_level_up_fn() {
    return &ruvuva_level_up;
}

}  // namespace zq::game
