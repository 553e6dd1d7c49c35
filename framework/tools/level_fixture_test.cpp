// The fixture level of testdata/level_fixture: every file of it passes the
// data tool's check, and it loads and plays its entities, ranges and patch.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/sim/test_stage.hpp"
#include "framework/templates/templates.hpp"
#include "framework/tools/data_tool.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/level_patches.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

const std::filesystem::path k_fixture = "framework/world/testdata/level_fixture";

TEST(LevelFixture, EveryFilePassesTheDataCheck) {
    // The iteration order of a directory is not fixed, so the files are only counted and checked
    // one by one. The exact count makes an added or lost fixture file show up.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(k_fixture)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 4u);
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        // args holds views, so the path needs a named string that lives until the call is done.
        const std::string path = file.string();
        // Level data is data notation; paths, grid and locations are literals only.
        const bool data = path.ends_with("_data.tbl");
        std::vector<std::string_view> args{"check"};
        if (!data) args.push_back("--literal");
        args.push_back(path);
        std::ostringstream out, err;
        EXPECT_EQ(run_data_tool(args, out, err), 0) << err.str();
        EXPECT_EQ(err.str(), "");
    }
}

// Holds a stage with the loader, path and grid objects that all read the same fixture folder. The
// stage comes first because the members after it take its log hub, and members are built in the
// order they are declared.
struct LevelFixtureTest : ::testing::Test {
    TestStage stage{{&register_components, &register_framework_templates}, /*allow_unbound_hooks=*/true};
    LevelLoader loader{stage.hub, LevelFolders{k_fixture, {}}, {}};
    PathDb paths{stage.hub, k_fixture};
    TerrainGrid grid{stage.hub, GridFolders{k_fixture, {}}};

    // Brings the level up in the given mode and runs one tick, so the tests see it in play. It
    // returns void because ASSERT_TRUE leaves the function with a bare return.
    void load(double mode) {
        stage.store.level_name = "level01";
        stage.store.level_mode = mode;
        stage.store.level = loader.load_level(stage.store, "level01");
        ASSERT_TRUE(stage.store.level);
        // The store gets pointers to members of this fixture, which are set before start so that
        // the stage runs with them.
        stage.store.services.path_db = &paths;
        stage.store.services.grid = &grid;
        // The grid is loaded before the paths, because loading the paths is given a callback that
        // asks the grid for the cell type at a point.
        ASSERT_TRUE(grid.load("level01"));
        ASSERT_TRUE(paths.load("level01", VisibleCoords{0, 1024, 0, 768},
                               [this](double x, double y) { return grid.cell_type(x, y).value; }));
        stage.start({}, {});
        const Table& data = *stage.store.level->data;
        // Entities and invalid ranges come from the level's own data table, so the test covers
        // what the fixture file says and not a copy of it.
        insert_entities(stage.store, data.get("entities_list").as_table());
        insert_invalid_path_ranges(stage.store, data.get("invalid_path_ranges"));
        stage.ticks(1);
    }
};

TEST_F(LevelFixtureTest, LoadsInEveryMode) {
    struct Case {
        double mode;
        std::size_t entities;
        double max_upgrade_level;
    };
    // Both modes are loaded on the same stage, one after the other. Iron mode must end with
    // exactly 5 entities, not 4 + 5 = 9, so nothing of the campaign pass may remain.
    for (const Case c : {Case{GAME_MODE_CAMPAIGN, 4, 5}, Case{GAME_MODE_IRON, 5, 3}}) {
        SCOPED_TRACE(c.mode);
        load(c.mode);
        EXPECT_EQ(stage.store.entities.size(), c.entities) << "the sign stands in iron mode only";
        const StageScript& script = *stage.store.level;
        EXPECT_EQ(script.max_upgrade_level, c.max_upgrade_level);
        EXPECT_EQ(stage.store.level_terrain_type, 1);
        EXPECT_EQ(list_entities(stage.store.entities, "decal_defend_point").size(), 2u);
        const auto bg = list_entities(stage.store.entities, "decal_background");
        // The size is asserted because the next lines index the first element.
        ASSERT_EQ(bg.size(), 1u);
        EXPECT_EQ(bg[0]->render->sprites[0]->name, Name("fixture_background"));
        EXPECT_EQ(bg[0]->render->sprites[0]->z, Z_BACKGROUND);
        const Table& exits = *script.locations->get("exits").as_table();
        EXPECT_EQ(exits.at(1).as_table()->get("id"), Value(1));
        EXPECT_EQ(paths.path_count(), 2);
        // The path has exactly one range, also after the second load, so ranges do not pile up
        // between loads.
        EXPECT_EQ(paths.invalid_ranges(1), (std::vector<InvalidRange>{{1, 3, NF_RALLY}}));
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty log list.
        EXPECT_TRUE(stage.logs(LogLevel::error).empty()) << stage.logs(LogLevel::error).front();
    }
}

// Applies the patch and takes it back, checking three things at each stage: the stone entity, path
// 2 and the grid key. All of them must return to their first state.
TEST_F(LevelFixtureTest, BreakingTheStoneOpensThePathAndTheGrid) {
    load(GAME_MODE_CAMPAIGN);
    ASSERT_FALSE(paths.is_path_active(2));
    // Recounts on each call the entities whose _patch_id is 1, so the same lambda serves before
    // and after the patch.
    const auto stones = [&] {
        std::size_t n = 0;
        for (const auto& [id, e] : stage.store.entities) n += e->extra.get("_patch_id") == Value(1) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(stones(), 1u);
    apply_patch(stage.store, "break_stone");
    // One tick runs after each patch change and before the checks, so they look at the stage after
    // a simulation step.
    stage.ticks(1);
    EXPECT_EQ(stones(), 0u);
    EXPECT_TRUE(paths.is_path_active(2));
    EXPECT_EQ(grid.grid_key(), "broken");
    remove_patch(stage.store, "break_stone");
    stage.ticks(1);
    EXPECT_EQ(stones(), 1u);
    EXPECT_FALSE(paths.is_path_active(2));
    EXPECT_EQ(grid.grid_key(), "default");
}

}  // namespace
}  // namespace zq
