/*
 * Hands modifiers to the towers around an aura in timed cycles, and works out the damage numbers
 * shown for enemies that shoot. The aura's update is a coroutine resumed once per tick: it handles
 * interruption, then the conditions that end the aura, then the source gate and the cycle clock.
 * When a cycle is due, the towers in range are collected and fresh modifiers are queued for them
 * within the limits. When the loop ends, the victim count is signalled and the aura queues its own
 * removal.
 */
#include "game/modifiers/tower_auras.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::flag_field;

// Used as the time of the last cycle, it makes the elapsed time hugely negative, so no cycle comes
// due.
constexpr double k_never = 1e99;

// The list in `mods` wins; the single `mod` counts only when that list is empty. If both are
// missing, cycles still run and count victims but give nothing.
std::vector<Name> mod_names(const Aura& a) {
    std::vector<Name> out = names_of(a.extra.get("mods"));
    if (out.empty() && a.mod) out.push_back(*a.mod);
    return out;
}

bool listed(const std::vector<Name>& names, Name n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// Leaves out empty holders, towers still being built and blocked holders, then applies the aura's
// template lists. With `filter_source` the aura's own source is left out too.
std::vector<EntityPtr> towers_of_cycle(const Store& store, const Entity& self) {
    const Aura& a = *self.aura;
    return find_towers(store, store.entities, pos_of(self), 0, a.radius, [&](const EntityPtr& t, Vec2) {
        const std::optional<Name>& type = t->tower->type;
        if (type && (*type == Name("holder") || *type == Name("build_animation"))) return false;
        if (t->tower_holder && t->tower_holder->blocked) return false;
        if (a.allowed_templates && !listed(*a.allowed_templates, t->template_name)) return false;
        if (listed(a.excluded_templates, t->template_name)) return false;
        return !(a.filter_source && a.source_id && t->id == *a.source_id);
    });
}

void give(Store& store, const EntityPtr& self, const std::vector<Name>& mods, const EntityPtr& tower) {
    const Aura& a = *self->aura;
    for (const Name& name : mods) {
        const EntityPtr m = store.services.db->create_entity(name.view());
        if (!m || !m->modifier) continue;
        m->modifier->level = a.level;
        m->modifier->target_id = tower->id;
        // The modifier's source is the aura itself, not the entity the aura came from.
        m->modifier->source_id = self->id;
        // Dropped before insertion, so the source tower gets the effect without its visuals.
        if (flag_field(a.extra, "hide_source_fx") && a.source_id && tower->id == *a.source_id) m->render.reset();
        queue_insert(store, m);
    }
}

// A gate that skips this tick; the cycle clock runs on.
bool source_gate_closed(const Store& store, const EntityPtr& self) {
    const Aura& a = *self->aura;
    const EntityPtr source = find_entity(store, a.source_id);
    if (a.requires_magic && a.source_id) {
        if (!source || !source->enemy) return true;
        const bool can = source->enemy->can_do_magic;
        // The aura's sprite shows whether the source can do magic at the moment, so it is
        // refreshed even on ticks where no cycle is due.
        if (const Ref<Sprite> s = first_sprite(*self)) s->hidden = !can;
        if (!can) return true;
    }
    if (const auto bits = number_field(a.extra, "source_vis_flags"); bits && source && source->vis) {
        if ((source->vis->bans & static_cast<std::uint32_t>(*bits)) != 0) return true;
    }
    // A missing source does not close this last gate; only one that is found and dead does.
    return flag_field(a.extra, "requires_alive_source") && source && is_dead(*source);
}

// Takes the first attack with usable numbers. An entity with a ranged component never falls back
// to melee: if no bullet qualifies, the result keeps its defaults.
ShownDamage ranged_first_damage(const Entity& e, const EntityDb* db) {
    ShownDamage out;
    if (e.ranged) {
        // The projectile's numbers as they are: the enemy's damage factor does not scale them.
        for (const Ref<Attack>& a : e.ranged->attacks) {
            if (!a || !a->bullet || !db) continue;
            const EntityPtr bullet = db->find_template(a->bullet->view());
            if (!bullet || !bullet->bullet) continue;
            const Bullet& b = *bullet->bullet;
            if (b.damage_min.is_nil() || b.damage_max.is_nil()) continue;
            const DamageBounds bounds = bullet_damage_bounds(b);
            out.min = bounds.min;
            out.max = bounds.max;
            out.type = b.damage_type;
            break;
        }
        return out;
    }
    if (!e.melee) return out;
    for (const Ref<Attack>& a : e.melee->attacks) {
        if (!a || !a->damage_min) continue;
        // Melee numbers are scaled, unlike the projectile's: 10 at a factor of 0.5 shows as 5.
        const double factor = e.unit ? e.unit->damage_factor : 1;
        out.min = *a->damage_min * factor;
        if (a->damage_max) out.max = *a->damage_max * factor;
        out.type = a->damage_type;
        break;
    }
    return out;
}

}  // namespace

