// Stage 21's scenery: the captives in their cage, the slaves who cheer once
// the boss is gone, the decorations that flee from a bombing, the bomb the
// boss throws at the tent and the tent's explosion.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_21_kit.hpp"

namespace zq::game::s21 {
namespace {

// Drives the stage's scenery as independent coroutines, each waiting on a flag, a timer or the end
// of an animation. The captives loop on through their moods, while the slaves and the scared
// decorations idle until a flag on their entity is raised. The bomb and the explosion form a
// chain: the bomb flies, creates the hit effect and hands it the on_hit table as on_cover, and the
// explosion passes that table to run_cover once its picture has had time to cover the camp.
constexpr double k_tired_loop = 66.0 / 30;

// One captive's place in the cycle of fit, calming down and tired loop. loops matters in the tired
// state, and last_fit makes the two fits alternate.
struct Captive {
    std::string state;
    int loops = 1;
    std::string last_fit;
};

std::string captive_anim(std::size_t i, const std::string& state) {
    return "stage_21_princess_captives_" + std::to_string(i + 1) + "_" + state;
}

// Turns a pause in seconds into whole loops of 2.2 s, so the tired animation is never cut midway.
// A drawn pause of 5 s gives 2.27, rounded to 2 loops; short pauses still give 1. Without
// angry_pause both bounds are 3.
int tired_loops(Store& store, const Entity& self) {
    const Table* r = free_field(self, "angry_pause").if_table();
    const double lo = r && r->length() >= 1 ? r->at(1).number_or(3) : 3;
    const double hi = r && r->length() >= 2 ? r->at(2).number_or(lo) : lo;
    return std::max(1, static_cast<int>(std::floor(frandom(store, lo, std::max(lo, hi)) / k_tired_loop + 0.5)));
}

// Changes the state and its animation together. ts may lie in the past, which starts the animation
// partway through; captive i is drawn by sprite i + 1.
void start_state(Store& store, const EntityPtr& self, std::size_t i, Captive& c, const std::string& state, double ts) {
    c.state = state;
    const bool loop = state == "loop_tired";
    if (loop) c.loops = tired_loops(store, *self);
    if (state.starts_with("angry")) c.last_fit = state;
    animation_start(self, Name(captive_anim(i, state)), std::nullopt, ts, loop, i + 1, true);
}

Task<> captives_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const bool play_in = flag(*self, "play_in");
    if (play_in) {
        // The entrance is a shared animation whose end is read from sprite 1, so sprites 2 and 3
        // stay hidden until it is over.
        sprites_hide(self, 2, 3);
        co_await y_play_sounds(store, self, "stage_21_princess_captives_in", free_field(*self, "in_sounds"));
        sprites_show(self, 2, 3);
    }
    std::array<Captive, 3> cs;
    std::array<std::string, 3> first;
    bool any_one = false;
    for (std::string& f : first) {
        f = frandom(store, 0, 1) < 0.5 ? "angry_1" : "angry_2";
        any_one = any_one || f == "angry_1";
    }
    // If all three drew angry_2, one is switched, so at least one captive starts with angry_1.
    if (!any_one) first[static_cast<std::size_t>(stage_object_kit::irand(store, 0, 2))] = "angry_1";
    for (std::size_t i = 0; i < 3; ++i) {
        if (play_in) {
            start_state(store, self, i, cs[i], first[i], store.tick_ts);
        } else {
            cs[i].last_fit = first[i];
            // Each loop is backdated by up to one length, so the three captives aren't in step.
            // first serves here as the previous fit, so the first one shown is the other.
            start_state(store, self, i, cs[i], "loop_tired", store.tick_ts - frandom(store, 0, k_tired_loop));
        }
    }
    while (true) {
        co_await next_tick();
        for (std::size_t i = 0; i < 3; ++i) {
            Captive& c = cs[i];
            if (c.state == "loop_tired") {
                if (animation_finished(store, self, i + 1, c.loops))
                    start_state(store, self, i, c, c.last_fit == "angry_1" ? "angry_2" : "angry_1", store.tick_ts);
            } else if (animation_finished(store, self, i + 1)) {
                // Handles the two states played once: a fit leads to in_tired, and in_tired to
                // loop_tired. A full round is thus loop_tired, angry_1, in_tired, loop_tired,
                // angry_2.
                start_state(store, self, i, c, c.state == "in_tired" ? "loop_tired" : "in_tired", store.tick_ts);
            }
        }
    }
}

// Waits for no_boss, cheers once and settles into the final idle. Needs delayed_play, which
// supplies both animations. With _no_boss_start set the cheer is skipped, for a stage where the
// boss is already gone.
Task<> slaves_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, std::nullopt, true);
    while (!dp_flag(*self, "no_boss")) co_await next_tick();
    DelayedPlay& dp = *self->delayed_play;
    if (!flag(*self, "_no_boss_start"))
        co_await y_animation_play(store, self, dp.play_animation, std::nullopt, store.tick_ts, 1);
    animation_start(self, dp.idle_animation.value_or(Name("idle")), std::nullopt, store.tick_ts, true, std::nullopt, true);
}

