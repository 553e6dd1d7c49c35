#pragma once
// The level-file check of a stage's start: what the stage script says it
// needs of its level files (StageScript::needs) against the files loaded
// for the run's mode: patches and grids by name, manual waves of the sheet,
// entities the level data places, paths long enough, wave groups enough.

#include <string>
#include <vector>

#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq {

/// One line per need of `script` that the loaded level files of the run's
/// mode do not meet ("lacks the level patch break_stones"); empty when all are met.
std::vector<std::string> missing_level_needs(const StageScript& script, const Store& store);

}  // namespace zq
