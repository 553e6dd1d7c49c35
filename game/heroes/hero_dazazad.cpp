/*
 * Runs a flying ranged hero as one coroutine that, tick after tick, handles death, rally moves and
 * level-ups, then tries the ultimate, skill C, skill B and the ranged attacks in that order. The
 * two breaths share their flow and ending, and leave an aura or a gas controller where they were
 * aimed. The controller lays gas auras along a road, and the poison modifier picks a husk template
 * when it is applied. If the victim is dead when the poison is removed, a second controller waits
 * for the corpse to go and raises the husk. These stages hand data on through the entities' extra
 * fields, so the keys written by one must match those read by the next.
 */
#include "game/heroes/hero_dazazad.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/heroes/hero_kit.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::name_of;
using herokit::text;

const Name k_lvlup("lvlup");

// A missing or unreadable field gives the zero vector, so an attack without an offset acts from
// the hero's own position.
Vec2 vec_field(const Attack& a, std::string_view key) {
    return modkit::vec_of(a.extra.get(key)).value_or(Vec2{});
}

bool dazazad_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &hero_level_up_ranged_only;
    self->health->on_damage = &dazazad_on_damage;
    const bool ok = hero_insert_common(self, store, k_ultimate,
                                       {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
    // The blood controller is made only when skill A is present and enabled after the common
    // insertion. It is given the hero's id rather than a pointer, and the common insertion's
    // result is returned unchanged.
    if (Ref<Attack> a = hero_timed(*self, k_skill_a); a && !a->disabled) {
        if (EntityPtr blood = make(store, std::string_view("controller_dazazad_skill_a_blood"))) {
            blood->extra.set("hero_id", static_cast<double>(self->id));
            queue_insert(store, blood);
        }
    }
    return ok;
}

// ---- the routine's pieces ----

Vec2 mouth_pos(const Entity& self, Vec2 offset) {
    // Offsets are written for the unflipped sprite, so only x is mirrored. With an offset of (20,
    // 5) and a flight height of 40, a flipped hero breathes from (-20, 45) relative to his
    // position.
    const double x = herokit::flipped(self) ? -offset.x : offset.x;
    return pos_of(self) + Vec2{x, self.extra.get("flight_height").number_or(0) + offset.y};
}

void spawn_breath_fx(Store& store, const Attack& a, Vec2 from, Vec2 to) {
    EntityPtr fx = make(store, text(a.extra.get("fx_t")));
    if (!fx) return;
    place(fx, from);
    herokit::start_sprites(fx, now(store));
    if (const Ref<Sprite> s = first_sprite(*fx)) {
        s->r = angle(to - from);
        const double width = a.extra.get("image_width").number_or(1);
        const double lo = a.extra.get("min_scale_x").number_or(0);
        // The sprite is stretched along x to cover the way to the aim. With an image width of 100,
        // a distance of 120 gives 1.2, while 300 is capped at 1.5. The width is at least 1 to
        // avoid dividing by zero, and the upper limit is never below `lo`, which std::clamp
        // requires.
        s->scale = Vec2{std::clamp(distance(from, to) / std::max(width, 1.0), lo, std::max(lo, 1.5)), 1};
    }
    queue_insert(store, fx);
}

// Resumes the idle animation last remembered by `idle_flip`, or plain looping "idle" without one.
// A `ts` in the past starts the animation part of the way through.
void restart_idle(const EntityPtr& self, double ts) {
    const Name idle = self->idle_flip ? self->idle_flip->last_animation : Name("idle");
    const bool loop = self->idle_flip ? self->idle_flip->loop : true;
    animation_start(self, idle, std::nullopt, ts, loop, 1);
}

bool on_walkable(const Store& store, Vec2 at) {
    // Without a terrain grid every spot counts as walkable, so the skills still find targets in a
    // world that has none.
    return !store.services.grid || store.services.grid->cell_is(at.x, at.y, TERRAIN_LAND | TERRAIN_ICE);
}

void put_at(Store& store, std::string_view name, Vec2 at) {
    if (EntityPtr e = make(store, name)) {
        place(e, at);
        herokit::start_sprites(e, now(store));
        queue_insert(store, e);
    }
}

// The breath's flow up to its `hit_time` and, after the hit, the rest of
// the loop and the way out; once the breath flows nothing cuts it short.
Task<> y_breath_flow(Store& store, EntityPtr self, Ref<Attack> a, Vec2 aim) {
    animation_start(self, name_of(a->extra.get("animation_loop")), std::nullopt, now(store), true, 1);
    queue_sounds(store, a->extra.get("sound_loop"));
    spawn_breath_fx(store, *a, mouth_pos(*self, vec_field(*a, "offset")), aim);
    (void)co_await y_wait(store, a->hit_time.value_or(0));
}
// Waits only for what is left of the loop, since the flow has already waited `hit_time`. With a
// loop of 1.2 and a hit at 0.4, the two waits are 0.4 and 0.8.
Task<> y_breath_end(Store& store, EntityPtr self, Ref<Attack> a) {
    (void)co_await y_wait(store, a->extra.get("loop_time").number_or(0) - a->hit_time.value_or(0));
    co_await y_animation_play(store, self, name_of(a->extra.get("animation_out")), std::nullopt, now(store), 1, 1);
    restart_idle(self, now(store));
}

// The ultimate; true when the tick ends here.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    const double pred = u->extra.get("node_prediction").number_or(0);
    const auto needed = static_cast<std::size_t>(u->extra.get("min_targets").number_or(1));
    // The terrain is judged at the enemy's present position; the predicted one passed as the
    // second argument is ignored.
    const auto on_ground = [&](const EntityPtr& e, Vec2) { return on_walkable(store, pos_of(*e)); };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), u->min_range.value_or(0),
                                           u->max_range.value_or(0), pred, u->vis_flags, u->vis_bans, on_ground);
    if (!found || found->sorted.size() < needed) {
        // Pushing the attack back a little avoids repeating the whole search on the next tick. The
        // cooldown proper is not spent.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // The mouth sits this far ahead of him, so a nearer aim would lie behind the flame's start.
    // With a reach of 40, an enemy predicted 30 away in x is passed over and the next one, 55
    // away, is taken.
    const double reach = vec_field(*u, "offset").x;
    EntityPtr target;
    Vec2 aim;
    for (const EntityPtr& e : found->sorted) {
        Vec2 p = pos_of(*e);
        // Aims where the enemy is expected to be after `pred`, falling back to its present
        // position when it has no path or no prediction can be made.
        if (store.services.path_db && e->nav_path) p = store.services.path_db->predict_enemy_pos(*e, pred).value_or(p);
        if (std::abs(p.x - self->pos->x) >= reach) {
            target = e;
            aim = p;
            break;
        }
    }
    if (!target) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    herokit::face(self, aim);
    animation_start(self, name_of(u->extra.get("animation_in")), std::nullopt, now(store), false, 1);
    queue_sounds(store, u->extra.get("sound_in"));
    queue_sounds(store, u->extra.get("sound_taunt"));
    if (co_await y_hero_animation_wait(store, self)) co_return true;
    // The cooldown and the experience count only once the opening animation has run its course. If
    // it is interrupted, the early return leaves `ts` alone and the ultimate stays ready.
    u->ts = now(store);
    hero_skill_xp(store, self, "ultimate");
    if (EntityPtr m = make(store, text(u->extra.get("mouth_fx_t")))) {
        place(m, mouth_pos(*self, vec_field(*u, "offset")));
        herokit::start_sprites(m, now(store));
        if (const Ref<Sprite> s = first_sprite(*m)) s->flip_x = herokit::flipped(*self);
        queue_insert(store, m);
    }
    co_await y_breath_flow(store, self, u, aim);
    // Made after the flow has reached its hit time, so the gas does not appear before the breath.
    // The target may be gone by now; the controller looks it up by id and copes with finding
    // nothing.
    if (EntityPtr c = make(store, text(u->extra.get("controller_t")))) {
        place(c, aim);
        c->extra.set("target_id", static_cast<double>(target->id));
        queue_insert(store, c);
    }
    co_await y_breath_end(store, self, u);
    co_return true;
}

