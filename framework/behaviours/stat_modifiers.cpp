/*
 * Implements modifiers that change numbers or states on a target and take the change back when
 * they end. In general the insert step applies the change and writes on the modifier what was
 * applied, the update step follows the target until the duration is over and queues the removal,
 * and the remove step reads that note and undoes it. Block, silence and tower removal have no
 * insert step and apply their effect at the start of the update. The notes are free fields of the
 * modifier, so several modifiers on one target keep separate accounts.
 */
#include "framework/behaviours/stat_modifiers.hpp"

#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

using namespace modkit;

// Does nothing when the stage runs without a log service, so callers need not test for one.
void log_error(Store& store, std::string_view fmt, const auto&... args) {
    if (store.services.logs) log_of(store).error(fmt, args...);
}

// ---------------------------------------------------------------------------
// mod_armor_buff

constexpr std::string_view k_total = "_total_factor";

double armor_value(const Entity& target, bool magic) {
    return magic ? target.health->magic_armor : target.health->armor;
}

void raise_armor(const EntityPtr& target, bool magic, double value) {
    if (magic) {
        magic_armor_inc(target, value);
    } else {
        armor_inc(target, value);
    }
}

// Refuses the target before anything is changed, so a false return leaves nothing to undo. On
// success the first raise is added and noted, and the update adds further steps to the same note.
bool armor_buff_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || !target->health || !self->armor_buff) return false;
    if (target->enemy && !target->enemy->can_accept_magic) return false;
    if (vis_filter_fails(store, *self, *target)) return false;
    const ArmorBuff& buff = *self->armor_buff;
    // Without a `factor` the first raise is `max_factor` itself. With one it is a share of the
    // present value: armor 40 and a factor of 0.5 give a raise of 20.
    double raise = buff.max_factor;
    if (buff.factor) raise = *buff.factor * armor_value(*target, buff.magic);
    raise_armor(target, buff.magic, raise);
    // Starts the account that the update adds to. After a first raise of 10 and two steps of 2 the
    // total is 14, and that is what the removal subtracts.
    self->armor_buff->extra.set(k_total, raise);
    mod_applied(store, self, target);
    return true;
}

Task<> armor_buff_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    double last_step = store.tick_ts;
    const EntityId target_id = self->modifier->target_id.value_or(0);
    if (EntityPtr first = find_entity(store, target_id)) {
        follow(self, first);
        // Holds the component for the life of the coroutine, so the plain reference to it below
        // stays valid across the ticks.
        const Ref<ArmorBuff> buff_record = self->armor_buff;
        ArmorBuff& buff = *buff_record;
        for (;;) {
            // Looked up again by id on every tick, because the target may have died or left since
            // the last one.
            const EntityPtr target = find_entity(store, target_id);
            if (gone_or_dead(target) || !target->health) break;
            if (time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0))) break;
            sprite_follows_mod_offset(self, *target);
            // The step clock restarts whether or not a step is added, so a target at or above
            // `max_factor` is looked at again only after another full cycle.
            if (time_passed(store.tick_ts - last_step, buff.cycle_time)) {
                last_step = store.tick_ts;
                if (armor_value(*target, buff.magic) < buff.max_factor) {
                    // The raise and the note must change together; otherwise the removal would
                    // subtract a different amount than was added.
                    raise_armor(target, buff.magic, buff.step_factor);
                    buff.extra.set(k_total, buff.extra.get(k_total).number_or(0) + buff.step_factor);
                }
            }
            co_await next_tick();
        }
    }
    // Death, expiry and a target missing from the start all end here; the armor itself is given
    // back by the remove step.
    queue_remove(store, self);
}

bool armor_buff_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    // A dead target still in the world gets its armor back too; only one that cannot be found is
    // passed over.
    if (target && target->health && self->armor_buff) {
        const double total = self->armor_buff->extra.get(k_total).number_or(0);
        if (self->armor_buff->magic) {
            magic_armor_dec(target, total);
        } else {
            armor_dec(target, total);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// mod_damage_factors

bool damage_factors_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || !target->unit) return false;
    // The two factors are independent, and one that the modifier does not set leaves its field
    // untouched. Both live under the same key, but in the free fields of different components,
    // health and unit, so they do not mix.
    if (const auto f = mod_number(*self, "received_damage_factor"); f && target->health)
        apply_factor(target->health->damage_factor, target->health->extra, "damage_factor", *f);
    if (const auto f = mod_number(*self, "inflicted_damage_factor"))
        apply_factor(target->unit->damage_factor, target->unit->extra, "damage_factor", *f);
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->ts = store.tick_ts;
            size_sprite(*s, *target, true);
        }
    }
    mod_applied(store, self, target);
    return true;
}

