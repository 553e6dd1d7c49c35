/*
 * Runs the level editor's model against the real stage files and checks what it writes by reading
 * the results back. The helpers at the top parse a file into a table, paths or grids, or reduce a
 * data file to its comments, so most checks compare meaning rather than bytes. Tests that save do
 * so into a scratch directory the fixture makes and removes around each test, either by naming it
 * as the save directory or by copying a stage there first. The stage directory is a relative path,
 * so the tests must run from the directory that holds `data/levels`.
 */
#include "game/editor/editor_level.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "framework/core/notation.hpp"
#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as stored, so two results can be compared byte for byte. A file
// that cannot be opened gives an empty string, and it is left to the parsers or comparisons to
// notice.
std::string slurp(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string level_name(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "level%02d", i);
    return b;
}

TablePtr table_of(const fs::path& f, NotationMode mode) {
    ReadResult r = read_notation(slurp(f), mode);
    EXPECT_TRUE(r.ok()) << f << ": " << (r.ok() ? "" : r.error->message);
    // A failed read has already failed the test through the expectation above; the empty table
    // lets callers dereference the result and go on to their other checks.
    return r.ok() ? r.value.as_table() : Table::make();
}

PathFile paths_of(const fs::path& f) {
    std::string error;
    std::optional<PathFile> p = read_paths_file(slurp(f), error);
    EXPECT_TRUE(p) << f << ": " << error;
    return p.value_or(PathFile{});
}

bool same_grid(const GridEntry& a, const GridEntry& b) {
    // Compares the grids' contents, not the pointers. An entry without a grid equals nothing, not
    // even another one without.
    return a.ox == b.ox && a.oy == b.oy && a.grid && b.grid && *a.grid == *b.grid;
}

void expect_same_grid_file(const fs::path& a, const fs::path& b) {
    GridFileRead ra = read_grid_file(slurp(a)), rb = read_grid_file(slurp(b));
    // An ASSERT here leaves only this helper; the calling test carries on with its next line.
    ASSERT_TRUE(ra.file && rb.file) << a << " " << b;
    EXPECT_TRUE(same_grid(ra.file->main, rb.file->main)) << b;
    // Equal sizes, together with each key of the first file being found in the second, prove that
    // the key sets match, so one loop is enough.
    ASSERT_EQ(ra.file->grids.size(), rb.file->grids.size()) << b;
    for (const auto& [k, g] : ra.file->grids) {
        ASSERT_TRUE(rb.file->grids.contains(k)) << k;
        EXPECT_TRUE(same_grid(g, rb.file->grids.at(k))) << b << " grid " << k;
    }
}

// The comment lines of a data file, each block with what names the entry
// after it: its template, else its key.
std::vector<std::pair<std::string, std::string>> comment_blocks(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::pair<std::string, std::string>> out;
    std::string block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t at = line.find_first_not_of(' ');
        // Blank lines do not end a block, so comments parted only by them are joined and go to the
        // next entry.
        if (at == std::string::npos) continue;
        if (line.compare(at, 2, "--") == 0) {
            // The indent is dropped, so a note written back at another depth still compares equal.
            block += line.substr(at) + "\n";
            continue;
        }
        if (block.empty()) continue;
        // The first word up to a space or `=`: `foo = 3,` gives `foo`. This name stands unless a
        // template is found below.
        std::string entry = line.substr(at, line.find_first_of(" =", at) - at);
        // An item: its template, on its first line or the lines of its table.
        const std::string closing = std::string(at, ' ') + "}";
        // The item ends at a closing brace with the same indent as its opening line; braces of
        // nested tables lie deeper and do not stop the search.
        for (std::size_t j = i; j < lines.size() && (j == i || !lines[j].starts_with(closing)); ++j) {
            if (const std::size_t t = lines[j].find("template = \""); t != std::string::npos) {
                // The 12 is the length of `template = "`, so the name runs from just after that
                // quote up to the next one.
                entry = lines[j].substr(t + 12, lines[j].find('"', t + 12) - (t + 12));
                break;
            }
            // Only an entry that opens with a brace is searched down to its end; for a keyed entry
            // the search stops after the line below it.
            if (j > i && line.compare(at, 1, "{") != 0) break;
        }
        while (!entry.empty() && (entry.back() == ',' || entry.back() == '}')) entry.pop_back();
        out.emplace_back(block, entry);
        block.clear();
    }
    // Notes after the last entry have nothing to name them, but are kept under an empty name so
    // that losing them still shows.
    if (!block.empty()) out.emplace_back(block, "");
    // The writer orders a table's keys its own way; each note keeps its entry.
    std::sort(out.begin(), out.end());
    return out;
}