// Skill C, the strike around him; true when the tick ends here.
Task<bool> y_skill_c(Store& store, EntityPtr self, Ref<Attack> c) {
    const auto needed = static_cast<std::size_t>(c->extra.get("min_targets").number_or(1));
    // Called twice: once to decide whether to strike, and again after the cast time to find who is
    // hit. Enemies may come or go in between, so the blow can land on fewer than `min_targets`.
    const auto around = [&] {
        return find_enemies_in_range(store, store.entities, pos_of(*self), 0, c->damage_radius.value_or(0),
                                     c->vis_flags, c->vis_bans);
    };
    if (around().size() < needed) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    animation_start(self, c->animation, std::nullopt, now(store), false, 1);
    queue_sound(store, c->sound);
    if (co_await y_hero_wait(store, self, c->cast_time.value_or(0))) co_return true;
    c->ts = now(store);
    hero_skill_xp(store, self, "skill_c");
    const auto lo = static_cast<std::int64_t>(c->damage_min.value_or(0));
    const auto hi = static_cast<std::int64_t>(c->damage_max.value_or(0));
    for (const EntityPtr& e : around()) {
        // The bounds are cut to whole numbers, and the upper one is raised to `lo` if it is
        // smaller, so the range is never reversed. Damage is rounded up after the factor: a roll
        // of 21 at 1.2 gives 25.2, dealt as 26.
        const double roll = static_cast<double>(store_random(store).integer(lo, std::max(lo, hi)));
        herokit::deal(store, self->id, e->id, c->damage_type.value_or(DAMAGE_TRUE),
                      std::ceil(self->unit->damage_factor * roll));
        herokit::mod_on(store, text(c->extra.get("mod_stun")), e, self);
        Vec2 at = pos_of(*e);
        // Flying enemies get the effect at their hit offset, the others at their own position.
        if (e->vis && (e->vis->flags & F_FLYING)) at += hit_offset_of(*e);
        put_at(store, text(c->extra.get("hit_fx_t")), at);
    }
    (void)co_await y_hero_animation_wait(store, self);
    // Whether the rest of the animation was cut short no longer matters, because the blow has
    // landed. The tick is used up either way.
    restart_idle(self, now(store));
    co_return true;
}

