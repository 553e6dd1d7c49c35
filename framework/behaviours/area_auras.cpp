/*
 * Runs two area auras as routines that wake once per tick: one hands modifiers to the units in
 * range, the other deals damage and may add modifiers. Each turn first tests the reasons to end,
 * then, if a cycle is due, picks targets through `candidates` and serves them in order. New
 * modifiers, damage and the aura's own removal go through the store's queues. The modifier aura
 * takes its start time from its insert step, which therefore has to run before its update.
 */
#include "framework/behaviours/area_auras.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/mod_lifecycle_system.hpp"
#include "framework/sim/spatial_queries.hpp"

namespace zq {
namespace {

using modkit::flag_field;
using modkit::number_field;


// The modifier names handed out: `mods` when set, else the single `mod`.
std::vector<Name> mod_names(const Aura& a) {
    std::vector<Name> out;
    const Value& mods = a.extra.get("mods");
    if (const Table* list = mods.if_table()) {
        for (const Value& v : list->array())
            if (const std::string* s = v.if_string()) out.emplace_back(*s);
        // An empty list ends here too: the aura then hands out nothing, even if `mod` is set.
        return out;
    }
    if (const std::string* one = mods.if_string()) {
        out.emplace_back(*one);
        return out;
    }
    if (a.mod) out.push_back(*a.mod);
    return out;
}

bool listed(const std::vector<Name>& names, Name n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// The ids are plain numbers in a notation table. An absent or non-table value excludes no one.
bool id_listed(const Value& ids, EntityId id) {
    const Table* list = ids.if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        if (const double* n = v.if_number(); n && static_cast<EntityId>(*n) == id) return true;
    }
    return false;
}

// The units inside the aura's area that pass its filters, in id order; those
// already queued for removal are passed over, as by every range search.
std::vector<EntityPtr> candidates(const Store& store, const Entity& self, bool filter_source) {
    const Aura& a = *self.aura;
    const Vec2 centre = pos_of(self);
    const Value& excluded_ids = a.extra.get("excluded_entities");
    return entities_in_range(store, centre, a.radius, [&](const EntityPtr& e) {
        // The unit test comes first because health and vis are used unchecked after it; a unit
        // must have both.
        if (!e->unit || e->health->dead) return false;
        if (!flags_pass(*e->vis, a)) return false;
        // The range search is narrowed to the ellipse around the centre.
        if (!is_inside_ellipse(pos_of(*e), centre, a.radius)) return false;
        // An allowed list that is set but empty lets nobody through. The excluded list applies as
        // well, so a template in both is refused.
        if (a.allowed_templates && !listed(*a.allowed_templates, e->template_name)) return false;
        if (listed(a.excluded_templates, e->template_name)) return false;
        if (filter_source && a.source_id && e->id == *a.source_id) return false;
        return !id_listed(excluded_ids, e->id);
    });
}

// One modifier of `name` on `target` from the aura; queued, or the copy the
// target wears restarted when that is all its admission would do. False
// when the template is unknown (entity creation logs it).
bool hand_out(Store& store, const EntityPtr& self, Name name, const EntityPtr& target) {
    const Aura& a = *self->aura;
    // Tries to restart the worn copy before anything is created; creation and queueing are needed
    // just when that does not apply. A restart returns true and so counts as handed out.
    if (const EntityPtr made_from = store.services.db->find_template(name.view());
        made_from && made_from->modifier && renew_worn_copy(store, *made_from, a.level, target->id)) {
        // The id the refused copy would have taken, so every later one stays the same.
        (void)store.services.db->draw_id();
        return true;
    }
    EntityPtr m = store.services.db->create_entity(name.view());
    if (!m || !m->modifier) return false;
    m->modifier->level = a.level;
    m->modifier->target_id = target->id;
    // The modifier's source is the aura, not the unit that the aura itself came from.
    m->modifier->source_id = self->id;
    // The aura's own source still gets the modifier, but without its picture.
    if (flag_field(a.extra, "hide_source_fx") && a.source_id && target->id == *a.source_id) m->render.reset();
    queue_insert(store, m);
    return true;
}

void start_sprites(const EntityPtr& self, double now) {
    if (!self->render) return;
    for (const Ref<Sprite>& s : self->render->sprites) s->ts = now;
}

// The index counts from 1, so 1 gives sprites[0]. An unset index, one below 1 or one past the end
// gives null; the low end is tested before the cast, since a negative number cannot be turned into
// an unsigned index.
Sprite* sprite_at(const EntityPtr& self, std::optional<double> index) {
    if (!self->render || !index || *index < 1) return nullptr;
    const auto i = static_cast<std::size_t>(*index) - 1;
    if (i >= self->render->sprites.size()) return nullptr;
    return self->render->sprites[i].get();
}

// The stored field wins over the formula. Without it, a duration of 4 with 1.5 more per level
// gives 7 at level 2.
double actual_duration(const Entity& self) {
    if (const std::optional<double> d = number_field(self.extra, "actual_duration")) return *d;
    return self.aura->duration + self.aura->level * self.aura->duration_inc;
}

// The free fields of a modifier aura, read once when its routine starts
// (its creator sets them before queueing it).
struct ModAuraFields {
    std::optional<double> max_count;
    bool stop_on_max_count = false;
    std::optional<double> apply_delay;
    std::optional<double> apply_duration;
    std::optional<double> source_vis_flags;
    bool requires_alive_source = false;
    std::optional<double> cast_resets_sprite_id;

