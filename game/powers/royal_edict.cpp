/*
 * Runs an edict from its cast to the last modifier it hands out. The launcher's insert queues the
 * tower modifiers, and its update plays the show and then, if a gold modifier is configured, stays
 * in the world to hand that out pass by pass. A tower modifier multiplies its tower's factors on
 * insert, does so again on a tower it is moved to, and divides them out on removal. The id under
 * k_applied ties these steps together, as it says which tower now carries the factors. The gold
 * modifier changes nothing on its enemy: it watches for the death and then sends one signal.
 */
#include "game/powers/royal_edict.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// Id of the tower whose factors this modifier has multiplied. follow_target compares it with the
// current target to notice a move, and towerbuff_remove to decide whether there is anything to
// divide out.
constexpr std::string_view k_applied = "applied_id";
constexpr std::string_view k_cast = "edict_cast";

// Script tables count from 1, hence the loop bounds. Entries that are not strings are skipped, and
// a value that is not a table gives an empty list, so callers need no check of their own.
std::vector<std::string> texts_of(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (std::size_t i = 1; i <= t->size(); ++i) {
            if (const std::string* s = t->get(static_cast<double>(i)).if_string()) out.push_back(*s);
        }
    }
    return out;
}

bool modifiable(const Entity& e) {
    return e.tower && e.tower->can_be_mod && !e.tower->blocked && !e.pending_removal;
}

// ---- the launcher ----

bool edict_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check(store, x, y);
}

// The modifiers are queued here and not in edict_update, so they do not depend on how long the
// launcher stays. The cast succeeds even when no tower qualifies.
bool edict_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Vec2 at = pos_of(*self);
    std::vector<EntityPtr> towers;
    if (self->extra.get("is_global").truthy()) {
        for (const auto& [id, e] : store.entities) {
            if (modifiable(*e)) towers.push_back(e);
        }
    } else {
        towers = find_towers(store, store.entities, at, 0, power_number(*self, "range").value_or(0),
                             [](const EntityPtr& t, Vec2) { return modifiable(*t); });
    }
    const std::vector<std::string> mods = texts_of(self->extra.get("mods"));
    for (const EntityPtr& tower : towers) {
        for (const std::string& name : mods) {
            EntityPtr m = store.services.db->create_entity(name);
            // A name that yields no modifier is passed over, and the remaining names still reach
            // the tower.
            if (!m || !m->modifier) continue;
            m->modifier->target_id = tower->id;
            m->modifier->source_id = self->id;
            if (m->pos) {
                m->pos->x = pos_of(*tower).x;
                m->pos->y = pos_of(*tower).y - 0.1;
            }
            queue_insert(store, m);
        }
    }
    return true;
}

Task<> edict_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at = pos_of(*self);
    (void)power_spawn_named(store, *self, "king_decal", at);
    (void)power_spawn_named(store, *self, "rug_decal", at);
    // The tween's clock is set to this tick so that the area decal animates from the moment of the
    // cast.
    if (EntityPtr area = power_spawn_named(store, *self, "area_decal", at); area && area->tween) {
        area->tween->ts = store.tick_ts;
    }
    const bool global = self->extra.get("is_global").truthy();
    if (global) {
        emit_signal(store, "royal-edict-trumpet-sequence", fts(40), fts(58));
        queue_sounds(store, self->extra.get("sound_cast_upgraded"));
    } else {
        queue_sounds(store, self->extra.get("sound_cast"));
    }
    const std::string* gold_mod = power_text(*self, "gold_mod");
    const std::vector<std::string> mods = texts_of(self->extra.get("mods"));
    // The launcher has no duration of its own: the edict lasts as long as the first listed tower
    // modifier. With no modifiers or no gold_mod the loop below is skipped and the launcher is
    // removed in its first update.
    const EntityPtr first = mods.empty() ? EntityPtr() : store.services.db->find_template(mods[0]);
    if (gold_mod && first && first->modifier) {
        const double d = first->modifier->duration.value_or(0);
        const double range = power_number(*self, "range").value_or(0);
        const double t0 = store.tick_ts;
        // Every cast's gold modifiers end with the edict; an enemy gets one per cast.
        std::vector<EntityId> given;
        // Each pass searches afresh, so an enemy that walks in later is still reached. What it
        // gets is the time left: with a duration of 6, one first found 3 seconds in gets a
        // modifier of 3.
        while (!time_reached(store.tick_ts - t0, d)) {
            const double remaining = d - (store.tick_ts - t0);
            std::vector<EntityPtr> enemies;
            if (global) {
                SpatialIndex* index = live_index(store);
                static const Name alive{SSO_ALIVE_ENEMIES};
                // Without an index the whole entity map is walked, which also holds towers and the
                // dead, so the check in the loop is needed for that case.
                const EntityMap& list = index ? index->get_p_list(alive) : store.entities;
                for (const auto& [id, e] : list) {
                    if (e->enemy && e->health && !e->health->dead) enemies.push_back(e);
                }
            } else {
                enemies = find_enemies_in_range(store, store.entities, at, 0, range, 0, 0);
            }
            for (const EntityPtr& e : enemies) {
                // The list remembers enemies and not modifiers, so one whose gold modifier is
                // already gone gets no second one from this cast.
                if (std::find(given.begin(), given.end(), e->id) != given.end()) continue;
                EntityPtr m = store.services.db->create_entity(*gold_mod);
                if (!m || !m->modifier) continue;
                // Noted only once the modifier exists, so an enemy for which creation failed is
                // tried again in the next pass.
                given.push_back(e->id);
                m->modifier->target_id = e->id;
                m->modifier->source_id = self->id;
                m->modifier->duration = remaining;
                m->extra.set(k_cast, static_cast<double>(self->id));
                queue_insert(store, m);
            }
            co_await power_wait(store, ROYAL_EDICT_GOLD_PASS);
        }
    }
    queue_remove(store, self);
}

