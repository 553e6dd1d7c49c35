/*
 * Runs a healing circle that tends the most wounded soldiers inside it and, depending on its
 * flags, slows enemies, shortens hero cooldowns or grants invulnerability. The launcher creates
 * the circle, and the circle may create a druid who fights within it. Circle and druid talk
 * through extra fields: the druid holds the circle's id, position and radius, and the circle
 * carries the marks _druid_hit and _ended. A hit by the druid sets the first mark, which the
 * circle turns into a burst of healing; the second tells the druid to die.
 */
#include "game/powers/regeneration_circle.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

// The time of last use is moved back by a share of the cooldown, but never further than to ready
// now. Used at 100 with a cooldown of 10, at time 104 a factor of 0.3 gives max(97, 94) = 97,
// leaving 3 seconds instead of 6; a factor of 0.8 gives max(92, 94) = 94, ready at once. A
// cooldown already over keeps its time.
double regeneration_cooldown_ts(double ts, double cooldown, double factor, double now) {
    if (time_reached(now - ts, cooldown)) return ts;
    return std::max(ts - factor * cooldown, now - cooldown);
}

// Covers two places where cooldowns are kept: the hero's attack lists and the pairs of extra
// fields in which a record holds the cooldown and a number named after it, with _ts added, holds
// the last use.
void regeneration_reduce_cooldowns(Entity& hero, double factor, double now) {
    const auto attacks = [&](std::vector<Ref<Attack>>& list) {
        for (const Ref<Attack>& a : list) {
            // Basic attacks keep their rhythm, and attacks without a cooldown have nothing to
            // shorten.
            if (a->extra.get("basic_attack").truthy() || !a->cooldown) continue;
            a->ts = regeneration_cooldown_ts(a->ts, *a->cooldown, factor, now);
        }
    };
    if (hero.timed_attacks) attacks(hero.timed_attacks->list);
    if (hero.melee) attacks(hero.melee->attacks);
    if (hero.ranged) attacks(hero.ranged->attacks);
    const Table* fields = hero.extra.table();
    if (!fields) return;
    // New times are collected first and written after the loop, so the table is not changed while
    // it is being walked.
    std::vector<std::pair<std::string, double>> changed;
    for (const auto& [key, v] : fields->keyed()) {
        if (!key.is_string() || !v.is_number()) continue;
        const std::string& name = key.string();
        // The length test drops a field named just _ts, which would leave no name for the record.
        if (name.size() <= 3 || name.compare(name.size() - 3, 3, "_ts") != 0) continue;
        const Table* record = fields->get(name.substr(0, name.size() - 3)).if_table();
        const double* cooldown = record ? record->get("cooldown").if_number() : nullptr;
        if (cooldown) changed.emplace_back(name, regeneration_cooldown_ts(v.as_number(), *cooldown, factor, now));
    }
    for (const auto& [name, ts] : changed) hero.extra.set(name, ts);
}

namespace {

// Missing health counts as full, so such a unit is not hurt.
bool hurt(const EntityPtr& e) {
    return e->health && !e->health->dead && e->health->hp.value_or(e->health->hp_max) < e->health->hp_max;
}

// Expects a unit with health, which the callers ensure by checking hurt first. A maximum of 0 or
// less counts as full and avoids the division.
double share(const EntityPtr& e) {
    return e->health->hp_max > 0 ? e->health->hp.value_or(e->health->hp_max) / e->health->hp_max : 1;
}

}  // namespace

// Units already being healed keep their places while they are hurt and inside; only free places go
// to newcomers, lowest share of health first. With three places held by A, B and C, where B is now
// full, and D at 20% and E at 50% waiting, the result is A, C, D. A keeps its place even if E is
// worse off, so healing does not jump around.
std::vector<EntityPtr> regeneration_slots(const std::vector<EntityPtr>& slots, const std::vector<EntityPtr>& inside,
                                          std::size_t max_targets) {
    const auto in = [&](const EntityPtr& e) { return std::find(inside.begin(), inside.end(), e) != inside.end(); };
    std::vector<EntityPtr> kept;
    for (const EntityPtr& e : slots) {
        if (hurt(e) && in(e)) kept.push_back(e);
    }
    if (kept.size() >= max_targets) return kept;
    std::vector<EntityPtr> fresh;
    for (const EntityPtr& e : inside) {
        if (hurt(e) && std::find(kept.begin(), kept.end(), e) == kept.end()) fresh.push_back(e);
    }
    // The stable sort leaves units with equal shares in the order of the search, so ties are
    // settled the same way for the same input.
    std::stable_sort(fresh.begin(), fresh.end(), [](const EntityPtr& a, const EntityPtr& b) { return share(a) < share(b); });
    for (const EntityPtr& e : fresh) {
        if (kept.size() >= max_targets) break;
        kept.push_back(e);
    }
    return kept;
}