bool damage_factors_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->health || !target->unit) return true;
    // The factors are read from the modifier again, so they must still have the values they had at
    // insertion for the change to cancel out.
    if (const auto f = mod_number(*self, "received_damage_factor"))
        remove_factor(target->health->damage_factor, target->health->extra, "damage_factor", *f);
    if (const auto f = mod_number(*self, "inflicted_damage_factor"))
        remove_factor(target->unit->damage_factor, target->unit->extra, "damage_factor", *f);
    return true;
}

// ---------------------------------------------------------------------------
// mod_tower_factors

constexpr std::string_view k_applied = "_applied_id";

// Multiplies (up) or takes back (down) the tower's range, rally range and damage factor.
void scale_tower(const EntityPtr& self, Entity& tower, bool up) {
    // One list of fields serves both directions, so a field added to it is scaled on insertion and
    // restored on removal without a second place to keep in step.
    const auto apply = [up](double& field, FreeFields& owner, std::string_view key, double factor) {
        if (up) {
            apply_factor(field, owner, key, factor);
        } else {
            remove_factor(field, owner, key, factor);
        }
    };
    // A tower may have attacks, a barrack or both; the one range factor applies to whichever are
    // there.
    if (const auto range = mod_number(*self, "range_factor")) {
        if (tower.attacks) apply(tower.attacks->range, tower.attacks->extra, "range", *range);
        if (tower.barrack) apply(tower.barrack->rally_range, tower.barrack->extra, "rally_range", *range);
    }
    if (const auto damage = mod_number(*self, "damage_factor"))
        apply(tower.tower->damage_factor, tower.tower->extra, "damage_factor", *damage);
}

// Scaling and noting the id belong together: without the note the remove step would leave the
// factors on the tower.
void apply_tower_factors(const EntityPtr& self, Entity& tower) {
    scale_tower(self, tower, true);
    self->extra.set(k_applied, static_cast<double>(tower.id));
}

bool tower_factors_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target) {
        log_error(store, "cannot insert mod_tower_factors, target not found");
        return false;
    }
    if (!target->tower) {
        log_error(store, "cannot insert mod_tower_factors, target %s:%s is not a tower", target->id,
                  target->template_name);
        return false;
    }
    apply_tower_factors(self, *target);
    mod_applied(store, self, target);
    return true;
}

