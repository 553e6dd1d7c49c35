/*
 * Exercises terrain grids from outside: loading grid files, reading and writing cells, finding
 * routes, editing and saving, and the KeptCell memo over cell reads. A Stage ties a log hub, a
 * capturing sink and a TerrainGrid together, so a test can compare answers and also the log lines
 * gathered since the last clear. Grids come from data files through load, or are painted cell by
 * cell through init_grid and set_cell. Cell numbers start at 1 in get_cell and set_cell but at 0
 * in the vectors of grid(), so cell (3, 2) is grid()[2][1]. Tests that write files do so in
 * scratch folders, which they remove at their end.
 */
#include "framework/world/terrain_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"

namespace zq {
namespace {

// A relative path, so the tests find their data only when the working directory is the root that
// holds framework/.
const char* const k_testdata = "framework/world/testdata";
constexpr std::uint32_t LAND = TERRAIN_LAND;
constexpr std::uint32_t WATER = TERRAIN_WATER;

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// A grid database with its log lines captured at debug level.
struct Stage {
    // Must stay above gr: members are built in declaration order, and the constructor hands this
    // hub to gr. In the reverse order of destruction the grid also ends before the hub.
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    TerrainGrid gr;

    // The defaults give a grid that reads the test data, has no source folder and has the
    // developer switch off. Tests of the writers pass their own switch, and those that save also
    // pass a source folder.
    explicit Stage(bool dev_tools = false, std::filesystem::path levels = k_testdata, std::filesystem::path source = {})
        : gr(hub, GridFolders{std::move(levels), std::move(source)}, dev_tools) {
        hub.add_sink(capture);
    }
    // Returns the texts of one level only, so an expected list of errors is not disturbed by debug
    // or warning lines around it.
    std::vector<std::string> lines(LogLevel level) const { return capture->texts(level); }

    // A w x h grid at the origin, every cell `value`.
    void field(int w, int h, std::uint32_t value) {
        // A failed ASSERT returns from this helper only. The calling test is marked as failed but
        // goes on with whatever grid it has.
        ASSERT_TRUE(gr.init_grid(w, h, 0, 0));
        for (int i = 1; i <= w; ++i) {
            for (int j = 1; j <= h; ++j) gr.set_cell(i, j, value);
        }
    }
};

// The centre of cell (i, j) of a grid at the origin.
Vec2 at(int i, int j) {
    // Cells are 16 units wide and numbered from 1, so cell (3, 3) spans 32 to 48 on both axes and
    // its centre is 16 * 3 - 8 = 40.
    return Vec2{16.0 * i - 8, 16.0 * j - 8};
}

// A scratch folder of this test, emptied first.
std::filesystem::path scratch(const std::string& name) {
    // The folder depends on the name alone, so two tests sharing a name would delete each other's
    // files. Emptying it first also clears what a run that stopped early left behind.
    const auto dir = std::filesystem::temp_directory_path() / ("zq_grid_test_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string slurp(const std::filesystem::path& file) {
    // Binary mode keeps line ends as they are on disk. In text mode some platforms translate them,
    // and the exact comparison of a saved file would no longer test its bytes.
    std::ifstream in(file, std::ios::binary);
    return read_open_file(in, file);
}

TEST(TerrainGrid, LoadsTheDefaultAndTheNamedGrids) {
    Stage s;
    // load takes the level name and adds "_grid.tbl" itself, as the error texts and the level77
    // file in other tests show.
    ASSERT_TRUE(s.gr.load("grid_small"));
    EXPECT_EQ(s.gr.grid_key(), "default");
    EXPECT_EQ(s.gr.ox(), -32);
    EXPECT_EQ(s.gr.oy(), -16);
    EXPECT_EQ(s.gr.grid_w(), 5);
    EXPECT_EQ(s.gr.grid_h(), 4);
    // Index 2 is column 3, listed from row 1 upwards. The same 514 is read as cell (3, 2) by the
    // point tests on this file.
    EXPECT_EQ(s.gr.grid()[2], (std::vector<std::uint32_t>{1, 514, 2, 1}));
    EXPECT_EQ(s.gr.grids().size(), 3u);

    s.gr.set_grid("flooded");
    EXPECT_EQ(s.gr.grid_key(), "flooded");
    EXPECT_EQ(s.gr.ox(), 16);
    EXPECT_EQ(s.gr.oy(), 0);  // offsets default to 0
    EXPECT_EQ(s.gr.grid_w(), 2);
    EXPECT_EQ(s.gr.grid_h(), 2);

    // A cell written in the current grid is written in its entry: stage
    // scripts patch the current grid in place.
    s.gr.set_cell(1, 1, LAND);
    // Leaving the grid and coming back makes the check read the stored entry. Without the switch,
    // a write that reached only a working copy would pass too.
    s.gr.set_grid("default");
    s.gr.set_grid("flooded");
    EXPECT_EQ(s.gr.get_cell(1, 1), LAND);
}

TEST(TerrainGrid, BadFilesAreRefusedWithTheirReason) {
    // The loop includes GRID_MAX_SIDE itself, so the text holds exactly one column more than the
    // limit.
    std::string many_columns = "return {grid={";
    for (int i = 0; i <= GRID_MAX_SIDE; ++i) many_columns += "{1},";
    many_columns += "}}";
    struct Case {
        std::string text;
        std::string error;
    };
    // Each error is matched as a part of the message. A syntax error starts with line and column:
    // "return {" has 8 characters, so its end is reported at 1:9. Cell positions in the messages
    // count from 1, so {1,-1} fails at grid[1][2]. 1e999 is too large for a double and becomes
    // infinite, and 4294967296 is 2^32, one more than a 32-bit cell can hold.
    const std::vector<Case> cases{
        {"return {", "1:9: "},
        {"return {grid={{1}}, ox=-1+2}", "operators are not allowed"},
        {"return {}", "grid is missing or not a list of columns"},
        {"return {ox=\"a\", grid={}}", "ox is not a finite number"},
        {"return {oy=1e999, grid={}}", "oy is not a finite number"},
        {"return {grid={{1,-1}}}", "grid[1][2] is not a terrain value"},
        {"return {grid={{1,2.5}}}", "grid[1][2] is not a terrain value"},
        {"return {grid={{4294967296}}}", "grid[1][1] is not a terrain value"},
        {"return {grid={{1},{x=1}}}", "grid[2] is not a list of at most 1024 cells"},
        {"return {grid={{1},true}}", "grid[2] is not a list"},
        {many_columns, "grid is not a list of at most 1024 columns"},
        {"return {grid={}, grids={{grid={}}}}", "grids is not a map from key to grid"},
        {"return {grid={}, grids={[2]={grid={}}}}", "grids key 2 is not a string"},
        {"return {grid={}, grids={a=5}}", "grids[\"a\"] is not a grid record"},
        {"return {grid={}, grids={a={grid={{1,true}}}}}", "grids[\"a\"].grid[1][2] is not a terrain value"},
    };
    for (const Case& c : cases) {
        const GridFileRead read = read_grid_file(c.text);
        // The text is cut to 60 characters because the case with too many columns would otherwise
        // fill the failure output.
        EXPECT_FALSE(read.file) << c.text.substr(0, 60);
        EXPECT_TRUE(contains(read.error, c.error)) << c.text.substr(0, 60) << " -> " << read.error;
    }
    // An empty list of columns is a valid grid; only a missing grid key, as in "return {}" above,
    // is refused.
    EXPECT_TRUE(read_grid_file("return {grid={}}").file);
}

TEST(GridFile, LoadsAroundUnknownKeysAndASecondDefaultWithTheLine) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    };
    // A warning names the line on which the ignored key stands, not the line where the file or its
    // table starts. A value without a key counts as key 1, as in a Lua table. In the last case the
    // file's own cell is 1 and the ignored one is 2, so the check on cell (0, 0) tells which of
    // them won.
    const std::vector<Case> cases{
        {"return {grid={{1,2}},\n extra=1}", {"line 2: unknown key extra ignored"}},
        {"return {1, grid={{1}}}", {"line 1: unknown key 1 ignored"}},
        {"return {grid={{1}}, grids={a={grid={{2}},\n grids={}}}}", {"line 2: unknown key grids[\"a\"].grids ignored"}},
        {"return {grid={{1}},\n grids={\n default={grid={{2}}}, a={grid={{4}}}}}",
         {"line 3: grids[\"default\"] ignored: the file's own grid is the default"}},
    };
    for (const Case& c : cases) {
        const GridFileRead read = read_grid_file(c.text);
        ASSERT_TRUE(read.file) << c.text << " -> " << read.error;
        EXPECT_EQ(read.warnings, c.warnings) << c.text;
        EXPECT_EQ(read.file->main.grid->at(0).at(0), 1u) << "the file's own grid stays the default";
        EXPECT_FALSE(read.file->grids.contains("default"));
    }

