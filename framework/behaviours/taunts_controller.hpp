#pragma once
// The taunts controller (`taunts_controller`): shows speech bubbles of the
// entity's `taunts` sets at the times its taunts file gives, per game mode
// and wave. The file is `<load_file>` in the stage's levels folder
// (levels_folder.hpp), read in the data notation; a name without an
// extension gets ".tbl", and a name that would leave the folder is refused.
// Its `sequence` maps game mode -> wave number (0 before the first wave) ->
// list of groups {time, set or list of sets, index (0 draws one), repeat}.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers `taunts_controller` on the shared behaviour table (called from
/// register_decor_behaviours, decor.hpp).
void register_taunts_controller(EntityDb& db);

}  // namespace zq
