#include "game/enemies/troll_gliders.hpp"

#include <algorithm>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {
namespace {

Sprite* sprite_at(const Entity& e, std::size_t index) {
    return e.render && e.render->sprites.size() >= index ? e.render->sprites[index - 1].get() : nullptr;
}

// An effect at `at`, sprite 1 stamped now and, when it has size names,
// named by the glider's size.
void put_fx(Store& store, const Entity& glider, Name name, Vec2 at, bool flip) {
    EntityPtr fx = make_at(store, name.view(), at);
    if (!fx) return;
    if (Sprite* s = sprite_at(*fx, 1)) {
        s->ts = store.tick_ts;
        s->flip_x = flip;
        const auto size = static_cast<std::size_t>(glider.unit ? glider.unit->size : 0);
        if (s->size_names && size >= 1 && size <= s->size_names->size()) s->name = (*s->size_names)[size - 1];
    }
    queue_insert(store, fx);
}

bool over_walkable_ground(const Store& store, Vec2 at) {
    const TerrainGrid* grid = store.services.grid;
    return grid && grid->cell_is(at.x, at.y, TERRAIN_LAND | TERRAIN_ICE) && !grid->cell_is(at.x, at.y, TERRAIN_NOWALK);
}

Task<> y_glider_death(Store& store, EntityPtr self) {
    Unit& u = *self->unit;
    const std::uint32_t types = self->health->last_damage_types;
    const Vec2 at = where(*self);
    const bool disintegrated = (types & DAMAGE_DISINTEGRATE) && u.can_disintegrate && !u.disintegrate_fx.empty();
    if (disintegrated) {
        const bool in_air = self->vis && (self->vis->flags & F_FLYING);
        put_fx(store, *self, u.disintegrate_fx, in_air ? at + Vec2{0, u.hit_offset.y} : at, false);
        u.hide_during_death = true;
        u.show_blood_pool = false;
    }
    if (types & DAMAGE_EAT) {
        queue_remove(store, self);
        co_return;
    }
    if (!disintegrated) {
        if (const std::optional<Name> fx = name_of(free_field(*self, "death_fx"))) {
            put_fx(store, *self, *fx, at + point_of(free_field(*self, "death_fx_offset")).value_or(Vec2{}),
                   flipped(*self));
        }
    }
    if (types & (DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS)) {
        queue_remove(store, self);
        co_return;
    }
    if (self->sound_events) queue_sounds(store, self->sound_events->death, self->sound_events->death_args);
    if (over_walkable_ground(store, at)) {
        // A step per tick, never per second: the fall lasts the same ticks at any rate.
        const double step = free_field(*self, "fall_speed").number_or(0) / 30;
        Sprite* body = sprite_at(*self, 1);
        animation_start(self, Name("fall_loop"), std::nullopt, store.tick_ts, true, 1);
        while (body && step > 0 && body->offset.y > 0) {
            body->offset.y = std::max(0.0, body->offset.y - step);
            co_await next_tick();
        }
        if (Sprite* shadow = sprite_at(*self, 2)) shadow->hidden = true;
        co_await y_animation_play(store, self, Name("drop"), std::nullopt, store.tick_ts, 1, 1);
        // The drop was its death show: the sequence only settles spawns and the corpse.
        u.death_animation = Name();
        co_await y_enemy_death(store, self);
    }
    queue_remove(store, self);
}

Task<> enemy_troll_glider_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    for (;;) {
        if (is_dead(*self)) {
            co_await y_glider_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        // It flies above the soldiers: none of them stops it.
        Task<EnemyWalkResult> walk = y_enemy_walk_until_blocked(store, self, true);
        co_await std::move(walk);
        co_await next_tick();
    }
}

}  // namespace

void register_troll_glider_behaviours(EntityDb& db) {
    db.scripts()["enemy_troll_glider"].update = &enemy_troll_glider_update;
}

}  // namespace zq::game