// Skill B, the breath that leaves a poison aura; true when the tick ends here.
Task<bool> y_skill_b(Store& store, EntityPtr self, Ref<Attack> b) {
    const auto needed = static_cast<std::size_t>(b->extra.get("min_targets").number_or(1));
    const Vec2 blind = pos_of(*self) + vec_field(*b, "ignore_offset");
    const double radius = b->extra.get("radius").number_or(0);
    // Enemies within `radius` of the blind spot are left out. With a radius of 50, one 50 away is
    // refused and one 51 away accepted, provided it stands on walkable ground.
    const auto fits = [&](const EntityPtr& e, Vec2) {
        return on_walkable(store, pos_of(*e)) && distance(pos_of(*e), blind) > radius;
    };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), b->min_range.value_or(0),
                                           b->max_range.value_or(0), std::nullopt, b->vis_flags, b->vis_bans, fits);
    if (!found || found->sorted.size() < needed) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    // The spot is fixed before the cast begins. The enemy may walk on meanwhile, but the breath,
    // the hit effect and the aura all go to this point.
    const Vec2 aim = pos_of(*found->enemy);
    herokit::face(self, aim);
    animation_start(self, name_of(b->extra.get("animation_in")), std::nullopt, now(store), false, 1);
    if (co_await y_hero_wait(store, self, b->cast_time.value_or(0))) co_return true;
    b->ts = now(store);
    hero_skill_xp(store, self, "skill_b");
    co_await y_breath_flow(store, self, b, aim);
    put_at(store, text(b->extra.get("hit_fx_t")), aim);
    if (EntityPtr a = make(store, text(b->extra.get("aura_t")))) {
        place(a, aim);
        herokit::start_sprites(a, now(store));
        // Ties the aura to the hero, who is its source, before it is queued for insertion.
        if (a->aura) a->aura->source_id = self->id;
        queue_insert(store, a);
    }
    co_await y_breath_end(store, self, b);
    co_return true;
}