// ---- the tower modifier ----

void scale_tower(Entity& tower, const Entity& mod, bool undo) {
    // Undoing divides instead of putting back a saved value, so stacked modifiers can leave in any
    // order: 1 * 1.75 * 2 is 3.5, and when the first one goes, 3.5 / 1.75 leaves 2. This needs
    // factors other than zero. A factor the modifier does not set leaves its field alone.
    const auto by = [undo](double& field, double f) { field = undo ? field / f : field * f; };
    if (const std::optional<double> f = power_number(mod, "range_factor")) {
        if (tower.attacks) by(tower.attacks->range, *f);
        if (tower.barrack) by(tower.barrack->rally_range, *f);
    }
    if (const std::optional<double> f = power_number(mod, "damage_factor")) by(tower.tower->damage_factor, *f);
}

// Puts the last use so far back that any cooldown counted from it has run out: at a time of 12 the
// stamp is about -1e99. Attacks marked basic_attack or static_cooldown keep their timers.
void ready_now(std::vector<Ref<Attack>>& list, double now) {
    for (Ref<Attack>& a : list) {
        if (!a || a->extra.get("basic_attack").truthy() || a->extra.get("static_cooldown").truthy()) continue;
        a->ts = now - 1e99;
    }
}

bool towerbuff_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    if (!target) {
        behaviour_log(store).error("cannot insert mod_tower_factors, target not found");
        return false;
    }
    if (!target->tower) {
        behaviour_log(store).error("cannot insert mod_tower_factors to entity %s - ", target->id);
        return false;
    }
    scale_tower(*target, *self, false);
    if (self->extra.get("respawn_barracks").truthy() && target->barrack) {
        for (EntityId id : target->barrack->soldiers) {
            const EntityPtr s = find_entity(store, id);
            // Only fallen soldiers are cleared away, and a missing hp value counts as 0. Living
            // ones stay as they are.
            if (s && s->health && s->health->hp.value_or(0) <= 0) {
                s->health->dead = true;
                queue_remove(store, s);
            }
        }
    }
    // Applies only to towers with powers. For a barrack the timers sit on the soldiers, so their
    // melee, timed and ranged attacks are made ready as well.
    if (self->extra.get("reset_skills_cd").truthy() && target->powers) {
        const double now = store.tick_ts;
        if (target->attacks) ready_now(target->attacks->list, now);
        if (target->timed_attacks) ready_now(target->timed_attacks->list, now);
        if (target->barrack) {
            for (EntityId id : target->barrack->soldiers) {
                const EntityPtr s = find_entity(store, id);
                if (!s) continue;
                if (s->melee) ready_now(s->melee->attacks, now);
                if (s->timed_attacks) ready_now(s->timed_attacks->list, now);
                if (s->ranged) ready_now(s->ranged->attacks, now);
            }
        }
    }
    // Written after the scaling, so the id stands for factors that are really in place.
    self->extra.set(k_applied, static_cast<double>(target->id));
    emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
    return true;
}

// The modifier moved with an upgraded tower: its factors follow.
void follow_target(Store& store, const EntityPtr& self) {
    const std::optional<EntityId> now_on = self->modifier->target_id;
    if (!now_on || static_cast<double>(*now_on) == self->extra.get(k_applied).number_or(-1)) return;
    const EntityPtr target = find_entity(store, now_on);
    // If the new target cannot be found yet or is no tower, the stored id stays unchanged and the
    // next tick tries again.
    if (!target || !target->tower) return;
    // Only the new tower is multiplied; nothing is divided out on the one left behind.
    scale_tower(*target, *self, false);
    self->extra.set(k_applied, static_cast<double>(*now_on));
}

double fade_time(const Entity& e) {
    if (!e.tween || e.tween->props.empty() || !e.tween->props[0]) return 0;
    const std::vector<Value>& keys = e.tween->props[0]->keys;
    if (keys.size() < 2) return 0;
    const Table* key = keys[1].if_table();
    return key ? key->get(1.0).number_or(0) : 0;
}

