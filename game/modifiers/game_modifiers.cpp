/*
 * Supplies the insert, update and remove hooks for this game's modifiers and short-lived effects,
 * and writes them by name into the database's behaviour table. An insert hook checks the target,
 * applies its effect and returns whether the entity may stay; one-shot effects do their work there
 * and return false. The update hooks are coroutines that resume once a tick and end by queueing
 * their own entity for removal, and the remove hooks take back what was applied. Whatever must be
 * taken back later is read again from the modifier's `extra` or recorded there under keys with a
 * leading underscore.
 */
#include "game/modifiers/game_modifiers.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::follow;
using modkit::target_of;

// Finite but far longer than any play, for modifiers whose end is decided by another entity and
// not by time.
constexpr double k_forever = 1e99;
constexpr double k_aura_check_every = 0.25;  // seconds between aura scans of the terrain modifier

double extra_number(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}
// A missing key reads as 0, which means no bits. Values pass through a double, which holds every
// 32-bit mask exactly.
std::uint32_t extra_bits(const Entity& e, std::string_view key) {
    return static_cast<std::uint32_t>(extra_number(e, key));
}
double mod_number(const Entity& e, std::string_view key, double fallback = 0) {
    return modkit::mod_number(e, key).value_or(fallback);
}
// Counts from the modifier's own `ts`, so that must be set before the first call. A modifier
// without a duration counts as lasting 0 seconds, not as lasting forever.
bool duration_over(const Store& store, const Modifier& m) {
    return time_reached(store.tick_ts - m.ts, m.duration.value_or(0));
}

// Fades.

bool fade_out(const EntityPtr& self, Store& store, bool reverse) {
    // Works as a two-pass remove hook. The first pass finds the tween disabled, starts it and
    // returns false to keep the entity; a later pass finds it enabled and returns true. An entity
    // without a tween goes at once.
    Tween* t = self->tween.get();
    if (!t || !t->disabled) return true;
    if (reverse) {
        // Played in reverse, the first property may need another second key than the one it
        // appeared with. The deep copy keeps the tween's key apart from the value in `extra`.
        const Value& replace = self->extra.get("tween_prop_replace");
        if (!replace.is_nil() && !t->props.empty() && t->props.front()->keys.size() >= 2)
            t->props.front()->keys[1] = replace.deep_copy();
        // Only the first property plays backwards; the others are switched off.
        for (std::size_t i = 1; i < t->props.size(); ++i) t->props[i]->disabled = true;
    }
    t->disabled = false;
    t->ts = store.tick_ts;
    t->remove = true;
    t->reverse = reverse;
    t->run_once = false;
    // The removal that called this hook is called off here, otherwise the fade would have no
    // entity left to draw.
    self->pending_removal = false;
    // A timed entity gets a new duration in place of its own, which may have run out already and
    // brought it here.
    if (self->timed) self->timed->duration = 10;
    return false;
}

// A numeric `wait_time` wins over the animation. With neither a number nor a sprite there is
// nothing to wait for, and the entity is queued for removal on the first run.
Task<> wait_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Value& wait = self->extra.get("wait_time");
    if (wait.is_number()) {
        Task<bool> waiting = y_wait(store, wait.as_number());
        (void)co_await std::move(waiting);
    } else if (self->render && !self->render->sprites.empty()) {
        // Restarts the first sprite's animation, so the wait below covers a run from its
        // beginning.
        self->render->sprites.front()->ts = store.tick_ts;
        self->render->sprites.front()->runs = 0;
        Task<> run = y_animation_wait(store, self);
        co_await std::move(run);
    }
    queue_remove(store, self);
}

// Without a grid or a position the entity is refused. With `cell_vis` 1 and `cell_bans` 2, a cell
// of 0 passes by the ban test and a cell of 3 passes by the vis test, although it carries the
// banned bit; a cell of 2 fails both.
bool insert_on_terrain(const EntityPtr& self, Store& store, MainScript&) {
    if (!store.services.grid || !self->pos) return false;
    const std::uint32_t cell = store.services.grid->cell_type(self->pos->x, self->pos->y).value;
    const std::uint32_t vis = extra_bits(*self, "cell_vis");
    const std::uint32_t bans = extra_bits(*self, "cell_bans");
    // Either test passing lets it in; with neither asked, none does.
    return (vis && (cell & vis) != 0) || (bans && (cell & bans) == 0);
}

