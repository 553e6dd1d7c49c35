#pragma once
// `mod_track_fx` [update]: an effect modifier that rides on its target, with
// an intro and an outro, either animations (`animation_start`,
// `animation_end`) or its tween's fade played forwards and backwards (the
// fade time is the time of the second key of the first property), and
// `animation_loop` in between. It ends when the target dies or goes, when a
// `duration` that is not negative has passed, or when the target's path node
// passes `last_node`. Its template's tween must not remove it when it ends.
//
// The modifier holds its target's position record, never the target.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Registers the record.
void register_track_fx_behaviours(EntityDb& db);

/// The fade time of a tween: the time of the second key of its first
/// property; 0 when it has none.
double tween_fade_time(const Tween& tween);

Task<> mod_track_fx_update(EntityPtr self, Store& store, Ref<MainScript> script);

}  // namespace zq::game