// An entry holds a name, a flag to start it without waiting, and a flag to loop it. Entries
// without the first flag play once, one after the other. A flagged entry is started and the list
// moves on at once; as the last entry it loops, which leaves it running while the modifier holds.
Task<> play_animations(Store& store, const EntityPtr& self) {
    const Table* list = self->extra.get("animations").if_table();
    if (!list || !self->render || self->render->sprites.empty()) co_return;
    const std::size_t n = list->size();
    for (std::size_t i = 1; i <= n; ++i) {
        const Table* entry = list->get(static_cast<double>(i)).if_table();
        const std::string* name = entry ? entry->get(1.0).if_string() : nullptr;
        if (!name) continue;
        if (entry->get(2.0).truthy()) {
            animation_start(self, Name(*name), std::nullopt, store.tick_ts, LoopMode(i == n || entry->get(3.0).truthy()));
        } else {
            Task<> play = y_animation_play(store, self, Name(*name), std::nullopt, store.tick_ts, 1);
            co_await std::move(play);
        }
    }
}

// Each turn of the outer loop is one life of the boost: animations, hold, fade. A renewal during
// the fade starts another turn, otherwise the modifier removes itself and towerbuff_remove takes
// the factors back.
Task<> towerbuff_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    const double fade = fade_time(*self);
    const std::optional<double> cycle = power_number(*self, "confetti_cycle_time");
    const double spread = power_number(*self, "confetti_range").value_or(0);
    for (;;) {
        co_await play_animations(store, self);
        // The clock starts after the awaited animations, so their time comes on top of the
        // duration.
        m.ts = store.tick_ts;
        double last_confetti = store.tick_ts;
        // The hold stops early by the length of the fade, so both together fill the duration: 6
        // seconds with a fade of 0.5 hold for 5.5.
        while (!time_reached(store.tick_ts - m.ts, m.duration.value_or(0) - fade)) {
            if (cycle && time_reached(store.tick_ts - last_confetti, *cycle)) {
                last_confetti = store.tick_ts;
                Vec2 at = pos_of(*self);
                if (self->render && !self->render->sprites.empty()) at = at + self->render->sprites[0]->offset;
                at.x += frandom(store, -spread, spread);
                at.y += frandom(store, -spread, spread);
                (void)power_spawn_named(store, *self, "confetti", at);
            }
            // Asked on every tick of the hold and the fade, because the target can be exchanged at
            // any time in between.
            follow_target(store, self);
            co_await next_tick();
        }
        if (self->tween) {
            self->tween->disabled = false;
            self->tween->reverse = true;
            self->tween->ts = store.tick_ts;
        }
        const double fading = store.tick_ts;
        bool renewed = false;
        while (!time_reached(store.tick_ts - fading, fade)) {
            // The hold ended because this time was reached, so it can be unreached again only if
            // m.ts was moved forward or the duration grew meanwhile. The tween is then turned
            // round to run forward again.
            if (m.resets_same && !time_reached(store.tick_ts - m.ts, m.duration.value_or(0) - fade)) {
                if (self->tween) {
                    self->tween->reverse = false;
                    self->tween->ts = store.tick_ts;
                }
                renewed = true;
                break;
            }
            follow_target(store, self);
            co_await next_tick();
        }
        if (!renewed) break;
    }
    queue_remove(store, self);
}

bool towerbuff_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    if (!target || !target->tower) {
        behaviour_log(store).error("error removing mod_tower_factors %s", self->id);
        return true;
    }
    // A different id means this target never got the factors; dividing anyway would push a tower
    // at 1 down to 1 / 1.75.
    if (static_cast<double>(target->id) != self->extra.get(k_applied).number_or(-1)) return true;
    scale_tower(*target, *self, true);
    return true;
}

// ---- the gold modifier ----

bool golddebuff_insert(const EntityPtr& self, Store& store, MainScript&) {
    // golddebuff_update uses the target's enemy part without checking it, and relies on this
    // refusal.
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    return target && target->enemy;
}

Task<> golddebuff_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, self->modifier->duration.value_or(0))) {
        const EntityPtr target = find_entity(store, self->modifier->target_id);
        // An enemy that left the world without being seen dead pays nothing.
        if (!target) break;
        if (target->health && target->health->dead) {
            // The enemy's own gold only decides whether there is a payout; the amount comes from
            // the modifier's extra_gold. Leaving the loop right after keeps it to one signal per
            // modifier.
            if (target->enemy->gold > 0) {
                const Vec2 at = pos_of(*target);
                emit_signal(store, "got-gold", Value(Table::make_record({{"x", at.x}, {"y", at.y}})),
                            self->extra.get("extra_gold").number_or(0));
            }
            break;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

void register_royal_edict(EntityDb& db) {
    // Only the tower modifier needs a remove handler, since it alone leaves changed values on its
    // target.
    db.scripts().add({
        {"power_royal_edict_control",
         {.insert = &edict_insert, .update = &edict_update, .can_select_point = &edict_can_select_point}},
        {"mod_power_royal_edict_towerbuff",
         {.insert = &towerbuff_insert, .update = &towerbuff_update, .remove = &towerbuff_remove}},
        {"mod_power_royal_edict_golddebuff", {.insert = &golddebuff_insert, .update = &golddebuff_update}},
    });
}

}  // namespace zq::game