// Timed modifiers.

Task<> wait_then_remove_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    if (self->tween) self->tween->ts = store.tick_ts;
    follow(self, target);
    const double duration = self->modifier->duration.value_or(0);
    // This wait counts from now, while the loop after it counts from the modifier's `ts`. Removal
    // needs both to be over, so a wait that ends early or a `ts` moved forward meanwhile still
    // gets its full duration.
    Task<bool> waiting = y_wait(store, duration);
    (void)co_await std::move(waiting);
    while (!duration_over(store, *self->modifier)) co_await next_tick();
    queue_remove(store, self);
}

// Armour and damage.

bool armor_sunder_insert(const EntityPtr& self, Store& store, MainScript&) {
    // A one-shot change: each path returns false, so the modifier never stays, and no remove hook
    // is registered to give the armour back.
    const EntityPtr target = target_of(store, self);
    if (!target || !target->health || !target->vis) return false;
    if (!flags_pass(*target->vis, self->modifier->vis_flags, self->modifier->vis_bans)) return false;
    // Armour already at or below zero is not lowered further.
    if (target->health->armor <= 0) return false;
    armor_dec(target, mod_number(*self, "armor_red_factor"));
    return false;
}

bool armor_inc_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (modkit::gone_or_dead(target) || !target->health) return false;
    if (modkit::vis_filter_fails(store, *self, *target)) return false;
    // The same amount goes onto armour and magic armour. The remove hook reads `armor_inc` again
    // to subtract it, so the key must not change while the modifier lives.
    const double inc = extra_number(*self, "armor_inc");
    armor_inc(target, inc);
    magic_armor_inc(target, inc);
    modkit::mod_applied(store, self, target);
    if (target->unit && self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->ts = store.tick_ts;
            modkit::size_sprite(*s, *target, false);
        }
    }
    return true;
}

