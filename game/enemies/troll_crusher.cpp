/*
 * Runs an enemy that pounds the ground near towers, and the modifier that blocks a tower when the
 * pound's wave reaches it. The enemy's update gives one latched trigger to the shared enemy loop:
 * it breaks off walking or melee, and the loop's special then spends it and runs the pound. The
 * pound queues an aura, damage, modifiers and effects, and the same aura template sets how far the
 * enemy looks for towers beforehand. The modifier's update and remove share the `_blocking` mark,
 * so a block that was taken is given back once.
 */
#include "game/enemies/troll_crusher.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Null when the entity has no modifier, the modifier has no target id, or the id no longer finds
// an entity. The update asks again after its wait instead of relying on the pointer it had before.
EntityPtr stunned_tower(const Store& store, const Entity& mod) {
    return mod.modifier && mod.modifier->target_id ? find_entity(store, *mod.modifier->target_id) : nullptr;
}

// Returning false refuses the insertion, so a stun whose tower is missing or has no position does
// not enter the world.
bool tower_stun_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr tower = stunned_tower(store, *self);
    if (!tower || !tower->pos) return false;
    self->pos = tower->pos;
    return true;
}

Task<> tower_stun_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EntityPtr tower = stunned_tower(store, *self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    // A pound already gone gives no distance: the wave is there at once.
    const EntityPtr source = self->modifier->source_id ? find_entity(store, *self->modifier->source_id) : nullptr;
    // With a max_range of 200, a max_delay of 0.5 and a tower 100 away, the wait is 0.5 * 100 /
    // 200 = 0.25 s. The range test keeps a missing or zero max_range from being divided by; such a
    // stun lands at once.
    const double range = free_field(*self, "max_range").number_or(0);
    const double delay = source && range > 0
                             ? free_field(*self, "max_delay").number_or(0) * distance(where(*tower), where(*source)) / range
                             : 0;
    const bool broken = co_await y_wait(store, delay);
    (void)broken;
    // The tower may have been removed while the wave was on its way, so it is found by id again
    // before its block count is touched.
    tower = stunned_tower(store, *self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("block"));
    const double start = store.tick_ts;
    // The modifier's clock restarts at the landing, so the time spent waiting for the wave is not
    // taken from its duration.
    self->modifier->ts = start;
    tower_block_inc(tower);
    // Set in the same step as the count goes up, with no wait between, so that the remove callback
    // can tell a stun that blocked from one that left early.
    self->extra.set("_blocking", Value(true));
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) {
        self->render->sprites.front()->hidden = false;
        animation_start(self, Name("start"), std::nullopt, start, false, 1, true);
        co_await y_animation_wait(store, self);
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, false, 1, true);
    }
    // The closing animation is meant to fit inside the duration: with a duration of 4 and an
    // end_anim_duration of 0.5, the hold ends 3.5 s after `start`. The start animation counts
    // toward the hold, since both are measured from `start`.
    const double hold = self->modifier->duration.value_or(0) - free_field(*self, "end_anim_duration").number_or(0);
    while (!time_reached(store.tick_ts - start, hold)) co_await next_tick();
    if (drawn) co_await y_animation_play(store, self, Name("end"), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

// Lowers the tower's count if the update raised it, and clears the mark so that a second call
// cannot lower it twice. A stun removed before its wave landed has no mark and leaves the count
// alone.
bool tower_stun_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (free_field(*self, "_blocking").truthy()) {
        if (const EntityPtr tower = stunned_tower(store, *self)) tower_block_dec(tower);
        self->extra.set("_blocking", Value());
    }
    return true;
}


// Whether a tower the pound would stun stands near: unblocked, built, on an
// unblocked holder, and let through by the aura's lists.
bool towers_to_pound(const Store& store, const Entity& crusher, const Attack& pound) {
    const std::optional<Name> aura_name = name_of(pound.extra.get("aura"));
    const EntityPtr aura = aura_name && store.services.db ? store.services.db->find_template(aura_name->view()) : nullptr;
    if (!aura || !aura->aura) return false;
    // With an aura radius of 150 and an offset of 20, the search reaches 130, so a tower at 140
    // does not set off a pound although it lies within the aura's radius.
    const double radius = aura->aura->radius - pound.extra.get("stun_radius_offset").number_or(0);
    const std::optional<std::vector<Name>>& allowed = aura->aura->allowed_templates;
    const std::vector<Name>& excluded = aura->aura->excluded_templates;
    const auto passes = [&](const EntityPtr& t, Vec2) {
        const std::optional<Name> type = t->tower ? t->tower->type : std::nullopt;
        if (type == Name("holder") || type == Name("build_animation")) return false;
        if (t->tower_holder && t->tower_holder->blocked) return false;
        // An absent allow list lets any template through, whereas a list that is present but empty
        // lets none through.
        if (allowed && std::find(allowed->begin(), allowed->end(), t->template_name) == allowed->end()) return false;
        if (excluded.empty()) return true;
        if (std::find(excluded.begin(), excluded.end(), t->template_name) != excluded.end()) return false;
        return !has_modifier_types(store, t, {Name(MOD_TYPE_PROTECTION)}).found;
    };
    return !find_towers(store, store.entities, where(crusher), 0, radius, passes).empty();
}

