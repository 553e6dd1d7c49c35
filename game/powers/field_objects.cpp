/*
 * Drives three stage objects through their script hooks. The shadow's routine follows another
 * entity by id and rescales itself each tick until that unit is dead or gone. The holder does its
 * work once, on insertion, by making an aura and handing it the capture's figures. The ambient
 * player loops over a random pause and a random sound. All of them read their settings from the
 * entity's `extra` table, with defaults for numbers that are not set.
 */
#include "game/powers/field_objects.hpp"

#include <algorithm>
#include <string>

#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"

namespace zq::game {

// Linear in the height: at 30 of 60 with a shrink of 1 it gives 0.5. A `max_height` of 0 or less
// gives full size and avoids the division.
double soldier_shadow_scale(double height, double shrink, double max_height) {
    if (max_height <= 0) return 1;
    return 1 - shrink * height / max_height;
}

namespace {

// The shadow goes in the first tick that finds its unit dead or gone.
Task<> shadow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Read once when the routine starts, so the id and the figures must be set before its first
    // run.
    const auto unit_id = static_cast<EntityId>(self->extra.get("entity").number_or(0));
    const double shrink = self->extra.get("shadow_shrink").number_or(0);
    const double max_height = self->extra.get("max_height").number_or(0);
    for (;;) {
        const EntityPtr unit = find_entity(store, unit_id);
        if (!unit || is_dead(*unit)) {
            queue_remove(store, self);
            co_return;
        }
        if (self->render && unit->render && !unit->render->sprites.empty()) {
            const double k = soldier_shadow_scale(unit->render->sprites[0]->offset.y, shrink, max_height);
            for (const Ref<Sprite>& s : self->render->sprites) s->scale = Vec2{k, k};
        }
        co_await next_tick();
    }
}

bool holder_capture_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Value duration = self->extra.get("capture_duration");
    // The holder's first tween runs over the capture.
    if (self->tween && !self->tween->props.empty() && self->tween->props[0]->keys.size() > 1) {
        // `keys[1]` is the second key, and its first element takes the duration.
        if (Table* key = self->tween->props[0]->keys[1].if_table(); key && key->length() > 0) {
            key->set(Key(1.0), duration);
        }
    }
    const std::string* name = power_text(*self, "aura_capture");
    EntityPtr a = name ? store.services.db->create_entity(*name) : EntityPtr();
    // The holder enters the world even without an aura.
    if (!a) return true;
    if (a->pos) {
        a->pos->x = pos_of(*self).x;
        a->pos->y = pos_of(*self).y;
    }
    if (a->aura) a->aura->source_id = self->id;
    for (const char* key : {"capture_duration", "enable_waves", "spawn_delay", "enabled_sprite", "disabled_sprite"}) {
        a->extra.set(key, self->extra.get(key));
    }
    // The rise is one cycle's time, and the fall is a multiple of it: 0.25 with a multiplier of 2
    // falls by 0.5. Without a multiplier it does not fall.
    const double increment = a->aura ? a->aura->cycle_time : 0;
    a->extra.set("capture_default_increment", increment);
    a->extra.set("capture_default_decrement", increment * a->extra.get("capture_default_decrement_multiplier").number_or(0));
    queue_insert(store, a);
    return true;
}

Task<> ambient_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        const auto lo = static_cast<std::int64_t>(self->extra.get("min_delay").number_or(15));
        const auto hi = static_cast<std::int64_t>(self->extra.get("max_delay").number_or(25));
        // The bounds may come in either order: 4 and 2 still draw from 2 to 4.
        const double pause = static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
        co_await power_wait(store, pause);
        // A pause of 0 must still give the tick back.
        if (pause <= 0) co_await next_tick();
        // Checked after the pause and before the sound, so a wave that starts during the pause
        // already silences it.
        if (self->extra.get("only_on_preparation").truthy() && store.wave_group_number > 0) {
            queue_remove(store, self);
            co_return;
        }
        const Table* sounds = self->extra.get("sounds").if_table();
        if (!sounds || sounds->length() == 0) continue;
        queue_sounds(store, store_random(store).pick(*sounds));
    }
}

}  // namespace

void register_field_objects(EntityDb& db) {
    db.scripts().add({
        {"decal_soldier_shadow", {.update = &shadow_update}},
        {"tower_holder_capture", {.insert = &holder_capture_insert}},
        {"background_sounds_zq5", {.update = &ambient_update}},
    });
}

}  // namespace zq::game
