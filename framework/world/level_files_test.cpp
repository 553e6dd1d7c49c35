/*
 * Tests level loading, stage keys, camera start positions and saved level data with GoogleTest.
 * The LevelFilesTest cases run a LevelLoader over fixture files with registered stage scripts,
 * then compare the returned tables and script fields and the messages logged by the TestStage. The
 * malformed-data test writes edited copies of real level files to a temporary folder and loads
 * them from there, while the writer tests save into such a folder and read the result back.
 * Fixture and game data are named by relative paths, so the tests must run from the directory that
 * holds framework/ and data/.
 */
#include "framework/world/level_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include "framework/core/notation.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

const std::filesystem::path k_files = "framework/world/testdata/level_files";

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// A stage script that keeps its comic index as a static field, and one that sets it in preprocess.
StageScriptTable fixture_scripts() {
    StageScriptTable scripts;
    StageScript fixed;
    // The data for level03 has no show_comic_idx, so this 7 must be gone after a load. The tower
    // list below is likewise replaced when the data supplies one.
    fixed.show_comic_idx = 7;
    fixed.available_towers = Table::make({"tower_build_engineer"});
    scripts.emplace("level03", fixed);
    StageScript preprocessed;
    // Writes to the script it is handed, so values set here show up in the StageScript that
    // load_level returns.
    preprocessed.preprocess = [](StageScript& s, Store&) {
        s.show_comic_idx = 9;
        s.max_heroes = 1;
    };
    scripts.emplace("level04", preprocessed);
    StageScript failing;
    // The exception must not escape load_level; it has to end as an error message and a null
    // result.
    failing.preprocess = [](StageScript&, Store&) { throw std::runtime_error("broken stage"); };
    scripts.emplace("level06", failing);
    return scripts;
}

// GoogleTest builds a new fixture for each test, so logs and store changes do not carry over
// between cases. stage must be declared before loader, because members are initialised in
// declaration order and loader takes stage.hub.
struct LevelFilesTest : ::testing::Test {
    TestStage stage;
    LevelLoader loader{stage.hub, LevelFolders{k_files, {}}, fixture_scripts()};
};

TEST_F(LevelFilesTest, ModeOverridesReplaceKeysAndKeepTheirFormerValues) {
    struct Case {
        double mode;
        Value available_towers;
        Value max_upgrade_level;
        Value before;  // _before_ov
    };
    // Mode 3 adds a key the data lacked, so its former value is recorded as LEVEL_NULL_MARK; a
    // plain nil could not be told from a key that was never overridden. Mode 8 lowers
    // max_upgrade_level from 6 to 0 and keeps the 6 in _before_ov.
    const Case cases[] = {
        {1, Value(), 6, Value()},
        {3, Table::make({"tower_build_archer", "tower_build_mage"}), 6,
         Table::make_record({{"available_towers", LEVEL_NULL_MARK}})},
        {8, Value(), 0,
         Table::make_record({{"max_upgrade_level", 6}, {"locked_towers", Table::make({"tower_archer_2"})}})},
        {2, Value(), 6, Value()},  // the list has no entry for the mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The same loader serves the modes in turn, so overrides must not leak into the next load:
        // after mode 8 has set 0, mode 2 must read 6 again.
        const TablePtr data = loader.load_data("level03", c.mode);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->get("available_towers"), c.available_towers);
        EXPECT_EQ(data->get("max_upgrade_level"), c.max_upgrade_level);
        EXPECT_EQ(data->get("_before_ov"), c.before);
    }
}

TEST_F(LevelFilesTest, DataKeysReplaceTheStageScriptsOwnUnlessPreprocessSetsThem) {
    // load_level takes the game mode from the store, where load_data gets it as an argument. Mode
    // 3 is the one whose override supplies available_towers.
    stage.store.level_mode = 3;
    const auto fixed = loader.load_level(stage.store, "level03");
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->show_comic_idx) << "a static field is cleared when the data lacks the key";
    EXPECT_EQ(fixed->available_towers, Value(Table::make({"tower_build_archer", "tower_build_mage"})));
    EXPECT_EQ(fixed->max_upgrade_level, 6);
    EXPECT_EQ(fixed->locked_towers, Value(Table::make({"tower_archer_2"})));
    // The terrain type ends up in the store rather than in the returned script.
    EXPECT_EQ(stage.store.level_terrain_type, 5);

    // level04 has locations but no data: nothing is copied, preprocess still runs.
    const auto preprocessed = loader.load_level(stage.store, "level04");
    ASSERT_TRUE(preprocessed);
    EXPECT_FALSE(preprocessed->data);
    EXPECT_EQ(preprocessed->show_comic_idx, 9);
    EXPECT_EQ(preprocessed->max_heroes, 1);
}

