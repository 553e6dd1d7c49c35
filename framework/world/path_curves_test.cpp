/*
 * Checks lane generation on curves simple enough to work out by hand, then saves databases to a
 * temporary folder and loads them back. The generation tests use straight segments, whose nodes
 * and widths follow directly from the parameter, and one bent curve for the join between segments.
 * The writer tests build on the same fixture and add a folder of their own, comparing file text,
 * reloaded state and captured log messages. Bounds are loose where sampling steps and rounding
 * shift a node by a unit or so.
 */
#include "framework/world/path_curves.hpp"
#include "framework/core/file_io.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zq {
namespace {

// A straight segment from a to b, handles a third of the way from each end,
// so the point moves evenly with the parameter.
std::vector<Vec2> straight(Vec2 a, Vec2 b) {
    // From x = 0 to 70 the handles sit at about 23.3 and 46.7, which puts t = 0.1 at x = 7.
    return {a, a + (b - a) * (1.0 / 3), a + (b - a) * (2.0 / 3), b};
}

// The curve of two segments: up along x = 0, then a quarter turn right to (90, 120).
const PathCurve bend{{{0, 0}, {0, 30}, {0, 60}, {0, 90}, {30, 120}, {60, 120}, {90, 120}}, {20, 30, 40}};

struct PathGeneration : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "path_db"};
    void SetUp() override { hub.add_sink(capture); }
};

TEST_F(PathGeneration, AStraightSegmentGivesSideLanesAtHalfTheWidth) {
    const std::optional<GeneratedPaths> g = generate_paths({{straight({0, 0}, {70, 0}), {40, 40}}});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->paths.size(), 1u);
    const PathLanes& lanes = g->paths[0];
    ASSERT_GE(lanes[0].size(), 8u);
    // Samples lie 0.7 apart here, so the first one at least 7 from the start is at 7 or, if
    // floating-point error makes that one fall short, at 7.7, stored as 8.
    EXPECT_GE(lanes[0].front().x, 7);
    EXPECT_LE(lanes[0].front().x, 8);
    EXPECT_LT(lanes[0].back().x, 70);
    for (std::size_t i = 0; i < lanes[0].size(); ++i) {
        EXPECT_EQ(lanes[0][i].y, 0) << i;
        EXPECT_EQ(lanes[1][i], (Vec2{lanes[0][i].x, 20})) << i;
        EXPECT_EQ(lanes[2][i], (Vec2{lanes[0][i].x, -20})) << i;
        EXPECT_NE(lanes[0][i].x, 0) << i;
        EXPECT_NE(lanes[0][i].x, 70) << i;
        if (i > 0) {
            const double step = lanes[0][i].x - lanes[0][i - 1].x;
            EXPECT_GE(step, 6) << i;  // 7 apart before rounding
            EXPECT_LE(step, 9) << i;
        }
    }
    ASSERT_EQ(g->params[0].size(), lanes[0].size());
    // x is 70 * t, and rounding x moves it by at most 0.5, which is about 0.007 of the parameter.
    EXPECT_NEAR(g->params[0].front(), lanes[0].front().x / 70, 0.01);
}

TEST_F(PathGeneration, SideLanesWidenLinearlyWithTheSegmentParameter) {
    const std::optional<GeneratedPaths> g = generate_paths({{straight({0, 0}, {0, 140}), {20, 40}}});
    ASSERT_TRUE(g);
    const PathLanes& lanes = g->paths[0];
    const std::vector<double>& t = g->params[0];
    ASSERT_GE(lanes[0].size(), 15u);
    for (std::size_t i = 0; i < lanes[0].size(); ++i) {
        // Each side lane lies half the width away, rounded to whole units.
        const double width = std::abs(lanes[1][i].x - lanes[2][i].x);
        // Both side lanes are rounded by up to half a unit, so their distance can be off by one in
        // total.
        EXPECT_NEAR(width, 20 + 20 * t[i], 1.0) << i;
        EXPECT_EQ(lanes[1][i].y, lanes[0][i].y) << i;
    }
}

