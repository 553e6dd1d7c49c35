/*
 * Runs scripted decals as coroutines that take their settings from the entity's free fields and
 * suspend between ticks. One routine follows a unit and mirrors its animation; two play a start, a
 * timed loop and an end, skipping a phase whose name field is absent; one cycles through a list
 * without end. All but the last queue their own entity for removal when done. Templates reach the
 * routines by the names registered at the bottom.
 */
#include "game/decals/decal_utils.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

// Free-field keys of one facing: the animation to show, the text to look for in the target's
// animation name, the text or list that rules it out, and a sort offset.
struct Kind {
    const char* animation;
    const char* text;
    const char* exclude;
    const char* sort_offset;
};
constexpr Kind k_kinds[] = {
    {"animation_front", "string_front", "exclude_front", "sort_y_offset_front"},
    {"animation_back", "string_back", "exclude_back", "sort_y_offset_back"},
    {"animation_side", "string_side", "exclude_side", "sort_y_offset_side"},
};

// A sprite index counted from 1: a missing field or a value below 1 gives 1, and a fraction is cut
// off, so 2.7 gives 2.
std::size_t index_field(const Entity& e, std::string_view key) {
    const double n = e.extra.get(key).number_or(1);
    return n >= 1 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

// Plain substring tests, case included: "walkingUp" holds "walk" but is refused when "Up" is
// excluded. A value that is neither text nor table excludes nothing, and list items that are not
// text are skipped.
bool animation_matches(std::string_view animation, std::string_view text, const Value& excluded) {
    if (animation.find(text) == std::string_view::npos) return false;
    if (const std::string* one = excluded.if_string()) return animation.find(*one) == std::string_view::npos;
    if (const Table* list = excluded.if_table())
        for (const Value& v : list->array())
            if (const std::string* s = v.if_string(); s && animation.find(*s) != std::string_view::npos) return false;
    return true;
}

// Needs `target_id` set before the routine starts; when the target, its position or the decal's
// sprite is missing, the decal is removed at once.
Task<> track_target_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<double> id = number_field(self->extra, "target_id");
    EntityPtr target = id ? find_entity(store, static_cast<EntityId>(*id)) : nullptr;
    const Ref<Sprite> sprite = first_sprite(*self);
    if (!target || !target->pos || !sprite) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    const Ref<Sprite> watched = first_sprite(*target);
    for (const Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    // Held by id: the decal never keeps its target alive, only the shared position record.
    const EntityId target_id = target->id;
    target.reset();
    while (true) {
        // Looked up afresh each tick, since the target may have left the store while this routine
        // was suspended.
        const EntityPtr t = find_entity(store, target_id);
        if (!t || is_dead(*t)) {
            const std::optional<Name> out = name_field(self->extra, "animation_out");
            // A dead unit still in the store gets the leaving animation; one already gone ends the
            // decal without it.
            if (t && out) {
                Task<> leaving = y_animation_play(store, self, *out, watched ? std::optional<bool>(watched->flip_x)
                                                                                : std::nullopt,
                                                  store.tick_ts, 1, 1);
                co_await std::move(leaving);
            }
            break;
        }
        if (watched && self->extra.get("flip").truthy()) sprite->flip_x = watched->flip_x;
        for (const Kind& k : k_kinds) {
            const std::optional<Name> anim = name_field(self->extra, k.animation);
            const std::optional<Name> text = name_field(self->extra, k.text);
            // Skipping the animation already on show keeps it from restarting every tick. There is
            // no early exit, so if two kinds match, the later row in the table wins.
            if (!anim || !text || !watched || sprite->name == *anim) continue;
            if (!animation_matches(watched->name.view(), text->view(), self->extra.get(k.exclude))) continue;
            animation_start(self, *anim, sprite->flip_x, store.tick_ts, true, 1);
            if (const auto offset = number_field(self->extra, k.sort_offset)) sprite->sort_y_offset = *offset;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Phases run strictly in turn: optional delay, start, idle, end, removal. The sprites are shown
// only after the delay, so a template may begin hidden.
Task<> animation_in_loop_out_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const auto delay = number_field(self->extra, "delay_animation_start")) {
        Task<bool> waiting = y_wait(store, *delay);
        (void)co_await std::move(waiting);
    }
    if (const Ref<Sprite> s = first_sprite(*self)) s->animated = true;
    sprites_show(self);
    if (const auto start = name_field(self->extra, "animation_start")) {
        Task<> playing = y_animation_play(store, self, *start, std::nullopt, store.tick_ts, 1,
                                          index_field(*self, "start_sprite_idx"));
        co_await std::move(playing);
    }
    if (const auto idle = name_field(self->extra, "animation_idle")) {
        animation_start(self, *idle, std::nullopt, store.tick_ts, true, index_field(*self, "idle_sprite_idx"),
                        self->extra.get("idle_force_ts").truthy());
        self->extra.set("ts", store.tick_ts);
        // Without `duration` the wait is given 0, so the idle phase is set up but not held.
        const double duration = self->extra.get("duration").number_or(0);
        Task<bool> idling = y_wait(store, duration);
        (void)co_await std::move(idling);
    }
    if (const auto end = name_field(self->extra, "animation_end")) {
        Task<> playing = y_animation_play(store, self, *end, std::nullopt, store.tick_ts, 1,
                                          index_field(*self, "end_sprite_idx"));
        co_await std::move(playing);
    }
    queue_remove(store, self);
}

// Differs from the decal routine in having no delay, no sprite indices and no un-hiding; it also
// sets the first sprite looping and restamps it before the loop animation starts.
Task<> fx_in_loop_out_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const auto in = name_field(self->extra, "animation_in")) {
        Task<> playing = y_animation_play(store, self, *in, std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(playing);
    }
    if (const auto loop = name_field(self->extra, "animation_loop")) {
        if (const Ref<Sprite> s = first_sprite(*self)) {
            s->loop = true;
            s->ts = store.tick_ts;
        }
        animation_start(self, *loop, std::nullopt, store.tick_ts, true);
        Task<bool> looping = y_wait(store, self->extra.get("loop_time").number_or(0));
        (void)co_await std::move(looping);
    }
    if (const auto end = name_field(self->extra, "animation_end")) {
        Task<> playing = y_animation_play(store, self, *end, std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(playing);
    }
    queue_remove(store, self);
}

Task<> decal_scripted_loop_play_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Table* entries = self->extra.get("animations").if_table();
    while (true) {
        if (entries && first_sprite(*self)) {
            for (const Value& v : entries->array()) {
                const Table* entry = v.if_table();
                if (!entry) continue;
                const std::string* name = entry->get(Key(1.0)).if_string();
                // Entries are read by position: 1 is the name, 2 the pause, 3 the runs. A missing
                // or smaller count becomes one run, so {"b", 0.5} plays once and then rests half a
                // second.
                const double plays = std::max(1.0, entry->get(Key(3.0)).number_or(1));
                if (name) {
                    Task<> playing = y_animation_play(store, self, Name(*name), std::nullopt, store.tick_ts, plays);
                    co_await std::move(playing);
                }
                Task<bool> pause = y_wait(store, entry->get(Key(2.0)).number_or(0));
                (void)co_await std::move(pause);
            }
        }
        // Also yields when there is nothing to play; without it the endless loop would never give
        // control back.
        co_await next_tick();
    }
}

void register_decal_behaviours(EntityDb& db) {
    // The owl tower's long-shot decal reaches the same routine under this name.
    db.scripts().add({
        {"decal_utils_track_target", {.update = &track_target_update}},
        {"animation_in_loop_out", {.update = &animation_in_loop_out_update}},
        {"decal_utils_animation_in_loop_out", {.update = &animation_in_loop_out_update}},
        {"fx_utils_in_loop_out", {.update = &fx_in_loop_out_update}},
        {"decal_scripted_loop_play", {.update = &decal_scripted_loop_play_update}},
    });
}

}  // namespace zq::game