TEST_F(LevelFilesTest, EachLoadIsAFreshCopyOfTheRegisteredScript) {
    stage.store.level_mode = 1;
    const auto first = loader.load_level(stage.store, "level03");
    ASSERT_TRUE(first);
    // Changes the list held by the first script in place. If loads shared their tables,
    // tower_mage_1 would turn up in the second script too.
    first->locked_towers.as_table()->push("tower_mage_1");
    first->extra.set("phase", 2);
    const auto second = loader.load_level(stage.store, "level03");
    EXPECT_EQ(second->locked_towers, Value(Table::make({"tower_archer_2"})));
    EXPECT_TRUE(second->extra.get("phase").is_nil());
    EXPECT_EQ(first->widened_frames, second->widened_frames) << "one record of widened frames per loader";
}

TEST_F(LevelFilesTest, MissingFilesGiveAnEmptyStage) {
    const auto script = loader.load_level(stage.store, "level09");
    ASSERT_TRUE(script);
    // Missing data stays null, while missing locations become an empty table, so code that walks
    // the locations needs no null check.
    EXPECT_FALSE(script->data);
    ASSERT_TRUE(script->locations);
    EXPECT_TRUE(script->locations->empty());
    EXPECT_TRUE(has_line(stage.logs(LogLevel::debug), "Level file does not exist for level09"));
    // Absent data and locations files are reported at info level and do not stop the load. Only
    // the fixed parts of each message are matched, since the rest depends on the path or the
    // cause.
    const auto info = stage.logs(LogLevel::info);
    EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const std::string& l) {
        return l.starts_with("Error loading file ") && l.find("level09_data.tbl") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(info.begin(), info.end(), [](const std::string& l) {
        return l.starts_with("Level has no locations file level09_loc.tbl: ");
    }));
}

TEST_F(LevelFilesTest, DataThatCallsAnythingElseIsNoData) {
    const auto script = loader.load_level(stage.store, "level05");
    ASSERT_TRUE(script);
    EXPECT_FALSE(script->data);
    // The loaded script shows only that there is no data, so the file is evaluated directly to
    // check that the error names the refused call.
    const LevelFileRead read = eval_file(k_files / "level05_data.tbl", nullptr);
    EXPECT_FALSE(read.data);
    EXPECT_NE(read.error.find("os.exit"), std::string::npos) << read.error;
}

TEST_F(LevelFilesTest, DataMayCallThePureHelpersOfMathVAndKm) {
    const auto script = loader.load_level(stage.store, "level07");
    ASSERT_TRUE(script);
    ASSERT_TRUE(script->data);
    // Refers into a table owned by script->data, so script must outlive it. List positions start
    // at 1.
    const Table& list = *script->data->get("entities_list").as_table();
    EXPECT_EQ(list.at(1).as_table()->get("pos"), Value(Table::make_record({{"x", 300}, {"y", 394}})));
    EXPECT_EQ(list.at(2).as_table()->get("pos"), Value(Table::make_record({{"x", 1000}, {"y", 300}})));
    EXPECT_EQ(list.at(2).as_table()->get("editor.exit_id"), Value(2));
    EXPECT_EQ(script->data->get("spawn_radius"), Value(32));
}

