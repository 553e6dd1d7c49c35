// The light priestess's modifiers: armour blessings, the silence, the
// tower boost and the ultimate's invulnerability. Each removal takes off
// exactly what its insert (or the boost's follow-up) put on.

#include <optional>
#include <string>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/light_priestess_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

using modkit::target_of;

bool has_sprite1(const EntityPtr& e) { return tk::has_sprite(e, 1); }

// Does nothing for a modifier without a first sprite, so slow_update can call it with no check of
// its own.
void prefix_by_size(const EntityPtr& self, const Entity& target) {
    if (has_sprite1(self)) modkit::size_sprite(sprite_at(self, 1), target, false);
}

// ---- armour ----

bool armor_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    // The refusal comes before any change, so a false return leaves the target's armour alone and
    // stores no amount to take off later.
    if (modkit::gone_or_dead(target) || modkit::vis_filter_fails(store, *self, *target)) return false;
    const double inc = modkit::mod_number(*self, "armor_inc").value_or(0);
    armor_inc(target, inc);
    magic_armor_inc(target, inc);
    // The amount is kept instead of being read again at removal, so a later change to armor_inc
    // cannot unbalance the pair. With armor_inc 0.2, both armours are raised by 0.2 here and
    // armor_remove lowers them by the stored 0.2.
    self->extra.set("_applied_armor", inc);
    modkit::mod_applied(store, self, target);
    if (target->unit && has_sprite1(self)) {
        prefix_by_size(self, *target);
        if (target->unit->size == UNIT_SIZE_LARGE) sprite_at(self, 1).scale = Vec2{1.5, 1.5};
        tk::play(store, self, 1, "in");
    }
    // The passive form swaps in its own sprite prefix and, when a shield decal is named and the
    // target has a health bar, adds that decal as a separate entity.
    if (modkit::flag_field(self->extra, "passive")) {
        if (has_sprite1(self)) sprite_at(self, 1).prefix = Name("light_priestess_FX_passive_decal");
        const std::string shield = tk::text_field(modkit::mod_field(*self, "shield_decal"));
        if (!shield.empty() && target->health_bar) {
            if (EntityPtr s = tk::make_at(store, shield, pos_of(*target))) {
                s->pos = target->pos;
                // The shield sits 10 units beyond the health bar's own offset: a bar at y 40 puts
                // it at y 50.
                if (tk::has_sprite(s, 1)) sprite_at(s, 1).offset = Vec2{0, target->health_bar->offset.y + 10};
                queue_insert(store, s);
                tk::play(store, s, 1, "in");
                // armor_update and armor_remove both find the decal again through this "shield"
                // key, so the three must agree on it.
                tk::keep_id(*self, "shield", s);
            }
        }
    }
    return true;
}

Task<> armor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    // Empty for a blessing without a shield, which is why each later use of it is guarded.
    EntityPtr shield = tk::by_id_field(store, *self, "shield");
    // Waits until both "in" animations are over, so neither is cut short by the idle loops below.
    // The sprite checks keep a modifier or shield without a sprite from being waited on.
    while ((has_sprite1(self) && !animation_finished(store, self, 1)) ||
           (shield && tk::has_sprite(shield, 1) && !animation_finished(store, shield, 1)))
        co_await next_tick();
    tk::play(store, self, 1, "idle", true);
    if (shield) tk::play(store, shield, 1, "Idle", true);
    const Modifier& m = *self->modifier;
    for (;;) {
        // Looked up again on each tick, since the target can die or leave the store between ticks.
        target = target_of(store, self);
        // A missing duration counts as zero here, not as endless; slow_update treats it the other
        // way round.
        if (modkit::gone_or_dead(target) || time_reached(now(store) - m.ts, m.duration.value_or(0))) break;
        modkit::sprite_follows_mod_offset(self, *target);
        co_await next_tick();
    }
    // Started first so that the shield fades alongside the modifier. Only the modifier's own
    // animation is waited for, and the decal is dropped later by armor_remove.
    if (shield) tk::play(store, shield, 1, "out");
    Task<> out = tk::play_wait(store, self, 1, "out");
    co_await std::move(out);
    queue_remove(store, self);
}

