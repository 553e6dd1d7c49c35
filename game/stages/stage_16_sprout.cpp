// Stage 16's sprout: it shakes now and then and runs off when tapped.

#include <optional>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_16.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_object_kit::set_clickable;
using stage_object_kit::tapped;

Task<> sprout_update(EntityPtr self, Store& store, Ref<MainScript>) {
    double noted = store.tick_ts;
    // Captures the coroutine's locals by reference, so it has to be awaited before sprout_update
    // returns, as both callers do.
    const auto run_off = [&]() -> Task<> {
        for (const char* key : {"sound_tap_in", "sound_tap_out"}) {
            const std::optional<Name> s = name_of(free_field(*self, key));
            // A sound without a name is skipped; "sound_tap_in" takes its delay from
            // "sound_tap_in_frame".
            if (s) queue_sound(store, *s, Value(Table::make_record({{"delay", fts(field(*self, std::string(key) + "_frame"))}})));
        }
        // Comes before the wait, so the sprout stops being clickable while it is still running
        // off.
        set_clickable(*self, false);
        co_await stage_object_kit::play(store, self, "run");
        queue_remove(store, self);
    };
    while (true) {
        if (tapped(*self)) {
            co_await run_off();
            co_return;
        }
        if (time_passed(store.tick_ts - noted, field(*self, "anim_cd", 8))) {
            stage_object_kit::start(self, "shake", false);
            // Holds the last check made in the loop, which tells a tap from the shake simply
            // ending.
            bool tap = false;
            while (!animation_finished(store, self) && !(tap = tapped(*self))) co_await next_tick();
            if (tap) {
                co_await run_off();
                co_return;
            }
            // The pause counts from the end of a shake: with an `anim_cd` of 8 and a shake of 1
            // second, shakes start about 9 seconds apart.
            noted = store.tick_ts;
            stage_object_kit::start(self, "idle", false);
        }
        co_await next_tick();
    }
}


}  // namespace

void register_stage_16_sprout_behaviour(EntityDb& db) {
    db.scripts()["easter_egg_stage_16_sprout"].update = &sprout_update;
}

}  // namespace zq::game
