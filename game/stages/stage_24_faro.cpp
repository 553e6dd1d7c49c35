// Stage 24's lighthouse: once the first wave is sent it charges, waits for
// a tap, then flashes over the whole stage: chosen modifiers come off every
// enemy it may reach, each is stunned (bosses by the boss stun) and hurt,
// and the storms dissipate as the light front passes them. The level
// script may shorten a charge through `_charge_ts`.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

double number(const Entity& e, std::string_view key, double fallback = 0) {
    return free_field(e, key).number_or(fallback);
}

// The field may hold one string or a list of them. Lists are read from index 1 and entries that
// are not strings are skipped, so a field of another kind yields an empty set. The transparent
// comparator lets callers look up string views without building strings.
std::set<std::string, std::less<>> names(const Entity& e, std::string_view key) {
    std::set<std::string, std::less<>> out;
    const Value& v = free_field(e, key);
    if (const std::string* s = v.if_string()) out.insert(*s);
    if (const Table* t = v.if_table())
        for (std::size_t i = 1; i <= t->length(); ++i)
            if (const std::string* s = t->at(i).if_string()) out.insert(*s);
    return out;
}

// The mask test runs both ways: the enemy's flags against the lighthouse's bans, and the enemy's
// bans against the lighthouse's flags. With bans 4 and enemy flags 6, 6 & 4 is 4, so the enemy is
// passed over. The caller must have checked that e.vis is set.
bool passes(const Entity& self, const Entity& e) {
    const auto flags = static_cast<std::uint32_t>(number(self, "vis_flags"));
    const auto bans = static_cast<std::uint32_t>(number(self, "vis_bans"));
    return (e.vis->flags & bans) == 0 && (e.vis->bans & flags) == 0;
}

// Targets are gathered before anything is applied, so the stun and damage calls run outside the
// walk over store.entities.
void flash(Store& store, const EntityPtr& self) {
    std::vector<EntityPtr> targets;
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->health || !e->vis || e->health->dead || e->pending_removal) continue;
        if (passes(*self, *e)) targets.push_back(e);
    }
    // A modifier knows its bearer by id alone, hence the id set. This pass comes before the stuns,
    // so a stun whose template is listed in removed_mods is not taken off by the same flash.
    std::set<EntityId> ids;
    for (const EntityPtr& t : targets) ids.insert(t->id);
    const auto removed = names(*self, "removed_mods");
    for (const auto& [id, m] : store.entities)
        if (m->modifier && m->modifier->target_id && ids.contains(*m->modifier->target_id) &&
            removed.contains(m->template_name.view()))
            queue_remove(store, m);
    const std::string stun(free_field(*self, "mod_stun").string_or(""));
    const std::string boss_stun(free_field(*self, "mod_stun_boss").string_or(""));
    const auto type = static_cast<std::uint32_t>(number(*self, "damage_type"));
    for (const EntityPtr& t : targets) {
        (void)s35_modifier(store, (t->vis->flags & F_BOSS) ? boss_stun : stun, self->id, t->id);
        // The roll sits inside the loop, so targets of one flash can take different damage.
        const int dmg = kit::irand(store, static_cast<int>(number(*self, "damage_min")),
                                   static_cast<int>(number(*self, "damage_max")));
        s35_damage(store, self->id, t->id, dmg, type);
    }
}

// Runs on each tick of the light, so storms that appear while it spreads are caught too. Spawners
// are removed at once; clouds and auras get a time stamp for the moment the front reaches them.
void dissipate(Store& store, const EntityPtr& self, double shot) {
    const std::string spawner(free_field(*self, "storm_spawner_t").string_or(""));
    const auto clouds = names(*self, "storm_clouds_t");
    const auto auras = names(*self, "storm_auras_t");
    const Vec2 centre = where(*self) + point_of(free_field(*self, "light_offset")).value_or(Vec2{0, 0});
    // The fallback of 1 keeps the division below defined when the sheet gives no radius.
    const double radius = number(*self, "light_radius", 1);
    const double delay = number(*self, "light_start_delay");
    const double expand = number(*self, "light_expand_duration");
    for (const auto& [id, e] : store.entities) {
        const std::string_view t = e->template_name.view();
        if (!spawner.empty() && t == spawner) {
            queue_remove(store, e);
            continue;
        }
        const bool aura = auras.contains(t);
        if (!aura && !clouds.contains(t)) continue;
        // A storm already stamped keeps its first time; later calls in the same flash must not
        // move it.
        if (e->extra.get("_dissipate_ts").is_number()) continue;
        // Distance becomes a share of the expansion, capped at 1, so storms beyond the radius go
        // when the light is fully spread. With radius 400, distance 100, delay 0.2 and expansion
        // 1, f is 0.25 and the stamp is shot + 0.45.
        const double f = std::min(1.0, distance(where(*e), centre) / radius);
        // A storm that turns up behind the front gets the current tick, never a time in the past.
        const double at = std::max(store.tick_ts, shot + delay + f * expand);
        e->extra.set("_dissipate_ts", at);
        // The duration counts from the aura's own ts, so the stamp is converted, and min lets it
        // shrink but not grow. An aura started at 10 with duration 8 and stamped 13.5 ends up with
        // 3.5.
        if (aura && e->aura) {
            const double start = e->aura->ts;
            const double cur = e->extra.get("actual_duration").number_or(e->aura->duration);
            e->extra.set("actual_duration", std::min(cur, at - start));
        }
    }
}

