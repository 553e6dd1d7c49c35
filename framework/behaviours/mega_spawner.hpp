#pragma once
// The mega spawner (`mega_spawner`; "points_spawner" in its log lines): a
// level object that spawns enemies by its own schedule beside the waves, at
// named spawn points that may lie off the paths, in groups of points, in
// packs, or by handing data to the stage's named spawners. Its schedule
// file `<load_file>.tbl` lies in the stage's levels folder (the path
// database's) and is read in the literal notation; a `load_file` that is
// not a plain name (letters, digits, `_`, `-`) is refused, so data never
// names a file outside that folder. Its editor twin
// `editor_mega_spawner` draws the spawn points as arrows.
//
// Entity free fields: `load_file`, `manual_wave` (a wave number run instead
// of the stage's), `interrupt`, and from the file `spawner_points`,
// `spawner_groups`, `spawner_packs`, `spawner_waves` (the stage mode's
// waves); the editor twin keeps its arrows' ids in `_shapes`.

#include <filesystem>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Registers mega_spawner and editor_mega_spawner on the shared table.
void register_mega_spawner_behaviours(EntityDb& db);

/// The schedule file of a `load_file` in `levels_dir`; empty for a name
/// that is not plain.
std::filesystem::path mega_spawner_file(const std::filesystem::path& levels_dir, std::string_view load_file);

}  // namespace zq