// The game's stage 4 and stage 1 data, each with one entry broken the way a
// hand edit breaks it: the load names the file and line of each, and the rest
// of the data still loads.
TEST(LevelFilesMalformed, AMalformedModeOverrideOrPatchIsReportedWithItsFileAndLine) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps test runs going on at the same time from overwriting
    // each other's files.
    const fs::path dir = fs::temp_directory_path() / ("zq_level_modes_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Replaces the first occurrence of `from` and returns the line of the edit, counted from 1:
    // with 11 newlines before the match the result is 12. The min keeps the count inside the text
    // when nothing matches. EXPECT is used because the ASSERT macros need a function that returns
    // void.
    const auto write_edited = [&](const std::string& level, const std::string& from, const std::string& to) {
        std::ifstream in("data/levels/" + level + "_data.tbl");
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before the loader reads it.
        std::ofstream(dir / (level + "_data.tbl")) << s;
        return std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(at, s.size())), '\n') + 1;
    };
    struct Case {
        std::string level, from, to, why;
        LogLevel level_of = LogLevel::warning;
        int down = 0;  // lines from the edit to the entry at fault
    };
    // Each edit keeps the braces balanced so that the file still parses: `unused = {` takes over
    // the body of the table that "off" replaces. In the last case the replacement holds a newline
    // and the faulty mode 2 entry follows it, so down is 1.
    const Case cases[] = {
        {"level04", "wall_explosion_d2 = {paths = {[3] = true}}", "wall_explosion_d2 = {paths = 3}",
         "level_patches[\"wall_explosion_d2\"].paths is a number, expected a table; ignored"},
        {"level04", "wall_explosion_d1 = {", "wall_explosion_d1 = \"off\", unused = {",
         "level_patches[\"wall_explosion_d1\"] is not a named table; applying it fails"},
        {"level01", "{comment = \"iron\",", "\"iron\", {", "level_mode_overrides[3] is a string, expected a table; the mode plays without it"},
        {"level04", "level_patches = {", "level_mode_template_patches = 5, level_patches = {",
         "level_mode_template_patches: the mode patches must be a table keyed by game mode", LogLevel::error},
        {"level04", "level_patches = {",
         "level_mode_template_patches = {[3] = {{names = {\"enemy_goblin\"}, props = {}}},\n"
         "[2] = {names = {\"enemy_goblin\"}, props = {}}}, level_patches = {",
         "level_mode_template_patches: mode 2: each game mode must map to a list of patches; skipped",
         LogLevel::error, 1},
    };
    for (const Case& c : cases) {
        TestStage stage;
        // This folder receives only data files. The missing locations files are logged at info
        // level, which leaves the warning and error logs to the edits under test.
        LevelLoader loader{stage.hub, LevelFolders{dir, {}}, {}};
        const auto line = write_edited(c.level, c.from, c.to);
        const auto script = loader.load_level(stage.store, c.level);
        ASSERT_TRUE(script && script->data) << c.level;
        EXPECT_TRUE(script->data->get("entities_list").is_table()) << "the rest still loads";
        const LogLevel other = c.level_of == LogLevel::error ? LogLevel::warning : LogLevel::error;
        // Compares the whole list, so a second message at the same level fails the test just as a
        // wrong one does.
        EXPECT_EQ(stage.logs(c.level_of),
                  std::vector<std::string>{(dir / (c.level + "_data.tbl")).string() + ":" +
                                           std::to_string(line + c.down) + ": " + c.why});
        EXPECT_TRUE(stage.logs(other).empty()) << c.why;
    }
    // The game's own files have none.
    TestStage clean;
    LevelLoader game{clean.hub, LevelFolders{"data/levels", {}}, {}};
    for (const char* level : {"level01", "level02", "level03", "level04", "level05", "level06", "level07", "level08"})
        EXPECT_TRUE(game.load_level(clean.store, level)) << level;
    EXPECT_TRUE(clean.logs(LogLevel::warning).empty());
    EXPECT_TRUE(clean.logs(LogLevel::error).empty());
    fs::remove_all(dir);
}

TEST_F(LevelFilesTest, OnlyLevelNamesBecomeFileNames) {
    // A numbered level needs exactly two digits: level03 and level99 pass, level3 and level003 do
    // not. Names with a path separator are refused because they could lead to files outside the
    // level folder.
    const std::vector<std::pair<std::string, bool>> names = {
        {"level03", true},      {"level99", true},
        {"my_stage", true},     {"level3", false},
        {"level003", false},    {"../level03", false},
        {"level03/x", false},   {"", false},
        {"other_stage", false}, {"my_stage_data.tbl", false},
    };
    for (const auto& [name, ok] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_level_name(name, k_files), ok);
        // load_level must apply the same rule as is_level_name, giving null for each refused name
        // and a script for each accepted one.
        EXPECT_EQ(static_cast<bool>(loader.load_level(stage.store, name)), ok);
    }
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "Error loading level ../level03: not a level name"));
}

