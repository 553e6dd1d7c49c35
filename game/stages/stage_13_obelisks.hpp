#pragma once
// The obelisks of stage 13. Broken obelisks stand blocked until the sunray
// tower first charges; then the player rebuilds them through their ring. A
// sunray obelisk is charged whenever the tower completes a charge and a tap
// fires its burst of small rays at the foremost enemies. The tower and the
// obelisks speak through events on their entities (an operation's name, its
// argument and a table for the answer), as the tower's other callers do.

#include <string_view>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The obelisk's event the tower calls when its charge completes.
inline constexpr std::string_view k_stage_13_set_charged = "set_charged";
/// The tower's event that answers {answer = true|false}.
inline constexpr std::string_view k_stage_13_is_charged = "is_charged";

/// Registers the broken and the sunray obelisk.
void register_stage_13_obelisk_behaviours(EntityDb& db);
/// Gives the sunray obelisk's template its `set_charged` event.
void bind_stage_13_obelisk_events(EntityDb& db);

}  // namespace zq::game
