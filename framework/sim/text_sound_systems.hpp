#pragma once
// The `texts` system renders an entity's texts into images when it enters
// the world and frees them when it leaves; the `sound_events` system plays
// its insertion and removal sounds. Both only present: they accept every
// insertion and removal.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// Image group of the text images; the director loads it as an atlas at the
/// store's screen scale.
inline constexpr const char* text_image_group = "temp_game_texts";

/// The `texts` system. Each text of `texts.list` is rendered through
/// `store.services.texts` and registered in `store.services.images`; without
/// either service it does nothing. Free fields of a text it reads, with the
/// default used when absent: `font_name` (""), `font_size` (0),
/// `line_height` (1), `fit_height` (false). It writes `image_name` and
/// `image_group` ("texts") into the text's free fields.
System make_texts_system(LogHub& logs);

/// The `sound_events` system: queues `sound_events.insert` with `insert_args`
/// at insertion, `remove` with `remove_args` at removal, then stops each
/// sound of the free field `remove_stop`. A sound field holds one name or a
/// list of names. Without `store.services.sounds` it does nothing.
System make_sound_events_system(LogHub& logs);

}  // namespace zq
