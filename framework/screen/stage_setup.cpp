/*
 * Builds a stage's world first, then a store whose services point into that world, and loads the
 * level last, once the store is filled in.
 */
#include "framework/screen/stage_setup.hpp"

#include <utility>

namespace zq {

// The folders member is declared first, so it is initialised before the members built from it;
// they read the member because f has been moved from.
StageWorld::StageWorld(LogHub& logs, StageFolders f, StageScriptTable scripts)
    : folders(std::move(f)),
      loader(logs, LevelFolders{folders.levels, {}}, std::move(scripts)),
      paths(logs, folders.levels),
      grid(logs, GridFolders{folders.levels, {}}),
      waves(logs, folders.waves, folders.developer_build),
      difficulty(logs),
      modes(logs, folders.data_dir) {}

LevelSystemParts StageWorld::level_parts(GameCamera* camera) {
    LevelSystemParts parts;
    parts.difficulty = &difficulty;
    parts.modes = &modes;
    parts.camera = camera;
    parts.levels_dir = folders.levels;
    return parts;
}

std::unique_ptr<Store> make_stage_store(StageWorld& world, const StageServices& shared, const StageIdentity& id) {
    auto store = std::make_unique<Store>();
    StageServices& sv = store->services;
    // This assignment replaces the whole set, so it comes before the world's own pointers, which
    // it would otherwise overwrite.
    sv = shared;
    sv.path_db = &world.paths;
    sv.grid = &world.grid;
    sv.waves = &world.waves;
    // The program's own tree when it gives one, else the world's, which owns nothing.
    if (!sv.upgrades) sv.upgrades = &world.upgrades;
    sv.index = &world.index;
    store->level_name = id.level_name;
    store->level_idx = id.level_idx;
    store->level_mode = id.mode;
    store->level_difficulty = id.difficulty;
    store->level = world.loader.load_level(*store, id.level_name);
    return store;
}

StageSession make_stage_session(LogHub& logs, StageFolders folders, StageScriptTable scripts,
                                const StageServices& shared, const StageIdentity& id) {
    StageSession s;
    // The world lives on the heap, so the store's pointers into it stay valid when the session is
    // moved.
    s.world = std::make_unique<StageWorld>(logs, std::move(folders), std::move(scripts));
    s.store = make_stage_store(*s.world, shared, id);
    return s;
}

}  // namespace zq
