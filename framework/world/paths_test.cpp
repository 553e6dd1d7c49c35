/*
 * Checks the reader of paths files, the cycle check on connections and the stage's path database
 * against small tables written inline or kept under testdata. The reader tests work on text alone;
 * the fixture tests load a stage file through a fixed view and terrain function, then compare
 * queries with node numbers worked out from the evenly spaced lanes. Movement tests build a unit
 * with walker, let the database change its nav_path and read the new address back. Messages are
 * part of the contract: a sink added in SetUp captures them, and several tests compare their exact
 * text and order. A database answers queries about a stage after load has run, so each fixture
 * test loads first.
 */
#include "framework/world/paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity.hpp"

namespace zq {
namespace {

// testdata/four_paths.tbl, seen through the view x 0..1000, y 0..768:
//   1: 90 nodes along y = 400 from x = -390, every 20 units: enters from the
//      left (node 21 is the first inside), leaves on the right (node 71 the
//      first outside again); lanes 2 and 3 at y = 420 and 380.
//   2: 40 nodes down x = 500 from y = 1000: enters from above the top edge
//      (node 13 the first inside) and ends inside.
//   3: 10 nodes along y = 100 from x = 110, wholly inside; continues into 1.
//   4: 15 nodes along y = -200, never visible; inactive.
constexpr VisibleCoords view{0, 1000, 0, 768};
// A relative path, so the tests have to run from the directory that holds framework/. Expected log
// lines are built from it as well, because the messages quote the path as given.
const char* const testdata = "framework/world/testdata";

// Water with shallows below the view, cliffs right of it, land elsewhere.
std::uint32_t terrain(double x, double y) {
    // Tested before the x limit, so a point that is both below and to the right counts as water.
    // Path 4 at y = -200 gets both bits, one a terrain type and the other a property, which lets
    // tests tell the two masks apart.
    if (y < 0) return TERRAIN_WATER | TERRAIN_SHALLOW;
    // Nodes 71 to 90 of path 1 lie here (node 71 is at x = 1010), so that path crosses two terrain
    // types.
    if (x > 1000) return TERRAIN_CLIFF;
    return TERRAIN_LAND;
}

// Shared setup of the stage tests. Members are built in declaration order and destroyed in
// reverse, so hub has to stand before db, which is constructed from it. The database starts empty;
// a test picks its own stage and view.
struct PathDbTest : ::testing::Test {
    // The debug level is needed because several expected messages, such as the missing file and
    // the path switch, are logged at that level.
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    PathDb db{hub, testdata};