    explicit ModAuraFields(const FreeFields& f)
        : max_count(number_field(f, "max_count")),
          stop_on_max_count(flag_field(f, "stop_on_max_count")),
          apply_delay(number_field(f, "apply_delay")),
          apply_duration(number_field(f, "apply_duration")),
          source_vis_flags(number_field(f, "source_vis_flags")),
          requires_alive_source(flag_field(f, "requires_alive_source")),
          cast_resets_sprite_id(number_field(f, "cast_resets_sprite_id")) {}
};

// A gate that skips this tick's application; the cycle timer runs on.
bool source_gates_closed(const Store& store, const EntityPtr& self, const ModAuraFields& fields) {
    const Aura& a = *self->aura;
    const EntityPtr source = find_entity(store, a.source_id);
    // Here a missing source, or one that is no enemy, closes the gate. The two tests further down
    // let a missing source pass.
    if (a.requires_magic) {
        if (!source || !source->enemy) return true;
        const bool can_cast = source->enemy->can_do_magic;
        // The first sprite shows whether the source can cast at the moment, so it is hidden and
        // shown again as that changes.
        if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->hidden = !can_cast;
        if (!can_cast) return true;
    }
    if (const std::optional<double> bits = fields.source_vis_flags; bits && source && source->vis) {
        if ((source->vis->bans & static_cast<std::uint32_t>(*bits)) != 0) return true;
    }
    if (fields.requires_alive_source && source && is_dead(*source)) return true;
    return false;
}

// The tracked source is gone, or dead without `track_dead`.
bool tracked_source_lost(const Store& store, const Aura& a) {
    // An aura that does not track its source, or has none, cannot lose it and runs on to its other
    // limits.
    if (!a.track_source || !a.source_id) return false;
    const EntityPtr source = find_entity(store, a.source_id);
    return !source || (is_dead(*source) && !a.track_dead);
}

// Halves round away from zero: 2.5 becomes 3.
std::int64_t whole(double v) {
    return static_cast<std::int64_t>(std::llround(v));
}

void damage_one(Store& store, const EntityPtr& self, const EntityPtr& target, const std::vector<Name>& mods) {
    const Aura& a = *self->aura;
    // With damage 10 to 20, an increment of 5 and level 2, the roll is between 20 and 30. Unset
    // bounds count as 0.
    const double inc = a.damage_inc ? *a.damage_inc * a.level : 0;
    const std::int64_t lo = whole(a.damage_min.value_or(0) + inc);
    const std::int64_t hi = whole(a.damage_max.value_or(0) + inc);
    if (EntityPtr d = store.services.db->create_entity("damage")) {
        Damage& dmg = *d->damage;
        dmg.source_id = self->id;
        dmg.target_id = target->id;
        // The bounds are put in order first, so a minimum above the maximum still gives a proper
        // range for the roll.
        dmg.value = static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
        if (a.damage_type) dmg.damage_type = *a.damage_type;
        dmg.track_damage = flag_field(a.extra, "track_damage");
        dmg.xp_dest_id = a.xp_dest_id;
        dmg.xp_gain_factor = a.xp_gain_factor;
        queue_damage(store, d);
    }
    for (const Name& name : mods) hand_out(store, self, name, target);
    if (const std::string* fx = a.extra.get("hit_fx").if_string(); fx && !fx->empty()) {
        (void)insert_sprite(store, *fx, hit_point(*target));
    }
}

}  // namespace

bool aura_apply_mod_insert(const EntityPtr& self, Store& store, MainScript&) {
    Aura& a = *self->aura;
    a.ts = store.tick_ts;
    start_sprites(self, store.tick_ts);
    const EntityPtr source = find_entity(store, a.source_id);
    if (source && source->unit && a.use_mod_offset && self->render && !self->render->sprites.empty()) {
        self->render->sprites[0]->offset = source->unit->mod_offset;
    }
    // The update loop reads this field again on each tick, so changing it later moves the end of a
    // running aura.
    self->extra.set("actual_duration", a.duration + a.level * a.duration_inc);
    return true;
}

Task<> aura_apply_mod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double applications = 0;
    double handed_out = 0;
    std::optional<double> first_ts;
    {
        const Aura& a = *self->aura;
        if (a.track_source) {
            const EntityPtr source = find_entity(store, a.source_id);
            // Assigned once, before the loop; the damage aura copies x and y on each tick instead.
            if (source && source->pos) self->pos = source->pos;
        }
    }
    const ModAuraFields fields(self->aura->extra);
    const std::vector<Name> mods = mod_names(*self->aura);
    const std::optional<double>& max_count = fields.max_count;
    // Set back by one cycle so that the first application is due right after the delay: starting
    // at 10 with a cycle of 2 and a delay of 0.5 gives 8.5, and 2 more is 10.5.
    double last = store.tick_ts - self->aura->cycle_time + fields.apply_delay.value_or(0);