Task<> dazazad_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
    // Deaths by these damage types leave no tombstone.
    st.no_tombstone_types = DAMAGE_EAT | DAMAGE_INSTAKILL;
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = now(store);
    }
    // Starts the idle animation four frames in.
    restart_idle(self, now(store) - fts(4));
    while (true) {
        // Runs at the top of every pass, before the branches that may end the tick early, so the
        // ultimate's lock is kept up to date even when he is moving or dead.
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) {
            co_await y_hero_frame_death(store, self, st);
            restart_idle(self, now(store));
        }
        if (co_await herokit::y_rally_moves(store, self)) {
            // Each early `continue` has to wait for the next tick first. Without that the loop
            // would go round again within the same tick, with the clock standing still.
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, k_lvlup);
        // A skill answers false only before its first wait, so when it finds no targets the next
        // one is tried in the same tick. The order gives the ultimate precedence over skill C, and
        // skill C over skill B.
        if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate); u && co_await y_ultimate(store, self, u)) {
            co_await next_tick();
            continue;
        }
        if (Ref<Attack> c = hero_ready_timed(store, *self, k_skill_c); c && co_await y_skill_c(store, self, c)) {
            co_await next_tick();
            continue;
        }
        if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b); b && co_await y_skill_b(store, self, b)) {
            co_await next_tick();
            continue;
        }
        StepResult r;
        // With no step to run, `r` keeps what the call itself put there. Idling and regeneration
        // follow only if no attack was completed and he is not busy.
        if (auto step = start_hero_ranged_attacks(store, self, r)) r = co_await std::move(*step);
        if (r.status == A_DONE) {
            restart_idle(self, now(store));
        } else if (!r.busy) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- the ultimate's gas, its poison and the husks ----