Task<> tower_factors_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // The target the factors were applied to at insertion. The loop compares against it to notice
    // when the modifier has been moved to another tower.
    std::optional<EntityId> known = self->modifier->target_id;
    follow(self, find_entity(store, known));
    // The duration counts from the first run of this routine, not from the moment the modifier was
    // made.
    self->modifier->ts = store.tick_ts;
    if (self->tween) self->tween->ts = store.tick_ts;
    while (!time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0))) {
        // The factors are applied to the new tower without being taken off the old one. The clock
        // is not restarted, so the upgrade does not lengthen the effect.
        if (self->modifier->target_id != known) {
            // The tower was upgraded and this modifier kept on the new one.
            known = self->modifier->target_id;
            if (const EntityPtr tower = find_entity(store, known); tower && tower->tower) {
                follow(self, tower);
                apply_tower_factors(self, *tower);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool tower_factors_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->tower) {
        log_error(store, "error removing mod_tower_factors %s", self->id);
        return true;
    }
    // Example: the modifier was applied to tower 7 and then moved to tower 9, but is removed
    // before the update noticed. The note still says 7, so tower 9, which was never scaled, is
    // left as it is.
    if (self->extra.get(k_applied).number_or(-1) == static_cast<double>(target->id)) scale_tower(self, *target, false);
    self->extra.set(k_applied, Value());
    return true;
}

// ---------------------------------------------------------------------------
// mod_tower_block, mod_tower_silence, mod_tower_remove
//
// Each marks on itself what its routine has done to the tower and not yet
// undone, so a removal before the routine's end undoes exactly that.

constexpr std::string_view k_blocking = "_blocking";
constexpr std::string_view k_hiding = "_hiding";
constexpr std::string_view k_silencing = "_silencing";

// Notes the tower the effect is on (none: undone), by id, so an undo
// never touches another tower.
void mark(Entity& self, std::string_view what, const Entity* tower) {
    self.extra.set(what, tower ? Value(static_cast<double>(tower->id)) : Value());
}
EntityPtr marked(const Store& store, const Entity& self, std::string_view what) {
    const double* id = self.extra.get(what).if_number();
    return id ? find_entity(store, static_cast<EntityId>(*id)) : EntityPtr();
}

// Blocks the tower for `duration`, with optional start, loop and end animations and optional
// hiding. Each effect is marked right after it is applied and unmarked right after it is undone,
// with no wait in between, so a removal during one of the waits finds marks that match the tower's
// state.
Task<> tower_block_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityPtr tower = target_of(store, self);
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    self->modifier->ts = store.tick_ts;
    tower_block_inc(tower);
    mark(*self, k_blocking, tower.get());
    const bool hide = mod_field(*self, "hide_tower").truthy();
    const bool animated = has_render(*self);
    if (animated) animation_start(self, Name("start"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    // Gives the start animation a moment to show before the tower vanishes behind it; the end
    // below waits likewise before showing the tower again.
    co_await y_wait(store, 0.1);
    if (hide) {
        sprites_hide(tower, std::nullopt, std::nullopt, true);
        mark(*self, k_hiding, tower.get());
    }
    if (animated) co_await y_animation_wait(store, self, 1);
    if (animated) animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true);
    // The start phase counts towards the duration: with a duration of 5 and 0.8 seconds already
    // gone, 4.2 remain. The end phase comes on top, so the tower is blocked a little longer than
    // `duration`.
    const double rest = self->modifier->duration.value_or(0) - (store.tick_ts - self->modifier->ts);
    co_await y_wait(store, rest);
    if (self->sound_events) {
        const Value finish = self->sound_events->extra.get("finish");
        queue_sounds(store, finish);
    }
    if (animated) animation_start(self, Name("end"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    co_await y_wait(store, 0.1);
    if (hide) {
        sprites_show(tower, std::nullopt, std::nullopt, true);
        mark(*self, k_hiding, nullptr);
    }
    if (animated) co_await y_animation_wait(store, self, 1);
    tower_block_dec(tower);
    mark(*self, k_blocking, nullptr);
    // All marks are cleared by now, so the remove step that follows finds nothing left to undo.
    queue_remove(store, self);
}

// Removed before its routine's end (a power cleared it): the tower is freed
// and shown again. A tower that left the world is not looked for.
bool tower_block_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // After a normal end both lookups give none and this does nothing. Hiding and blocking are
    // tested apart, because a removal in the first 0.1 seconds finds the tower blocked but not yet
    // hidden.
    if (const EntityPtr tower = marked(store, *self, k_hiding)) sprites_show(tower, std::nullopt, std::nullopt, true);
    if (const EntityPtr tower = marked(store, *self, k_blocking)) tower_block_dec(tower);
    mark(*self, k_hiding, nullptr);
    mark(*self, k_blocking, nullptr);
    return true;
}

// Silences are counted on the tower, so overlapping ones work together: with two running, the
// first to end brings the count from 2 to 1 and the tower stays silent, and the second brings it
// to 0 and gives the magic back.
Task<> tower_silence_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityPtr tower = target_of(store, self);
    if (!tower || !tower->tower) {
        queue_remove(store, self);
        co_return;
    }
    const EntityId tower_id = tower->id;
    self->modifier->ts = store.tick_ts;
    if (self->tween) self->tween->ts = store.tick_ts;
    if (self->render) {
        if (const Table* offsets = mod_field(*self, "custom_offsets").if_table()) {
            // Offsets are listed by the tower's template name; a tower without an entry keeps the
            // sprites where the modifier's template puts them.
            if (const auto add = vec_of(offsets->get(tower->template_name.view()))) {
                for (const Ref<Sprite>& s : self->render->sprites) s->offset += *add;
            }
        }
    }
    // Only the silence that takes the count from 0 to 1 stamps the tower; later ones join a
    // silence already stamped.
    if (silence_inc(tower->tower->extra) == 1) tower_silence_stamp(store, *tower, true);
    mark(*self, k_silencing, tower.get());
    tower->tower->can_do_magic = false;
    while (!time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0))) {
        co_await next_tick();
        // A tower that was sold or replaced ends the effect early. The code below can still use
        // it, because `tower` keeps the entity alive.
        if (!store.entities.contains(tower_id)) break;
    }
    if (silence_dec(tower->tower->extra) == 0) {
        tower->tower->can_do_magic = true;
        tower_silence_stamp(store, *tower, false);
    }
    // Cleared once the count has been lowered, so that the remove step does not lower it a second
    // time.
    mark(*self, k_silencing, nullptr);
    queue_remove(store, self);
}