bool armor_remove(const EntityPtr& self, Store& store, MainScript&) {
    // This refers to the value inside the extras, so it has to be used before the entry is cleared
    // below.
    const Value& applied = self->extra.get("_applied_armor");
    if (EntityPtr target = find_entity(store, self->modifier->target_id); target && applied.is_number()) {
        armor_dec(target, applied.as_number());
        magic_armor_dec(target, applied.as_number());
    }
    // With the entry cleared, a second removal would find no number and take nothing off.
    self->extra.set("_applied_armor", Value());
    tk::drop_held(store, *self, "shield");
    return true;
}

// ---- silence: counted, so one ending silence never lifts another ----

bool silence_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (modkit::gone_or_dead(target) || !target->enemy) return false;
    modkit::silence_inc(target->enemy->extra);
    target->enemy->can_do_magic = false;
    target->enemy->can_accept_magic = false;
    // Marks that this modifier holds one count on the target. silence_remove gives a count back
    // only when the mark is set, so a refused insert never lowers the count of others.
    self->extra.set("_silenced", true);
    if (has_sprite1(self)) {
        sprite_at(self, 1).ts = now(store);
        prefix_by_size(self, *target);
        if (const Value& offsets = modkit::mod_field(*self, "custom_offsets"); offsets.is_table()) {
            Vec2 o = modkit::vec_of(modkit::entry_for(offsets, *target)).value_or(Vec2{0, 0});
            // Only the custom offset is mirrored; the target's own mod_offset is added afterwards,
            // unmirrored. An entry of (6, 20) on a flipped sprite with mod_offset (2, 12) gives
            // (-4, 32).
            if (sprite_at(self, 1).flip_x) o.x = -o.x;
            if (self->modifier->use_mod_offset && target->unit) o += target->unit->mod_offset;
            sprite_at(self, 1).offset = o;
        }
    }
    modkit::mod_applied(store, self, target);
    return true;
}

bool silence_remove(const EntityPtr& self, Store& store, MainScript&) {
    EntityPtr target = find_entity(store, self->modifier->target_id);
    if (target && target->enemy && self->extra.get("_silenced").truthy()) {
        // With two silences on one enemy the count is 2. The first removal brings it to 1 and both
        // magic flags stay false; the second brings it to 0 and they are set back to true.
        if (modkit::silence_dec(target->enemy->extra) <= 0) {
            target->enemy->can_do_magic = true;
            target->enemy->can_accept_magic = true;
        }
    }
    self->extra.set("_silenced", Value());
    return true;
}

// ---- tower boost ----

void apply_boost(const EntityPtr& self, const EntityPtr& target) {
    // A missing factor stays empty and leaves its values untouched. The factors multiply, so
    // boosts from several sources combine in any order: a range of 200 with factor 1.2 becomes
    // 240, and dividing by 1.2 gives 200 again.
    const std::optional<double> range = modkit::mod_number(*self, "range_factor");
    const std::optional<double> damage = modkit::mod_number(*self, "damage_factor");
    if (range) {
        if (target->attacks) target->attacks->range *= *range;
        if (target->barrack) target->barrack->rally_range *= *range;
    }
    if (damage) target->tower->damage_factor *= *damage;
    // Records which tower carries the factors; boost_follow and boost_remove both decide by this
    // id.
    self->extra.set("_applied_id", static_cast<double>(target->id));
}

bool boost_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (!target) {
        modkit::log_of(store).error("cannot insert mod_tower_factors, target not found");
        return false;
    }
    if (!target->tower) {
        modkit::log_of(store).error("cannot insert mod_tower_factors to entity " + std::to_string(target->id) + " - ");
        return false;
    }
    apply_boost(self, target);
    modkit::mod_applied(store, self, target);
    return true;
}

