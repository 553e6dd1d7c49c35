#pragma once
// The levels folder of a stage: where behaviours read the level data files
// their entities name (the mega spawner's schedules, the taunts files). One
// source for all of them, the path database's folder, so that a stage run
// from another working directory (the headless runner, the tests) reads its
// own level's files. Each reader keeps its own check that a name from data
// is a plain file name of that folder.

#include <filesystem>

#include "framework/sim/store.hpp"
#include "framework/world/paths.hpp"

namespace zq {

/// The folder the stage's paths were read from; "data/levels" under the
/// working directory for a stage without a path database.
inline std::filesystem::path stage_levels_dir(const Store& store) {
    if (store.services.path_db) return store.services.path_db->levels_dir();
    return std::filesystem::path("data") / "levels";
}

}  // namespace zq