Task<> scared_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, std::nullopt, true);
    while (!flag(*self, "scared")) co_await next_tick();
    co_await y_animation_play(store, self, Name("scared"), std::nullopt, store.tick_ts, 1);
    // With scared_hold the decoration stays on the last frame of its animation; otherwise it fades
    // from its current alpha and is hidden, though the entity remains in the store.
    if (flag(*self, "scared_hold")) co_return;
    Sprite& s = *self->render->sprites.front();
    const double from = s.alpha, time = field(*self, "scared_fade_out", fts(3)), start = store.tick_ts;
    while (true) {
        const double phase = time > 0 ? std::clamp((store.tick_ts - start) / time, 0.0, 1.0) : 1.0;
        s.alpha = from * (1 - phase);
        if (phase >= 1) break;
        co_await next_tick();
    }
    sprites_hide(self);
}

Task<> bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Without a start point the bomb leaves from where it stands; without a target it rises and
    // falls on the spot.
    const Vec2 from = point_of(free_field(*self, "from")).value_or(where(*self));
    const Vec2 to = point_of(free_field(*self, "to")).value_or(from);
    // The floor of 0.01 keeps the division below from dividing by zero.
    const double T = std::max(0.01, field(*self, "flight_time", 1)), arc = field(*self, "arc_height"),
                 spin = field(*self, "rotation_speed"), start = store.tick_ts;
    while (true) {
        const double phase = std::clamp((store.tick_ts - start) / T, 0.0, 1.0);
        // A straight line plus a parabola that is zero at both ends and peaks at arc halfway. With
        // an arc of 100, a quarter of the way adds 75 and half adds 100.
        stage_08_kit::put_at(*self, {from.x + (to.x - from.x) * phase, from.y + (to.y - from.y) * phase + arc * 4 * phase * (1 - phase)});
        if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->r += spin * store.tick_length;
        if (phase >= 1) break;
        co_await next_tick();
    }
    stage_08_kit::play_sound(store, *self, "hit_sound");
    if (EntityPtr fx = make_at(store, free_field(*self, "hit_fx").string_or(""), to)) {
        // The table is attached before the insert, so the effect's script finds it when it starts.
        fx->extra.set("on_cover", free_field(*self, "on_hit"));
        queue_insert(store, fx);
    }
    set(*self, "hit", true);
    queue_remove(store, self);
}

Task<> destroy_camp_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("run"), std::nullopt, store.tick_ts, false, std::nullopt, true);
    const Value cover = free_field(*self, "on_cover");
    if (cover.is_table()) {
        // The wait counts from the start of "run", so the scenery is changed behind the explosion
        // rather than in plain view.
        co_await y_wait(store, field(*self, "cover_time"));
        run_cover(store, cover);
    }
    // Lets the rest of "run" play before the loop replaces it.
    co_await y_animation_wait(store, self);
    animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, std::nullopt, true);
    co_await y_wait(store, field(*self, "hold"));
    co_await y_fade_out_and_go(store, self);
}

}  // namespace

void register_deco_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[std::string(k_captives)].update = &captives_update;
    t[std::string(k_slaves)].update = &slaves_update;
    t["decal_stage_21_scared"].update = &scared_update;
    t["decal_stage_21_kingpin_bomb"].update = &bomb_update;
    t["fx_stage_21_destroy_camp"].update = &destroy_camp_update;
}

}  // namespace zq::game::s21