    const std::filesystem::path dir = scratch("extra_key");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load opens it.
    std::ofstream(dir / "level77_grid.tbl") << "return {grid={{1}},\n editor_zoom=2}";
    Stage s(false, dir);
    ASSERT_TRUE(s.gr.load("level77"));
    EXPECT_EQ(s.gr.cell_type(8, 8).value, LAND);
    // load puts the file name in front of the warnings that read_grid_file returns, since that
    // function sees only the text.
    EXPECT_EQ(s.lines(LogLevel::warning),
              std::vector<std::string>{"level77_grid.tbl: line 2: unknown key editor_zoom ignored"});
    std::filesystem::remove_all(dir);
}

TEST(TerrainGrid, AFailedLoadKeepsThePreviousGrids) {
    Stage s;
    ASSERT_TRUE(s.gr.load("grid_small"));
    s.gr.set_grid("flooded");
    // Start and goal lie in the same cell, so the answer is an empty list. That still counts as a
    // route, and ASSERT_TRUE looks only at whether the optional holds a value.
    ASSERT_TRUE(s.gr.find_waypoints({20, 4}, std::nullopt, {20, 4}, WATER));
    // The three names fail for different reasons. The last one would lead back to the very file
    // loaded above if it were simply joined to the folder, so its refusal shows that a level name
    // may not contain path parts.
    for (const char* level : {"grid_bad", "grid_missing", "../testdata/grid_small"}) {
        s.capture->clear();
        EXPECT_FALSE(s.gr.load(level)) << level;
        ASSERT_EQ(s.lines(LogLevel::error).size(), 1u) << level;
        EXPECT_TRUE(
            contains(s.lines(LogLevel::error)[0], "Failed to load " + std::string(level) + "_grid.tbl - error: "))
            << s.lines(LogLevel::error)[0];
        EXPECT_EQ(s.gr.grid_key(), "flooded");
        EXPECT_EQ(s.gr.grids().size(), 3u);
        EXPECT_EQ(s.gr.ox(), 16);
        // The route cache is emptied by any load.
        EXPECT_FALSE(s.gr.waypoints_cache().from_c);
    }
    s.capture->clear();
    EXPECT_FALSE(s.gr.load("grid_bad"));
    EXPECT_EQ(s.lines(LogLevel::error),
              std::vector<std::string>{"Failed to load grid_bad_grid.tbl - error: grid[1][2] is not a terrain value"});
}

TEST(TerrainGrid, PointsOutsideReadTheNearestBorderCell) {
    Stage s;
    ASSERT_TRUE(s.gr.load("grid_small"));  // 5 x 4 cells from (-32, -16)
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double x, y;
        std::uint32_t value;
        int i, j;
    };
    // A cell owns its right and top edge but not its left and bottom one, as if the distance from
    // the origin were divided by 16 and rounded up. For x = -16 that is (-16 + 32) / 16 = 1,
    // column 1, while -15.5 gives 1.03 and so column 2. The left edge -32 gives 0 and is pulled up
    // to column 1. Rows grow with y, so the top row is row 4.
    const std::vector<Case> cases{
        {"left of the grid reads column 1", -1000, -8, 257, 1, 1},
        {"far above reads the top row", 8, 1e6, 1, 3, 4},
        {"far right and below", 1e9, -1e9, 4, 5, 1},
        {"the left edge belongs to the cell left of it", -32, 20, 257, 1, 3},
        {"a cell's right edge belongs to it", -16, 20, 257, 1, 3},
        {"just past the right edge", -15.5, 20, 2, 2, 3},
        {"inside", 8, 8, 514, 3, 2},
        {"inside, top right", 40, 20, 260, 5, 3},
        {"not a number reads the first cell", nan, nan, 257, 1, 1},
        {"infinity", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 4, 5, 1},
    };
    for (const Case& c : cases) {
        const CellType t = s.gr.cell_type(c.x, c.y);
        EXPECT_EQ(t.value, c.value) << c.what;
        EXPECT_EQ(t.i, c.i) << c.what;
        EXPECT_EQ(t.j, c.j) << c.what;
        EXPECT_EQ(s.gr.get_coords(c.x, c.y), (GridCell{c.i, c.j})) << c.what;
    }
    // The cell holds 514, which is water (2) plus shallow (512). cell_is is satisfied by one
    // shared bit, so asking for ice as well does no harm. cell_is_only demands that no bit lies
    // outside the mask, so water alone fails because of the 512.
    EXPECT_TRUE(s.gr.cell_is(8, 8, TERRAIN_SHALLOW | TERRAIN_ICE));
    EXPECT_FALSE(s.gr.cell_is(8, 8, TERRAIN_LAND));
    EXPECT_TRUE(s.gr.cell_is_only(8, 8, TERRAIN_WATER | TERRAIN_SHALLOW));
    EXPECT_FALSE(s.gr.cell_is_only(8, 8, TERRAIN_WATER));
    EXPECT_EQ(s.gr.cell_pos(1, 1), (Vec2{-24, -8}));
    // Reads outside the grid are ordinary use for callers, so pulling them to the border must not
    // log an error.
    EXPECT_TRUE(s.lines(LogLevel::error).empty());
}