Task<> faro_update(EntityPtr self, Store& store, Ref<MainScript>) {
    kit::set_clickable(*self, false);
    while (store.wave_group_number == 0) co_await next_tick();
    while (true) {
        animation_start(self, Name("startidle"), std::nullopt, store.tick_ts, true, 1);
        const double normal = store.tick_ts + number(*self, "cooldown");
        bool recovered = false;
        while (true) {
            // Read again on each tick, so the script can cut a charge already under way. It cannot
            // lengthen one: with a start at 100 and a cooldown of 60, a value of 130 gives 130,
            // while 200 still gives 160.
            const Value& early = free_field(*self, "_charge_ts");
            const double ready = early.is_number() ? std::min(normal, early.as_number()) : normal;
            // Tested before the break, so the sound still plays once when a shortened charge jumps
            // past the lead time.
            if (!recovered && time_reached(store.tick_ts, ready - number(*self, "sound_recover_lead"))) {
                recovered = true;
                queue_sound(store, name_of(free_field(*self, "sound_recover")));
            }
            if (time_reached(store.tick_ts, ready)) break;
            co_await next_tick();
        }
        // Left in place, this value would lie in the past and end the next charge at once.
        self->extra.set("_charge_ts", Value());
        animation_start(self, Name("chargedstart"), std::nullopt, store.tick_ts, false, 1);
        // The old tap is dropped before clicks are enabled, so only a tap made while charged can
        // fire the flash.
        kit::clear_tap(*self);
        kit::set_clickable(*self, true);
        bool idling = false;
        while (!kit::tapped(*self)) {
            const Value& early = free_field(*self, "_charge_ts");
            // A time that passes while the lighthouse is already charged is discarded; one still
            // in the future is kept and can shorten the next charge.
            if (early.is_number() && time_reached(store.tick_ts, early.as_number())) self->extra.set("_charge_ts", Value());
            if (!idling && animation_finished(store, self)) {
                idling = true;
                animation_start(self, Name("chargedidle"), std::nullopt, store.tick_ts, true, 1);
            }
            co_await next_tick();
        }
        kit::clear_tap(*self);
        kit::set_clickable(*self, false);
        queue_sound(store, name_of(free_field(*self, "sound_activation")));
        // The flash falls on the tap: the shot started hit_delay ago.
        const double shot = store.tick_ts - number(*self, "hit_delay");
        animation_start(self, Name("chargedshoot"), std::nullopt, shot, false, 1);
        if (EntityPtr fx = make_at(store, free_field(*self, "shoot_fx").string_or(""),
                                   point_of(free_field(*self, "shoot_pos")).value_or(where(*self)))) {
            // The effect takes the same backdated start as the lighthouse animation, which keeps
            // the two in step.
            for (auto& s : fx->render->sprites) s->ts = shot;
            queue_insert(store, fx);
        }
        flash(store, self);
        // The light's length is measured from shot, not from the tap, so hit_delay is already used
        // up when this loop begins.
        const double light = number(*self, "light_start_delay") + number(*self, "light_expand_duration");
        while (!time_passed(store.tick_ts - shot, light)) {
            dissipate(store, self, shot);
            co_await next_tick();
        }
        co_await y_animation_wait(store, self);
    }
}

}  // namespace

void register_stage_24_faro_behaviours(EntityDb& db) {
    db.scripts()[k_s24_faro].update = &faro_update;
}

}  // namespace zq::game
