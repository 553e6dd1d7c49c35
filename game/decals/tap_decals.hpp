#pragma once
// Decorations of the game that answer taps (the GUI sets `ui.clicked`):
// - `decal_utils.animation_on_tap_update`: plays `tap_anim`
//   (`tap_anim_play_times` runs) on each tap, then `loop_anim` unless
//   `no_loop_anim`; `tap_disables` makes it unclickable, `tap_ends` ends it.
// - `delayed_play_zq5.update`: plays after one drawn delay, over and over,
//   and rewards `required_clicks` taps (sound, effect, animation,
//   achievements); with `click_interrupts` a tap cuts a play short and counts.
// - `click_play_and_idle.update`: after `required_clicks` taps plays its
//   animation, then idles or hides; may grant an achievement.
// - `decal_utils.censor_cn_insert`: refuses the decoration when the build's
//   features switch `no_copyrighted_easter_eggs` on.
//
// Taps made while a reaction plays are dropped, never counted towards the
// next one. Free fields: tap_sound, tap_anim, tap_anim_play_times, loop_anim,
// no_loop_anim, tap_disables, tap_ends on the entity; start_min_delay,
// start_max_delay, start_fixed_delay, click_tweens, achievement_inc on the
// delayed_play record; clicked_sound on the click_play record.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records.
void register_tap_decal_behaviours(EntityDb& db);

bool censor_cn_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> animation_on_tap_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> delayed_play_zq5_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> click_play_and_idle_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