Task<> gas_update(EntityPtr self, Store& store, Ref<MainScript>) {
    PathDb* paths = store.services.path_db;
    const EntityPtr target = find_entity(store, static_cast<EntityId>(self->extra.get("target_id").number_or(0)));
    NearestQuery q;
    q.valid_only = true;
    // Keeps the search to the target's own road, so that where roads run close together the gas is
    // not laid on the wrong one. If the target is gone or has no path, any valid road will do.
    if (target && target->nav_path) q.paths = std::vector<int>{path_address(*target->nav_path).pi};
    const std::vector<NearestNode> near = paths ? paths->nearest_nodes(self->pos->x, self->pos->y, q)
                                                : std::vector<NearestNode>{};
    // Also the way out when there is no path database, so `paths` can be used below without a
    // check.
    if (near.empty()) {
        queue_remove(store, self);
        co_return;
    }
    const NearestNode n = *std::min_element(near.begin(), near.end(),
                                            [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    const int count = static_cast<int>(self->extra.get("gas_count").number_or(0));
    const int step = static_cast<int>(self->extra.get("gas_node_step").number_or(1));
    const auto spread = static_cast<std::int64_t>(self->extra.get("gas_pos_spread").number_or(0));
    const double every = self->extra.get("gas_every").number_or(0);
    // Copied into a string because the name is needed again after each wait, when a view into the
    // extra fields might no longer be valid.
    const std::string aura(text(self->extra.get("aura_t")));
    for (int i = 1; i <= count; ++i) {
        // Walks up the node indexes from the nearest node: from 40 with a step of 3 the auras go
        // to 40, 43 and 46. The row ends early where the road does.
        const int ni = n.ni + (i - 1) * step;
        if (!paths->is_node_valid(n.pi, ni)) break;
        // Cycles through the three lanes, beginning with the nearest node's own. From lane 2 the
        // auras fall on lanes 2, 3, 1 and then 2 again.
        const int lane = ((n.spi + i - 2) % 3) + 1;
        const std::optional<Vec2> p = paths->node_pos({n.pi, lane, ni});
        if (!p) break;
        if (EntityPtr a = make(store, std::string_view(aura))) {
            place(a, *p + Vec2{static_cast<double>(store_random(store).integer(-spread, spread)), 0});
            herokit::start_sprites(a, now(store));
            if (a->aura) a->aura->source_id = self->id;
            queue_insert(store, a);
        }
        (void)co_await y_wait(store, every);
    }
    queue_remove(store, self);
}

bool in_list(const Value& list, Name name) {
    const Table* t = list.if_table();
    // A field that is absent or not a table excludes nobody.
    if (!t) return false;
    return std::any_of(t->array().begin(), t->array().end(),
                       [&](const Value& v) { return text(v) == name.view(); });
}

bool poison_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The damage over time is set up by the ordinary `mod_dps` insertion, which has to succeed
    // first. If that record is missing or refuses, this modifier refuses too.
    const BehaviourRecord* dps = store.services.db->scripts().find("mod_dps");
    if (!dps || !dps->insert || !dps->insert(self, store, script)) return false;
    const EntityPtr t = modkit::target_of(store, self);
    if (!t || !t->enemy || !t->vis) return true;
    const auto raise_bans = static_cast<std::uint32_t>(self->extra.get("raise_vis_bans").number_or(0));
    // A barred victim is still poisoned. Returning true without `_husk_t` means only that nothing
    // will rise from it.
    if ((t->vis->flags & raise_bans) || (t->vis->bans & F_SKELETON) ||
        in_list(self->extra.get("excluded_templates"), t->template_name))
        return true;
    const bool big = t->unit && t->unit->size >= UNIT_SIZE_MEDIUM;
    // The husk is chosen while the victim is alive and kept on the modifier for its removal.
    // Medium and larger units give the big one; a victim without a unit component counts as small.
    self->extra.set("_husk_t", self->extra.get(big ? "husk_big_t" : "husk_t"));
    return true;
}

bool poison_remove(const EntityPtr& self, Store& store, MainScript&) {
    const std::string_view husk = text(self->extra.get("_husk_t"));
    const EntityPtr t = find_entity(store, self->modifier->target_id);
    // Poison that runs out on a living target ends here, as does poison whose target has already
    // left the store. A missing health value is read as zero.
    if (husk.empty() || !t || !t->health || !t->health->dead || t->health->hp.value_or(0) > 0) return true;
    // The flag is kept on the victim and not on the poison, so several poisons removed from one
    // corpse raise a single husk.
    if (t->extra.get("_dazazad_raised").truthy()) return true;
    if (t->health->last_damage_types & (DAMAGE_EAT | DAMAGE_NO_SPAWNS)) return true;
    t->extra.set("_dazazad_raised", true);
    if (EntityPtr c = make(store, text(self->extra.get("spawn_controller_t")))) {
        place(c, pos_of(*t));
        // The controller gets its own copy of the name, since `husk` is only a view into a field
        // of the modifier being removed.
        c->extra.set("husk_t", Value(std::string(husk)));
        c->extra.set("source_id", static_cast<double>(t->id));
        queue_insert(store, c);
    }
    return true;
}

bool living_husk(const EntityPtr& e, const std::string& mark) {
    // A marked unit without a health component counts as living.
    return e->extra.get(mark).truthy() && !(e->health && e->health->dead);
}

// The living units carrying `mark`: the ultimate's husks and the breath's
// skeletons each count against their own limit.
std::size_t living_husks(const Store& store, const std::string& mark) {
    std::size_t n = 0;
    for (const auto& [id, e] : store.entities) n += living_husk(e, mark);
    // Units queued but not yet inserted count as well. Otherwise several corpses raised in the
    // same tick would each see the same free place and overrun the limit.
    for (const EntityPtr& e : store.pending_inserts) n += living_husk(e, mark);
    return n;
}

Task<> husk_spawn_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto corpse = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
    const double start = now(store);
    // The wait for the corpse to leave the store is bounded by this time, so a body that stays
    // cannot hold the husk back for good. The raise delay comes on top.
    const double wait = self->extra.get("max_corpse_wait").number_or(0);
    while (store.entities.contains(corpse) && !time_reached(now(store) - start, wait)) co_await next_tick();
    (void)co_await y_wait(store, self->extra.get("raise_delay").number_or(0));
    const auto max = static_cast<std::size_t>(self->extra.get("max_husks").number_or(0));
    const std::string mark(self->extra.get("raise_mark").string_or("_dazazad_husk"));
    // Counted after both waits, so the limit is that of the moment of rising. With a maximum of 4,
    // three living husks allow another; at four this one is dropped and not tried again.
    if (living_husks(store, mark) < max) {
        if (EntityPtr h = make(store, text(self->extra.get("husk_t")))) {
            const Vec2 at = pos_of(*self);
            place(h, at);
            if (h->nav_rally) {
                // The rally position is a new object, so setting it leaves the one it replaces
                // untouched. Position and centre are both the corpse's spot, which makes that the
                // ground the husk holds.
                h->nav_rally->pos = Ref<Pos>::make();
                h->nav_rally->pos->x = at.x;
                h->nav_rally->pos->y = at.y;
                h->nav_rally->center = at;
            }
            // `husk_update` plays this animation first, and the mark below is what `living_husks`
            // counts, so both must be set before insertion.
            h->extra.set("_entry_animation", "raise");
            h->extra.set(mark, true);
            queue_insert(store, h);
        }
    }
    queue_remove(store, self);
}

