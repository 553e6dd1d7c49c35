/*
 * Flies a potion decal along an arc to a tower, boosts and grows that tower, and reverses both
 * once a duration has passed. One coroutine per potion holds the whole life: a flight loop, the
 * burst, the growth, the signal, a wait and the undo. The factors are read once at the burst and
 * kept in locals, so the division at the end uses the same numbers as the multiplication.
 */
#include "game/enemies/cauldron.hpp"

#include <algorithm>

#include "framework/core/clock.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {
namespace {

// Eases the tower's first sprite from its present scale to `to`. Without a sprite, or with a
// duration of zero or less, it returns at once and the scale stays as it was.
Task<> y_scale_tower(Store& store, EntityPtr tower, Vec2 to, double duration, EaseKind ease) {
    if (!tower->render || tower->render->sprites.empty() || duration <= 0) co_return;
    Ref<Sprite> sprite = tower->render->sprites.front();
    const Vec2 from = sprite->scale.value_or(Vec2{1, 1});
    // Each setter reads the other axis back at the moment it writes, so the x and y easings don't
    // overwrite one another.
    EaseSetter sx = [sprite](double v) { sprite->scale = Vec2{v, sprite->scale.value_or(Vec2{1, 1}).y}; };
    EaseSetter sy = [sprite](double v) { sprite->scale = Vec2{sprite->scale.value_or(Vec2{1, 1}).x, v}; };
    std::vector<EaseSetter> setters{sx, sy};
    std::vector<double> starts{from.x, from.y};
    std::vector<double> ends{to.x, to.y};
    std::vector<EaseKind> eases{ease, ease};
    Task<> easing = y_ease_keys(store, std::move(setters), std::move(starts), std::move(ends), duration, std::move(eases));
    co_await std::move(easing);
}

// With a cooldown of 10 and a factor of 0.5, on gives 5 and off gives 5 / 0.5 = 10 again. A factor
// of 0 is skipped both ways, which avoids dividing by zero.
void boost(Entity& tower, double cooldown_factor, double damage_factor, bool on) {
    const Value& cooldown = tower.extra.get("attack_cooldown");
    if (cooldown.is_number() && cooldown_factor != 0)
        tower.extra.set("attack_cooldown", on ? cooldown.as_number() * cooldown_factor : cooldown.as_number() / cooldown_factor);
    if (tower.tower && damage_factor != 0)
        tower.tower->damage_factor = on ? tower.tower->damage_factor * damage_factor : tower.tower->damage_factor / damage_factor;
}

Task<> decal_stage_23_brewer_potion_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Value& target = free_field(*self, "_target_id");
    EntityPtr tower = target.is_number() ? find_entity(store, static_cast<EntityId>(target.as_number())) : EntityPtr{};
    // Leaves before the trail, the sounds or the signal, so a potion without a target has no
    // effect but its own removal.
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    EntityPtr trail;
    if (const std::optional<Name> t = name_of(free_field(*self, "trail"))) {
        trail = make_at(store, t->view(), where(*self));
        if (trail && trail->particle_system) trail->particle_system->track_id = self->id;
        if (trail) queue_insert(store, trail);
    }
    const Vec2 p0 = where(*self);
    // Both ends are fixed at launch; the flight does not follow a tower that moves.
    const Vec2 p1 = where(*tower) + point_of(free_field(*self, "target_offset")).value_or(Vec2{});
    const double speed = num(free_field(*self, "speed"), 1);
    const double arc = num(free_field(*self, "arc_height"));
    // A distance of 300 at speed 600 takes 0.5 s. Without a positive speed the flight is 0 and the
    // first pass below lands the potion.
    const double flight = speed > 0 ? distance(p0, p1) / speed : 0;
    const double start = store.tick_ts;
    for (;;) {
        const double p = flight > 0 ? std::min(1.0, (store.tick_ts - start) / flight) : 1.0;
        self->pos->x = p0.x + (p1.x - p0.x) * p;
        // The arc term is 0 at both ends and peaks at p = 0.5, where 4 * 0.25 makes it exactly
        // `arc`.
        self->pos->y = p0.y + (p1.y - p0.y) * p + 4 * arc * p * (1 - p);
        if (p >= 1) break;
        co_await next_tick();
    }
    if (trail && trail->particle_system) trail->particle_system->emit = false;
    queue_sounds(store, free_field(*self, "sound_hit"));
    if ((self->render && !self->render->sprites.empty())) animation_start(self, Name("explota"), std::nullopt, store.tick_ts, false, 1, true);
    if (const std::optional<Name> fx_name = name_of(free_field(*self, "buff_fx"))) {
        if (EntityPtr fx = make_at(store, fx_name->view(), p1)) {
            if (fx->render)
                for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    // The duration counts from the burst, so the growth and the hit animation use up part of it.
    const double hit_ts = store.tick_ts;
    // A tower gone during the flight takes no boost; the potion still bursts.
    tower = find_entity(store, tower->id);
    const double cooldown_factor = num(free_field(*self, "attack_cooldown_factor"), 1);
    const double damage_factor = num(free_field(*self, "damage_factor"), 1);
    const double scale_duration = num(free_field(*self, "scale_duration"));
    const EaseKind easing = [&] {
        const std::string* e = free_field(*self, "scale_easing").if_string();
        return e ? parse_ease(*e).value_or(EaseKind::linear) : EaseKind::linear;
    }();
    Vec2 base{1, 1};
    if (tower) {
        boost(*tower, cooldown_factor, damage_factor, true);
        if (tower->render && !tower->render->sprites.empty())
            base = tower->render->sprites.front()->scale.value_or(Vec2{1, 1});
        // Without a `scale` field the tower eases to its own width.
        const double grown = num(free_field(*self, "scale"), base.x);
        co_await y_scale_tower(store, tower, Vec2{grown, grown}, scale_duration, easing);
    }
    emit_signal(store, "get-your-fix-stage23");
    if ((self->render && !self->render->sprites.empty())) {
        co_await y_animation_wait(store, self);
        // The decal is hidden, not removed, because this coroutine still has to undo the boost.
        self->render->sprites.front()->hidden = true;
    }
    while (!time_reached(store.tick_ts - hit_ts, num(free_field(*self, "duration")))) co_await next_tick();
    if (tower) {
        // Looked up again, since the tower may have left the store during the wait.
        if (EntityPtr still = find_entity(store, tower->id)) boost(*still, cooldown_factor, damage_factor, false);
        co_await y_scale_tower(store, tower, Vec2{base.x, base.x}, scale_duration, easing);
    }
    queue_remove(store, self);
}

}  // namespace

void register_cauldron_behaviours(EntityDb& db) {
    db.scripts()["decal_stage_23_brewer_potion"].update = &decal_stage_23_brewer_potion_update;
}

}  // namespace zq::game