TEST(TerrainGrid, RaggedColumnsAndMissingGridsNeverReadOutOfBounds) {
    Stage s;
    EXPECT_EQ(s.gr.cell_type(1, 1).value, TERRAIN_NONE);
    EXPECT_FALSE(s.gr.find_waypoints({1, 1}, std::nullopt, {50, 50}, LAND));
    EXPECT_FALSE(s.gr.find_line_waypoints({1, 1}, {50, 50}, LAND));
    // One line for each of the three calls above: without a grid, cell reads and both route
    // searches log and give an empty answer rather than fail hard.
    EXPECT_EQ(s.lines(LogLevel::error), (std::vector<std::string>{"grid is nil.", "grid is nil.", "grid is nil."}));

    ASSERT_TRUE(s.gr.load("grid_small"));
    s.gr.set_grid("ragged");  // columns of 3, 1 and 3 cells
    EXPECT_EQ(s.gr.grid_h(), 3);
    EXPECT_EQ(s.gr.cell_type(24, 40).value, TERRAIN_NONE);  // column 2, row 3: past its end
    EXPECT_EQ(s.gr.cell_type(24, 8).value, LAND);
    EXPECT_EQ(s.gr.get_cell(2, 3), std::nullopt);
    EXPECT_EQ(s.gr.get_cell(0, 1), std::nullopt);
    EXPECT_EQ(s.gr.get_cell(4, 1), std::nullopt);
    // A write to a missing cell is refused and does not lengthen the column, which the size check
    // two lines below confirms.
    EXPECT_FALSE(s.gr.set_cell(2, 2, WATER));
    EXPECT_EQ(s.gr.set_cell_type(24, 40, WATER), std::nullopt);
    EXPECT_EQ(s.gr.grid()[1].size(), 1u);
    EXPECT_FALSE(s.gr.find_line_waypoints({8, 40}, {40, 40}, LAND));  // crosses the missing cell
    EXPECT_TRUE(s.gr.find_line_waypoints({8, 8}, {40, 8}, LAND));

    s.capture->clear();
    // A grid of no columns is accepted and differs from having no grid at all: the read gets as
    // far as looking for column 1, so the error names the column and the point.
    ASSERT_TRUE(s.gr.init_grid(0, 0, 0, 0));
    EXPECT_EQ(s.gr.cell_type(5, 7).value, TERRAIN_NONE);
    EXPECT_EQ(s.lines(LogLevel::error), (std::vector<std::string>{"grid[1] is nil. x:5 y:7"}));
}