// A husk plays its entry animation untargetable and unharmed, then fights
// as a timed soldier.
Task<> husk_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (const std::optional<Name> entry = name_of(self->extra.get("_entry_animation"))) {
        // Everything suspended here is restored after the animation: the bans through the handle
        // they were pushed with, and damage and the health bar through their flags. A husk without
        // an entry animation skips this and fights at once.
        const std::optional<BanHandle> bans = push_bans(store, *self->vis, F_ALL);
        self->health->ignore_damage = true;
        if (self->health_bar) self->health_bar->hidden = true;
        co_await y_animation_play(store, self, entry, std::nullopt, now(store), 1, 1);
        if (bans) pop_bans(store, *self->vis, *bans);
        self->health->ignore_damage = false;
        if (self->health_bar) self->health_bar->hidden = false;
        animation_start(self, Name("idle"), std::nullopt, now(store), true, 1);
    }
    // Hands over for good to the timed soldier's routine. `self` is moved from, so nothing may use
    // it after this call.
    co_await soldier_reinforcement_update(std::move(self), store, std::move(script));
}

}  // namespace

void register_dazazad_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_dazazad"];
    hero.insert = &dazazad_insert;
    hero.update = &dazazad_update;
    s["controller_hero_dazazad_ultimate"].update = &gas_update;
    BehaviourRecord& poison = s["mod_hero_dazazad_ultimate"];
    poison.insert = &poison_insert;
    poison.remove = &poison_remove;
    s["controller_dazazad_husk_spawn"].update = &husk_spawn_update;
    s["dazazad_husk"].update = &husk_update;
    register_dazazad_shield_behaviours(db);
}

HeroLevelUpFn dazazad_level_up_fn() {
    // The same function that insertion stores in `fn_level_up`, so the hero room and the stage
    // level him by the same rules.
    return &hero_level_up_ranged_only;
}

}  // namespace zq::game