bool tower_silence_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr tower = marked(store, *self, k_silencing);
    // The order of the tests matters: the count is lowered only if this modifier still holds a
    // share in it, and the magic returns only if that was the last share.
    if (tower && tower->tower && silence_dec(tower->tower->extra) == 0) {
        tower->tower->can_do_magic = true;
        tower_silence_stamp(store, *tower, false);
    }
    mark(*self, k_silencing, nullptr);
    return true;
}

// Blocks the tower, waits `hide_time`, flags it for destruction and then clears its modifiers. Up
// to the flag a removal of this modifier frees the tower; after it the tower is given up.
Task<> tower_remove_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    if (const EntityPtr tower = target_of(store, self)) {
        self->modifier->ts = store.tick_ts;
        follow(self, tower);
        tower_block_inc(tower);
        mark(*self, k_blocking, tower.get());
        const bool animated = has_render(*self);
        if (animated) animation_start(self, std::nullopt, std::nullopt, store.tick_ts, false, std::nullopt, true);
        const double hide_time = mod_number(*self, "hide_time").value_or(0);
        // Only what is left of `hide_time` is waited, counted from the time stamp set above.
        co_await y_wait(store, hide_time - (store.tick_ts - self->modifier->ts));
        if (tower->tower) tower->tower->destroy = true;
        // Without clearing the mark, the remove step would unblock a tower that is already flagged
        // for destruction.
        mark(*self, k_blocking, nullptr);  // the tower goes blocked
        if (animated) co_await y_animation_wait(store, self, 1);
        // The system that replaces a destroyed tower leaves its modifiers.
        remove_modifiers(store, tower);
    }
    // Clearing the tower's modifiers can reach this one as well, so it is queued only if its
    // removal is not already pending. Without a target this is all that happens.
    if (!self->pending_removal) queue_remove(store, self);
}

// Removed before the tower was torn down: the tower stays, free again.
bool tower_remove_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (const EntityPtr tower = marked(store, *self, k_blocking)) tower_block_dec(tower);
    mark(*self, k_blocking, nullptr);
    return true;
}

}  // namespace

// Behaviours without an insert entry here do all their work in the update, and
// `mod_damage_factors` has no update entry because its change needs no work between insertion and
// removal.
void register_stat_modifier_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["mod_armor_buff"].insert = &armor_buff_insert;
    s["mod_armor_buff"].update = &armor_buff_update;
    s["mod_armor_buff"].remove = &armor_buff_remove;
    s["mod_damage_factors"].insert = &damage_factors_insert;
    s["mod_damage_factors"].remove = &damage_factors_remove;
    s["mod_tower_factors"].insert = &tower_factors_insert;
    s["mod_tower_factors"].update = &tower_factors_update;
    s["mod_tower_factors"].remove = &tower_factors_remove;
    s["mod_tower_block"].update = &tower_block_update;
    s["mod_tower_block"].remove = &tower_block_remove;
    s["mod_tower_silence"].update = &tower_silence_update;
    s["mod_tower_silence"].remove = &tower_silence_remove;
    s["mod_tower_remove"].update = &tower_remove_update;
    s["mod_tower_remove"].remove = &tower_remove_remove;
}

}  // namespace zq