void boost_follow(Store& store, const EntityPtr& self) {
    // The fallback of -1 stands for "applied to none".
    const auto applied = self->extra.get("_applied_id").number_or(-1);
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    // Gives the factors to the tower the modifier now points at if it is not the recorded one.
    // apply_boost then records the new id, so the next tick finds a match and does not multiply
    // again.
    if (target && target->tower && static_cast<double>(target->id) != applied) apply_boost(self, target);
}

Task<> boost_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (EntityPtr target = target_of(store, self)) modkit::follow(self, target);
    Task<> in = tk::play_wait(store, self, 1, "in");
    co_await std::move(in);
    tk::play(store, self, 1, "idle", true);
    Modifier& m = *self->modifier;
    // The clock restarts after the "in" animation, so the duration covers only the time that
    // follows it.
    m.ts = now(store);
    if (self->tween) self->tween->ts = now(store);
    while (!time_reached(now(store) - m.ts, m.duration.value_or(0))) {
        boost_follow(store, self);
        co_await next_tick();
    }
    tk::play(store, self, 1, "out");
    // The factors stay on until removal, so the target is still followed while the "out" animation
    // plays.
    while (has_sprite1(self) && !animation_finished(store, self, 1)) {
        boost_follow(store, self);
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool boost_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    if (!target || !target->tower) {
        modkit::log_of(store).error("error removing mod_tower_factors " + std::to_string(self->id));
        return true;
    }
    // Dividing a tower that never got the factors would leave it weaker than before: 200 / 1.2 is
    // about 167.
    if (static_cast<double>(target->id) != self->extra.get("_applied_id").number_or(-1)) return true;
    const std::optional<double> range = modkit::mod_number(*self, "range_factor");
    const std::optional<double> damage = modkit::mod_number(*self, "damage_factor");
    if (range && *range != 0) {
        if (target->attacks) target->attacks->range /= *range;
        if (target->barrack) target->barrack->rally_range /= *range;
    }
    if (damage && *damage != 0) target->tower->damage_factor /= *damage;
    self->extra.set("_applied_id", Value());
    return true;
}

// ---- invulnerability ----

bool invulnerability_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    // Enemies are refused, as is anything without health, since there would be no damage flag to
    // set.
    if (modkit::gone_or_dead(target) || target->enemy || !target->health) return false;
    target->health->ignore_damage = true;
    self->extra.set("_applied", true);
    if (has_sprite1(self)) {
        sprite_at(self, 1).ts = now(store);
        prefix_by_size(self, *target);
    }
    modkit::mod_applied(store, self, target);
    return true;
}

void place_mark(const EntityPtr& self, const Entity& target) {
    if (!target.unit || !has_sprite1(self)) return;
    // Mirrors the horizontal offset when the target's first sprite is flipped; a target without
    // sprites counts as unflipped.
    const double sign = target.render && !target.render->sprites.empty() && target.render->sprites[0]->flip_x ? -1 : 1;
    // The health bar offset wins when both kinds are available, and with neither the sprite keeps
    // its offset. A bar at (0, 30) with an offset of (5, 8) puts the mark at (5, 38), or (-5, 38)
    // on a flipped target.
    if (self->modifier->health_bar_offset && target.health_bar) {
        const Vec2 o = *self->modifier->health_bar_offset;
        sprite_at(self, 1).offset = Vec2{target.health_bar->offset.x + o.x * sign, target.health_bar->offset.y + o.y};
    } else if (self->modifier->use_mod_offset) {
        sprite_at(self, 1).offset = Vec2{target.unit->mod_offset.x * sign, target.unit->mod_offset.y};
    }
}

Task<> invulnerability_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    // Set before the "in" animation, so that animation uses up part of the duration: 6 seconds
    // with a half-second "in" leaves 5.5 for the loop. The tower boost counts only from the end of
    // its "in".
    m.ts = now(store);
    EntityPtr target = target_of(store, self);
    if (modkit::gone_or_dead(target) || target->enemy || m.duration.value_or(0) == 0) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    Task<> in = tk::play_wait(store, self, 1, "in");
    co_await std::move(in);
    tk::play(store, self, 1, "idle", true);
    for (;;) {
        target = target_of(store, self);
        if (modkit::gone_or_dead(target) || time_passed(now(store) - m.ts, m.duration.value_or(0))) break;
        place_mark(self, *target);
        co_await next_tick();
    }
    Task<> out = tk::play_wait(store, self, 1, "out");
    co_await std::move(out);
    queue_remove(store, self);
}