Task<> armor_inc_update(EntityPtr self, Store& store, Ref<MainScript>) {
    EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    while (true) {
        // Looked up again each tick, because the target may die or leave the store between two
        // resumes.
        target = target_of(store, self);
        if (modkit::gone_or_dead(target) || duration_over(store, *self->modifier)) break;
        // Copied each tick, so the sprites keep up when the target's `mod_offset` changes. A
        // sprite can opt out through its own `extra`.
        if (self->modifier->use_mod_offset && target->unit && self->render) {
            for (const Ref<Sprite>& s : self->render->sprites)
                if (!s->extra.get("exclude_mod_offset").truthy()) s->offset = target->unit->mod_offset;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool armor_inc_remove(const EntityPtr& self, Store& store, MainScript&) {
    // A target that has left the store has no armour to correct, and the removal goes on
    // regardless.
    if (const EntityPtr target = target_of(store, self)) {
        const double inc = extra_number(*self, "armor_inc");
        armor_dec(target, inc);
        magic_armor_dec(target, inc);
    }
    return true;
}

// Returns true even when no unit was found, in which case the modifier stays without effect. The
// default factor of 1 changes nothing. The remove hook must pass the same factor and the same key,
// or the target's damage factor would not come back to its former value.
bool damage_reduction_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (target && target->unit) {
        modkit::apply_factor(target->unit->damage_factor, target->unit->extra, "_damage_factor_zeros",
                             extra_number(*self, "damage_red_factor", 1));
        modkit::mod_applied(store, self, target);
    }
    return true;
}

bool damage_reduction_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (target && target->unit)
        modkit::remove_factor(target->unit->damage_factor, target->unit->extra, "_damage_factor_zeros",
                              extra_number(*self, "damage_red_factor", 1));
    return true;
}

// The terrain modifier.

std::uint32_t cell_under(const Store& store, const Entity& e) {
    // Gives 0 without a grid or a position, which matches no terrain bit.
    return store.services.grid && e.pos ? store.services.grid->cell_type(e.pos->x, e.pos->y).value : 0;
}

// Searches by template name through all entities of each listed aura, and the first ellipse
// holding the target settles it. Names that are not strings are skipped.
bool inside_an_aura(const Store& store, const Entity& self, const Entity& target) {
    const Table* names = self.extra.get("auras_to_consider_terrain").if_table();
    if (!names) return false;
    for (const Value& name : names->array()) {
        const std::string* t = name.if_string();
        if (!t) continue;
        for (const EntityPtr& aura : find_all_t(&store, *t)) {
            if (aura->aura && aura->pos && is_inside_ellipse(pos_of(target), pos_of(*aura), aura->aura->radius))
                return true;
        }
    }
    return false;
}

// Undoes exactly what `terrain_enter` recorded. It runs both on stepping off the terrain and from
// the remove hook, so each record is cleared once used and a second call finds nothing to undo.
// `target` may be null; the modifiers it was given are still removed then.
void terrain_leave(const EntityPtr& self, Store& store, const EntityPtr& target) {
    const Value pushed = self->extra.get("_pushed_bans");
    if (!pushed.is_nil()) {
        self->extra.set("_pushed_bans", Value());
        if (target && target->vis)
            BanStack(*target->vis).pop(BanRow{BanOp::bor, static_cast<std::uint32_t>(pushed.number_or(0))});
    }
    const std::uint32_t added = extra_bits(*self, "_added_flags");
    if (added && target && target->vis) target->vis->flags &= ~added;
    self->extra.set("_added_flags", Value());
    if (const Table* mods = self->extra.get("_mods").if_table()) {
        for (const Value& id : mods->array())
            if (const EntityPtr m = find_entity(store, static_cast<EntityId>(id.number_or(0)))) queue_remove(store, m);
    }
    self->extra.set("_mods", Value());
}

// Needs a live `target`. Everything it changes is recorded in `extra` for `terrain_leave`.
void terrain_enter(const EntityPtr& self, Store& store, const EntityPtr& target) {
    const std::uint32_t bans = extra_bits(*self, "add_vis_bans");
    if (target->vis) {
        if (push_bans(store, *target->vis, bans, "bor")) self->extra.set("_pushed_bans", Value(bans));
        const std::uint32_t flags = extra_bits(*self, "add_vis_flags");
        // Records only the bits the target lacked. With target flags 5 and added flags 6, it
        // records 2 and the flags become 7; leaving clears 2 and gives 5 again, so bit 4, which
        // the target had before, survives.
        self->extra.set("_added_flags", Value(flags & ~target->vis->flags));
        target->vis->flags |= flags;
    }
    const Table* names = self->extra.get("mods").if_table();
    if (!names) {
        // The flags and bans set above stay in force after this return, and `terrain_leave` still
        // takes them back.
        game_log(store).error("ERROR: Mod %s:%s has no mods to instantiate.", self->id, self->template_name);
        return;
    }
    TablePtr made = Table::make();
    for (const Value& name : names->array()) {
        const std::string* t = name.if_string();
        if (!t) continue;
        const EntityPtr m = store.services.db->create_entity(*t);
        if (!m || !m->modifier) continue;
        m->modifier->target_id = target->id;
        m->modifier->source_id = target->id;
        // Time never ends these modifiers; `terrain_leave` removes them by the ids kept in
        // `_mods`.
        m->modifier->duration = k_forever;
        queue_insert(store, m);
        made->push(Value(m->id));
    }
    self->extra.set("_mods", Value(made));
}

Task<> movement_terrain_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::uint32_t terrain = extra_bits(*self, "terrain");
    const EntityId target_id = self->modifier->target_id.value_or(0);
    // A mask of 0 could match no cell, so the modifier would run without ever acting.
    if (!terrain) {
        game_log(store).error("Mod movement terrain for target%s has no terrain setup. Removing.", target_id);
        queue_remove(store, self);
        co_return;
    }
    EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    std::uint32_t last = cell_under(store, *target);
    bool on_auras = false;
    double checked = store.tick_ts;
    while (true) {
        target = target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        // The aura search goes through many entities, so it runs only every quarter second and its
        // last answer holds in between. The first search comes a quarter second after the start.
        if (!self->extra.get("auras_to_consider_terrain").is_nil() && time_passed(store.tick_ts - checked, k_aura_check_every)) {
            checked = store.tick_ts;
            on_auras = inside_an_aura(store, *self, *target);
        }
        // Inside an aura the whole mask stands in for the cell, so auras and ground share one
        // test. With terrain 4 and the target on a cell of 1, entering an aura turns `current`
        // from 1 to 4 and enters; the next tick compares 4 with 4 and does nothing; leaving the
        // aura gives 1 again and leaves.
        const std::uint32_t current = on_auras ? terrain : cell_under(store, *target);
        const bool on_terrain = (cell_under(store, *target) & terrain) != 0 || on_auras;
        const bool changed = ((last & terrain) != 0) != ((current & terrain) != 0);
        if (on_terrain && changed) {
            terrain_enter(self, store, target);
        } else if (!on_terrain && changed) {
            terrain_leave(self, store, target);
        }
        self->extra.set("on_terrain", on_terrain);
        last = current;
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool movement_terrain_remove(const EntityPtr& self, Store& store, MainScript&) {
    // The update loop breaks without calling `terrain_leave` when the target dies, so the clean-up
    // for that case happens here.
    terrain_leave(self, store, target_of(store, self));
    return true;
}

// Tower stun.

bool tower_stun_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->vis) {
        game_log(store).error("ERROR: Tower cant be stunned because it doesnt contain a vis component. Ignoring.");
        return false;
    }
    if (modkit::vis_filter_fails(store, *self, *target)) return false;
    // The stun's time counts from this moment, as `duration_over` measures from `ts`.
    self->modifier->ts = store.tick_ts;
    // Blocks are raised and lowered in pairs with the remove hook. Every refusal must therefore
    // come before this line, or a refused stun would leave the tower blocked.
    tower_block_inc(target);
    follow(self, target);
    return true;
}

