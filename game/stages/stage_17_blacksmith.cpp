// The blacksmith of stage 17: he hammers now and then; once tapped, he
// turns to another idle for the rest of the stage and answers no more taps.

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_object_kit::clear_tap;
using stage_object_kit::tapped;

Task<> blacksmith_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double every = stage_08_kit::field(*self, "loop_time", 8);
    double noted = store.tick_ts;
    bool hammering = false;
    while (!tapped(*self)) {
        if (hammering && animation_finished(store, self)) {
            hammering = false;
            animation_start(self, Name("loop"), std::nullopt, store.tick_ts, false);
            noted = store.tick_ts;
        } else if (!hammering && time_passed(store.tick_ts - noted, every)) {
            hammering = true;
            animation_start(self, Name("hamer"), std::nullopt, store.tick_ts, false);
        }
        co_await next_tick();
    }
    clear_tap(*self);
    co_await y_animation_play(store, self, Name("click"), std::nullopt, store.tick_ts);
    animation_start(self, Name("idle_yunke"), std::nullopt, store.tick_ts, true);
    stage_object_kit::set_clickable(*self, false);
}

}  // namespace

void register_stage_17_blacksmith_behaviours(EntityDb& db) {
    db.scripts()["stage_17_blacksmith"].update = &blacksmith_update;
}

}  // namespace zq::game