namespace {

// Returns true even when no circle could be made, so the launcher itself is accepted either way.
bool circle_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (const std::string* name = power_text(*self, "circle_t")) {
        if (EntityPtr c = store.services.db->create_entity(*name)) {
            c->pos = Ref<Pos>::make(Pos{pos_of(*self).x, pos_of(*self).y, {}});
            queue_insert(store, c);
        }
    }
    return true;
}

bool can_select(const EntityPtr&, double x, double y, Store& store) { return power_ground_check(store, x, y); }

// A modifier from the circle on `target`; queued.
EntityPtr give(Store& store, const Entity& circle, std::string_view key, const EntityPtr& target) {
    // The modifier is returned without being queued, so a caller can still scale its healing;
    // queueing it is the caller's job. An empty result means that the name is missing or that the
    // created entity is no modifier.
    const std::string* name = power_text(circle, key);
    EntityPtr m = name ? store.services.db->create_entity(*name) : EntityPtr();
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = circle.id;
    return m;
}

// The extra factor needs both the upgrade and a hero; otherwise it is 1 and changes nothing.
double hero_factor(const Entity& circle, const Entity& unit) {
    return circle.extra.get("l4a_active").truthy() && unit.hero ? circle.extra.get("hero_heal_factor").number_or(1) : 1;
}

// Finishes at once for an entity without sprites, so the sequences built from it still run
// through.
Task<> play(Store& store, const EntityPtr& e, const char* name, double runs = 1) {
    if (!e->render || e->render->sprites.empty()) co_return;
    Task<> p = y_animation_play(store, e, Name(name), std::nullopt, store.tick_ts, runs);
    co_await std::move(p);
}

