/*
 * Runs an enemy that wears extra armour while nothing blocks or stuns it, and casts a spell that
 * puts a modifier on a group of nearby enemies. Its update loop tests death, stun, cast, walk and
 * melee in that order, and starts over when a wait is cut. The cast stamps its targets with the
 * time their mark lapses, so other casters pass them over, then queues the modifiers. The
 * modifier's remove hook clears that stamp and, if the bearer died, queues damage around it.
 */
#include "game/enemies/twilight_casters.hpp"

#include <algorithm>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"

namespace zq::game {
namespace {

// A value that is not a table lists nothing, and entries that are not strings are skipped, so a
// record without the field excludes no template.
bool listed(const Value& names, Name name) {
    const Table* t = names.if_table();
    if (!t) return false;
    for (const Value& v : t->array())
        if (const std::string* s = v.if_string(); s && Name(*s) == name) return true;
    return false;
}

// The flag lets the loop call this on every pass: asking for the state it is already in returns at
// once. With 20 extra, two calls with true in a row add 20, not 40. The field is read again to
// take the armour off, so it must not change while the shield is on.
void shield(const EntityPtr& self, bool on) {
    if (free_field(*self, "_shield_on").truthy() == on) return;
    const double extra = num(free_field(*self, "shield_extra_armor"));
    if (on)
        armor_inc(self, extra);
    else
        armor_dec(self, extra);
    self->extra.set("_shield_on", on ? Value(true) : Value());
}

// Needed when a cast is cut before its modifiers exist: no remove hook would clear the stamps, and
// the allies would stay barred until they lapse.
void unmark(const std::vector<EntityPtr>& allies) {
    for (const EntityPtr& a : allies) a->extra.set("_last_service_marked", Value());
}

// The cast; false when a broken wait or the end of it starts the next pass.
Task<bool> y_last_service(Store& store, EntityPtr self, Ref<Attack> cast, double mark_time) {
    Attack& a = *cast;
    const Value excluded = a.extra.get("excluded_templates");
    const double now = store.tick_ts;
    // The stamp is a time, not a flag: an ally stamped until 17 is skipped at 16 and can be picked
    // again at 17.
    TargetFilter markable = [&excluded, now](const EntityPtr& e, Vec2) {
        const Value& until = free_field(*e, "_last_service_marked");
        return (!until.is_number() || until.as_number() <= now) && !listed(excluded, e->template_name);
    };
    const std::vector<EntityPtr> allies =
        find_enemies_in_range(store, store.entities, where(*self), 0, a.max_range.value_or(0), a.vis_flags, a.vis_bans, markable);
    if (static_cast<double>(allies.size()) < a.min_count.value_or(1)) {
        // Pushes the next try back a little; true lets the caller walk on in the same pass.
        delay_attack(store, a, fts(10));
        co_return true;
    }
    // Stamped before the first wait, so another caster searching during this cast finds them
    // taken.
    for (const EntityPtr& e : allies) e->extra.set("_last_service_marked", store.tick_ts + mark_time);
    // Set here as well as at the end, so a cast cut short still restarts its cooldown.
    a.ts = store.tick_ts;
    animation_start(self, a.animation, std::nullopt, store.tick_ts, false, std::nullopt, true);
    if (const std::optional<Name> decal = name_of(a.extra.get("cast_decal"))) insert_sprite(store, decal->view(), where(*self));
    const double sound_time = a.extra.get("sound_time").number_or(0);
    if (co_await y_enemy_wait(store, self, sound_time)) {
        unmark(allies);
        co_return false;
    }
    queue_sound(store, a.sound);
    // Waits only the rest of the cast time: with a cast time of 1 and the sound at 0.4, this is
    // 0.6.
    if (co_await y_enemy_wait(store, self, a.cast_time.value_or(0) - sound_time)) {
        unmark(allies);
        co_return false;
    }
    for (const EntityPtr& e : allies) {
        // An ally may have died or left during the waits. It gets no modifier, so its stamp has to
        // be cleared here.
        if (!find_entity(store, e->id) || is_dead(*e) || !a.mod) {
            e->extra.set("_last_service_marked", Value());
            continue;
        }
        if (EntityPtr m = make_at(store, a.mod->view(), where(*e)); m && m->modifier) {
            m->modifier->target_id = e->id;
            m->modifier->source_id = self->id;
            queue_insert(store, m);
        }
    }
    co_await y_animation_wait(store, self);
    a.ts = store.tick_ts;
    co_return false;
}

Task<> enemy_twilight_avenger_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> cast = first_timed_attack(*self);
    shield(self, false);
    double mark_time = 0;
    if (cast) {
        // Back-dates the cooldown so the first cast comes after first_cooldown. Starting at 0 with
        // a cooldown of 12 and a first one of 4, ts is -8, and 12 have passed at 4.
        cast->ts = store.tick_ts - cast->cooldown.value_or(0) + cast->extra.get("first_cooldown").number_or(0);
        // The stamp covers the cast and the modifier's life: a cast time of 1 and a duration of 6
        // give 7.
        mark_time = cast->cast_time.value_or(0);
        if (cast->mod && store.services.db)
            if (EntityPtr t = store.services.db->find_template(cast->mod->view()); t && t->modifier)
                mark_time += t->modifier->duration.value_or(0);
    }
    // Also handed to the walk, which it interrupts once the spell is due. It is false without a
    // cast record, so the cast below is not entered with a null one.
    EnemyBreakFn ready = [cast](Store& s, const EntityPtr& e) { return cast && cooldown_passed(s, *cast) && can_do_magic(*e); };
    for (;;) {
        if (is_dead(*self)) {
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            shield(self, false);
            co_await y_enemy_stun(store, self);
            continue;
        }
        shield(self, true);
        if (ready(store, self)) {
            Task<bool> casting = y_last_service(store, self, cast, mark_time);
            if (!co_await std::move(casting)) continue;
        }
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, ready);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) continue;
        if (EntityPtr blocker = walked.blocker) {
            // Comes off before the wait for the blocker; the top of a later pass puts it back on.
            shield(self, false);
            if (!co_await y_wait_for_blocker(store, self, blocker)) continue;
            bool cut = false;
            while (can_melee_blocker(store, *self, blocker)) {
                if (!co_await y_enemy_melee_attacks(store, self, blocker)) {
                    cut = true;
                    break;
                }
                co_await next_tick();
            }
            if (cut) continue;
        }
        co_await next_tick();
    }
}

