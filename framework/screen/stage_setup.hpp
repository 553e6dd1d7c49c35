#pragma once
// What one stage owns besides the game screen: the level loader, the paths,
// the terrain grid, the waves, the patchers, the upgrade tree and the
// spatial index, and the store made for a level from them and from the
// program's shared services. The director makes one for every stage it
// queues; the headless runner makes one for its run.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/store.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/stage/level_system.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {

/// Where a stage's files are.
struct StageFolders {
    std::filesystem::path data_dir;            ///< the game's data folder: `modes.tbl`
    std::filesystem::path levels;              ///< level files
    std::vector<std::filesystem::path> waves;  ///< wave files, first folder first
    bool developer_build = false;              ///< a developer's wave sheet may replace the files
};

/// The stage's own world services; they outlive its store.
struct StageWorld {
    /// Lines go to `logs`, which must outlive the world.
    StageWorld(LogHub& logs, StageFolders folders, StageScriptTable scripts);

    StageFolders folders;
    LevelLoader loader;
    PathDb paths;
    TerrainGrid grid;
    WaveDb waves;
    DifficultyPatcher difficulty;
    ModePatcher modes;
    UpgradeTree upgrades;
    SpatialIndex index;

    /// The level system's parts over this world; `camera` is the game
    /// screen's (none: the start position is not applied).
    LevelSystemParts level_parts(GameCamera* camera = nullptr);
};

/// Which stage, in which mode and difficulty.
struct StageIdentity {
    std::string level_name;  ///< "level07"
    double level_idx = 0;
    double mode = 1;        ///< GAME_MODE_*
    double difficulty = 2;  ///< DIFFICULTY_*
};

/// A stage ready for the game screen: its world and its store, the store
/// destroyed first.
struct StageSession {
    std::unique_ptr<StageWorld> world;
    std::unique_ptr<Store> store;

    StageSession() = default;
    StageSession(StageSession&&) = default;
    StageSession& operator=(StageSession&&) = default;
    ~StageSession() { store.reset(); }
};

/// The store of a level: its identity, `shared` (the program's registry,
/// signals, random source, logs, slots, settings, media) with the world's
/// paths, grid, waves, upgrades and spatial index in, and its stage script
/// loaded. The store's `level` is none when the level does not load.
std::unique_ptr<Store> make_stage_store(StageWorld& world, const StageServices& shared, const StageIdentity& id);

/// A world over `folders` and the store of `id` in it.
StageSession make_stage_session(LogHub& logs, StageFolders folders, StageScriptTable scripts,
                                const StageServices& shared, const StageIdentity& id);

}  // namespace zq