Task<> aura_apply_mod_towers_update(EntityPtr self, Store& store, Ref<MainScript>) {
    {
        const Aura& a = *self->aura;
        if (a.track_source) {
            const EntityPtr source = find_entity(store, a.source_id);
            // Shares the source's position object, so the aura moves along with it and needs no
            // update per tick.
            if (source && source->pos) self->pos = source->pos;
        }
    }
    // The modifier names and the limits below are read once; changing those fields later does not
    // affect a running aura.
    const std::vector<Name> mods = mod_names(*self->aura);
    const FreeFields& f = self->aura->extra;
    const std::optional<double> max_count = number_field(f, "max_count");
    const bool stop_on_max = flag_field(f, "stop_on_max_count");
    const std::optional<double> apply_duration = number_field(f, "apply_duration");
    const std::optional<double> reset_sprite = number_field(f, "cast_resets_sprite_id");
    // Set one cycle back so that the first cycle is due at once, or after the delay. Starting at
    // 10 with a cycle of 2 and a delay of 0.5 gives 8.5, so the first cycle comes at 10.5.
    double last = store.tick_ts - self->aura->cycle_time + number_field(f, "apply_delay").value_or(0);
    double cycles = 0;
    double victims = 0;
    bool interrupted = false;
    std::optional<double> first_cycle;

    while (true) {
        const Aura& a = *self->aura;
        const double now = store.tick_ts;
        // An interruption stops only the cycles; the end conditions below are still checked, so
        // the aura can run out meanwhile.
        if (self->extra.get("interrupt").truthy()) {
            last = k_never;
            interrupted = true;
        } else if (interrupted) {
            // The next cycle comes one whole cycle after the resumption.
            last = now;
            interrupted = false;
        }
        if (a.cycles && cycles >= *a.cycles) break;
        // `actual_duration` replaces the length, but a negative `duration` still means no time
        // limit at all.
        const double actual = number_field(self->extra, "actual_duration").value_or(a.duration);
        if (a.duration >= 0 && time_passed(now - a.ts, actual)) break;
        if (stop_on_max && max_count && victims >= *max_count) break;
        if (a.track_source) {
            const EntityPtr source = find_entity(store, a.source_id);
            if (!source || (is_dead(*source) && !a.track_dead)) break;
        }
        // Counted from the first cycle, not from insertion. Once over, it stops further cycles but
        // does not end the aura.
        const bool window_over = apply_duration && first_cycle && time_passed(now - *first_cycle, *apply_duration);
        // The gate comes first so that its sprite update runs on every tick that gets here. While
        // it is closed `last` stays put, so an overdue cycle fires as soon as it opens.
        if (!source_gate_closed(store, self) && time_reached(now - last, a.cycle_time) && !window_over) {
            // The sprite number counts from 1, hence the range test before 1 is subtracted.
            if (reset_sprite && self->render && *reset_sprite >= 1 &&
                static_cast<std::size_t>(*reset_sprite) <= self->render->sprites.size())
                self->render->sprites[static_cast<std::size_t>(*reset_sprite) - 1]->ts = now;
            if (!first_cycle) first_cycle = now;
            last = now;
            ++cycles;
            double served = 0;
            for (const EntityPtr& tower : towers_of_cycle(store, *self)) {
                if (a.targets_per_cycle && served + 1 > *a.targets_per_cycle) break;
                // `victims` counts across cycles, so a tower served in two cycles counts twice.
                // With a maximum of 5 and three towers in range, the second cycle serves only two.
                // Without `stop_on_max_count` the aura then stays but gives nothing more.
                if (max_count && victims >= *max_count) break;
                ++served;
                give(store, self, mods, tower);
                ++victims;
            }
        }
        co_await next_tick();
    }
    // Every break of the loop leads here, so the count is reported whichever condition ended the
    // aura.
    emit_signal(store, "aura-apply-mod-towers-victims", Value(self->id), Value(victims));
    queue_remove(store, self);
}

TablePtr enemy_ranged_get_info(const EntityPtr& self, const Store& store) {
    return enemy_info_record(*self, ranged_first_damage(*self, store.services.db));
}

void register_tower_aura_behaviours(EntityDb& db) {
    db.scripts().add({
        {"aura_apply_mod_towers", {.insert = &aura_apply_mod_insert, .update = &aura_apply_mod_towers_update}},
        {"enemy_ranged", {.get_info = &enemy_ranged_get_info}},
    });
}

}  // namespace zq::game