TEST_F(LevelFilesTest, FailingPreprocessLoadsNothing) {
    EXPECT_FALSE(loader.load_level(stage.store, "level06"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "Error loading level level06: broken stage"));
}

TEST_F(LevelFilesTest, HoldersMoveUpOnceAndExitsAreSortedById) {
    const TablePtr loc = loader.load_locations("level03");
    ASSERT_TRUE(loc);
    // The loaded holder has y = 204 and its rally point y = 154, and _patched_y records that the
    // move was made.
    const Table& holder = *loc->get("holders").as_table()->at(1).as_table();
    EXPECT_EQ(holder.get("pos").as_table()->get("y"), Value(204));
    EXPECT_EQ(holder.get("rally_pos").as_table()->get("y"), Value(154));
    EXPECT_EQ(loc->get("_patched_y"), Value(true));
    const Table& exits = *loc->get("exits").as_table();
    ASSERT_EQ(exits.length(), 3u);
    // Ids 1, 2 and 3 must stand at positions 1, 2 and 3, whatever their order in the file.
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(exits.at(i).as_table()->get("id"), Value(static_cast<double>(i)));

    const TablePtr marked = loader.load_locations("level04");
    ASSERT_TRUE(marked);
    // Locations that are already marked must not be moved a second time, so this holder stays at y
    // = 200.
    EXPECT_EQ(marked->get("holders").as_table()->at(1).as_table()->get("pos").as_table()->get("y"), Value(200));
    EXPECT_TRUE(marked->get("exits").is_table()) << "a missing list reads as an empty one";
}

TEST_F(LevelFilesTest, StageKeysOfTheWrongTypeAreCleared) {
    StageScript s;
    s.max_upgrade_level = 3;
    // A value of the wrong type both reports failure and drops the earlier 3, so a stale setting
    // cannot pass for the new one.
    EXPECT_FALSE(set_stage_key(s, "max_upgrade_level", "six"));
    EXPECT_FALSE(s.max_upgrade_level);
    EXPECT_TRUE(set_stage_key(s, "grid", "flooded"));
    EXPECT_EQ(s.grid, "flooded");
    EXPECT_TRUE(set_stage_key(s, "upgrade_level", 2)) << "keys without a field go to the free fields";
    EXPECT_EQ(s.extra.get("upgrade_level"), Value(2));
}

TEST(LevelCamera, StartPositionMovesTheCamera) {
    const Value start = Table::make_record({{"zoom", 1.3}, {"pos", Table::make_record({{"x", 512}, {"y", 500}})}});
    struct Case {
        bool pin;
        bool ignore_zoom;
        double y, zoom;
    };
    // In each row x is 512 * 2 = 1024. A pinned camera takes its y from y_center, here 77, instead
    // of the start position, and ignoring the zoom leaves it at 1 rather than 1.3.
    for (const Case c : {Case{false, false, 536, 1.3}, Case{false, true, 536, 1}, Case{true, false, 77, 1.3}}) {
        GameCamera cam;
        cam.game_scale = 2;
        cam.pin_y_center = c.pin;
        cam.y_center = 77;
        set_custom_start_pos(cam, start, c.ignore_zoom);
        EXPECT_EQ(cam.x, 1024);
        EXPECT_EQ(cam.y, c.y);
        EXPECT_EQ(cam.zoom, c.zoom);
    }
    GameCamera untouched;
    // A nil start position must leave the camera as it was.
    set_custom_start_pos(untouched, Value(), false);
    EXPECT_EQ(untouched.x, 0);
}