    void SetUp() override { hub.add_sink(capture); }
    // ASSERT_TRUE needs a function returning void, and a failure in it leaves this helper, not the
    // calling test. Passing std::nullopt loads the same stage without a view.
    void load(std::optional<VisibleCoords> visible = view) { ASSERT_TRUE(db.load("four", visible, terrain)); }
    std::vector<std::string> logs(LogLevel level) const { return capture->texts(level); }
};

// A walking unit on a path, as the enemy walk step sees it.
EntityPtr walker(int pi, int spi, int ni, Vec2 pos, double max_speed = 30, int dir = 1) {
    EntityPtr e = EntityPtr::make();
    // The number shows up in the expected text of the path switch message, "Entity 7 switching
    // ...".
    e->id = 7;
    e->pos = Ref<Pos>::make();
    e->pos->x = pos.x;
    e->pos->y = pos.y;
    e->motion = Ref<Motion>::make();
    // Sets how near the next node must be for next_entity_node to advance: two ticks of walk, so
    // the default 30 at 1/30 s a tick reaches 2 units. The current velocity, motion->speed, is
    // left alone here and is set by the prediction test itself.
    e->motion->max_speed = max_speed;
    e->nav_path = Ref<NavPath>::make();
    e->nav_path->pi = pi;
    e->nav_path->spi = spi;
    e->nav_path->ni = ni;
    e->nav_path->dir = dir;
    return e;
}

// ---------------------------------------------------------------------------

TEST(PathFileReader, RejectsMalformedFilesWithTheReason) {
    // The smallest lane with a step in it: two nodes. The cases join it into whole or damaged
    // paths, so that the one part they spoil is the first thing the reader can object to.
    const std::string lane = "{{x = 0, y = 0}, {x = 7, y = 0}}";
    const std::string path = "{" + lane + ", " + lane + ", " + lane + "}";
    struct Case {
        std::string text;
        std::string reason;
    };
    // Indexes in the reasons are 1-based and nest as path, lane, node: paths[2][3] is the third
    // lane of the second path. A wrong lane count, unequal lanes, wrong value types, numbers that
    // are not finite and unknown keys of a node or curve each reject the whole file.
    const Case cases[] = {
        {"return {paths = {1 + 2}}", "1:"},  // literal mode: no arithmetic
        {"return {paths = {{" + lane + ", " + lane + "}}}", "paths[1] has 2 lanes, expected 3"},
        {"return {paths = {{" + lane + ", " + lane + ", {{x = 0, y = 0}}}}}",
         "paths[1][3] has 1 nodes, the centre lane 2"},
        {"return {paths = {{{{x = 0}}, {}, {}}}}", "paths[1][1][1].y is a nil, expected a number"},
        {"return {paths = {{{{x = 0, y = \"1\"}}, {}, {}}}}", "paths[1][1][1].y is a string, expected a number"},
        {"return {paths = {{{{x = 1e999, y = 0}}, {}, {}}}}", "paths[1][1][1].x is not a finite number"},
        {"return {paths = {{{{x = 0, y = 0, z = 1}}, {}, {}}}}", "paths[1][1][1] has the unknown key \"z\""},
        {"return {paths = {" + path + ", x = 1}}", "paths is not a list"},
        {"return {connections = {[0] = 1}}", "connections key 0 is not a path index"},
        {"return {connections = {[1] = 2.5}}", "connections[1] is not a path index"},
        {"return {connections = {[1e300] = 1}}", "is not a path index"},
        {"return {curves = {{nodes = {}, beziers = {}}}}", "curves[1] has the unknown key \"beziers\""},
        {"return {curves = {{widths = {40, \"wide\"}}}}", "curves[1].widths[2] is a string, expected a number"},
        // Past the first entry of each level, so every place in the reason is the rejected entry's own.
        {"return {paths = {" + path + ", {" + lane + ", {{x = 0, y = 0}, {x = \"7\", y = 0}}, " + lane + "}}}",
         "paths[2][2][2].x is a string, expected a number"},
        {"return {paths = {" + path + ", {" + lane + ", " + lane + ", 3}}}", "paths[2][3] is a number, expected a table"},
        {"return {curves = {{}, {nodes = {{x = 0, y = 0}, {x = 1}}}}}", "curves[2].nodes[2].y is a nil, expected a number"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(read_paths_file(c.text, error)) << c.text;
        // A substring match, so a case can name just the part that matters: "1:" asks for the line
        // number in front of a syntax error, and "is not a path index" leaves open how 1e300 is
        // printed.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(PathFileReader, LoadsWhatItCanAndWarnsWithTheLine) {
    struct Case {
        std::string text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"return {paths = {},\n speed = 3}", {"line 2: unknown key \"speed\" ignored"}},
        {"return {paths = {{{}, {}, {}}}}", {"line 1: paths[1] has no nodes"}},
        {"return {\nactive = {true,\n 1, \"no\", false}}",
         {"line 3: active[2] is a number, expected a boolean; the path is active",
          "line 3: active[3] is a string, expected a boolean; the path is active"}},
        {"return {active = {[2] = {}}}", {"line 1: active[2] is a table, expected a boolean; the path is active"}},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_TRUE(read_paths_file(c.text, error, &warnings)) << c.text << ": " << error;
        // Compares whole lists, so an extra warning, a missing one or a different order fails as
        // well.
        EXPECT_EQ(warnings, c.warnings) << c.text;
        // As a stage load reads it: the table its check kept, read with no lines.
        KeptReads kept;
        ASSERT_FALSE(kept.check(c.text, NotationMode::literal)) << c.text;
        // The reader adds to the vector it is given; without clearing it the second read would
        // show every warning twice.
        warnings.clear();
        EXPECT_TRUE(read_paths_file(c.text, error, &warnings)) << c.text << ": " << error;
        EXPECT_EQ(warnings, c.warnings) << c.text << " (kept)";
    }
    std::string error;
    const std::optional<PathFile> file = read_paths_file("return {active = {true, 1, \"no\", false}}", error);
    ASSERT_TRUE(file);
    // Only a literal false switches a path off; the number 1 and the string "no" both leave it on.
    // This read passes no warnings vector, which the reader accepts.
    EXPECT_EQ(file->active, (std::map<int, bool>{{1, true}, {2, true}, {3, true}, {4, false}}));
}

TEST(PathFileReader, ReadsTheFourKeysAndMissingOnesAsEmpty) {
    std::string error;
    std::optional<PathFile> empty = read_paths_file("return {}", error);
    ASSERT_TRUE(empty) << error;
    // A default PathFile has no value in paths, so a file without that key must leave it unset. An
    // empty list would compare unequal, and the two mean different things: key absent against a
    // stage with zero paths.
    EXPECT_EQ(*empty, PathFile{});

    std::optional<PathFile> file = read_paths_file(
        "return {paths = {{{{x = 1, y = 2}}, {{x = 1, y = 22}}, {{x = 1, y = -18}}}}, active = {[2] = false},"
        " connections = {2}, curves = {{nodes = {{x = 0.5, y = 0}}, widths = {40}}}}",
        error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->paths);
    ASSERT_EQ(file->paths->size(), 1u);
    // C++ indexes count from 0 here, so [0][2] is lane 3 of path 1, the one with y = -18.
    EXPECT_EQ((*file->paths)[0][2], (Lane{{1, -18}}));
    // The text holds a single path, yet the entry for path 2 and the connection 1 -> 2 are kept:
    // the reader does not drop indexes that name a missing path.
    EXPECT_EQ(file->active, (std::map<int, bool>{{2, false}}));
    EXPECT_EQ(file->connections, (std::map<int, int>{{1, 2}}));  // a list form is the map 1 -> 2
    EXPECT_EQ(file->curves, (std::vector<PathCurve>{{{{0.5, 0}}, {40}}}));
}

TEST(PathConnections, AcceptsChainsAndRejectsCyclesAndMissingPaths) {
    struct Case {
        std::map<int, int> connections;
        std::optional<int> path_count;
        std::string reason;  // empty: accepted
    };
    // Two paths may run into the same third one (1 -> 3 and 2 -> 3), since a merge is no loop. For
    // 1 -> 2 -> 3 -> 2 the reason names path 2, which lies on the loop, and not path 1, which
    // merely leads into it. With a path count of 3, both ends of a connection are checked against
    // it.
    const Case cases[] = {
        {{{1, 2}, {2, 3}}, 3, ""},
        {{{1, 3}, {2, 3}}, 3, ""},
        {{{1, 1}}, 1, "connections form a cycle through path 1"},
        {{{1, 2}, {2, 1}}, 2, "connections form a cycle through path 1"},
        {{{1, 2}, {2, 3}, {3, 2}}, 3, "connections form a cycle through path 2"},
        {{{1, 4}}, 3, "connection 1 -> 4 names a missing path"},
        {{{5, 1}}, 3, "connection 5 -> 1 names a missing path"},
        {{{5, 9}}, std::nullopt, ""},  // the editor's curves need not have lanes yet
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(check_path_connections(c.connections, c.path_count, error), c.reason.empty()) << c.reason;
        // An accepted set has an empty reason, so this line also requires that success leaves
        // error empty.
        EXPECT_EQ(error, c.reason);
    }
}

// ---------------------------------------------------------------------------

TEST_F(PathDbTest, FixesUsableAndVisibleStretchesFromTheView) {
    load();
    struct Case {
        int pi, start, end, visible_start, visible_end;
    };
    // Path 1 is in at node 21 and out at 71, so it is usable from 21 - 10 = 11 to 71 + 10 = 81 and
    // visible from 21 + 1 = 22 to 71 - 1 = 70. Path 2 starts at 13 - 10 = 3, shows from 13 + 2 =
    // 15 and keeps its last node, 40, for both ends. On path 4 the usable start 1 - 10 is held at
    // 1 and the end is 1 + 10 = 11.
    const Case cases[] = {
        {1, 11, 81, 22, 70},  // in 21, out 71; a side margin of 1 node: node 70 is the last inside
        {2, 3, 40, 15, 40},   // in 13 from above the top edge: a margin of 2; ends inside
        {3, 1, 10, 1, 10},    // starts and ends inside: no margins
        {4, 1, 11, 1, 1},     // never inside: in = out = 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.get_start_node(c.pi), c.start) << c.pi;
        EXPECT_EQ(db.get_end_node(c.pi), c.end) << c.pi;
        // The same number through the PathQueries interface, which code that knows no PathDb uses.
        EXPECT_EQ(db.end_node(c.pi), c.end) << c.pi;
        EXPECT_EQ(db.get_visible_start_node(c.pi), c.visible_start) << c.pi;
        EXPECT_EQ(db.get_visible_end_node(c.pi), c.visible_end) << c.pi;
    }
}

TEST_F(PathDbTest, WithoutAViewEveryNodeIsUsableAndVisible) {
    load(std::nullopt);
    EXPECT_EQ(db.get_start_node(1), 1);
    EXPECT_EQ(db.get_end_node(1), 90);
    EXPECT_EQ(db.get_visible_start_node(2), 1);
    EXPECT_EQ(db.get_visible_end_node(2), 40);
    // Node 1 lies at x = -390, outside the fixture's view, and counts as valid because no view was
    // given to cut the stretch.
    EXPECT_TRUE(db.is_node_valid(1, 1));
    EXPECT_TRUE(db.is_node_valid(1, 90));
}

TEST_F(PathDbTest, ReadsActivityConnectionsAndTerrainSummaries) {
    load();
    ASSERT_EQ(db.path_count(), 4);
    EXPECT_EQ(db.paths()[0][0].size(), 90u);
    EXPECT_TRUE(db.is_path_active(1));
    EXPECT_FALSE(db.is_path_active(4));
    EXPECT_EQ(db.active_paths_base(), (std::map<int, bool>{{1, true}, {2, true}, {3, true}, {4, false}}));
    EXPECT_TRUE(db.has_connection(3));
    EXPECT_FALSE(db.has_connection(1));
    EXPECT_EQ(db.get_next_pi(3), 1);
    EXPECT_EQ(db.get_next_pi(1), std::nullopt);
    EXPECT_EQ(db.curves().size(), 2u);

    // Nodes up to 70 stand on land and the later ones on cliff. The summary joins the bits of the
    // whole centre lane, including nodes beyond the visible stretch.
    EXPECT_EQ(db.path_terrain_types(1), TERRAIN_LAND | TERRAIN_CLIFF);
    EXPECT_EQ(db.path_terrain_props(1), 0u);
    // One cell value is split by two masks: water is a type bit and the shallows a property bit,
    // so neither result may contain the other.
    EXPECT_EQ(db.path_terrain_types(4), TERRAIN_WATER);
    EXPECT_EQ(db.path_terrain_props(4), TERRAIN_SHALLOW);
}

TEST_F(PathDbTest, AMissingFileGivesAStageWithoutPaths) {
    // Loads a full stage first, so that a count of 0 afterwards shows that the old paths were
    // dropped.
    load();
    EXPECT_TRUE(db.load("nowhere", view, terrain));
    EXPECT_EQ(db.path_count(), 0);
    EXPECT_EQ(logs(LogLevel::debug).back(),
              "Level paths file does not exist for " + std::string(testdata) + "/nowhere_paths.tbl");
}

TEST_F(PathDbTest, ABadFileIsReportedAndLeavesNothingOfTheLastStage) {
    load();
    // Gives the old stage some state of its own beyond the file's contents, which the failed load
    // has to discard too.
    db.add_invalid_range(1);
    EXPECT_FALSE(db.load("cyclic", view, terrain));
    // Compares the complete list of errors, so one bad file must give exactly one message, with
    // the file's path and the reason.
    EXPECT_EQ(logs(LogLevel::error),
              std::vector<std::string>{"Error loading paths for " + std::string(testdata) +
                                       "/cyclic_paths.tbl: connections form a cycle through path 1"});
    EXPECT_EQ(db.path_count(), 0);
    EXPECT_TRUE(db.connections().empty());
    EXPECT_TRUE(db.curves().empty());
    EXPECT_FALSE(db.is_path_active(1));
    EXPECT_TRUE(db.invalid_ranges(1).empty());
    EXPECT_EQ(db.get_end_node(1), std::nullopt);
}

TEST_F(PathDbTest, ConnectionsThatLeadNowhereGoAndThePathsStay) {
    ASSERT_TRUE(db.load("loose", view, terrain));
    // Path 3 has no nodes but keeps its place, because dropping it would renumber any path behind
    // it.
    ASSERT_EQ(db.path_count(), 3);
    // 1 -> 2 stays; 2 -> 9 names no path, 3 -> 1 leaves a path without nodes.
    EXPECT_EQ(db.connections(), (std::map<int, int>{{1, 2}}));
    EXPECT_TRUE(db.is_path_active(1));
    EXPECT_TRUE(db.is_path_active(2));  // "yes" is not false
    // An existing path with empty lanes gives a lane of size 0, whereas an unknown path gives
    // nullptr. Callers must therefore check for both before touching a node.
    EXPECT_EQ(static_cast<int>(db.path(3)->size()), 0);
    EXPECT_EQ(db.get_connected_paths(1), (std::vector<int>{1, 2}));
    const std::string file = std::string(testdata) + "/loose_paths.tbl";
    // The lines come in the order they are reported, which is not the order in the file: 7, 5, 9,
    // 8, 8. Each carries the file's path in front.
    EXPECT_EQ(logs(LogLevel::warning),
              (std::vector<std::string>{
                  file + ": line 7: active[2] is a string, expected a boolean; the path is active",
                  file + ": line 5: paths[3] has no nodes",
                  file + ": line 9: unknown key \"version\" ignored",
                  file + ": line 8: connection 2 -> 9 names a missing path or one without nodes; ignored",
                  file + ": line 8: connection 3 -> 1 names a missing path or one without nodes; ignored"}));
    EXPECT_TRUE(logs(LogLevel::error).empty());
}

// The same stage loaded again, by another registry too, gives what the first
// load gave, warnings and all; a file rewritten between loads is read afresh.
TEST_F(PathDbTest, LoadingAgainGivesTheSameAndAChangedFileIsReadAfresh) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("zq_paths_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Puts one of the test files under the fixed name that level "x" resolves to. copy_file
    // refuses an existing target by default, so overwrite_existing is needed from the second use
    // on.
    const auto use = [&](const char* source) {
        fs::copy_file(fs::path(testdata) / source, dir / "x_paths.tbl", fs::copy_options::overwrite_existing);
    };
    use("loose_paths.tbl");
    PathDb first{hub, dir};
    ASSERT_TRUE(first.load("x", view, terrain));
    const std::vector<std::string> warnings = logs(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 5u);
    // Empties the sink so that the next comparison sees the second load's warnings alone.
    capture->clear();
    PathDb again{hub, dir};
    ASSERT_TRUE(again.load("x", view, terrain));
    // A second registry must report the same five warnings, even if the unchanged file's contents
    // were kept from the first load.
    EXPECT_EQ(logs(LogLevel::warning), warnings);
    EXPECT_EQ(again.paths(), first.paths());
    EXPECT_EQ(again.connections(), first.connections());
    EXPECT_EQ(again.active_paths_base(), first.active_paths_base());
    use("four_paths.tbl");
    // The name is unchanged and the contents are new: four paths now instead of three, so anything
    // remembered under the file name alone would fail here.
    ASSERT_TRUE(again.load("x", view, terrain));
    EXPECT_EQ(again.path_count(), 4);
    EXPECT_EQ(again.get_next_pi(3), 1);
    use("cyclic_paths.tbl");
    EXPECT_FALSE(again.load("x", view, terrain));
    EXPECT_EQ(again.path_count(), 0);
    fs::remove_all(dir);
}

// Ends kept under a stamp stand while it does: every change that may move an
// end moves it, and no two registries share one, whatever was copied or moved.
TEST_F(PathDbTest, EveryChangeOfAnEndMovesTheStamp) {
    PathDb other{hub, testdata};
    ASSERT_TRUE(other.load("four", std::nullopt, terrain));
    struct Case {
        const char* what;
        std::function<void(PathDb&)> act;
    };
    // Several of these can leave end values as they were, such as loading the same stage again,
    // and must still give a new stamp. A stamp names one state of one registry, not a set of
    // values, so holders need compare nothing but the number.
    const Case cases[] = {
        {"an end set", [](PathDb& p) { p.set_end_node(2, 30); }},
        {"loaded again", [](PathDb& p) { EXPECT_TRUE(p.load("four", view, terrain)); }},
        {"loaded without a view", [](PathDb& p) { EXPECT_TRUE(p.load("four", std::nullopt, terrain)); }},
        {"a missing file loaded", [](PathDb& p) { EXPECT_TRUE(p.load("nowhere", view, terrain)); }},
        {"a bad file loaded", [](PathDb& p) { EXPECT_FALSE(p.load("cyclic", view, terrain)); }},
        {"another assigned", [&](PathDb& p) { p = other; }},
        {"another moved in", [&](PathDb& p) { p = PathDb(other); }},
        {"moved away", [](PathDb& p) { const PathDb taken(std::move(p)); }},
        {"moved away by assignment", [&](PathDb& p) { other = std::move(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathDb subject{hub, testdata};
        ASSERT_TRUE(subject.load("four", view, terrain));
        // Loaded afresh for each case, because the cases assign from other or into it and each
        // should start from the same state.
        ASSERT_TRUE(other.load("four", std::nullopt, terrain));
        const std::uint64_t before = subject.ends_stamp();
        c.act(subject);
        EXPECT_NE(subject.ends_stamp(), before);
        // After an assignment both registries hold equal ends but must not share a stamp, since a
        // later change to one would not show in the other's.
        EXPECT_NE(subject.ends_stamp(), other.ends_stamp());
        // No registry may ever show 0, so a holder can use 0 for "nothing kept yet".
        EXPECT_NE(subject.ends_stamp(), 0u);
    }
    load();
    const PathDb copy(db);
    // Copying a loaded database takes a new stamp for the copy, while the source keeps its own.
    EXPECT_NE(copy.ends_stamp(), db.ends_stamp());
}

TEST_F(PathDbTest, LoadCurvesReplacesOnlyConnectionsCurvesAndActivity) {
    load();
    // Empties the curves beforehand, so the two found below can only come from load_curves.
    db.set_curves({});
    ASSERT_TRUE(db.load_curves("four"));
    EXPECT_EQ(db.path_count(), 4);  // the lanes stay
    EXPECT_EQ(db.curves().size(), 2u);
    EXPECT_EQ(db.connections(), (std::map<int, int>{{3, 1}}));
    EXPECT_FALSE(db.is_path_active(4));

    // The cycle check also guards this route: a cyclic file is refused and logged with a text of
    // its own, "path curves" instead of "paths".
    EXPECT_FALSE(db.load_curves("cyclic"));
    EXPECT_EQ(logs(LogLevel::error).back(), "Error loading path curves for " + std::string(testdata) +
                                                "/cyclic_paths.tbl: connections form a cycle through path 1");
    // A missing file counts as success and empties the curves, the connections and the activity
    // together. It is not the same as a refused file, which returns false.
    EXPECT_TRUE(db.load_curves("nowhere"));
    EXPECT_TRUE(db.curves().empty());
    EXPECT_TRUE(db.connections().empty());
    EXPECT_TRUE(db.active_paths().empty());
}

// ---------------------------------------------------------------------------

TEST_F(PathDbTest, NodePositionsClampTheNodeIntoTheLane) {
    load();
    // Node 0 is held at node 1 and 91 at node 90, so an existing path and lane always yield a
    // point. Node n of path 1 has x = -390 + 20 * (n - 1), which gives 1390 for node 90.
    EXPECT_EQ(db.node_pos({1, 1, 0}), (Vec2{-390, 400}));
    EXPECT_EQ(db.node_pos({1, 1, 1}), (Vec2{-390, 400}));
    EXPECT_EQ(db.node_pos({1, 2, 90}), (Vec2{1390, 420}));
    EXPECT_EQ(db.node_pos({1, 3, 91}), (Vec2{1390, 380}));
    // The clamp has to come before the change to a 0-based index: subtracting 1 from the smallest
    // int would overflow.
    EXPECT_EQ(db.node_pos({1, 1, std::numeric_limits<int>::min()}), (Vec2{-390, 400}));
    // Sideways toward lane 2, and away from it.
    EXPECT_EQ(db.node_offset_pos(5, {1, 1, 2}), (Vec2{-370, 405}));
    // Node 200 is clamped to 90 first and then moved: lane 3 lies at y = 380, and 5 units away
    // from lane 2 gives 375.
    EXPECT_EQ(db.node_offset_pos(-5, {1, 3, 200}), (Vec2{1390, 375}));
    // The stored point itself, for the editor.
    *db.node_ref({3, 1, 1}) = Vec2{0, 0};
    EXPECT_EQ(db.path(3)->front(), (Vec2{0, 0}));
}

// Every spawner puts its units on a path through place_on_path; each case
// starts from a unit at (1, 1) on path 3, node 1, with the parts it names.
TEST_F(PathDbTest, PlaceOnPathSetsTheAddressAndStandsWhereItSays) {
    load();
    using Address = std::optional<PathAddress>;
    using Point = std::optional<Vec2>;
    // The first seven fields describe the unit and the request, the last two the outcome. An empty
    // nav or stands means that the unit must end without that part, not that the check is skipped.
    struct Case {
        const char* what;
        bool has_nav;
        bool has_pos;
        Address at;  // what place_on_path is given
        Point pos;
        bool to_node;
        bool make_nav;
        bool with_paths;
        Address nav;  // expected; none: no nav_path
        Point stands;  // expected; none: no position
    };
    const PathAddress a112{1, 1, 2};
    const PathAddress a123{1, 2, 3};
    const Vec2 given{5, 6};
    const Vec2 node112{-370, 400};
    const Vec2 start{1, 1};
    // The node wins over the given point if to_node is set and the paths have the node; else the
    // given point applies, and without one the unit stays put. The address is stored even if no
    // such path exists, as with path 9. With no new address, the unit's own one picks the node:
    // path 3, node 1 at (110, 100).
    const Case cases[] = {
        {"on the node of the new address", true, true, a112, {}, true, false, true, a112, node112},
        {"a node the paths lack: the given point", true, true, PathAddress{9, 1, 1}, given, true, false, true,
         PathAddress{9, 1, 1}, given},
        {"the node over the given point", true, true, a112, given, true, false, true, a112, node112},
        {"its own address's node", true, true, {}, {}, true, false, true, PathAddress{3, 1, 1}, Vec2{110, 100}},
        {"no paths: the given point", true, true, a112, given, true, false, false, a112, given},
        {"the address alone leaves it standing", true, true, a123, {}, false, false, true, a123, start},
        {"a nav_path made when asked", false, true, a123, {}, false, true, true, a123, start},
        {"no nav_path made unasked", false, true, a123, given, false, false, true, {}, given},
        {"no position given to a unit without one", true, false, a112, {}, true, false, true, a112, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start (1, 1) is no node of the stage, so a unit that was not moved can be told from
        // one set on a node.
        EntityPtr e = walker(3, 1, 1, start);
        if (!c.has_nav) e->nav_path = {};
        if (!c.has_pos) e->pos = {};
        PathPlacement how;
        how.at = c.at;
        how.pos = c.pos;
        how.to_node = c.to_node;
        how.make_nav = c.make_nav;
        place_on_path(*e, how, c.with_paths ? &db : nullptr);
        // A fatal check, because the lines below read through nav_path when one is expected.
        ASSERT_EQ(static_cast<bool>(e->nav_path), c.nav.has_value());
        if (c.nav) {
            EXPECT_EQ(e->nav_path->pi, c.nav->pi);
            EXPECT_EQ(e->nav_path->spi, c.nav->spi);
            EXPECT_EQ(e->nav_path->ni, c.nav->ni);
        }
        ASSERT_EQ(static_cast<bool>(e->pos), c.stands.has_value());
        if (c.stands) {
            EXPECT_EQ((Vec2{e->pos->x, e->pos->y}), *c.stands);
        }
    }
}

TEST_F(PathDbTest, IndexesThatNameNothingGiveNothing) {
    load();
    // Just below and just above the four paths, plus -1 and the largest int, where index
    // arithmetic done before the range check would go wrong.
    for (const int pi : {0, -1, 5, std::numeric_limits<int>::max()}) {
        EXPECT_EQ(db.path(pi), nullptr) << pi;
        EXPECT_EQ(db.node_pos({pi, 1, 1}), std::nullopt) << pi;
        EXPECT_EQ(db.node_offset_pos(1, {pi, 1, 1}), std::nullopt) << pi;
        EXPECT_EQ(db.node_ref({pi, 1, 1}), nullptr) << pi;
        EXPECT_EQ(db.path_width(pi), std::nullopt) << pi;
        EXPECT_EQ(db.get_start_node(pi), std::nullopt) << pi;
        EXPECT_EQ(db.end_node(pi), std::nullopt) << pi;
        EXPECT_EQ(db.get_defend_point_node(pi), std::nullopt) << pi;
        EXPECT_EQ(db.nodes_to_goal({pi, 1, 1}), std::nullopt) << pi;
        EXPECT_EQ(db.nodes_to_defend_point({pi, 1, 1}), std::nullopt) << pi;
        EXPECT_EQ(db.nodes_from_start({pi, 1, 1}), std::nullopt) << pi;
        EXPECT_FALSE(db.is_path_active(pi)) << pi;
        EXPECT_FALSE(db.is_node_valid(pi, 1)) << pi;
        EXPECT_TRUE(db.get_valid_nodes(pi).empty()) << pi;
        EXPECT_EQ(db.find_valid_node(pi, 1, 1), std::nullopt) << pi;
        EXPECT_TRUE(db.get_connected_paths(pi).empty()) << pi;
        EXPECT_TRUE(db.invalid_ranges(pi).empty()) << pi;
        // Changes to a path that does not exist are refused and create nothing.
        EXPECT_FALSE(db.activate_path(pi)) << pi;
        // Asked again after the refused activation: a new entry in the activity table would make
        // the missing path look active.
        EXPECT_FALSE(db.is_path_active(pi)) << pi;
        EXPECT_FALSE(db.add_invalid_range(pi)) << pi;
        EXPECT_FALSE(db.set_end_node(pi, 3)) << pi;
        EXPECT_FALSE(db.set_defend_point_node(pi, 3)) << pi;
        EXPECT_FALSE(db.set_path_width(pi, 10)) << pi;
    }
    for (const int spi : {0, 4}) EXPECT_EQ(db.node_pos({1, spi, 1}), std::nullopt) << spi;
    // Unknown paths in the list are skipped without a row; they are no error.
    EXPECT_TRUE(db.nearest_nodes(0, 400, {.paths = std::vector<int>{0, 9}}).empty());
    EXPECT_TRUE(db.nodes_as_list(3).empty());
    // Four curve points become eight numbers, x before y.
    EXPECT_EQ(db.nodes_as_list(1), (std::vector<double>{0, 0, 10, 0, 20, 0, 30, 0}));

    NavPath nav;
    // A unit's address is held in doubles, and converting NaN or 1e300 to int is undefined in C++,
    // so path_address has to deal with both itself. NaN for the path names no path.
    nav.pi = std::numeric_limits<double>::quiet_NaN();
    nav.ni = 1e300;
    const PathAddress a = path_address(nav);
    EXPECT_EQ(db.node_pos(a), std::nullopt);
    nav.pi = 1;
    // With a known path, the huge node number behaves like any index past the end and is clamped
    // to node 90, at x = 1390.
    EXPECT_EQ(db.node_pos(path_address(nav)), (Vec2{1390, 400}));
}

// ---------------------------------------------------------------------------

TEST_F(PathDbTest, NodeValidityAtTheEndsOfTheLaneAndTheView) {
    load(std::nullopt);
    EXPECT_FALSE(db.is_node_valid(3, 0));
    EXPECT_TRUE(db.is_node_valid(3, 1));
    EXPECT_TRUE(db.is_node_valid(3, 10));
    EXPECT_FALSE(db.is_node_valid(3, 11));
    EXPECT_FALSE(db.is_node_valid(4, 5));  // inactive
    db.activate_path(4);
    EXPECT_TRUE(db.is_node_valid(4, 5));

    // Loading again with the view also takes back the activation of path 4 made above.
    load();
    EXPECT_FALSE(db.is_node_valid(1, 21));  // inside the view, but within the entry margin
    EXPECT_TRUE(db.is_node_valid(1, 22));
    EXPECT_TRUE(db.is_node_valid(1, 70));
    EXPECT_FALSE(db.is_node_valid(1, 71));
    // A query with no flags at all, on a path without invalid ranges: the visible stretch alone
    // decides, nodes 15 to 40, which makes 40 - 15 + 1 = 26.
    EXPECT_EQ(db.get_valid_nodes(2, 0).front(), 15);
    EXPECT_EQ(db.get_valid_nodes(2, 0).size(), 26u);
}

TEST_F(PathDbTest, AnInvalidRangeBlocksOnlyQueriesWhoseFlagsItCovers) {
    load();
    ASSERT_TRUE(db.add_invalid_range(3, 4, 6, NF_RANGE));
    struct Case {
        int ni;
        std::uint32_t flags;
        bool valid;
    };
    // A range blocks a query when no query flag lies outside the range's flags. NF_RANGE covers
    // NF_RANGE itself and the empty set 0, but neither NF_ALL nor NF_RANGE | NF_RALLY, so those
    // two still pass. Both bounds, 4 and 6, belong to the range.
    const Case cases[] = {
        {5, NF_ALL, true},    {5, NF_RANGE, false}, {5, 0, false},       {5, NF_RANGE | NF_RALLY, true},
        {4, NF_RANGE, false}, {6, NF_RANGE, false}, {3, NF_RANGE, true}, {7, NF_RANGE, true},
    };
    for (const Case& c : cases) EXPECT_EQ(db.is_node_valid(3, c.ni, c.flags), c.valid) << c.ni << " " << c.flags;
    // The lane does not matter: validity belongs to the node index.
    EXPECT_EQ(db.get_valid_nodes(3, NF_RANGE), (std::vector<int>{1, 2, 3, 7, 8, 9, 10}));

    // Defaults: the whole usable stretch and every flag.
    ASSERT_TRUE(db.add_invalid_range(1));
    EXPECT_EQ(db.invalid_ranges(1).back(), (InvalidRange{1, 81, NF_ALL}));
    // The default range spans nodes 1 to 81 and so covers all visible ones, 22 to 70; its NF_ALL
    // covers the single flag asked for.
    EXPECT_TRUE(db.get_valid_nodes(1, NF_NO_TELEPORT).empty());
}

TEST_F(PathDbTest, RemovingARangeTakesTheLatestWithTheSameBounds) {
    load();
    db.add_invalid_range(3, 5, 9, NF_RALLY);
    db.add_invalid_range(3, 2, 3, NF_ALL);
    db.add_invalid_range(3, 5, 9, NF_RANGE);
    EXPECT_TRUE(db.remove_invalid_range(3, 5, 9));
    // Of the two ranges 5..9 the one added last went, and the others keep their order. Flags play
    // no part in the match, so whoever adds equal bounds twice takes them off in reverse order.
    EXPECT_EQ(db.invalid_ranges(3), (std::vector<InvalidRange>{{5, 9, NF_RALLY}, {2, 3, NF_ALL}}));
    EXPECT_FALSE(db.remove_invalid_range(3, 5, 8));
    EXPECT_FALSE(db.remove_invalid_range(3));  // no range 1..10
    EXPECT_EQ(db.invalid_ranges(3).size(), 2u);
    db.add_invalid_range(3);
    // The defaults resolve to the same bounds, 1..10, for adding and removing, so the two calls
    // pair up as long as the end node has not changed in between.
    EXPECT_TRUE(db.remove_invalid_range(3));
    EXPECT_EQ(db.invalid_ranges(3).size(), 2u);
}

TEST_F(PathDbTest, FindValidNodeStepsFromTheClampedStart) {
    load();
    db.add_invalid_range(3, 1, 4);
    db.add_invalid_range(3, 8, 10);
    struct Case {
        int start, dir;
        std::optional<PathNode> found;
    };
    // Nodes 5, 6 and 7 are left. The start itself is tried first, so 6 finds 6. Start 40 is
    // clamped to 10 and walks down past 10, 9 and 8 to 7. Direction 0 gives nothing even though
    // node 5 is valid, where stepping by 0 from a blocked node would go on forever.
    const Case cases[] = {
        {1, 1, PathNode{3, 5}},   {-20, 1, PathNode{3, 5}}, {6, 1, PathNode{3, 6}}, {9, -1, PathNode{3, 7}},
        {40, -1, PathNode{3, 7}}, {8, 1, std::nullopt},     {3, -1, std::nullopt},  {5, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(db.find_valid_node(3, c.start, c.dir), c.found) << c.start << " " << c.dir;
}

// ---------------------------------------------------------------------------

TEST_F(PathDbTest, NearestNodesGivesOneRowPerPathNearestFirst) {
    load();
    const std::vector<NearestNode> rows = db.nearest_nodes(200, 110);
    // The inactive path 4 has a row too, since valid_only is off. Distances are about 14.1 for
    // path 3, 290.2 for path 1, 310 for path 4 and 319.5 for path 2, whose nearest node is its
    // last, (500, 220).
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].pi, 3);
    EXPECT_EQ(rows[0].ni, 5);  // (190, 100)
    EXPECT_DOUBLE_EQ(rows[0].dist, std::sqrt(200.0));
    EXPECT_EQ(rows[1].pi, 1);
    EXPECT_EQ(rows[2].pi, 4);
    EXPECT_EQ(rows[3].pi, 2);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                               [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; }));

    // Ties keep the earlier node: (200, 100) is as far from nodes 5 and 6 of path 3.
    EXPECT_EQ(db.nearest_nodes(200, 100, {.paths = std::vector<int>{3}})[0].ni, 5);

    // Lanes in list order, the row telling which lane won.
    const auto side = db.nearest_nodes(200, 125, {.paths = std::vector<int>{3}, .lanes = {1, 3, 2}});
    // Lane 2 at y = 120 passes 11.2 units from the point and the centre lane 26.9, so the lane
    // listed last wins: list order settles ties, not the result.
    EXPECT_EQ(side[0].spi, 2);

    // valid_only drops the inactive path and the nodes outside the view.
    const auto valid = db.nearest_nodes(-390, 400, {.valid_only = true});
    // Path 1 is still first: its node 1 lies on the query point but is not valid, so the row holds
    // node 22 at (30, 400), 420 units away.
    ASSERT_EQ(valid.size(), 3u);
    EXPECT_EQ(valid[0].pi, 1);
    EXPECT_EQ(valid[0].ni, 22);

    // A filter and a stride.
    const auto filtered =
        db.nearest_nodes(200, 100, {.paths = std::vector<int>{3}, .filter = [](const Vec2& p) { return p.x > 250; }});
    // Node 8 stands at x = 250 exactly and fails the strict test, which leaves node 9 at 270 as
    // the nearest that passes.
    EXPECT_EQ(filtered[0].ni, 9);
    // Nodes 1, 4, 7, 10 only.
    EXPECT_EQ(db.nearest_nodes(210, 100, {.paths = std::vector<int>{3}, .stride = 3})[0].ni, 7);
    // A stride of 0 is read as 1, so the scan ends and finds node 6, exactly at x = 210.
    EXPECT_EQ(db.nearest_nodes(210, 100, {.paths = std::vector<int>{3}, .stride = 0})[0].ni, 6);

    // A path with no qualifying node has no row.
    capture->clear();
    EXPECT_TRUE(
        db.nearest_nodes(0, 0, {.paths = std::vector<int>{3}, .filter = [](const Vec2&) { return false; }}).empty());
    EXPECT_EQ(logs(LogLevel::debug), std::vector<std::string>{"nearest node is nil for path 3"});
}

TEST_F(PathDbTest, ValidNodeNearbyLooksAtEachPathsNearestNodeOnly) {
    load();
    // The nearest centre node of path 3 is 10 units off along the lane and 30 across, about 31.6
    // in all, which is below the default width of 42.
    EXPECT_TRUE(db.valid_node_nearby(200, 130));
    EXPECT_FALSE(db.valid_node_nearby(200, 145));  // 45 away, width 42
    // Distance is measured to the node, not to the line between nodes: 10 along and 45 across make
    // about 46.1, just under 1.1 * 42 = 46.2.
    EXPECT_TRUE(db.valid_node_nearby(200, 145, 1.1));
    db.set_path_width(3, 50);
    EXPECT_TRUE(db.valid_node_nearby(200, 145));
    // Node 5 of path 3 is nearest; node 6, just as near to the side, does not count.
    db.add_invalid_range(3, 5, 5);
    EXPECT_FALSE(db.valid_node_nearby(199, 110));
    EXPECT_TRUE(db.valid_node_nearby(199, 110, 1, NF_RALLY | 0x100));  // flags outside the range's
}

TEST_F(PathDbTest, PointWithinDistanceIsStrictAndCoversEveryPath) {
    load();
    EXPECT_TRUE(db.point_within_distance(20, -190, 10.5));  // path 4, inactive
    EXPECT_FALSE(db.point_within_distance(20, -190, 10));
    // The point lies on a node, and distance 0 still finds nothing, because 0 is not less than 0.
    EXPECT_FALSE(db.point_within_distance(20, -200, 0));
    // A negative distance must find nothing. Comparing squares without a sign check would go
    // wrong: the node is 10 away, and 100 is less than 400.
    EXPECT_FALSE(db.point_within_distance(20, -190, -20));
}

TEST_F(PathDbTest, AllValidPositionsInARingOnAllowedTerrain) {
    // Loaded without a view because path 4 is outside it; otherwise none of its other nodes could
    // be valid for the terrain checks at the end.
    load(std::nullopt);
    db.activate_path(4);
    // Ring 15..45 around (200, 100): on path 3's centre lane nodes 4 and 7 (30 away), not 5 and 6 (10 away).
    ValidPosQuery q{.min_dist = 15, .max_dist = 45};
    EXPECT_EQ(db.get_all_valid_pos(200, 100, q), (std::vector<Vec2>{{170, 100}, {230, 100}}));
    q.lanes = {1, 2};
    // The centre lane's nodes come before those of lane 2. On lane 2 the inner nodes qualify as
    // well, being 10 along and 20 across, about 22.4 away and so inside the ring.
    EXPECT_EQ(db.get_all_valid_pos(200, 100, q),
              (std::vector<Vec2>{{170, 100}, {230, 100}, {170, 120}, {190, 120}, {210, 120}, {230, 120}}));
    q.filter = [](double x, double) { return x > 200; };
    EXPECT_EQ(db.get_all_valid_pos(200, 100, q), (std::vector<Vec2>{{230, 100}, {210, 120}, {230, 120}}));
    db.add_invalid_range(3, 7, 7);
    // The range on node 7 takes out (230, 100) and (230, 120) alike, since validity goes by node
    // index and not by lane.
    EXPECT_EQ(db.get_all_valid_pos(200, 100, q), (std::vector<Vec2>{{210, 120}}));

    // Terrain: the whole cell value must lie inside the mask.
    const ValidPosQuery water{.min_dist = -1, .max_dist = 25, .terrain_mask = TERRAIN_WATER};
    EXPECT_TRUE(db.get_all_valid_pos(20, -200, water).empty());  // shallows are not in the mask
    // Both bounds are exclusive, so a minimum of -1 is what lets in the node at distance 0, (20,
    // -200). The limit of 25 takes its neighbours at 20 and leaves out the next one at 40.
    const ValidPosQuery shallows{.min_dist = -1, .max_dist = 25, .terrain_mask = TERRAIN_WATER | TERRAIN_SHALLOW};
    EXPECT_EQ(db.get_all_valid_pos(20, -200, shallows), (std::vector<Vec2>{{0, -200}, {20, -200}, {40, -200}}));
}

TEST_F(PathDbTest, NodesToGoalFollowsTheChainOfConnections) {
    load();
    // Path 3 ends at (290, 100); node 35 of path 1 (290, 400) is its join node.
    EXPECT_EQ(db.get_connected_paths(3), (std::vector<int>{3, 1}));
    const std::optional<GoalDistance> goal = db.nodes_to_goal({3, 2, 5});
    ASSERT_TRUE(goal);
    // Five nodes are left on path 3, then 81 - 35 = 46 from the join node to the end node of path
    // 1, 51 in all. The count runs to the usable end, 81, not to the last node, 90, and the lane
    // makes no difference.
    EXPECT_EQ(goal->nodes, (10 - 5) + (81 - 35));
    EXPECT_EQ(goal->last_pi, 1);
    // A unit past the end node gets a negative count, 81 - 90 = -9; the result is not held at 0.
    EXPECT_EQ(db.nodes_to_goal({1, 1, 90})->nodes, -9);
    EXPECT_EQ(db.nodes_from_start({1, 1, 30}), 19);

    EXPECT_EQ(db.nodes_to_defend_point({3, 1, 5}), 51);  // no defend point: to the goal
    db.set_defend_point_node(1, 75);
    // Only the defend point of the chain's last path counts: node 75 lies 6 before the end at 81,
    // so 45 nodes remain.
    EXPECT_EQ(db.nodes_to_defend_point({3, 1, 5}), 51 - (81 - 75));
}

TEST_F(PathDbTest, RandomPositionsHonourMarginsTerrainAndTheDefendPoint) {
    load(std::nullopt);
    // Draws: the path among the active ones, the lane, then one node per try.
    {
        // Each scripted number is a share of the choices: 0.99 of three active paths is the third,
        // 0.5 of three lanes the second, 0.0 the first node. The results depend on this order of
        // draws, so adding or moving one breaks the scripts.
        Random r = Random::scripted({0.99, 0.5, 0.0});  // path 3, lane 2, node 1
        const std::optional<RandomNode> n = db.get_random_position(r);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->pi, 3);
        EXPECT_EQ(n->spi, 2);
        EXPECT_EQ(n->ni, 1);
        EXPECT_EQ(n->pos, (Vec2{110, 120}));
    }
    {
        // Node 1 fails the margin of 1 before it, node 10 the one after; node 5 passes.
        Random r = Random::scripted({0.99, 0.0, 0.0, 0.95, 0.45});
        // Path and lane are drawn once and kept; only the node is drawn again, as node 1, then 10,
        // then 5.
        const auto n = db.get_random_position(r, {.margin = NodeMargin{1, 1}});
        ASSERT_TRUE(n);
        EXPECT_EQ(n->ni, 5);
    }
    {
        // Five rejected tries give nothing.
        Random r = Random::scripted({0.99, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
        // The script holds a path, a lane and five nodes, all node 1, which has no two valid nodes
        // before it.
        capture->clear();
        EXPECT_FALSE(db.get_random_position(r, {.margin = NodeMargin{2, 0}}));
        EXPECT_EQ(logs(LogLevel::debug), std::vector<std::string>{"could not find random node"});
    }
    // Path 4 lies on shallow water: its type bit is water, whatever its property bits.
    db.deactivate_path(1);
    db.deactivate_path(2);
    db.deactivate_path(3);
    db.activate_path(4);
    // The checks below must hold for whatever is drawn, so they repeat on a seeded sequence, which
    // still gives the same run each time.
    Random seeded = Random::from_seed(3);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(db.get_random_position(seeded, {.terrain_mask = TERRAIN_LAND}));
        // The mask lacks the shallows bit and the node still qualifies, because only type bits are
        // compared. get_all_valid_pos is stricter and compares the whole cell value.
        EXPECT_TRUE(db.get_random_position(seeded, {.terrain_mask = TERRAIN_WATER}));
        // Without a defend point, margin_from_defend never finds a node.
        EXPECT_FALSE(db.get_random_position(seeded, {.margin = NodeMargin{0, 0}, .margin_from_defend = true}));
    }
    db.set_defend_point_node(4, 8);
    for (int i = 0; i < 20; ++i) {
        const auto n = db.get_random_position(seeded, {.margin = NodeMargin{0, 2}, .margin_from_defend = true});
        // Finding nothing is allowed: most of the 15 nodes break the rule, so all five tries can
        // fail. If a node is found, its margin of 2 must end at or before the defend point, hence
        // 8 - 2 = 6 at most.
        if (n) {
            EXPECT_LE(n->ni, 6);
        }
    }
    db.deactivate_path(4);
    // With no active path left there is nothing to choose from, and the call must give nothing
    // instead of picking from an empty list.
    EXPECT_FALSE(db.get_random_position(seeded));
}

// ---------------------------------------------------------------------------

TEST_F(PathDbTest, NextEntityNodeAdvancesWithinTwoTicksOfWalk) {
    load();
    const double dt = 1.0 / 30;
    // Two ticks at 300 units per second reach 20 units: node 3 at (-350, 400) is 25 away.
    EntityPtr e = walker(1, 2, 2, {-375, 420}, 300);
    NextNode next = db.next_entity_node(*e, dt);
    EXPECT_EQ(next.node, (Vec2{-350, 420}));
    // Too far to advance, and yet node is set: it is the point to walk to, given whether or not
    // the index moved.
    EXPECT_FALSE(next.changed);
    e->pos->x = -355;
    next = db.next_entity_node(*e, dt);
    EXPECT_TRUE(next.changed);
    EXPECT_EQ(e->nav_path->ni, 3);
    // After the step to node 3 the target is the one after it, node 4 at x = -330.
    EXPECT_EQ(next.node, (Vec2{-330, 420}));
    // A clamp on the speed shortens the reach: 5 units now.
    e->motion->max_speed_clamp = 75;
    e->pos->x = -340;
    // At speed 75 two ticks cover 75 * 2 / 30 = 5 units, while node 4 is 10 units away.
    EXPECT_FALSE(db.next_entity_node(*e, dt).changed);
}

TEST_F(PathDbTest, NextEntityNodeSwitchesIntoTheConnectedPathWalkingForward) {
    load();
    EntityPtr e = walker(3, 3, 10, {290, 80});
    const NextNode next = db.next_entity_node(*e, 1.0 / 30);  // no node 11: advance and switch
    EXPECT_TRUE(next.changed);
    EXPECT_EQ(e->nav_path->pi, 1);
    EXPECT_EQ(e->nav_path->spi, 3);
    // (290, 80) is nearest node 35 of path 1's centre lane; the walk goes on from 36.
    EXPECT_EQ(e->nav_path->ni, 36);
    // The path left behind is recorded on the unit, so its way can be traced back through the
    // switch.
    EXPECT_EQ(e->nav_path->prev_pis, std::vector<double>{3});
    // The target is one past the unit's own node: node 37, at x = -390 + 36 * 20 = 330, on lane 3,
    // which the unit keeps across the switch.
    EXPECT_EQ(next.node, (Vec2{330, 380}));
    // The message shows the address stepped past the end, node 11 of 10, and the join node on the
    // centre lane, before the unit's own lane and next node are applied.
    EXPECT_EQ(logs(LogLevel::debug).back(), "Entity 7 switching from path:3,3,11 -> path:1,1,35");
}

TEST_F(PathDbTest, NextEntityNodeGivesNothingPastTheEndOfItsWay) {
    load();
    struct Case {
        int pi, ni, dir;
    };
    // Off the end without a connection; off the start walking back, even with one.
    const Case cases[] = {{1, 90, 1}, {3, 1, -1}, {2, 1, -1}};
    for (const Case& c : cases) {
        EntityPtr e = walker(c.pi, 1, c.ni, *db.node_pos({c.pi, 1, c.ni}), 30, c.dir);
        // No node to walk to is how a caller learns that the way has ended.
        EXPECT_EQ(db.next_entity_node(*e, 1.0 / 30).node, std::nullopt) << c.pi;
        EXPECT_EQ(e->nav_path->pi, c.pi);
        // Path 3 has a connection, but connections lead forward only; a unit walking back off the
        // start must not be switched.
        EXPECT_TRUE(e->nav_path->prev_pis.empty());
    }
    EntityPtr lost = walker(9, 1, 1, {0, 0});
    EXPECT_EQ(db.next_entity_node(*lost, 1.0 / 30).node, std::nullopt);
}

TEST_F(PathDbTest, NextEntityNodeAdvancesExactlyWhenTheRoundedDistanceIsWithinTheReach) {
    load();
    const Vec2 node3{-350, 400};
    struct Case {
        Vec2 d;     // from the unit to node 3
        int reach;  // -1: one ulp short of the distance, 0: the distance, 1: one ulp beyond
    };
    // At the distance itself the squares of the first two call the node within reach.
    const Case cases[] = {
        {{-43.04741241554558, -53.388820979526834}, 0},
        {{26.117745439829761, -49.64355951086408}, 0},
        {{-43.04741241554558, -53.388820979526834}, 1},
        {{3, 4}, -1},
        {{3, 4}, 0},
        {{3, 4}, 1},
        {{1, 1}, -1},
        {{1, 1}, 0},
        {{1, 1}, 1},
        {{1e-3, 0}, 1},
        {{0, 0}, 0},
        {{0, 0}, 1},
    };
    for (const Case& c : cases) {
        EntityPtr e = walker(1, 1, 2, node3 - c.d);
        // Taken again from the stored position, because subtracting c.d from the node may round;
        // the test needs the distance the database will work out.
        const Vec2 d = node3 - Vec2{e->pos->x, e->pos->y};
        double reach = std::hypot(d.x, d.y);
        // Moves reach to the neighbouring double, downward for -1 and upward for 1, the smallest
        // change that can alter the comparison.
        if (c.reach != 0) reach = std::nextafter(reach, c.reach * std::numeric_limits<double>::infinity());
        // Two ticks of 0.5 s at `reach` units per second walk exactly `reach`.
        e->motion->max_speed = reach;
        const NextNode next = db.next_entity_node(*e, 0.5);
        // Strictly less: a node exactly at reach does not count, not even at distance 0 with reach
        // 0. A comparison of squares may round the other way at such edges, so it cannot decide
        // these cases alone.
        EXPECT_EQ(next.changed, std::hypot(d.x, d.y) < reach) << c.d.x << "," << c.d.y << " " << c.reach;
    }
}

TEST_F(PathDbTest, NextEntityNodeGivesThePositionOfTheNodeItLeavesTheUnitOn) {
    load();
    struct Case {
        int pi, spi, ni;
        Vec2 pos;
    };
    // Short of the next node, within reach of it, switching into path 1, past the end.
    const Case cases[] = {
        {1, 2, 2, {-375, 420}},
        {1, 2, 2, {-355, 420}},
        {3, 3, 10, {290, 80}},
        {1, 1, 90, {1390, 400}},
    };
    for (const Case& c : cases) {
        EntityPtr e = walker(c.pi, c.spi, c.ni, c.pos);
        const NextNode next = db.next_entity_node(*e, 1.0 / 30);
        // Worked out after the call, since the call may change path and node. If there is no node
        // to walk to, from must be empty as well.
        const std::optional<Vec2> stands = next.node ? db.node_pos(path_address(*e->nav_path)) : std::nullopt;
        EXPECT_EQ(next.from, stands) << c.pi << "," << c.ni;
    }
}

TEST_F(PathDbTest, PredictionsUseTheCurrentVelocityAndStopAtTheLastNode) {
    load();
    EntityPtr e = walker(1, 2, 80, {0, 0});
    // The vector's length is 30, and predictions count 6 units to a node. The unit's position at
    // (0, 0) does not enter the results below; they count on from node 80.
    e->motion->speed = Vec2{18, 24};  // 30 units per second: 5 nodes a second
    struct Case {
        std::optional<double> time;
        int advance;
    };
    // Half a second gives 2.5 nodes, rounded to 3. Ten seconds would give 50 and infinity has no
    // finite count, so both stop at the 10 nodes left; negative times and NaN count as no time.
    // The bools turn into 1.0 and 0.0 inside the optional.
    const Case cases[] = {
        {std::nullopt, 0},
        {false, 0},
        {true, 5},
        {0.5, 3},
        {1.0, 5},
        {10.0, 10},  // 10 nodes left on the lane
        {-1.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.predict_enemy_node_advance(*e, c.time), c.advance) << (c.time ? *c.time : -99);
    }
    // Five nodes on from 80 is node 85, at x = -390 + 84 * 20 = 1290, taken from the unit's own
    // lane at y = 420.
    EXPECT_EQ(db.predict_enemy_pos(*e, 1.0), (Vec2{1290, 420}));  // node 85 of lane 2
    EXPECT_EQ(db.predict_enemy_pos(*e, 100.0), (Vec2{1390, 420}));
    e->motion->speed = Vec2{};
    EXPECT_EQ(db.predict_enemy_node_advance(*e, 5.0), 0);  // a standing enemy stays

    e->motion->max_speed = 30;
    // Uses the maximum speed and not the current one, which is zero at this point: 10 nodes * 6
    // units / 30 = 2 seconds.
    EXPECT_DOUBLE_EQ(db.predict_enemy_time(*e, 10), 2);
    e->motion->max_speed_clamp = 15;
    // The clamp caps the maximum speed at 15, which doubles the time: 60 / 15 = 4.
    EXPECT_DOUBLE_EQ(db.predict_enemy_time(*e, 10), 4);
    e->motion->max_speed = 0;
    // The clamp is still 15 here: it can lower the speed but not lift a maximum of 0, so the unit
    // cannot walk and the time is infinite.
    EXPECT_EQ(db.predict_enemy_time(*e, 10), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace zq