TEST(TerrainGrid, SetCellTypeWritesOnlyInsideTheGrid) {
    Stage s;
    ASSERT_TRUE(s.gr.load("grid_small"));
    struct Case {
        const char* what;
        double x, y;
        std::uint32_t value;
        std::optional<bool> answer;
    };
    // Unlike reads, writes are not pulled to the border, or a brush outside the map would paint
    // its edge. The grid ends at -16 + 4 * 16 = 48, so y = 49 is just past it. The answer has
    // three states: empty for outside, true for a changed cell, false when the value was already
    // there. The last two cases depend on their order, since the second finds what the first
    // wrote.
    const std::vector<Case> cases{
        {"left of the grid", -40, 8, WATER, std::nullopt},
        {"above the grid", 8, 49, WATER, std::nullopt},
        {"far away", 1e300, 1e300, WATER, std::nullopt},
        {"not a number", std::nan(""), 8, WATER, std::nullopt},
        {"a new value", 8, 8, WATER, true},
        {"the same value again", 8, 8, WATER, false},
    };
    for (const Case& c : cases) EXPECT_EQ(s.gr.set_cell_type(c.x, c.y, c.value), c.answer) << c.what;
    EXPECT_EQ(s.gr.get_cell(3, 2), WATER);
    // Outside writes changed nothing: the border cells are as loaded.
    EXPECT_EQ(s.gr.get_cell(1, 2), 257u);
    EXPECT_EQ(s.gr.get_cell(3, 4), 1u);
}

TEST(TerrainGrid, UndefinedGridKeyRaisesAndChangesNothing) {
    Stage s;
    ASSERT_TRUE(s.gr.load("grid_small"));
    s.gr.set_grid("flooded");
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared as well.
    // The checks after it show that the failed switch left key, origin and size of the old grid in
    // place.
    try {
        s.gr.set_grid("stones_broken");
        ADD_FAILURE() << "no error";
    } catch (const GridError& e) {
        EXPECT_STREQ(e.what(), "grid_db: grid \"stones_broken\" is not defined");
    }
    EXPECT_EQ(s.gr.grid_key(), "flooded");
    EXPECT_EQ(s.gr.ox(), 16);
    EXPECT_EQ(s.gr.grid_w(), 2);
}

TEST(TerrainGrid, EditingResizesAroundTheCentreAndMovesTheOrigin) {
    Stage s;
    ASSERT_TRUE(s.gr.init_grid(4, 2, 10, 20));
    for (int i = 1; i <= 4; ++i) {
        // The value spells its own position, 21 being column 2, row 1, so a wrong shift can be
        // read directly from a failed comparison.
        for (int j = 1; j <= 2; ++j) s.gr.set_cell(i, j, static_cast<std::uint32_t>(i * 10 + j));
    }
    const GridColumns four_by_two = s.gr.grid();
    struct Case {
        int w, h;
        GridColumns expected;
    };
    // Old cells move by half the difference in size, rounded down. From 4 to 6 columns the shift
    // is 1, which leaves an empty column on either side; from 2 to 3 rows it is 0, so the new row
    // comes on top. From 4 to 3 columns, -1 / 2 must become -1, which drops column 1. C++ integer
    // division would give 0 and drop column 4 instead.
    const std::vector<Case> cases{
        {6, 3, {{0, 0, 0}, {11, 12, 0}, {21, 22, 0}, {31, 32, 0}, {41, 42, 0}, {0, 0, 0}}},
        {2, 2, {{21, 22}, {31, 32}}},
        {3, 2, {{21, 22}, {31, 32}, {41, 42}}},  // an odd shrink rounds the shift down
        {4, 1, {{12}, {22}, {32}, {42}}},        // (1 - 2) / 2 rounds down to -1
        {4, 4, {{0, 11, 12, 0}, {0, 21, 22, 0}, {0, 31, 32, 0}, {0, 41, 42, 0}}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh 4 x 2 grid, because set_grid_size changes the current grid
        // and the next case would build on the result.
        ASSERT_TRUE(s.gr.init_grid(4, 2, 10, 20));
        for (int i = 1; i <= 4; ++i) {
            for (int j = 1; j <= 2; ++j) s.gr.set_cell(i, j, four_by_two[i - 1][j - 1]);
        }
        ASSERT_TRUE(s.gr.set_grid_size(c.w, c.h));
        EXPECT_EQ(s.gr.grid(), c.expected) << c.w << "x" << c.h;
        EXPECT_EQ(*s.gr.grids().at("default").grid, c.expected);
        // ox stays at 10 although the cells were shifted. In the 6 x 3 case old column 1 becomes
        // column 2 and so lies 16 units further right in the world.
        EXPECT_EQ(s.gr.ox(), 10);
    }
    EXPECT_FALSE(s.gr.set_grid_size(-1, 3));
    EXPECT_FALSE(s.gr.set_grid_size(3, GRID_MAX_SIDE + 1));
    EXPECT_FALSE(s.gr.init_grid(GRID_MAX_SIDE + 1, 1, 0, 0));

    s.gr.set_grid_offset(-5, 7);
    EXPECT_EQ(s.gr.ox(), -5);
    EXPECT_EQ(s.gr.grids().at("default").oy, 7);

    // The fifth argument is the cell size. With 32, the centre of column 2 is 2 * 32 - 16 = 48,
    // and x = 33 already falls in column 2.
    ASSERT_TRUE(s.gr.init_grid(3, 3, 0, 0, 32));
    EXPECT_EQ(s.gr.cell_pos(2, 1), (Vec2{48, 16}));
    EXPECT_EQ(s.gr.get_coords(33, 31), (GridCell{2, 1}));
    // Grid files are in 16-unit cells, whatever the editor used before.
    ASSERT_TRUE(s.gr.load("grid_small"));
    EXPECT_EQ(s.gr.cell_size(), 16);
}

TEST(TerrainGrid, CellTextsAndColours) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    // The first letter is the ground, and land wins when land and water are both set. After the
    // colon each flag has a fixed place: no-walk, shallow, faerie, ice, flying no-walk, no shadow.
    // A bit without a place of its own, such as 8, leaves no trace in the text.
    const std::vector<Case> cases{
        {257, "L:n....."},
        {0, "?:......"},
        {TERRAIN_WATER | TERRAIN_SHALLOW, "W:.s...."},
        {TERRAIN_CLIFF | TERRAIN_NOWALK | TERRAIN_FAERIE, "C:n.f..."},
        {TERRAIN_LAND | TERRAIN_WATER | TERRAIN_ICE, "L:...i.."},
        {TERRAIN_NOWALK, "?:n....."},
        {TERRAIN_LAND | TERRAIN_FLYING_NOWALK | TERRAIN_NO_SHADOW, "L:....??"},
        {8, "?:......"},
    };
    for (const Case& c : cases) EXPECT_EQ(print_cell(c.value), c.text) << c.value;
    // The ground decides before the no-walk flag: 257 is land plus no-walk and gets the land
    // colour, and red appears only when no-walk stands alone. Callers must also handle an empty
    // answer, as water with ice has no colour.
    EXPECT_EQ(grid_color(257), (GridColor{80, 255, 80}));
    EXPECT_EQ(grid_color(TERRAIN_NOWALK), (GridColor{255, 0, 0}));
    EXPECT_EQ(grid_color(TERRAIN_WATER | TERRAIN_SHALLOW), (GridColor{80, 80, 255}));
    EXPECT_EQ(grid_color(TERRAIN_WATER | TERRAIN_ICE), std::nullopt);
}

