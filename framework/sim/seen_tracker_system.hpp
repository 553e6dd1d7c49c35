#pragma once
// The `seen_tracker` system: remembers in the save slot which towers and
// enemies the player has met, so first-meeting notices show once per player,
// not once per stage.

#include <string_view>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// Marks a template seen in `store.seen` (made when missing) and sets
/// `store.seen_dirty`; answers whether the mark is new. A second mark of one
/// name changes nothing.
bool mark_seen(Store& store, std::string_view template_name);

/// Whether the template is marked seen.
bool is_seen(const Store& store, std::string_view template_name);

/// The `seen_tracker` system. `init` takes the active slot's `seen` table as
/// `store.seen` (a new one when it has none); each tower or enemy inserted is
/// marked unless it has the free field `ignore_seen_tracker`; a tick after a
/// new mark writes `store.seen` into the slot and saves it, so the slot is
/// written at most once per tick. Without an active slot the marks wait.
System make_seen_tracker_system(LogHub& logs);

}  // namespace zq