// Returns true once the pound has landed and false when the wind-up was cut. Both ways out clear
// ignore_damage. The attack's stamp is set to the current time after a landed pound, while a cut
// one leaves the timing to delay_attack.
Task<bool> y_pound(Store& store, EntityPtr self, Ref<Attack> pound) {
    Health& health = *self->health;
    health.ignore_damage = true;
    animation_start(self, pound->animation, std::nullopt, store.tick_ts, false, 1, true);
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("skill"));
    Task<bool> wind_up = y_enemy_wait(store, self, pound->hit_time.value_or(0));
    if (co_await std::move(wind_up)) {
        // A cut wind-up must let damage in again before returning, or the crusher would stay
        // untouchable while it walks on.
        health.ignore_damage = false;
        delay_attack(store, *pound, 3);
        co_return false;
    }
    Vec2 hit = where(*self);
    // The offset is given for an unflipped sprite, so x is mirrored when the crusher is flipped:
    // {30, 5} becomes {-30, 5}.
    if (pound->hit_offset) hit = hit + Vec2{flipped(*self) ? -pound->hit_offset->x : pound->hit_offset->x, pound->hit_offset->y};
    if (const std::optional<Name> aura_name = name_of(pound->extra.get("aura"))) {
        // The aura sits at the crusher's own position, the centre towers_to_pound searched from,
        // and not at the hit point used for soldiers.
        if (EntityPtr aura = make_at(store, aura_name->view(), where(*self)); aura && aura->aura) {
            aura->aura->source_id = self->id;
            aura->aura->ts = store.tick_ts;
            queue_insert(store, aura);
        }
    }
    std::vector<EntityPtr> soldiers = find_soldiers_in_range(
        store, store.entities, hit, 0, pound->damage_radius.value_or(0), pound->vis_flags, pound->vis_bans,
        [&](const EntityPtr& s, Vec2) { return !pound->fn_filter || pound->fn_filter(self, store, pound, s); });
    // The count is a cap: with a count of 3 and five soldiers found, the last two in the search's
    // order are spared.
    if (pound->count && soldiers.size() > static_cast<std::size_t>(*pound->count)) {
        soldiers.resize(static_cast<std::size_t>(*pound->count));
    }
    const double factor = self->unit ? self->unit->damage_factor : 1;
    for (const EntityPtr& s : soldiers) {
        EntityPtr d = store.services.db->create_entity("damage");
        // Both bounds drop their fraction, and a missing or smaller maximum falls back to `lo`, so
        // the drawn range is not reversed. With bounds 20 and 30, a draw of 25 and a factor of
        // 1.1, the value 27.5 is rounded up to 28.
        const auto lo = static_cast<std::int64_t>(pound->damage_min.value_or(0));
        const auto hi = static_cast<std::int64_t>(pound->damage_max.value_or(static_cast<double>(lo)));
        d->damage->value = std::ceil(factor * static_cast<double>(game_random(store).integer(lo, std::max(lo, hi))));
        d->damage->damage_type = pound->damage_type.value_or(DAMAGE_PHYSICAL);
        d->damage->source_id = self->id;
        d->damage->target_id = s->id;
        d->damage->pop = pound->pop;
        d->damage->pop_chance = pound->pop_chance;
        d->damage->pop_conds = pound->pop_conds;
        queue_damage(store, d);
        if (pound->mod) {
            if (EntityPtr mod = make_at(store, pound->mod->view(), where(*s)); mod && mod->modifier) {
                mod->modifier->target_id = s->id;
                mod->modifier->source_id = self->id;
                queue_insert(store, mod);
            }
        }
    }
    for (const std::optional<Name>& fx : {pound->hit_fx, pound->hit_decal}) {
        if (!fx) continue;
        if (EntityPtr e = make_at(store, fx->view(), hit)) {
            if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->ts = store.tick_ts;
            queue_insert(store, e);
        }
    }
    // Protection ends and the cooldown begins at the hit, not at the end of the animation, so the
    // recovery that follows can be interrupted and counts toward the next pound.
    health.ignore_damage = false;
    pound->ts = store.tick_ts;
    while (!animation_finished(store, self) && !enemy_interrupted(*self)) co_await next_tick();
    co_return true;
}

Task<> enemy_troll_crusher_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> pound = first_timed_attack(*self);
    if (!pound) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    // The cooldown starts with the first update, so a new crusher has to wait before its first
    // pound too.
    pound->ts = store.tick_ts;
    // Shared by the walk break, the melee break and the special, so all of them see one latch. The
    // first function looks for towers, the second tells whether the cooldown is still running.
    auto trigger = std::make_shared<LatchedTrigger>(
        [pound](Store& s, const EntityPtr& e) { return towers_to_pound(s, *e, *pound); },
        [pound](const Store& s, const EntityPtr&) { return !cooldown_reached(s, *pound); }, store.tick_ts);
    EnemyLoop loop;
    loop.walk_break = LatchedTrigger::as_break(trigger);
    loop.melee_break = loop.walk_break;
    loop.specials.push_back(EnemySpecial{
        [trigger](Store& s, const EntityPtr& e) { return trigger->check(s, e); },
        [trigger, pound](Store& s, EntityPtr e) -> Task<bool> {
            trigger->take();
            return y_pound(s, std::move(e), pound);
        }});
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

}  // namespace

// The stun needs its callbacks together: insert refuses it without a tower, update raises the
// tower's block count and remove lowers it again.
void register_troll_crusher_behaviours(EntityDb& db) {
    BehaviourRecord& stun = db.scripts()["mod_troll_crusher_tower_stun"];
    stun.insert = &tower_stun_insert;
    stun.update = &tower_stun_update;
    stun.remove = &tower_stun_remove;
    db.scripts()["enemy_troll_crusher"].update = &enemy_troll_crusher_update;
}

}  // namespace zq::game
