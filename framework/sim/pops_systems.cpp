/*
 * Turns resolved damage records into short-lived visuals: pop sprites for hits that name some, and
 * number texts when the developer setting asks for them. Both systems walk the store's damage
 * queue, skip records without an applied amount, build an entity from a template, place it near
 * the target or source and hand it to the simulation's insertion queue. They read the records
 * without changing them, so they must run after damage is resolved and while the records are still
 * queued.
 */
#include "framework/sim/pops_systems.hpp"

#include <cmath>

#include "framework/core/format.hpp"
#include "framework/core/math.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/health_system.hpp"

namespace zq {
namespace {

// A pop tilts by a whole number of degrees within this.
constexpr std::int64_t POP_MAX_TILT_DEGREES = 21;
// Damage texts start this far above the target, world units.
constexpr double DAMAGE_TEXT_LIFT = 20;
// Channels of a number whose damage armour or factors reduced.
constexpr double REDUCED_DAMAGE_SHADE = 0.65;

bool can_create(const Store& store) {
    return store.services.db && store.services.simulation;
}

void place(const EntityPtr& e, double x, double y) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = x;
    e->pos->y = y;
}

// The pop belongs to the source if that is an enemy or soldier, otherwise to the target. The
// chance is rolled before the result conditions are tested, so a record failing the conditions
// still uses up a draw; swapping the two would shift later random values.
void show_pop(Store& store, const Damage& d, Random& random) {
    const EntityPtr target = find_entity(store, d.target_id);
    EntityPtr anchor = find_entity(store, d.source_id);
    if (!anchor || !(anchor->enemy || anchor->soldier)) anchor = target;
    if (!anchor) return;
    if (d.pop_chance && !(random.real() < *d.pop_chance)) return;
    if (d.pop_conds && !(d.damage_result & *d.pop_conds)) return;

    const EntityPtr pop = store.services.db->create_entity(random.pick(d.pop).str());
    if (!pop) return;
    // Read from the created pop, since the template decides this; it overrides the choice of
    // anchor made above.
    if (pop->extra.get("pop_over_target").truthy() && target) anchor = target;
    if (!anchor->pos) return;

    double y = anchor->pos->y;
    // A unit's own pop_offset wins for either anchor; hit_offset stands in only when the pop is
    // over the target.
    if (anchor->unit && anchor->unit->pop_offset) {
        y += anchor->unit->pop_offset->y;
    } else if (anchor == target && anchor->unit) {
        y += anchor->unit->hit_offset.y;
    }
    y += pop->extra.get("pop_y_offset").number_or(0);
    place(pop, anchor->pos->x, y);

    if (pop->render && !pop->render->sprites.empty()) {
        Sprite& s = *pop->render->sprites.front();
        s.r = deg_to_rad(static_cast<double>(random.integer(-POP_MAX_TILT_DEGREES, POP_MAX_TILT_DEGREES)));
        s.ts = store.tick_ts;
    }
    store.services.simulation->queue_insert_entity(pop);
}

void show_damage_text(Store& store, const Damage& d, const DamageTextsSettings& settings) {
    const EntityPtr target = find_entity(store, d.target_id);
    if (!target || !target->pos) return;
    const EntityPtr e = store.services.db->create_entity(settings.template_name);
    if (!e) return;
    place(e, target->pos->x, target->pos->y + DAMAGE_TEXT_LIFT);
    // Relies on the caller having checked that damage_applied is set.
    const double applied = *d.damage_applied;
    if (e->texts && !e->texts->list.empty()) {
        Text& text = *e->texts->list.front();
        text.text = format_number(applied);
        // The first entry sharing a type bit wins, so the order of the settings is their priority;
        // without a match the template's colour stays. If 60 of 100 damage was applied, a channel
        // of 200 becomes 130.
        for (const DamageTextColor& c : settings.colors) {
            if (!(d.damage_type & c.type)) continue;
            const double shade = applied < d.value ? REDUCED_DAMAGE_SHADE : 1;
            text.color = Table::make({c.rgb[0] * shade, c.rgb[1] * shade, c.rgb[2] * shade});
            break;
        }
    }
    if (e->tween) e->tween->ts = store.tick_ts;
    store.services.simulation->queue_insert_entity(e);
}

}  // namespace

System make_pops_system(LogHub&) {
    System system;
    system.name = "pops";
    system.on_update = [](double, double, Store& store) {
        if (!can_create(store) || !store.services.random) return;
        Random& random = *store.services.random;
        // By index: a queue hook of a new entity may append a record.
        for (std::size_t i = 0; i < store.damage_queue.size(); ++i) {
            // Holds the record by its own pointer, so the reference to its damage stays valid even
            // if the queue reallocates.
            const EntityPtr record = store.damage_queue[i];
            // Returns the health system added this tick are shown once resolved, on the next.
            if (!record || !record->damage) continue;
            const Damage& d = *record->damage;
            if (d.pop.empty() || !d.target_id || !d.damage_applied) continue;
            show_pop(store, d, random);
        }
    };
    return system;
}

System make_damage_texts_system(LogHub&, DamageTextsSettings settings) {
    System system;
    system.name = "damage_texts";
    system.on_update = [settings = std::move(settings)](double, double, Store& store) {
        if (!store.services.dev.show_damages || !can_create(store)) return;
        for (std::size_t i = 0; i < store.damage_queue.size(); ++i) {
            const EntityPtr record = store.damage_queue[i];
            if (record && record->damage && record->damage->damage_applied) {
                show_damage_text(store, *record->damage, settings);
            }
        }
    };
    return system;
}

}  // namespace zq