TEST_F(PathGeneration, SpacingCarriesAcrossSegmentJoins) {
    const std::optional<GeneratedPaths> g = generate_paths({bend});
    ASSERT_TRUE(g);
    const Lane& centre = g->paths[0][0];
    const std::vector<double>& t = g->params[0];
    std::size_t second = 0;  // first node of the second segment
    while (second < t.size() && t[second] < 1) ++second;
    // Nodes on both sides of the join are required; otherwise the spacing checks below would pass
    // without ever crossing it.
    ASSERT_GT(second, 0u);
    ASSERT_LT(second, t.size());
    EXPECT_LT(t.back(), 2);
    for (std::size_t i = 1; i < centre.size(); ++i) {
        EXPECT_GE(distance(centre[i], centre[i - 1]), 6) << i;
        EXPECT_GT(t[i], t[i - 1]) << i;
    }
    // A sample 7 or more from the last node would have been emitted, so the gap left at the end is
    // under 7 plus one sampling step and the rounding.
    EXPECT_LT(distance(centre.back(), {90, 120}), 8);

    // A segment whose ends coincide adds nothing.
    PathCurve loop = {straight({0, 0}, {70, 0}), {40, 40, 40}};
    // The added segment starts at the previous end, (70, 0), and returns there. Its chord is 0, so
    // the division gives an infinite step and the sampling loop never runs, although the handles
    // bow outwards. The third width is still needed, because two segments have three ends.
    loop.nodes.insert(loop.nodes.end(), {{90, 30}, {50, 30}, {70, 0}});
    const std::optional<GeneratedPaths> with_loop = generate_paths({loop});
    const std::optional<GeneratedPaths> without = generate_paths({{straight({0, 0}, {70, 0}), {40, 40}}});
    ASSERT_TRUE(with_loop && without);
    EXPECT_EQ(with_loop->paths, without->paths);
}

TEST_F(PathGeneration, OneCurveAloneOrNothingWhenACurveHasNoSegments) {
    const std::vector<PathCurve> curves{{straight({0, 0}, {70, 0}), {40, 40}}, bend};
    const std::optional<GeneratedPaths> all = generate_paths(curves);
    const std::optional<GeneratedPaths> second = generate_paths(curves, 2);
    ASSERT_TRUE(all && second);
    ASSERT_EQ(second->paths.size(), 1u);
    // The index counts from 1 while the results count from 0, and a single curve comes back as the
    // only entry.
    EXPECT_EQ(second->paths[0], all->paths[1]);
    EXPECT_EQ(second->params[0], all->params[1]);

    struct Case {
        std::vector<PathCurve> curves;
        std::optional<int> index;
        std::string reason;
    };
    // The first case has a good curve ahead of the broken one and still yields nothing. The third
    // gives the bend two widths for its three segment ends. In the last the step is tiny but above
    // zero, so the step limit has to stop it before the loop starts.
    const Case cases[] = {
        {{curves[0], {{{0, 0}, {1, 1}, {2, 2}}, {40}}},
         std::nullopt,
         "path curve 2 cannot be generated: it has no segments"},
        {{curves[0], bend}, 3, "path curve 3 cannot be generated: there is no such curve"},
        {{{bend.nodes, {20, 30}}},
         std::nullopt,
         "path curve 1 cannot be generated: 2 segments need 3 widths, it has 2"},
        {{{straight({0, 0}, {1e300, 0}), {40, 40}}}, 1, "path curve 1 cannot be generated: segment 1 is too long"},
    };
    for (const Case& c : cases) {
        capture->clear();
        EXPECT_FALSE(generate_paths(c.curves, c.index, &log)) << c.reason;
        // The whole list is compared, so a second message would fail too; that is why the sink is
        // cleared for each case.
        EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{c.reason});
    }
    // The broken curve is not processed when another one is asked for.
    EXPECT_TRUE(generate_paths(cases[0].curves, 1));
}

// ---------------------------------------------------------------------------

struct PathWriter : PathGeneration {
    std::filesystem::path dir;

