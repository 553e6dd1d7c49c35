#pragma once
// The game's load list as every program plays it, apart from the window
// program's wiring: the headless players link only this and the stage
// runner, not the screens, the GUI or the editor.

#include <filesystem>
#include <string_view>
#include <vector>

#include "framework/entity/entity_db.hpp"

namespace zq {

/// The name of the file whose presence in a data folder adds the runner's
/// test stage templates to the registry (test data, never game content).
inline constexpr std::string_view k_test_stage_marker = "test_stage_templates";

/// What every run loads: the game's registrations, plus the runner's test
/// stage templates when `data_dir` holds the test stage marker. The
/// registrations read the game's templates and balance from `data_dir` when
/// it holds the game's data, else from the checkout's data/ (a folder of the
/// test stage has only that stage's files), never from the working folder.
std::vector<Registration> zq6_registrations(const std::filesystem::path& data_dir);

}  // namespace zq