// The levels keep a reference to `hub`, which as a fixture member outlives those declared in a
// test body. The process id in the path keeps test processes running side by side out of each
// other's files.
struct EditorLevelTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    fs::path out = fs::temp_directory_path() / ("zq_editor_level_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(out); }
    void TearDown() override { fs::remove_all(out); }
};

// Every stage's four files, loaded and written whole, read back as the game reads them.
TEST_F(EditorLevelTest, EveryStageWrittenWholeReadsBackEqual) {
    const fs::path levels = "data/levels";
    for (int i = 1; i <= 24; ++i) {
        SCOPED_TRACE(i);
        const std::string name = level_name(i);
        EditorLevel level(hub, levels, out);
        ASSERT_TRUE(level.load(i, 1));
        // Must come before any save: loading by itself may not count as a change, or the plain
        // save below would write files.
        EXPECT_FALSE(level.changed());
        EXPECT_TRUE(level.save().written.empty()) << "an unchanged level writes nothing";
        const EditorSaveResult saved = level.save(true);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(saved.written.size(), 4u);
        EXPECT_TRUE(table_of(levels / (name + "_data.tbl"), NotationMode::data)
                        ->deep_equals(*table_of(out / (name + "_data.tbl"), NotationMode::data)));
        EXPECT_TRUE(table_of(levels / (name + "_loc.tbl"), NotationMode::literal)
                        ->deep_equals(*table_of(out / (name + "_loc.tbl"), NotationMode::literal)));
        EXPECT_TRUE(paths_of(levels / (name + "_paths.tbl")) == paths_of(out / (name + "_paths.tbl")));
        expect_same_grid_file(levels / (name + "_grid.tbl"), out / (name + "_grid.tbl"));
        // The data file keeps its comment header and the order of its entities.
        const std::string text = slurp(out / (name + "_data.tbl"));
        const std::string original = slurp(levels / (name + "_data.tbl"));
        if (original.starts_with("--")) {
            EXPECT_TRUE(text.starts_with(original.substr(0, original.find('\n')))) << name;
        }
        EXPECT_EQ(comment_blocks(text), comment_blocks(original)) << name << ": every comment, each before its entry";
    }
}

// Stage 21's designer notes survive a deleted and a moved entity: each note
// still stands before the entry it was written for.
TEST_F(EditorLevelTest, CommentsStayWithTheirEntriesThroughAnEdit) {
    const fs::path levels = "data/levels";
    // With no save directory given, the editor saves where it reads, so the stage is copied and
    // the source files stay untouched. `copy_file` throws if the target exists, which relies on
    // the directory being fresh for each test.
    for (const std::string f : {"_data.tbl", "_loc.tbl", "_paths.tbl", "_grid.tbl"})
        fs::copy_file(levels / ("level21" + f), out / ("level21" + f));
    EditorLevel level(hub, out);
    ASSERT_TRUE(level.load(21, 1));
    std::optional<int> first, throne;
    for (const EditorEntity& e : level.entities()) {
        if (e.source != EditorSource::data) continue;
        if (!first) first = e.id;
        if (e.template_name == "decal_stage_21_boss_throne") throne = e.id;
    }
    ASSERT_TRUE(first && throne);
    ASSERT_TRUE(level.set_entity_pos(*throne, {870, 610}));
    ASSERT_TRUE(level.delete_entity(*first));
    const EditorSaveResult saved = level.save();
    ASSERT_TRUE(saved.ok) << saved.error;
    const std::string original = slurp(levels / "level21_data.tbl");
    const std::string text = slurp(out / "level21_data.tbl");
    // Blocks are named by template or key rather than position in the file, so neither the move
    // nor the missing item may alter the list.
    EXPECT_EQ(comment_blocks(text), comment_blocks(original));
    // A second level loaded from disk shows that the move reached the file, not just the first
    // object's memory. The entity is sought by template and position rather than by its earlier
    // id.
    EditorLevel back(hub, out);
    ASSERT_TRUE(back.load(21, 1));
    bool moved = false;
    for (const EditorEntity& e : back.entities())
        moved = moved || (e.template_name == "decal_stage_21_boss_throne" && e.pos() == Vec2{870, 610});
    EXPECT_TRUE(moved);
}