    void SetUp() override {
        // The base version attaches the capture sink; without this call the log checks would look
        // at an empty list.
        PathGeneration::SetUp();
        // Test name and process id keep the folder apart from those of other tests and of runs
        // going on at the same time.
        dir = std::filesystem::temp_directory_path() /
              ("zq_path_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string text_of(const std::string& level) const {
        // Binary mode keeps line breaks as they are on disk, so the comparison is byte for byte.
        std::ifstream in(dir / paths_file_name(level), std::ios::binary);
        return read_open_file(in, dir / paths_file_name(level));
    }
};

TEST_F(PathWriter, TheWrittenFileReadsBackToTheSamePaths) {
    PathDb db{hub, "framework/world/testdata"};
    ASSERT_TRUE(db.load("four", std::nullopt, {}));  // connection 3 -> 1, path 4 inactive
    // Replaces only the curves; the loaded connections and activity stay, which lets one save
    // cover all three kinds of data.
    db.set_curves({{straight({0, 0}, {70, 0}), {40, 40}}, bend, {straight({500, 900}, {500, 300}), {30, 30}}});
    ASSERT_TRUE(save_curves(db, "level90", dir, true, hub));
    const std::string text = text_of("level90");
    EXPECT_EQ(text.rfind("return {", 0), 0u);
    // The first line break found is also the last character.
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line, then a line break
    EXPECT_EQ(text.find("beziers"), std::string::npos);

    PathDb back{hub, dir};
    ASSERT_TRUE(back.load("level90", std::nullopt, {}));
    const std::optional<GeneratedPaths> generated = generate_paths(db.curves());
    ASSERT_TRUE(generated);
    EXPECT_EQ(back.paths(), generated->paths);
    EXPECT_EQ(back.curves(), db.curves());
    EXPECT_EQ(back.connections(), db.connections());
    EXPECT_EQ(back.active_paths_base(), db.active_paths());
    EXPECT_TRUE(back.is_path_active(3));

    // The same database writes the same bytes.
    ASSERT_TRUE(save_curves(db, "level90", dir, true, hub));
    EXPECT_EQ(text_of("level90"), text);
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());
}

TEST_F(PathWriter, FailedGenerationWritesNoPathsAndReadsAsAStageWithoutPaths) {
    PathDb db{hub, dir};
    // A single point makes no segment. The save still succeeds, the text has no lanes to offer,
    // and loading it gives no paths while the curve itself survives.
    db.set_curves({{{{0, 0}}, {40}}});
    ASSERT_TRUE(save_curves(db, "level91", dir, true, hub));
    const std::string text = text_of("level91");
    EXPECT_EQ(text.find("paths"), std::string::npos) << text;
    std::string error;
    EXPECT_TRUE(read_paths_file(text, error)) << error;
    EXPECT_TRUE(db.load("level91", std::nullopt, {}));
    EXPECT_EQ(db.path_count(), 0);
    EXPECT_EQ(db.curves().size(), 1u);
}

TEST_F(PathWriter, ACurveShorterThanTheSpacingWritesAPathTheReaderLoads) {
    PathDb db{hub, dir};
    // Curve 1 is 3 units long: no node; curve 2 is a full path.
    db.set_curves({{straight({0, 0}, {3, 0}), {40, 40}}, {straight({0, 100}, {70, 100}), {40, 40}}});
    // The short curve has a segment, so generation succeeds with empty lanes instead of failing.
    // Its entry is kept, so path 2 still belongs to curve 2 after loading.
    ASSERT_TRUE(save_curves(db, "level93", dir, true, hub));

    PathDb back{hub, dir};
    ASSERT_TRUE(back.load("level93", VisibleCoords{0, 1024, 0, 768}, {}));
    ASSERT_EQ(back.path_count(), 2);
    EXPECT_EQ(static_cast<int>(back.path(1)->size()), 0);
    EXPECT_GE(static_cast<int>(back.path(2)->size()), 8);
    EXPECT_TRUE(back.is_node_valid(2, 3));
    EXPECT_FALSE(back.is_node_valid(1, 1));
    EXPECT_EQ(back.node_pos({1, 1, 1}), std::nullopt);
    EXPECT_EQ(back.node_offset_pos(5, {1, 1, 1}), std::nullopt);
    EXPECT_EQ(back.nearest_nodes(0, 0, {}).size(), 1u);  // only the walkable path answers
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());
    const std::string file = (dir / paths_file_name("level93")).string();
    EXPECT_EQ(capture->texts(LogLevel::warning),
              (std::vector<std::string>{file + ": line 1: paths[1] has no nodes"}));
}

TEST_F(PathWriter, ReleaseBuildsWriteNothing) {
    PathDb db{hub, dir};
    db.set_curves({bend});
    EXPECT_FALSE(save_curves(db, "level92", dir, false, hub));
    EXPECT_FALSE(std::filesystem::exists(dir / paths_file_name("level92")));
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 1u);
    // A folder that cannot be written is reported, and nothing is left behind.
    EXPECT_FALSE(save_curves(db, "level92", dir / "missing", true, hub));
    // The sink is not cleared in between, so the count of 2 means one more error from the second
    // attempt.
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
}  // namespace zq
