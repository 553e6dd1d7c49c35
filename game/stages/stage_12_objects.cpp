// Stage 12's smaller objects: troll warriors that come down on a rope and
// join the road, a torch, a small troll and a campfire that answer taps,
// and the vases whose breaking a tracker counts for the achievement.

#include <string>
#include <utility>

#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_12.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stage_rappel.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// ---- the rappelling troll ----

Task<> troll_rappel_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The troll entity exists only for the descent. Landing reads its spawn_t and its state, so it
    // comes before the entity is queued for removal; rope and shadow may each be missing.
    Task<RappelDescent> descent = y_rappel_descend(store, self);
    const RappelDescent down = co_await std::move(descent);
    if (down.string) rappel_release(*down.string);
    rappel_land(store, *self, self->extra.get("spawn_t").string_or(""));
    if (down.shadow) queue_remove(store, down.shadow);
    queue_remove(store, self);
}

// ---- the decorations ----

Task<> torch_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The animation set at the start is remembered as the one to return to, so the torch needs at
    // least one sprite by then.
    const Name idle = self->render->sprites.front()->name;
    const std::string on_tap(self->extra.get("anim_on_tap").string_or("tap"));
    while (true) {
        if (kit::tapped(*self)) {
            co_await kit::play(store, self, on_tap);
            kit::start(self, idle.view());
            // Taps made while it played are dropped.
            kit::clear_tap(*self);
        }
        co_await next_tick();
    }
}

Task<> trollcito_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int taps = 0;
    while (true) {
        if (kit::tapped(*self)) {
            // Cleared before the animation, unlike the torch: a tap made while it plays is kept
            // and answered on the next pass.
            kit::clear_tap(*self);
            ++taps;
            // Taps alternate: the first plays click_1 and rests in idle_2, the second plays
            // click_2, rests in idle_1 and sets the count back to 0, so a third acts like the
            // first.
            if (taps == 1) {
                co_await kit::play(store, self, "click_1");
                kit::start(self, "idle_2");
            } else {
                co_await kit::play(store, self, "click_2");
                kit::start(self, "idle_1");
                taps = 0;
            }
        }
        co_await next_tick();
    }
}

Task<> campfire_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int taps = 0;
    while (true) {
        if (kit::tapped(*self)) {
            kit::clear_tap(*self);
            ++taps;
            // Taps one and two give the same answer. The third plays click_3, leaves idle_4 on
            // screen for good and ends the routine, so the count never has to be reset.
            if (taps < 3) {
                co_await kit::play(store, self, "click_1_y_2");
                kit::start(self, "idle_1_2_y_3");
            } else {
                co_await kit::play(store, self, "click_3");
                kit::start(self, "idle_4");
                kit::set_clickable(*self, false);
                co_return;
            }
        }
        co_await next_tick();
    }
}

// ---- the vases and their tracker ----

Task<> vase_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!kit::tapped(*self)) co_await next_tick();
    // A vase answers one tap only: it stops being clickable before anything else happens, and the
    // routine ends after the break animation.
    kit::clear_tap(*self);
    kit::set_clickable(*self, false);
    // Counted before the animation, so the tracker doesn't wait for it. Reading and writing happen
    // without a wait between them, so two vases broken in the same tick both count. Without a
    // tracker the vase still breaks.
    if (const EntityPtr tracker = s35_find(store, self->extra.get("achievement_tracker").string_or("")))
        tracker->extra.set("broken_vases", tracker->extra.get("broken_vases").number_or(0) + 1);
    queue_sounds(store, self->extra.get("sound_click"));
    co_await kit::play(store, self, "click");
}

Task<> wreak_havoc_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::string vase_t(self->extra.get("vase_t").string_or("decal_stage_12_vase"));
    // Counted once, when the tracker starts, so the vases must be in the store by then. With 5 of
    // them it waits while broken_vases is 4 and signals at 5.
    const double vases = static_cast<double>(find_all_t(&store, vase_t, true).size());
    // Without this check a stage with no vases would signal at once, since 0 broken is not less
    // than 0. Instead the tracker just removes itself.
    if (vases >= 1) {
        while (self->extra.get("broken_vases").number_or(0) < vases) co_await next_tick();
        emit_signal(store, "wreak-havoc-stage12");
    }
    queue_remove(store, self);
}

}  // namespace

void register_stage_12_object_behaviours(EntityDb& db) {
    // Each key must match its template's name. The vase's is also the default that the tracker
    // searches for, so renaming one means changing both.
    BehaviourTable& t = db.scripts();
    t["decal_stage_12_troll_warrior_rappel_spawn"].update = &troll_rappel_update;
    t["decal_stage_12_torch"].update = &torch_update;
    t["decal_stage_12_trollcito"].update = &trollcito_update;
    t["decal_stage_12_campfire"].update = &campfire_update;
    t["decal_stage_12_vase"].update = &vase_update;
    t["controller_stage_12_wreak_havoc_achievement"].update = &wreak_havoc_update;
}

}  // namespace zq::game