// SetUp and TearDown run around each test, and TearDown still runs after a failed ASSERT, so the
// folder is removed either way.
struct LevelWriterTest : ::testing::Test {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_level_writer_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(LevelWriterTest, SavedDataIsOrderedAndReadsBack) {
    // The items are out of order on purpose, and one has pos before template. _id, _before_ov and
    // locations are present only so that the test can check that saving leaves them out.
    const ReadResult read = read_notation(R"(return {
        entities_list = {
            {template = "tower_holder", pos = v(300, 200), _id = 4},
            {pos = v(900, 100), template = "decal_static"},
            {template = "tower_holder", pos = v(100, 200)},
            {template = "tower_holder", pos = v(500, 50)},
            {template = "tunnel", pos = v(0, 0), tunnel = {name = "tb"}, ["editor.game_mode"] = 2},
            {template = "tunnel", pos = v(0, 0), tunnel = {name = "ta"}, ["editor.game_mode"] = 2},
            {template = "tunnel", pos = v(0, 0), tunnel = {name = "tc"}, editor = {game_mode = 1}},
        },
        invalid_path_ranges = {{path_id = 1, from = 2, to = 9, flags = NF_RALLY}, {path_id = 2, flags = 5}},
        _before_ov = {max_upgrade_level = 3},
        locations = {exits = {}},
        max_upgrade_level = 6,
    })",
                                          NotationMode::data);
    ASSERT_TRUE(read.ok()) << read.error->message;
    const std::string text = level_data_text(*read.value.as_table());
    EXPECT_TRUE(text.starts_with("return {\n"));
    EXPECT_TRUE(text.ends_with("}\n"));
    EXPECT_EQ(text.find("_before_ov"), std::string::npos);
    EXPECT_EQ(text.find("locations"), std::string::npos);
    // The leading space matters: without it the search would also match the end of "path_id = ",
    // which belongs in the output.
    EXPECT_EQ(text.find(" _id = "), std::string::npos);
    EXPECT_NE(text.find("flags = NF_RALLY,"), std::string::npos);
    EXPECT_NE(text.find("flags = 5,"), std::string::npos) << "5 is no single node flag";
    // Grouped by template, then by rising y and x; "template" leads each item.
    const auto at = [&](const char* s) { return text.find(s); };
    // The decal comes first although its y of 100 is greater than 50, because template outranks
    // position. The holders then follow as (500, 50), (100, 200), (300, 200).
    EXPECT_LT(at("\"decal_static\""), at("y = 50"));
    EXPECT_LT(at("y = 50"), at("x = 100"));
    EXPECT_LT(at("x = 100"), at("x = 300"));
    EXPECT_NE(at("template = \"decal_static\",\n            pos"), std::string::npos) << text;
    // Items at one place go by game mode, then tunnel name, whichever way the
    // field is written.
    EXPECT_LT(at("\"tc\""), at("\"ta\""));
    EXPECT_LT(at("\"ta\""), at("\"tb\""));

    const ReadResult back = read_notation(text, NotationMode::data);
    ASSERT_TRUE(back.ok()) << back.error->message << "\n" << text;
    const Table& t = *back.value.as_table();
    EXPECT_EQ(t.get("max_upgrade_level"), Value(6));
    EXPECT_EQ(t.get("invalid_path_ranges").as_table()->at(1).as_table()->get("flags"), Value(NF_RALLY));
    // All seven items must survive the round trip; sorting may move them but not merge or drop
    // any.
    EXPECT_EQ(t.get("entities_list").as_table()->length(), 7u);
}

TEST_F(LevelWriterTest, OnlyDeveloperBuildsWrite) {
    TestStage stage;
    const TablePtr data = Table::make_record({{"max_upgrade_level", 6}});
    LevelLoader released(stage.hub, LevelFolders{k_files, dir}, {});
    EXPECT_FALSE(released.save_data(data, "level07"));
    EXPECT_FALSE(std::filesystem::exists(dir / "level07_data.tbl"));

    // The fourth argument is what allows writing. Even then a name that leads out of the folder is
    // refused.
    LevelLoader dev(stage.hub, LevelFolders{k_files, dir}, {}, true);
    EXPECT_FALSE(dev.save_data(data, "../level07"));
    ASSERT_TRUE(dev.save_data(data, "level07"));
    const LevelFileRead written = read_level_file(dir / "level07_data.tbl", NotationMode::data);
    ASSERT_TRUE(written.data) << written.error;
    EXPECT_EQ(written.data->get("max_upgrade_level"), Value(6));
}

}  // namespace
}  // namespace zq