TEST(TerrainGridWaypoints, ShortAndStraightRoutes) {
    Stage s;
    s.field(12, 8, LAND);
    const Vec2 to{140, 90};  // cell (9, 6)
    // The list leaves out the start and ends with the exact point asked for, not with the centre
    // of its cell, which would be (136, 88).
    EXPECT_EQ(s.gr.find_waypoints(at(3, 3), std::nullopt, to, LAND), std::vector<Vec2>{to});
    EXPECT_EQ(s.gr.waypoints_cache().from_c, (GridCell{3, 3}));
    EXPECT_EQ(s.gr.waypoints_cache().to_c, (GridCell{9, 6}));
    EXPECT_EQ(s.lines(LogLevel::debug).back(), "a_star path: f:40,40 t:140,90 p:-> 140,90 ");
    // Same cell: an empty list, which is not "no route".
    EXPECT_EQ(s.gr.find_waypoints(at(4, 4), std::nullopt, at(4, 4) + Vec2{3, 2}, LAND), std::vector<Vec2>{});
    EXPECT_EQ(s.gr.find_waypoints(at(4, 4), std::nullopt, Vec2{70, 50}, LAND), (std::vector<Vec2>{Vec2{70, 50}}));
}

TEST(TerrainGridWaypoints, RouteAroundAWallIsStraightened) {
    Stage s;
    s.field(12, 8, LAND);
    for (int j = 1; j <= 6; ++j) s.gr.set_cell(6, j, WATER);  // the wall leaves row 7 open
    const auto route = s.gr.find_waypoints(at(3, 4), std::nullopt, at(9, 4), LAND);
    ASSERT_TRUE(route);
    // The search walks diagonals to the gap at (6, 7) and back; the lines
    // from the first cells cut the corner up to the gap, the one past the
    // wall cuts straight to the goal.
    EXPECT_EQ(*route, (std::vector<Vec2>{at(6, 7), at(7, 6), at(9, 4)}));
    // path_c has one cell more than the route has points. Cell (4, 5) lies on the diagonal from
    // (3, 4) to (6, 7), so leaving its point out does not change the way walked.
    EXPECT_EQ(s.gr.waypoints_cache().path_c, (std::vector<GridCell>{{4, 5}, {6, 7}, {7, 6}, {9, 4}}));
    for (const Vec2& p : *route) EXPECT_TRUE(s.gr.cell_is_only(p.x, p.y, LAND));
}

TEST(TerrainGridWaypoints, InvalidStartsMoveToValidGround) {
    Stage s;
    s.field(12, 8, LAND);
    // The 3 x 3 pool around (4, 4) makes the whole first ring of neighbours invalid, so the
    // nearest land is two cells away, and (2, 2) is the low corner of that ring.
    for (int i = 3; i <= 5; ++i) {
        for (int j = 3; j <= 5; ++j) s.gr.set_cell(i, j, WATER);
    }
    // No fallback: the first land cell in square order within 5 cells.
    ASSERT_TRUE(s.gr.find_waypoints(at(4, 4), std::nullopt, at(9, 4), LAND));
    EXPECT_EQ(s.gr.waypoints_cache().from_c, (GridCell{2, 2}));
    EXPECT_EQ(
        s.lines(LogLevel::warning),
        std::vector<std::string>{"find_waypoints: starting coords 4,4 are in invalid terrain. searching nearby..."});

    // A fallback on land is taken as the start.
    s.capture->clear();
    ASSERT_TRUE(s.gr.find_waypoints(at(4, 4), at(2, 6), at(9, 4), LAND));
    // The fallback wins over the search of the surroundings: without it the same start would have
    // moved to (2, 2). It also replaces the warning with a debug line.
    EXPECT_EQ(s.gr.waypoints_cache().from_c, (GridCell{2, 6}));
    EXPECT_EQ(s.lines(LogLevel::debug).front(), "find_waypoints: getting from from_fallback: 24,88");
    EXPECT_TRUE(s.lines(LogLevel::warning).empty());

    // Nothing valid within 5 cells: no route, and the cache stays empty.
    s.field(20, 8, WATER);
    // The only land starts 11 columns away from cell 4, well beyond the reach of 5.
    s.gr.set_cell(15, 4, LAND);
    s.gr.set_cell(16, 4, LAND);
    EXPECT_EQ(s.gr.find_waypoints(at(4, 4), std::nullopt, at(16, 4), LAND), std::nullopt);
    EXPECT_FALSE(s.gr.waypoints_cache().from_c);
    // No route to the goal: nothing.
    EXPECT_EQ(s.gr.find_waypoints(at(15, 4), std::nullopt, at(4, 4), LAND), std::nullopt);
}