    for (;;) {
        const Aura& a = *self->aura;
        const double now = store.tick_ts;
        // Puts the next cycle out of reach. Since `last` is not set back, clearing the flag later
        // does not resume the aura; it stays until one of the limits below ends it.
        if (flag_field(self->extra, "interrupt")) last = 1e99;
        if (a.cycles && applications >= *a.cycles) break;
        // A negative duration means no time limit.
        if (a.duration >= 0 && time_passed(now - a.ts, actual_duration(*self))) break;
        // Without stop_on_max_count the aura lives on after the limit but serves nobody more.
        if (fields.stop_on_max_count && max_count && handed_out >= *max_count) break;
        if (tracked_source_lost(store, a)) break;

        const std::optional<double>& window = fields.apply_duration;
        // The window opens at the first application, not at the aura's start, so a delay does not
        // use it up.
        const bool window_over = window && first_ts && time_passed(now - *first_ts, *window);
        // The gates stand first so that they run on every tick, due or not; they also keep the
        // first sprite's visibility up to date. A closed gate leaves `last` alone, so an overdue
        // cycle fires as soon as the gate opens.
        if (!source_gates_closed(store, self, fields) && time_reached(now - last, a.cycle_time) && !window_over) {
            if (Sprite* s = sprite_at(self, fields.cast_resets_sprite_id)) s->ts = now;
            if (!first_ts) first_ts = now;
            last = now;
            ++applications;
            const std::optional<double> per_cycle = a.targets_per_cycle;
            double served = 0;
            for (const EntityPtr& target : candidates(store, *self, a.filter_source)) {
                // A fractional limit rounds down: 2.5 serves two targets.
                if (per_cycle && served + 1 > *per_cycle) break;
                // Tested between targets, so a target gets its full set of modifiers: with a limit
                // of 3 and two modifiers each, the count ends at 4.
                if (max_count && handed_out >= *max_count) break;
                ++served;
                for (const Name& name : mods) {
                    if (hand_out(store, self, name, target)) ++handed_out;
                }
            }
        }
        co_await next_tick();
    }
    // The number sent counts modifiers handed out, restarts included, not different units.
    emit_signal(store, "aura-apply-mod-victims", Value(self->id), Value(handed_out));
    queue_remove(store, self);
}

Task<> aura_apply_damage_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->aura->ts = store.tick_ts;
    // Counted from clock zero, not from the aura's start: at time 12 with a cycle of 1, the first
    // hit falls on the first tick.
    double last = 0;
    double applications = 0;
    for (;;) {
        const Aura& a = *self->aura;
        const double now = store.tick_ts;
        if (a.cycles && applications >= *a.cycles) break;
        // Greater or equal here, where the modifier aura needs strictly greater.
        if (a.duration >= 0 && time_reached(now - a.ts, a.duration + a.level * a.duration_inc)) break;
        if (tracked_source_lost(store, a)) break;
        // Moves the aura before the hit, so targets are sought around where the source stands now.
        if (a.track_source && a.source_id) {
            const EntityPtr source = find_entity(store, a.source_id);
            if (source && source->pos) {
                self->pos->x = source->pos->x;
                self->pos->y = source->pos->y;
            }
        }
        if (time_reached(now - last, a.cycle_time)) {
            ++applications;
            last = now;
            const std::vector<Name> mods = mod_names(a);
            // The `false` leaves the aura's filter_source unused here: the source is hit too if it
            // passes the other filters.
            for (const EntityPtr& target : candidates(store, *self, false)) damage_one(store, self, target, mods);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_area_aura_behaviours(EntityDb& db) {
    BehaviourRecord& mod = db.scripts()["aura_apply_mod"];
    mod.insert = &aura_apply_mod_insert;
    mod.update = &aura_apply_mod_update;
    // No insert is set for this one; its routine stamps the start time itself before its loop.
    db.scripts()["aura_apply_damage"].update = &aura_apply_damage_update;
}

}  // namespace zq
