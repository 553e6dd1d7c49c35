/*
 * Plays an effect on a target in three stages, intro, loop and outro, and then removes it. The
 * update routine looks the target up once to attach to its position, then keeps only its id and
 * finds it anew each tick. The end is tested only in the loop, so a target lost during the intro
 * is noticed once the intro is over.
 */
#include "game/modifiers/track_fx.hpp"

#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/waits.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Until the fade has run: the intro and the outro of a tweened effect.
Task<> y_fade(Store& store, const EntityPtr& self, bool reverse) {
    Tween& t = *self->tween;
    // Restarting the clock makes the fade begin now, in either direction, and clearing `disabled`
    // wakes a tween whose template keeps it off until then.
    t.ts = store.tick_ts;
    t.reverse = reverse;
    t.disabled = false;
    Task<bool> fading = y_wait(store, tween_fade_time(t));
    (void)co_await std::move(fading);
}

// The test for a lost target must come first, since the last line reads through `target`. A
// missing or negative duration never ends the effect. The node test is strict: with `last_node` 8
// it still runs at node 8 and ends at 9.
bool ended(const Store& store, const Entity& self, const EntityPtr& target) {
    if (modkit::gone_or_dead(target)) return true;
    const Modifier& m = *self.modifier;
    if (m.duration && *m.duration >= 0 && time_passed(store.tick_ts - m.ts, *m.duration)) return true;
    return m.last_node && target->nav_path && target->nav_path->ni > *m.last_node;
}

void place_sprite(const Entity& self, const Entity& target) {
    const Ref<Sprite> sprite = first_sprite(self);
    if (!sprite || !target.unit) return;
    const Ref<Sprite> watched = first_sprite(target);
    // A flipped target mirrors the x offset: {3, 20} becomes {-3, 20}. On a health bar only the
    // modifier's own share is mirrored, not the bar's x.
    const double m = watched && watched->flip_x ? -1 : 1;
    const Modifier& mod = *self.modifier;
    if (mod.health_bar_offset && target.health_bar) {
        const Vec2 bar = target.health_bar->offset;
        sprite->offset = {bar.x + mod.health_bar_offset->x * m, bar.y + mod.health_bar_offset->y};
    } else if (mod.use_mod_offset) {
        sprite->offset = {target.unit->mod_offset.x * m, target.unit->mod_offset.y};
    }
}

}  // namespace

// `keys` counts from 0 but the fields of a key from 1: with keys {0, 0} and {0.5, 255} this reads
// the 0.5.
double tween_fade_time(const Tween& tween) {
    if (tween.props.empty() || tween.props.front()->keys.size() < 2) return 0;
    const Table* key = tween.props.front()->keys[1].if_table();
    return key ? key->get(Key(1.0)).number_or(0) : 0;
}

Task<> mod_track_fx_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Set before the intro, so the intro's time counts towards `duration`.
    self->modifier->ts = store.tick_ts;
    EntityPtr target = modkit::target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    const EntityId target_id = target->id;
    target.reset();
    const std::optional<Name> loop = name_field(self->extra, "animation_loop");
    if (self->tween) {
        // A tweened effect already loops while it fades in; an animated one starts its loop after
        // the intro.
        if (loop && first_sprite(*self)) animation_start(self, loop, std::nullopt, store.tick_ts, true);
        Task<> fading = y_fade(store, self, false);
        co_await std::move(fading);
    } else if (const auto start = name_field(self->extra, "animation_start"); start && first_sprite(*self)) {
        Task<> intro = y_animation_play(store, self, start, std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(intro);
    }
    // Heard a second time: the sound-events system played it at insertion.
    if (self->sound_events) queue_sounds(store, self->sound_events->insert, self->sound_events->insert_args);
    while (true) {
        const EntityPtr t = find_entity(store, target_id);
        // Must stay ahead of `place_sprite`, which takes the target by reference.
        if (ended(store, *self, t)) break;
        place_sprite(*self, *t);
        if (loop && first_sprite(*self)) animation_start(self, loop, std::nullopt, store.tick_ts, true);
        co_await next_tick();
    }
    if (self->tween) {
        Task<> fading = y_fade(store, self, true);
        co_await std::move(fading);
    } else if (const auto end = name_field(self->extra, "animation_end"); end && first_sprite(*self)) {
        Task<> outro = y_animation_play(store, self, end, std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(outro);
    }
    queue_remove(store, self);
}

void register_track_fx_behaviours(EntityDb& db) {
    db.scripts().add({
        {"mod_track_fx", {.update = &mod_track_fx_update}},
    });
}

}  // namespace zq::game