// Does not look at the target, so the stun runs its full time whatever happens to the tower.
Task<> tower_stun_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!duration_over(store, *self->modifier)) co_await next_tick();
    queue_remove(store, self);
}

bool tower_stun_remove(const EntityPtr& self, Store& store, MainScript&) {
    tower_block_dec(target_of(store, self));
    return true;
}

// Shake, marker and lifesteal.

Task<> shake_sprite_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr target = target_of(store, self);
    const Ref<Sprite> sprite = target ? first_sprite(*target) : Ref<Sprite>();
    // A target gone before the first tick leaves nothing to shake.
    if (!sprite) {
        queue_remove(store, self);
        co_return;
    }
    // The resting offset is taken once and each tick's shake is added to it, so the random steps
    // never add up to a drift. Anything else that moves this sprite's offset meanwhile is
    // overwritten.
    const Vec2 base = sprite->offset;
    const double duration = self->modifier->duration.value_or(0);
    const double intensity = mod_number(*self, "intensity");
    double left = duration;
    while (left > 0) {
        left -= store.tick_length;
        // The shake dies away in a straight line. With a duration of 1, ticks of 0.25 and an
        // intensity of 4, the reach is 3, 2, 1 and then 0. The clamp covers a last tick that
        // overshoots the end.
        const double decay = duration > 0 ? std::max(0.0, left) / duration : 0;
        const double dx = frandom(store, -1, 1) * intensity * decay;
        const double dy = frandom(store, -1, 1) * intensity * decay;
        sprite->offset = {base.x + dx, base.y + dy};
        co_await next_tick();
    }
    sprite->offset = base;
    queue_remove(store, self);
}

// A target without a unit, or a `position_test` that is none of the three names, gives a default
// offset.
Vec2 marker_base(const Entity& self, const Entity& target) {
    if (!target.unit) return {};
    const std::string_view test = self.extra.get("position_test").string_or("");
    if (test == "HEAD") return target.unit->head_offset;
    if (test == "MOD") return target.unit->mod_offset;
    if (test == "HIT") return target.unit->hit_offset;
    return {};
}