TEST(TerrainGridWaypoints, RouteCacheAnswersPerMask) {
    Stage s;
    s.field(12, 8, LAND);
    for (int j = 1; j <= 6; ++j) s.gr.set_cell(6, j, WATER);
    const Vec2 from = at(3, 4);
    const Vec2 to = at(9, 4);

    // Across the water for a unit that swims.
    const auto swim = s.gr.find_waypoints(from, std::nullopt, to, LAND | WATER);
    // With water in the mask the wall is no obstacle, so the route is the single goal point.
    EXPECT_EQ(swim, std::vector<Vec2>{to});
    // Same cells, land only: a route of its own, not the swimmer's.
    const auto walk = s.gr.find_waypoints(from, std::nullopt, to, LAND);
    ASSERT_TRUE(walk);
    EXPECT_GT(walk->size(), 1u);
    // The cache holds one route with one mask, and the walker's request has replaced the
    // swimmer's.
    EXPECT_EQ(s.gr.waypoints_cache().mask, LAND);

    // The same request is answered from the cache, even after the cells
    // changed in place without the cache being emptied ...
    s.gr.set_cell(6, 7, WATER);
    // Writing a cell does not empty the cache, so code that changes terrain must pass the force
    // flag or select the grid again to get a route that respects the change.
    EXPECT_EQ(s.gr.find_waypoints(from, std::nullopt, to, LAND), walk);
    // ... unless the caller forces a new search.
    EXPECT_EQ(s.gr.find_waypoints(from, std::nullopt, to, LAND, true), std::nullopt);
    // A forced search without a result clears the entry too, so a later unforced request cannot be
    // handed the old route.
    EXPECT_FALSE(s.gr.waypoints_cache().from_c);

    // Selecting a grid empties the cache.
    ASSERT_TRUE(s.gr.find_waypoints(from, std::nullopt, to, LAND | WATER));
    // The key is the one already selected, and the cache is emptied all the same.
    s.gr.set_grid("default");
    EXPECT_FALSE(s.gr.waypoints_cache().from_c);
}

TEST(TerrainGridWaypoints, StraightLineRoutes) {
    Stage s;
    s.field(12, 8, LAND);
    const auto line = s.gr.find_line_waypoints(at(2, 2), at(5, 3), LAND);
    ASSERT_TRUE(line);
    // The start cell is left out and the goal cell included. Going 3 columns right and 1 row up,
    // the exact rows are 2.33 at column 3 and 2.67 at column 4, which round to 2 and 3. The two
    // lists run in parallel, one centre for each cell.
    EXPECT_EQ(line->cells, (std::vector<GridCell>{{3, 2}, {4, 3}, {5, 3}}));
    EXPECT_EQ(line->centres, (std::vector<Vec2>{at(3, 2), at(4, 3), at(5, 3)}));
    const auto back = s.gr.find_line_waypoints(at(5, 3), at(2, 2), LAND);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cells.back(), (GridCell{2, 2}));
    const auto same = s.gr.find_line_waypoints(at(4, 4), at(4, 4), LAND);
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->cells.empty());
    EXPECT_TRUE(same->centres.empty());
    s.gr.set_cell(4, 3, WATER);
    EXPECT_EQ(s.gr.find_line_waypoints(at(2, 2), at(5, 3), LAND), std::nullopt);
    // The start cell itself is not tested.
    EXPECT_TRUE(s.gr.find_line_waypoints(at(4, 3), at(4, 6), LAND));
}

TEST(TerrainGridEditor, WritersNeedTheDeveloperSwitch) {
    const auto dir = scratch("released");
    // A real source folder is given, so the refused save is due to the switch and not to a missing
    // place to write.
    Stage s(false, k_testdata, dir);
    ASSERT_TRUE(s.gr.load("grid_small"));
    EXPECT_FALSE(s.gr.save("grid_small"));
    EXPECT_FALSE(s.gr.create_grid("copy"));
    EXPECT_FALSE(s.gr.remove_grid("flooded"));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
    EXPECT_EQ(s.gr.grids().size(), 3u);
    EXPECT_EQ(s.lines(LogLevel::error),
              (std::vector<std::string>{"save is only available in developer builds",
                                        "create_grid is only available in developer builds",
                                        "remove_grid is only available in developer builds"}));
}

TEST(TerrainGridEditor, CreateAndRemoveGrids) {
    Stage s(true);
    ASSERT_TRUE(s.gr.load("grid_small"));
    struct Case {
        std::string key;
        bool created;
    };
    // A key must look like an identifier: letters, digits and underscores, with no digit in front.
    // Keys already in use are refused, so create_grid cannot overwrite a grid.
    const std::vector<Case> cases{{"stones_broken", true}, {"_x9", true},      {"9lives", false}, {"", false},
                                  {"has space", false},    {"flooded", false}, {"default", false}};
    for (const Case& c : cases) EXPECT_EQ(s.gr.create_grid(c.key), c.created) << c.key;
    EXPECT_EQ(s.lines(LogLevel::error).front(), "cannot create grid \"9lives\": invalid or existing key");
    // The copy is deep: painting the current grid leaves it alone.
    s.gr.set_cell(2, 2, WATER);
    // Index [1][1] is cell (2, 2), the one just painted in the current grid. A copy sharing the
    // same columns would show water here.
    EXPECT_EQ((*s.gr.grids().at("stones_broken").grid)[1][1], 1u);
    EXPECT_EQ(s.gr.grids().at("stones_broken").ox, -32);

    s.capture->clear();
    EXPECT_FALSE(s.gr.remove_grid("default"));
    EXPECT_EQ(s.lines(LogLevel::error), std::vector<std::string>{"the default grid cannot be removed"});
    EXPECT_FALSE(s.gr.remove_grid("never_made"));
    s.gr.set_grid("flooded");
    // Removing the selected grid must not leave the current one pointing at nothing, so the
    // selection falls back to the default grid along with its origin.
    EXPECT_TRUE(s.gr.remove_grid("flooded"));
    EXPECT_EQ(s.gr.grid_key(), "default");
    EXPECT_EQ(s.gr.ox(), -32);
    EXPECT_FALSE(s.gr.grids().contains("flooded"));
}

