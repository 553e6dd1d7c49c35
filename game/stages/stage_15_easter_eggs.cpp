/*
 * Scripts the tappable objects of a stage as coroutines that move on tick by tick. Each reads its
 * settings from the entity's free fields, polls the tap flag and turns clicking off before its
 * closing animation, so a late tap starts nothing. The spawner makes fish that then run on their
 * own script and remove themselves, either after a second tap, which sends the signal, or when
 * their time is up. The scripts are tied to template names at the end.
 */
#include "game/stages/stage_15_easter_eggs.hpp"

#include <optional>
#include <string>

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::play_sound;
using stage_object_kit::clear_tap;
using stage_object_kit::irand;
using stage_object_kit::play;
using stage_object_kit::start;
using stage_object_kit::tapped;

// A positive frame count is turned by fts into a delay record; zero or less passes an empty Value
// instead. An id that is no name queues nothing.
void delayed_sound(Store& store, const Value& id, double frames) {
    if (const std::optional<Name> s = name_of(id))
        queue_sound(store, *s, frames > 0 ? Value(Table::make_record({{"delay", fts(frames)}})) : Value());
}

// ---- the old well ----

Task<> old_well_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double clock = store.tick_ts;
    const double cd = field(*self, "loop_2_cd", 10);
    bool ended = false;
    while (!ended) {
        if (time_passed(store.tick_ts - clock, cd)) {
            start(self, "loop_2", false);
            // The animation is cut short by a tap: the flag is polled on each tick of it.
            while (!animation_finished(store, self) && !ended) {
                ended = tapped(*self);
                co_await next_tick();
            }
            if (ended) break;
            // The pause is counted from the end of loop_2, not from its start, so the animation's
            // length adds to the time between two runs.
            clock = store.tick_ts;
            start(self, "loop_1");
        }
        ended = tapped(*self);
        if (!ended) co_await next_tick();
    }
    // Both happen before the first wait, so the lid opens once and stays in loop_3.
    clear_tap(*self);
    stage_object_kit::set_clickable(*self, false);
    delayed_sound(store, free_field(*self, "sound_lid_open"), field(*self, "sound_lid_open_frame"));
    const Table* glitches = free_field(*self, "sound_glitch").if_table();
    const Table* frames = free_field(*self, "sound_glitch_frames").if_table();
    if (glitches) {
        // The tables count from 1 and are paired by position: the third sound takes the third
        // frame. A missing frame reads as 0, which means no delay.
        for (std::size_t i = 1; i <= glitches->size(); ++i)
            delayed_sound(store, glitches->get(static_cast<double>(i)),
                          frames ? frames->get(static_cast<double>(i)).number_or(0) : 0);
    }
    co_await play(store, self, "tap");
    start(self, "loop_3");
}

// ---- the three-eyed fish and its spawner ----

Task<> fish_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Taken before the swim up, so that animation uses up part of `duration`.
    const double born = store.tick_ts;
    // Taps while it swims up are no taps: none is kept for later.
    while (!animation_finished(store, self)) {
        clear_tap(*self);
        co_await next_tick();
    }
    start(self, "idle");
    int taps = 0;
    while (true) {
        if (tapped(*self)) {
            clear_tap(*self);
            // The first tap does not wait for its animation, so the second may come while it still
            // plays.
            if (++taps == 1) {
                play_sound(store, *self, "sound_tap_1");
                start(self, "tap", false);
            } else {
                play_sound(store, *self, "sound_tap_2");
                stage_object_kit::set_clickable(*self, false);
                co_await play(store, self, "tap_final");
                emit_signal(store, k_stage_15_fish_signal, self->id);
                queue_remove(store, self);
                co_return;
            }
        }
        // Checked after the taps, so a second tap in the last tick still wins. The first tap does
        // not lengthen the stay.
        if (time_passed(store.tick_ts - born, field(*self, "duration", 8))) {
            stage_object_kit::set_clickable(*self, false);
            co_await play(store, self, "disappear");
            queue_remove(store, self);
            co_return;
        }
        co_await next_tick();
    }
}

Task<> fish_spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<Name> fish_t = name_of(free_field(*self, "fish_t"));
    const Table* points = free_field(*self, "spawn_pos").if_table();
    while (true) {
        if (store.wave_group_number > 6 && fish_t && points && points->size() > 0) {
            // The wait comes before the fish, so the first one is at least min_time late after the
            // seventh group begins. The spawner doesn't ask whether an earlier fish is still
            // there.
            co_await y_wait(store, irand(store, static_cast<int>(field(*self, "min_time", 20)),
                                         static_cast<int>(field(*self, "max_time", 40))));
            const Vec2 at = point_of(points->get(static_cast<double>(irand(store, 1, static_cast<int>(points->size())))))
                                .value_or(where(*self));
            if (EntityPtr fish = make_at(store, fish_t->view(), at)) queue_insert(store, fish);
        }
        co_await next_tick();
    }
}

}  // namespace

void register_stage_15_easter_egg_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["easter_egg_stage_15_old_well"].update = &old_well_update;
    s["easter_egg_stage_15_three_eyed_fish"].update = &fish_update;
    s["controller_easter_egg_stage_15_three_eyed_fish"].update = &fish_spawner_update;
}

}  // namespace zq::game