// A dead or removed target is cleared too: a soldier revived later must
// not stay out of harm's way.
bool invulnerability_remove(const EntityPtr& self, Store& store, MainScript&) {
    // The target id is optional, so it is tested before it is read.
    const EntityPtr target = self->modifier->target_id ? find_live_or_queued(store, *self->modifier->target_id) : EntityPtr();
    if (self->extra.get("_applied").truthy() && target && target->health && !target->enemy)
        target->health->ignore_damage = false;
    self->extra.set("_applied", Value());
    return true;
}

// ---- skill a's heal (its routine is the framework's heal over time) ----

// The balance gives the heal per second; each heal of the framework's
// routine gives its share of it, `hps.heal_every` seconds' worth.
bool heal_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!self->hps) return false;
    Hps& h = *self->hps;
    // Must be set before the framework's insert runs on the same modifier. With 40 healing per
    // second and a heal every 0.25 seconds, each heal gives 10.
    h.heal_min = self->extra.get("heal_per_second_min").number_or(0) * h.heal_every;
    h.heal_max = self->extra.get("heal_per_second_max").number_or(0) * h.heal_every;
    const BehaviourRecord* base = store.services.db->scripts().find("mod_hps");
    // The insert is refused if the framework's record or its insert is not there.
    return base && base->insert && base->insert(self, store, script);
}

// ---- slow's routine (its insert and remove are the framework slow's) ----

Task<> slow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    m.ts = now(store);
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    prefix_by_size(self, *target);
    Task<> in = tk::play_wait(store, self, 1, "in");
    co_await std::move(in);
    tk::play(store, self, 1, "loop", true);
    for (;;) {
        target = target_of(store, self);
        // A missing duration becomes -1, which switches the time check off; the slow then ends
        // only through its target or the path node.
        const double d = m.duration.value_or(-1);
        // Ends on the target's death or loss, on time, or once the target is past last_node: with
        // last_node 40 it still holds at node 40 and stops at 41.
        if (modkit::gone_or_dead(target) || (d >= 0 && time_passed(now(store) - m.ts, d)) ||
            (m.last_node && target->nav_path && target->nav_path->ni > *m.last_node))
            break;
        place_mark(self, *target);
        co_await next_tick();
    }
    Task<> out = tk::play_wait(store, self, 1, "out");
    co_await std::move(out);
    queue_remove(store, self);
}

}  // namespace

// Ties each behaviour name to its routines, including those for the tower, its decal and its beam,
// which are defined in light_priestess_tower.cpp. The names are lookup keys, so renaming one here
// means changing whatever refers to it.
void register_light_priestess_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_light_priestess", {.update = &tower_light_priestess_update, .remove = &tower_light_priestess_remove}},
        {"decal_light_priestess_skill_a", {.update = &decal_light_priestess_skill_a_update}},
        {"bullet_light_priestess_ult", {.update = &bullet_light_priestess_ult_update}},
        {"mod_armor_inc_light_priestess",
         {.insert = &armor_insert, .update = &armor_update, .remove = &armor_remove}},
        {"mod_silence_light_priestess", {.insert = &silence_insert, .remove = &silence_remove}},
        {"mod_slow_light_priestess", {.update = &slow_update}},
        {"mod_heal_light_priestess", {.insert = &heal_insert}},
        {"mod_damage_tower_inc_light_priestess",
         {.insert = &boost_insert, .update = &boost_update, .remove = &boost_remove}},
        {"mod_invulnerability_light_priestess",
         {.insert = &invulnerability_insert, .update = &invulnerability_update, .remove = &invulnerability_remove}},
    });
}

}  // namespace zq::game