// Goes through fixed phases: druid, opening animation, effects given once, timed healing rounds,
// fade-out. The slots live here across the rounds, which is what lets a wounded unit keep its
// place.
Task<> circle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at = pos_of(*self);
    const double radius = self->extra.get("radius").number_or(0);
    EntityPtr druid;
    if (const std::string* name = power_text(*self, "druid_t")) {
        druid = store.services.db->create_entity(*name);
        if (druid) {
            druid->pos->x = at.x;
            druid->pos->y = at.y;
            // The circle's data must be on the druid before it is queued, because its own
            // coroutine reads them to find the circle and its bounds.
            druid->extra.set("_circle_id", static_cast<double>(self->id));
            druid->extra.set("_circle_pos", Value(Table::make_record({{"x", at.x}, {"y", at.y}})));
            druid->extra.set("_circle_radius", radius);
            if (druid->nav_rally) {
                druid->nav_rally->center = at;
                druid->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
                // With a melee range equal to the radius, the druid can pick opponents across the
                // whole circle.
                if (druid->melee) druid->melee->range = radius;
            }
            queue_insert(store, druid);
        }
    }
    // The druid counts as a patient for healing and invulnerability but is left out of the
    // cooldown reduction.
    const auto inside = [&](bool with_druid) {
        std::vector<EntityPtr> out = find_soldiers_in_range(store, store.entities, at, 0, radius, 0, 0);
        if (!with_druid && druid) out.erase(std::remove(out.begin(), out.end(), druid), out.end());
        return out;
    };
    co_await play(store, self, "in");
    if (self->render && !self->render->sprites.empty()) {
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    }
    // This effect and the next are given once, to those inside when the opening animation ends;
    // later arrivals get neither.
    if (self->extra.get("l5a_active").truthy()) {
        for (const EntityPtr& u : inside(false)) {
            if (u->hero) regeneration_reduce_cooldowns(*u, self->extra.get("cooldown_reduction").number_or(0), store.tick_ts);
        }
    }
    if (self->extra.get("l5b_active").truthy()) {
        for (const EntityPtr& u : inside(true)) {
            if (EntityPtr m = give(store, *self, "mod_invulnerability", u)) queue_insert(store, m);
        }
    }
    // Taken after the opening animation, so that animation does not use up any of the duration.
    const double start = store.tick_ts;
    const double cycle = self->extra.get("cycle_time").number_or(0.25);
    const double duration = self->extra.get("duration").number_or(0);
    const auto max_targets = static_cast<std::size_t>(self->extra.get("max_targets").number_or(0));
    // One cycle in the past, so the first round of healing is due on the first pass of the loop.
    double last = start - cycle;
    bool flashing = false;
    std::vector<EntityPtr> slots;
    while (!time_reached(store.tick_ts - start, duration)) {
        if (self->extra.get("_druid_hit").truthy()) {
            // Cleared before the burst is handed out. Several hits between two passes merge into
            // one burst, as the mark does not count them.
            self->extra.set("_druid_hit", Value());
            for (const EntityPtr& u : inside(true)) {
                if (EntityPtr m = give(store, *self, "mod_druid_hit", u)) {
                    // The scaling must happen before queueing, since burst_insert reads heal_hp
                    // and heals as the modifier enters the world.
                    m->extra.set("heal_hp", m->extra.get("heal_hp").number_or(0) * hero_factor(*self, *u));
                    queue_insert(store, m);
                }
            }
            if (self->render && !self->render->sprites.empty()) {
                animation_start(self, Name("lvl3_hit"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
                flashing = true;
            }
        }
        // Returns to the idle loop once the flash has played; without the flag, idle would be
        // restarted again and again.
        if (flashing && animation_finished(store, self)) {
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
            flashing = false;
        }
        if (time_reached(store.tick_ts - last, cycle)) {
            // The next round counts from this tick and not from the planned time, so a late round
            // moves the following ones back instead of bunching them.
            last = store.tick_ts;
            slots = regeneration_slots(slots, inside(true), max_targets);
            for (const EntityPtr& u : slots) {
                if (EntityPtr m = give(store, *self, "mod_heal", u)) {
                    if (m->hps) {
                        m->hps->heal_min *= hero_factor(*self, *u);
                        m->hps->heal_max *= hero_factor(*self, *u);
                    }
                    queue_insert(store, m);
                }
            }
            // Slowing is renewed in each round and, unlike healing, is not limited by max_targets.
            if (self->extra.get("l4b_active").truthy()) {
                for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0, radius, 0, 0)) {
                    if (EntityPtr m = give(store, *self, "mod_slow", e)) queue_insert(store, m);
                }
            }
        }
        co_await next_tick();
    }
    // Set before the fade and not at removal: the druid begins to die while the circle is still
    // fading, and later hits no longer mark it.
    self->extra.set("_ended", true);
    if (self->render && !self->render->sprites.empty()) {
        const double fade = self->extra.get("out_fade_time").number_or(0);
        const double out_start = store.tick_ts;
        animation_start(self, Name("out"), std::nullopt, store.tick_ts, LoopMode(false), 1, true);
        // The animation decides when this ends, not the fade. With a fade time of 0.5, alpha is
        // 127.5 after 0.25 seconds and stays 0 from 0.5 on; without a fade time it is 0 at once.
        while (!animation_finished(store, self)) {
            const double k = fade > 0 ? std::clamp(1 - (store.tick_ts - out_start) / fade, 0.0, 1.0) : 0;
            self->render->sprites[0]->alpha = 255 * k;
            co_await next_tick();
        }
    }
    queue_remove(store, self);
}

// Loops until someone sets _stop, which druid_cast does after its last casting loop. Whoever
// creates the leaves has to set it, or they stay.
Task<> leaves_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await play(store, self, "in");
    if (self->render && !self->render->sprites.empty()) {
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    }
    while (!self->extra.get("_stop").truthy()) co_await next_tick();
    co_await play(store, self, "out");
    queue_remove(store, self);
}

// The druid's casting show, with its leaves.
Task<> druid_cast(Store& store, const EntityPtr& self) {
    EntityPtr leaves = power_spawn_named(store, *self, "leaves_t", pos_of(*self));
    co_await play(store, self, "in_healing");
    co_await play(store, self, "loop_healing", self->extra.get("cast_loops").number_or(1));
    // Released before the druid's closing animation, so both can end side by side.
    if (leaves) leaves->extra.set("_stop", true);
    const std::string out = std::string(self->extra.get("animation_out_healing").string_or("out_healing"));
    if (self->render && !self->render->sprites.empty()) {
        Task<> p = y_animation_play(store, self, Name(out), std::nullopt, store.tick_ts, 1);
        co_await std::move(p);
    }
}