Task<> test_unit_pos_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->modifier->ts = store.tick_ts;
    EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    const Ref<Sprite> target_sprite = first_sprite(*target);
    const double z = target_sprite ? target_sprite->z : Z_EFFECTS;
    const Vec2 base = marker_base(*self, *target);
    // Here a missing duration means no limit: -1 switches off the time test below, and the marker
    // stays until its target dies or is gone.
    const double duration = self->modifier->duration.value_or(-1);
    while (true) {
        target = target_of(store, self);
        if (!target || is_dead(*target)) break;
        if (duration >= 0 && time_passed(store.tick_ts - self->modifier->ts, duration)) break;
        // Mirrors the marker with its target: a base x of 12 becomes -12 while the target's sprite
        // is flipped.
        const double s = target_sprite && target_sprite->flip_x ? -1 : 1;
        if (self->render) {
            for (const Ref<Sprite>& sp : self->render->sprites) {
                sp->offset = {base.x * s, base.y};
                sp->z = z;
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Does everything at insert and returns false, so no modifier stays. The heal does not depend on
// the hit: with the target gone, `base` is 0 and the source still gets the fixed part.
bool lifesteal_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    double base = 0;
    if (target && target->health) {
        double value = extra_number(*self, "damage");
        // A numeric `damage_min` replaces `damage` with a random whole number; the casts cut both
        // bounds to integers first.
        if (self->extra.get("damage_min").is_number()) {
            value = static_cast<double>(store_random(store).integer(
                static_cast<std::int64_t>(extra_number(*self, "damage_min")),
                static_cast<std::int64_t>(extra_number(*self, "damage_max"))));
        }
        if (const EntityPtr d = store.services.db->create_entity("damage")) {
            d->damage->value = value;
            d->damage->source_id = self->id;
            d->damage->target_id = target->id;
            d->damage->damage_type = extra_bits(*self, "damage_type");
            // With `only_predict_damage` the target is not hurt, yet the prediction below still
            // feeds the heal.
            if (!self->extra.get("only_predict_damage").truthy()) queue_damage(store, d);
            // The heal is reckoned from the predicted damage and not from the rolled value.
            base = predict_damage(target, d);
        }
    }
    const EntityPtr source = find_entity(store, self->modifier->source_id);
    if (source && source->health) {
        double heal = extra_number(*self, "heal_hp_fixed");
        const Value& factor = self->extra.get("heal_hp_damage_factor");
        if (factor.is_number()) heal += base * factor.as_number();
        // A source without a current `hp` counts as full. With a fixed heal of 5, a factor of 0.5
        // and 40 predicted, the heal is 25; from 90 of 100 that makes 115, clamped to 100.
        const double hp = source->health->hp.value_or(source->health->hp_max) + heal;
        source->health->hp = std::clamp(hp, 0.0, source->health->hp_max);
    }
    return false;
}

}  // namespace

bool reverse_remove(const EntityPtr& self, Store& store, MainScript&) {
    return fade_out(self, store, true);
}

bool tween_remove(const EntityPtr& self, Store& store, MainScript&) {
    return fade_out(self, store, false);
}

bool mod_stun_chance_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const double chance = mod_number(*self, "chance");
    // A roll above the chance refuses the modifier, so 0.3 lets through rolls up to 0.3. A missing
    // chance reads as 0.
    if (store_random(store).real() > chance) return false;
    // Looked up at each call, so it uses whatever insert `mod_stun` has in the table at that time.
    // Without one, passing the roll is enough.
    const InsertHook stun = store.services.db->scripts().get("mod_stun").insert;
    return stun ? stun(self, store, script) : true;
}

// The framework's `mod_stun` must be in the table before this runs, because its record is copied
// here and not looked up later.
void register_game_modifier_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    // The chance stun is the framework's stun record with an insert of its own.
    s["mod_utils_stun_chance"] = s.get("mod_stun");
    // Comes after the copy above, since the chance stun's row puts its own insert over the copied
    // one; that row is marked as replacing because the name is already taken.
    s.add({
        {"tween_utils_reverse", {.remove = &reverse_remove}},
        {"tween_utils_forward", {.remove = &tween_remove}},
        {"tween_utils_wait", {.update = &wait_update}},
        {"utils_on_terrain", {.insert = &insert_on_terrain}},
        {"mod_utils_wait_then_remove", {.update = &wait_then_remove_update}},
        {"mod_utils_stun_chance", {.insert = &mod_stun_chance_insert}, RowWrites::replaces},
        {"mod_utils_armor_sunder", {.insert = &armor_sunder_insert}},
        {"mod_utils_armor_inc",
         {.insert = &armor_inc_insert, .update = &armor_inc_update, .remove = &armor_inc_remove}},
        {"mod_utils_damage_reduction", {.insert = &damage_reduction_insert, .remove = &damage_reduction_remove}},
        {"mod_movement_terrain", {.update = &movement_terrain_update, .remove = &movement_terrain_remove}},
        {"mod_tower_stun", {.insert = &tower_stun_insert, .update = &tower_stun_update, .remove = &tower_stun_remove}},
        {"mod_shake_sprite", {.update = &shake_sprite_update}},
        {"mod_test_unit_pos_zq5", {.update = &test_unit_pos_update}},
        {"mod_lifesteal_zq5", {.insert = &lifesteal_insert}},
    });
}

}  // namespace zq::game