// Clears the stamp first, whatever ended the modifier, so the ally can be marked again. The
// explosion needs a target that is dead with no hit points left, and a modifier that was not
// removed by a ban.
bool mod_twilight_avenger_last_service_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = modkit::target_of(store, self);
    if (!target) return true;
    target->extra.set("_last_service_marked", Value());
    const Modifier& m = *self->modifier;
    if (m.removed_by_ban || !is_dead(*target) || target->health->hp.value_or(0) > 0) return true;
    const double range = num(free_field(*self, "explode_range"));
    const auto flags = static_cast<std::uint32_t>(num(free_field(*self, "explode_vis_flags")));
    const auto bans = static_cast<std::uint32_t>(num(free_field(*self, "explode_vis_bans")));
    const Value excluded = free_field(*self, "explode_excluded_templates");
    const double damage = num(free_field(*self, "explode_damage"));
    auto hurt = [&](const EntityPtr& e, std::uint32_t type) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = type;
        d->damage->value = damage;
        d->damage->source_id = self->id;
        d->damage->target_id = e->id;
        queue_damage(store, d);
    };
    // The exclusion list spares enemies only; the soldier search below does not use it.
    TargetFilter not_excluded = [&excluded](const EntityPtr& e, Vec2) { return !listed(excluded, e->template_name); };
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, where(*target), 0, range, flags, bans, not_excluded))
        hurt(e, DAMAGE_MAGICAL);
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, where(*target), 0, range, flags, bans))
        hurt(s, DAMAGE_TRUE);
    Vec2 off = target->unit ? target->unit->mod_offset : Vec2{};
    if (flipped(*target)) off.x = -off.x;
    const bool small = target->unit && target->unit->size == UNIT_SIZE_SMALL;
    if (const std::optional<Name> fx = name_of(free_field(*self, small ? "explode_fx" : "explode_fx_big"))) {
        if (EntityPtr e = insert_sprite(store, fx->view(), where(*target) + off); e && e->render && !e->render->sprites.empty()) {
            Sprite& s = *e->render->sprites.front();
            // Takes the offset back out of the sort order, so raising the effect does not change
            // its depth: an off.y of 12 with no sort offset gives -12.
            s.sort_y_offset = s.sort_y_offset.value_or(0) - off.y;
        }
    }
    queue_sounds(store, free_field(*self, "explode_sound"));
    return true;
}

}  // namespace

void register_twilight_caster_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_twilight_avenger"].update = &enemy_twilight_avenger_update;
    s["mod_twilight_avenger_last_service"].remove = &mod_twilight_avenger_last_service_remove;
}

}  // namespace zq::game