TEST(TerrainGridEditor, SavedFilesReadBackEqual) {
    const auto dir = scratch("saved");
    Stage s(true, k_testdata, dir);
    ASSERT_TRUE(s.gr.init_grid(2, 2, -8, 4.5));
    s.gr.set_cell(1, 2, 257);
    s.gr.set_cell(2, 2, WATER);
    s.gr.set_cell(1, 1, LAND);
    ASSERT_TRUE(s.gr.create_grid("b_key"));
    ASSERT_TRUE(s.gr.create_grid("a_key"));
    ASSERT_TRUE(s.gr.save("grid_tiny"));
    // Each inner brace is one column with its rows upwards: column 1 holds 1 and 257. Cell (2, 1)
    // was never set, so it is written as the 0 that init_grid left there.
    const std::string block = "ox=-8, oy=4.5,\ngrid={\n{1,257,},{0,2,},}";
    // Named grids are written sorted by key, a_key before b_key although it was created later. A
    // fixed order keeps an unchanged set of grids from producing a different file.
    EXPECT_EQ(slurp(dir / "grid_tiny_grid.tbl"), "return {\n" + block + ",\ngrids={\n[\"a_key\"]={\n" + block +
                                                     "},\n[\"b_key\"]={\n" + block + "},\n}}\n");

    // The stage-sized file with its named grids reads back to the same grids.
    ASSERT_TRUE(s.gr.load("grid_small"));
    ASSERT_TRUE(s.gr.save("grid_small"));
    ASSERT_TRUE(s.gr.init_grid(1, 1, 0, 0));  // the file must not be read back from memory
    // s loads from the test data but saves into the scratch folder, so a second Stage that loads
    // from there is needed to see what was written.
    Stage back(false, dir);
    ASSERT_TRUE(back.gr.load("grid_small"));
    Stage original;
    ASSERT_TRUE(original.gr.load("grid_small"));
    ASSERT_EQ(back.gr.grids().size(), original.gr.grids().size());
    // Going through the original's keys is enough, because the sizes were found equal above. The
    // grids are compared through their pointers, cell by cell, since two Stages never share
    // columns.
    for (const auto& [key, entry] : original.gr.grids()) {
        const GridEntry& got = back.gr.grids().at(key);
        EXPECT_EQ(got.ox, entry.ox) << key;
        EXPECT_EQ(got.oy, entry.oy) << key;
        EXPECT_EQ(*got.grid, *entry.grid) << key;
    }
    EXPECT_FALSE(s.gr.save("../escape"));
    std::filesystem::remove_all(dir);
}

TEST(TerrainGrid, LegacyCellListsBecomeTheCurrentGrid) {
    Stage s;
    ASSERT_TRUE(s.gr.load("grid_small"));
    ASSERT_TRUE(s.gr.find_waypoints({8, 8}, std::nullopt, {8, 8}, ~0u));
    ASSERT_TRUE(s.gr.load_legacy("grid_legacy"));
    EXPECT_EQ(s.gr.grid(), (GridColumns{{TERRAIN_LAND, TERRAIN_LAND | TERRAIN_NOWALK, 0},
                                        {TERRAIN_WATER, TERRAIN_WATER | TERRAIN_SHALLOW, 0},
                                        {TERRAIN_WATER | TERRAIN_NOWALK, 0, 0}}));
    EXPECT_EQ(s.gr.grid_w(), 3);
    EXPECT_EQ(s.gr.grid_h(), 3);
    EXPECT_EQ(s.gr.grid_key(), "default");
    EXPECT_EQ(s.gr.ox(), -32);
    // A legacy list replaces only the current grid. The default entry keeps its 5 columns, while
    // key and origin still read as before, so after load_legacy the current grid and its entry
    // differ.
    EXPECT_EQ(s.gr.grids().at("default").grid->size(), 5u);
    EXPECT_FALSE(s.gr.waypoints_cache().from_c);
    EXPECT_FALSE(s.gr.load_legacy("grid_nothing_here"));
    EXPECT_EQ(s.gr.grid_w(), 3);
}

// Every cell of a w x h grid holds a value of its own.
void number_cells(TerrainGrid& gr, int w, int h, double ox, double oy) {
    ASSERT_TRUE(gr.init_grid(w, h, ox, oy));
    for (int i = 1; i <= w; ++i) {
        // The column goes into the bits above the lowest eight and the row into those eight, so
        // values stay distinct while h is below 256. Cell (2, 2) becomes 2 * 256 + 2 = 514.
        for (int j = 1; j <= h; ++j) gr.set_cell(i, j, static_cast<std::uint32_t>(i << 8 | j));
    }
}

