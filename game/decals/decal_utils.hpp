#pragma once
// Decals and effects of the game:
// - `decal_utils.track_target_update`: a decal on a unit that shows its
//   front, back or side animation after the unit's own animation name, and
//   leaves with `animation_out` when the unit dies.
// - `animation_in_loop_out.update` (also `decal_utils.animation_in_loop_out_update`):
//   start animation, idle loop for `duration`, end animation, removal.
// - `fx_utils.in_loop_out`: the same for effects, with `loop_time`.
// - `decal_scripted_loop_play.update`: plays the entries of `animations`
//   ({name, pause seconds, plays}) in order, each its number of runs then its
//   pause, for ever.
//
// A tracking decal shares its target's position record, so it holds the
// record, never the target: the record outlives the target, and the routine
// ends when it finds the target gone.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the records.
void register_decal_behaviours(EntityDb& db);

/// Whether `animation` holds `text` and none of `excluded` (one text or a list).
bool animation_matches(std::string_view animation, std::string_view text, const Value& excluded);

Task<> track_target_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> animation_in_loop_out_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> fx_in_loop_out_update(EntityPtr self, Store& store, Ref<MainScript> script);
Task<> decal_scripted_loop_play_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