// The druid as mere decoration: it appears, casts once and goes, without fighting or knowing the
// circle.
Task<> druid_decal_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await play(store, self, "in");
    co_await druid_cast(store, self);
    co_await play(store, self, "death");
    queue_remove(store, self);
}

bool druid_soldier_insert(const EntityPtr& self, Store&, MainScript&) {
    compute_attack_orders(*self);
    return true;
}

// Falls back to the druid's own position when no circle was recorded on it.
Vec2 circle_centre(const Entity& druid) {
    const Table* c = druid.extra.get("_circle_pos").if_table();
    return c ? Vec2{c->get("x").number_or(0), c->get("y").number_or(0)} : pos_of(druid);
}

// Keeps a rally point inside the circle, `circle_margin` from its edge.
void pull_inside(Entity& druid) {
    const Vec2 c = circle_centre(druid);
    const double m = druid.extra.get("_circle_radius").number_or(0) - druid.extra.get("circle_margin").number_or(0);
    Vec2 d = Vec2{druid.nav_rally->pos->x, druid.nav_rally->pos->y} - c;
    // The vertical part is divided by RANGE_ASPECT, so the limit is an ellipse on screen like the
    // other ranges. With a radius of 100 and a margin of 20, a point 160 to the side is scaled by
    // 80 / 160 and ends 80 from the centre. The test for dist above 0 avoids a division by zero.
    const double dist = std::hypot(d.x, d.y / RANGE_ASPECT);
    if (dist > m && dist > 0) d = d * (m / dist);
    druid.nav_rally->pos->x = c.x + d.x;
    druid.nav_rally->pos->y = c.y + d.y;
    druid.nav_rally->center = c + d;
}

// A circle that can no longer be found counts as over, just like one marked as ended, so the druid
// does not wait for a circle that is gone.
bool circle_over(Store& store, const Entity& druid) {
    const EntityPtr c = find_entity(store, static_cast<EntityId>(druid.extra.get("_circle_id").number_or(0)));
    return !c || c->extra.get("_ended").truthy();
}

// After its entrance the druid repeats one order of checks each tick: death, stun, rally, then
// melee. It expects a rally, which circle_update fills in when the template has one.
Task<> druid_soldier_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Bans everything while the druid appears and casts. The handle is kept so that exactly these
    // bans are taken off afterwards.
    const std::optional<BanHandle> untouchable = push_bans(store, *self->vis, F_ALL, "set");
    co_await play(store, self, "in");
    if (self->extra.get("cast_loops").number_or(0) > 0) co_await druid_cast(store, self);
    if (untouchable) pop_bans(store, *self->vis, *untouchable);
    if (self->render && !self->render->sprites.empty()) {
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true), 1, true);
    }
    for (;;) {
        // Checked before the stun, so a stunned druid still dies when its circle ends.
        if (is_dead(*self) || circle_over(store, *self)) {
            Task<> death = y_power_unit_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        bool cut = false;
        // A new order may arrive during the walk, hence the loop; each target is pulled into the
        // circle before the druid sets off. A true result means the walk was cut short, and then
        // melee is skipped for this tick.
        while (rally_pending(*self)) {
            pull_inside(*self);
            Task<bool> walk = y_soldier_new_rally(store, self);
            if (co_await std::move(walk)) {
                cut = true;
                break;
            }
        }
        if (!cut) {
            // For the search the centre is moved to the middle of the circle, so the druid covers
            // all of it wherever it stands. Afterwards it goes back to the rally point, unless a
            // new order is pending, whose centre must not be overwritten.
            self->nav_rally->center = circle_centre(*self);
            StepResult r;
            if (auto melee = start_soldier_melee_attacks(store, self, r)) r = co_await std::move(*melee);
            if (!rally_pending(*self)) self->nav_rally->center = Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y};
            // Walks back only when there was nobody to fight, and idles only when no step back was
            // taken.
            if (!r.busy && r.status == A_NO_TARGET && !soldier_go_back_step(store, self)) soldier_idle(store, self);
        }
        co_await next_tick();
    }
}