TEST(KeptCell, AnswersAsTheGridAcrossBordersAndOutside) {
    Stage s;
    // An origin of no exact binary value puts the borders where rounding decides.
    number_cells(s.gr, 5, 4, 0.1, -7.3);
    std::vector<double> xs{-1e9, -50, 1e9, std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> ys = xs;
    for (int k = 0; k <= 6; ++k) {
        // Both origins feed both lists. With 5 columns and 4 rows the borders end at k = 5 and k =
        // 4, so the later values of k also probe beyond the far edges.
        for (const double border : {0.1 + 16.0 * k, -7.3 + 16.0 * k}) {
            for (const double d : {-1.0, -1e-9, 0.0, 1e-9, 1.0}) {
                xs.push_back(border + d);
                ys.push_back(border + d);
            }
            // nextafter gives the closest double on either side of the border, where a memo that
            // computes its cell limits differently from the grid would first disagree.
            xs.push_back(std::nextafter(border, -1e9));
            xs.push_back(std::nextafter(border, 1e9));
            ys.push_back(std::nextafter(border, -1e9));
            ys.push_back(std::nextafter(border, 1e9));
        }
    }
    // One memo for the whole sweep, as a walking unit keeps one; swept both
    // ways, so that a border is asked right after either of its cells.
    KeptCell kept;
    for (int way = 0; way < 2; ++way) {
        for (const double y : ys) {
            for (const double x : xs) {
                // Each point is asked twice: the first read may have to fetch another cell, the
                // second meets a memo that has just seen this very point.
                for (int again = 0; again < 2; ++again)
                    ASSERT_EQ(kept.value(s.gr, x, y), s.gr.cell_type(x, y).value) << x << ", " << y;
            }
        }
        std::reverse(xs.begin(), xs.end());
        std::reverse(ys.begin(), ys.end());
    }
    // A unit walking across the grid and back in small steps.
    for (double x = -20; x < 100; x += 0.37) ASSERT_EQ(kept.value(s.gr, x, 9.9), s.gr.cell_type(x, 9.9).value) << x;
    for (double x = 100; x > -20; x -= 0.37) ASSERT_EQ(kept.value(s.gr, x, 9.9), s.gr.cell_type(x, 9.9).value) << x;
}

TEST(KeptCell, EveryWriteOfAGridIsSeen) {
    struct Case {
        const char* what;
        std::function<void(Stage&)> write;
    };
    // Each write must change what the point (24, 24) reads, which starts as 514 from cell (2, 2).
    // An origin of 16 puts the point in column 1, giving 258. Growing to 6 x 6 shifts the cells by
    // one, so old cell (1, 1) with 257 lies there.
    const std::vector<Case> cases{
        {"a cell", [](Stage& s) { s.gr.set_cell(2, 2, WATER); }},
        {"the cell under a point", [](Stage& s) { s.gr.set_cell_type(24, 24, WATER); }},
        {"the origin", [](Stage& s) { s.gr.set_grid_offset(16, 0); }},
        {"the size", [](Stage& s) { s.gr.set_grid_size(6, 6); }},
        {"a new grid", [](Stage& s) { s.gr.init_grid(4, 4, 0, 0, 8.0); }},
        {"another named grid", [](Stage& s) { s.gr.load("grid_small"); }},
        {"a copy assigned", [](Stage& s) {
             Stage other;
             // With the origin at -16, the point falls in column 3, since (24 + 16) / 16 = 2.5
             // rounds up, and reads 3 * 256 + 2 = 770.
             number_cells(other.gr, 4, 4, -16, 0);
             s.gr = other.gr;
         }},
    };
    for (const Case& c : cases) {
        Stage s;
        number_cells(s.gr, 4, 4, 0, 0);
        KeptCell kept;
        ASSERT_EQ(kept.value(s.gr, 24, 24), (2u << 8 | 2)) << c.what;
        c.write(s);
        const std::uint32_t now = s.gr.cell_type(24, 24).value;
        // Guards the case itself: if the write left the value alone, a stale memo would pass the
        // next check unnoticed.
        EXPECT_NE(now, 2u << 8 | 2) << c.what;
        EXPECT_EQ(kept.value(s.gr, 24, 24), now) << c.what;
    }

    // A grid made where an ended one stood is not the ended one.
    LogHub hub{LogOptions{.to_stderr = false}};
    // An optional keeps its object inside itself, so the second emplace builds the new grid at the
    // same address. A memo that recognised its grid by address alone would go on answering 514.
    std::optional<TerrainGrid> gr;
    gr.emplace(hub, GridFolders{k_testdata, {}});
    number_cells(*gr, 4, 4, 0, 0);
    const TerrainGrid* first = &*gr;
    KeptCell kept;
    ASSERT_EQ(kept.value(*gr, 24, 24), 2u << 8 | 2);
    gr.reset();
    gr.emplace(hub, GridFolders{k_testdata, {}});
    ASSERT_TRUE(gr->init_grid(4, 4, 0, 0));
    ASSERT_EQ(&*gr, first);
    EXPECT_EQ(kept.value(*gr, 24, 24), TERRAIN_NONE);
}

TEST(KeptCell, ReadsThatLogAreNotKept) {
    Stage s;
    KeptCell kept;
    // Both reads have to reach the grid, because each must log its error. A kept answer would give
    // the right value but swallow the second line, which is why every read here is made twice and
    // the log is counted.
    EXPECT_EQ(kept.value(s.gr, 1, 1), TERRAIN_NONE);
    EXPECT_EQ(kept.value(s.gr, 1, 1), TERRAIN_NONE);
    ASSERT_TRUE(s.gr.init_grid(0, 0, 0, 0));
    EXPECT_EQ(kept.value(s.gr, 5, 7), TERRAIN_NONE);
    EXPECT_EQ(kept.value(s.gr, 5, 7), TERRAIN_NONE);
    EXPECT_EQ(s.lines(LogLevel::error), (std::vector<std::string>{"grid is nil.", "grid is nil.",
                                                                  "grid[1] is nil. x:5 y:7",
                                                                  "grid[1] is nil. x:5 y:7"}));
}

}  // namespace
}  // namespace zq
