#pragma once
// A test stage for the runner's tests and benchmarks (test data, not game
// content): framework/tools/testdata/sim_fixture holds one straight path,
// two build spots and one wave of five fixture enemies; the templates here
// give an archer tower that can be built on the spots and the enemy.

#include <filesystem>

#include "framework/entity/entity_db.hpp"
#include "framework/tools/stage_runner.hpp"

namespace zq {

/// The fixture's data folder, relative to the source folder.
inline const std::filesystem::path k_stage_fixture_dir = "framework/tools/testdata/sim_fixture";

/// "tower_holder", "tower_archer_fixture" and "enemy_fixture", on the framework's bases.
void register_stage_fixture_templates(EntityDb& db);

/// The framework's components, behaviours and templates, then the fixture's.
StageProgram stage_fixture_program();

}  // namespace zq