// Marks the druid's circle for a burst and never enters the world.
bool druid_hit_insert(const EntityPtr& self, Store& store, MainScript&) {
    // The aura's source is the druid, and the id stored on the druid leads on to the circle.
    const EntityPtr druid = self->aura ? find_entity(store, self->aura->source_id.value_or(0)) : EntityPtr();
    if (!druid) return false;
    const EntityPtr c = find_entity(store, static_cast<EntityId>(druid->extra.get("_circle_id").number_or(0)));
    if (c && !c->extra.get("_ended").truthy()) c->extra.set("_druid_hit", true);
    return false;
}

// The healing happens here, once, and a missing or dead target refuses the modifier. The signal
// reports what was really gained: at 90 of 100 health, heal_hp of 25 sets 100 and reports 10.
bool burst_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0));
    if (!t || !t->health || t->health->dead) return false;
    const double before = t->health->hp.value_or(t->health->hp_max);
    const double after = std::clamp(before + self->extra.get("heal_hp").number_or(0), 0.0, t->health->hp_max);
    t->health->hp = after;
    emit_signal(store, "entity-healed", static_cast<double>(self->id), static_cast<double>(t->id), after - before);
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    }
    return true;
}

// Heals nothing; it only shows the effect at the target's position and then removes the modifier.
// If the target is gone, the animation still plays out.
Task<> burst_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0)); t && t->pos) self->pos = t->pos;
    if (self->render && !self->render->sprites.empty()) {
        Task<> w = y_animation_wait(store, self);
        co_await std::move(w);
    }
    queue_remove(store, self);
}

bool invulnerability_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0));
    if (!t || !t->health || t->health->dead) return false;
    t->health->ignore_damage = true;
    // Remembers that this modifier really switched the protection on, so that a refused one does
    // not switch it off on removal.
    self->extra.set("_active", true);
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = store.tick_ts;
    return true;
}

// Follows the target until the duration is over or the target is dead or gone. The protection
// itself is not touched here; the remove hook ends it.
Task<> invulnerability_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    m.ts = store.tick_ts;
    while (!time_reached(store.tick_ts - m.ts, m.duration.value_or(0))) {
        const EntityPtr t = find_entity(store, m.target_id.value_or(0));
        if (!t || is_dead(*t)) break;
        self->pos = t->pos;
        if (self->render && !self->render->sprites.empty() && t->unit) {
            // The offset is mirrored along with the target, so the effect stays on the same side
            // of a unit that faces the other way.
            const bool flip = t->render && !t->render->sprites.empty() && t->render->sprites[0]->flip_x;
            self->render->sprites[0]->offset = Vec2{t->unit->mod_offset.x * (flip ? -1 : 1), t->unit->mod_offset.y};
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Clearing the protection on removal covers an early end as well as a finished duration. The mark
// is dropped afterwards, so a second call would do nothing.
bool invulnerability_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr t = find_entity(store, self->modifier->target_id.value_or(0));
    if (self->extra.get("_active").truthy() && t && t->health) t->health->ignore_damage = false;
    self->extra.set("_active", Value());
    return true;
}

}  // namespace

// The launcher does its work in the insert hook and then runs the shared power_control_update. The
// druid's hit aura needs no update, because its insert hook refuses it in each case.
void register_regeneration_circle(EntityDb& db) {
    db.scripts().add({
        {"power_regeneration_circle_control",
         {.insert = &circle_launcher_insert, .update = &power_control_update, .can_select_point = &can_select}},
        {"decal_power_regeneration_circle", {.update = &circle_update}},
        {"decal_power_regeneration_circle_leaves", {.update = &leaves_update}},
        {"decal_power_regeneration_circle_druid", {.update = &druid_decal_update}},
        {"soldier_power_regeneration_circle_druid", {.insert = &druid_soldier_insert, .update = &druid_soldier_update}},
        {"aura_power_regeneration_circle_druid_hit", {.insert = &druid_hit_insert}},
        {"mod_power_regeneration_circle_burst", {.insert = &burst_insert, .update = &burst_update}},
        {"mod_power_regeneration_circle_invulnerability",
         {.insert = &invulnerability_insert, .update = &invulnerability_update, .remove = &invulnerability_remove}},
    });
}

}  // namespace zq::game