// A moved holder changes the locations file only, and only that holder's position and rally point.
TEST_F(EditorLevelTest, AMovedHolderChangesItsItemAndNothingElse) {
    const fs::path levels = "data/levels";
    for (const std::string f : {"_data.tbl", "_loc.tbl", "_paths.tbl", "_grid.tbl"})
        fs::copy_file(levels / ("level03" + f), out / ("level03" + f));
    EditorLevel level(hub, out);
    ASSERT_TRUE(level.load(3, 1));
    // Entity ids count up from 1, so 0 can stand for "not found". The item's own `id` is a
    // different thing, and a string: "4", not 4.
    int holder = 0;
    for (const EditorEntity& e : level.entities()) {
        if (e.source == EditorSource::holder && e.item->get("id") == Value("4")) holder = e.id;
    }
    ASSERT_NE(holder, 0);
    ASSERT_TRUE(level.set_entity_pos(holder, {500.4, 371.6}));
    const std::string data = slurp(out / "level03_data.tbl");
    const EditorSaveResult saved = level.save();
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(saved.written, std::vector<std::string>{"level03_loc.tbl"});
    EXPECT_EQ(slurp(out / "level03_data.tbl"), data);
    const TablePtr before = table_of(levels / "level03_loc.tbl", NotationMode::literal);
    const TablePtr after = table_of(out / "level03_loc.tbl", NotationMode::literal);
    const Table& hb = *before->get("holders").as_table();
    const Table& ha = *after->get("holders").as_table();
    ASSERT_EQ(hb.length(), ha.length());
    for (std::size_t i = 1; i <= hb.length(); ++i) {
        // A deep copy, because the expected changes are written into it before the comparison; the
        // untouched holders must match as they were read.
        const TablePtr b = hb.at(i).as_table()->deep_copy();
        const Table& a = *ha.at(i).as_table();
        if (b->get("id") == Value("4")) {
            // Positions are written in whole units, rounded to the nearest: 500.4 becomes 500 and
            // 371.6 becomes 372.
            EXPECT_EQ(a.get("pos").as_table()->get("x"), Value(500));
            EXPECT_EQ(a.get("pos").as_table()->get("y"), Value(372));
            b->set("pos", a.get("pos"));
            // The rally point moves with its spot: 20 right and 12 up, from (495, 442).
            b->set("rally_pos", Value(Table::make_record({{"x", 515}, {"y", 454}})));
        }
        EXPECT_TRUE(b->deep_equals(a)) << i;
    }
    EXPECT_TRUE(after->get("exits").as_table()->deep_equals(*before->get("exits").as_table()));
}

// Subdividing keeps the curve's shape: the new node lies on the old curve.
TEST_F(EditorLevelTest, SubdivideAndExtendKeepTheNodeAndHandlePattern) {
    EditorLevel level(hub, "data/levels", out);
    ASSERT_TRUE(level.load(3, 1));
    // A copy, not a reference, since the edits below change the curve in place.
    const PathCurve before = level.paths().curves[0];
    const std::optional<int> mid = level.subdivide_path(1, 5, std::nullopt);
    ASSERT_TRUE(mid);
    // Path and point numbers count from 1, the vectors from 0. Point 5 is `nodes[4]`, a handle in
    // the segment `nodes[3]` to `nodes[6]`; the new node takes index 6, hence number 7. A split
    // adds one node and two handles, so three points but just one width, and the old end moves
    // from index 6 to 9.
    EXPECT_EQ(*mid, 7);
    const PathCurve& c = level.paths().curves[0];
    EXPECT_EQ(c.nodes.size(), before.nodes.size() + 3);
    EXPECT_EQ(c.widths.size(), before.widths.size() + 1);
    const Vec2 on = bezier_point(before.nodes[3], before.nodes[4], before.nodes[5], before.nodes[6], 0.5);
    EXPECT_NEAR(c.nodes[6].x, on.x, 1e-9);
    EXPECT_NEAR(c.nodes[6].y, on.y, 1e-9);
    EXPECT_EQ(c.nodes[9], before.nodes[6]) << "the next node stays";
    EXPECT_EQ(level.extend_path(1, 1, Vec2{-80, 560}), 1);
    EXPECT_EQ(level.paths().curves[0].nodes.front(), (Vec2{-80, 560}));
    // Counted after the extension at the front, since that one also adds points; the new last node
    // then lies three further on.
    const int n = static_cast<int>(level.paths().curves[0].nodes.size());
    EXPECT_EQ(level.extend_path(1, n, std::nullopt), n + 3);
    EXPECT_EQ(level.extend_path(1, 4, std::nullopt), std::nullopt) << "only at an end";
    EXPECT_TRUE(level.paths_text()) << "the edited curves still make lanes";
}

}  // namespace
}  // namespace zq
