/*
 * Drives the runner at two levels: through its command line, in process, and through single runs
 * whose store is changed between ticks. The command-line tests write plan and level files into a
 * scratch copy of the fixture folder, run the tool, then look for exact pieces of the JSON report
 * or of the error text. The tests that step a run themselves read its store and report directly,
 * which lets them block a tower, replace a template or add enemies halfway. The expected numbers
 * come from the fixture's own prices, bounties, hit points and starting gold, so a change there
 * moves them too.
 */
#include "framework/tools/stage_runner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/store.hpp"
#include "framework/entity/entity.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_fixture.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

// What one call of the command line leaves behind: its exit code and the full text of both
// streams.
struct ToolRun {
    int code = 0;
    std::string out;
    std::string err;
};

// The views point into `args`, which is taken by value and so outlives the call. The report and
// the reasons for a refusal land in the two string streams, but the log of a run goes to the
// process's own error stream and is not in `err`.
ToolRun run_tool(std::vector<std::string> args, const StageProgram& program = stage_fixture_program()) {
    std::vector<std::string_view> views(args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    ToolRun r;
    r.code = run_sim_tool(views, out, err, program);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A scratch copy of the fixture's data folder, removed at the end.
struct ScratchData {
    // The process id keeps test processes running side by side apart. Within one process the path
    // is the same each time, so two of these must not be alive together: the second would wipe the
    // first one's files.
    fs::path dir = fs::temp_directory_path() / ("zq_sim_" + std::to_string(::getpid()));
    // With `game_settings` the source path is relative, so the test has to be started from the
    // folder that holds `data/`.
    explicit ScratchData(bool game_settings = false) {
        // A folder left by an earlier process with the same id has to go first, because the copy
        // below fails on files that already exist.
        fs::remove_all(dir);
        fs::copy(k_stage_fixture_dir, dir, fs::copy_options::recursive);
        // The game's own settings table, as the game's data folder holds it.
        if (game_settings) fs::copy_file("data/game_settings.tbl", dir / "game_settings.tbl");
    }
    ~ScratchData() { fs::remove_all(dir); }
    // Replaces a file of that name if there is one, which is how tests break a fixture file on
    // purpose. The folder in `name` must exist already. The stream is a temporary, so the text is
    // flushed and closed before the path is returned.
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path file = dir / name;
        std::ofstream(file) << text;
        return file;
    }
};

// The first level of a scratch data folder, its log kept off stderr.
StageRunOptions quiet_level01(const ScratchData& data) {
    // Mode, difficulty, seed and time limit stay at the defaults of StageRunOptions.
    StageRunOptions o;
    o.data_dir = data.dir;
    o.level = "level01";
    o.log_to_stderr = false;
    return o;
}

// Both orders are due at once and cost 100 each, so they need 200 gold together. Level01 starts
// with 300 and pays for them on the spot; the test that lowers the starting gold relies on the
// second one having to wait.
const std::string k_win_plan =
    "return {\n"
    "    {at = 0, build = \"tower_archer_fixture\", holder = \"1\"},\n"
    "    {at = 0, build = \"tower_archer_fixture\", holder = \"2\"},\n"
    "}\n";

// Runs two tables of bad calls. The first needs a broken locations file in place, the second needs
// it repaired, so their order matters.
TEST(StageRunner, BadArgumentsAndBadInputExitWithTwoAndSayWhy) {
    ScratchData data;
    const std::string d = data.dir.string();
    // The missing value after `pos =` stands on the third line of the file, which is the `:3:` the
    // last row of the first table looks for.
    data.write("levels/level01_loc.tbl", "return {\n    holders = {\n        {id = \"1\", pos = },\n    },\n}\n");
    const fs::path unknown = data.write("unknown.plan", "return {\n    {at = 1, next_wave = true},\n"
                                                        "    {at = 2, build = \"tower_nowhere\", holder = \"1\"},\n}\n");
    // Two kinds in one action: neither may win silently.
    const fs::path two_kinds = data.write("two.plan", "return {\n  {at = 1, sell = \"1\", next_wave = true},\n}\n");
    const fs::path no_time = data.write("notime.plan", "return {\n  {sell = \"1\"},\n}\n");
    const fs::path broken = data.write("broken.plan", "return {\n  {at = 1,, sell = \"1\"},\n}\n");
    const fs::path late_hero = data.write("late_hero.plan", "return {\n  {at = 3, hero = \"hero_x\"},\n}\n");
    // Lines that need what the test stage lacks, or name what it has not.
    const fs::path tree = data.write("tree.plan", "return {\n  {at = 0, hero = \"hero_fixture\", tree = {\"skill_1\"}},\n}\n");
    const fs::path bag = data.write("bag.plan", "return {\n  {at = 0, bag = {hearts = 1}},\n}\n");
    const fs::path no_power = data.write("no_power.plan", "return {\n  {at = 0, build = \"tower_archer_fixture\", holder = \"1\"},\n"
                                                          "  {at = 1, buy = \"skill_a\", holder = \"1\"},\n}\n");
    const fs::path not_hero = data.write("not_hero.plan", "return {\n  {at = 1, move = \"tower_archer_fixture\", pos = v(1, 2)},\n}\n");
    // A node and a point are both given, so the target would be ambiguous.
    const fs::path two_places = data.write("two_places.plan",
                                           "return {\n  {at = 1, move = \"hero_fixture\", path = 1, node = 2, pos = v(1, 2)},\n}\n");
    // A single name as plain text is refused even though it names one node; the list braces are
    // required.
    const fs::path tree_text = data.write("tree_text.plan", "return {\n  {at = 0, hero = \"hero_fixture\", tree = \"skill_1\"},\n}\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Rows with bad arguments must be refused for their own reason although the locations file is
    // broken as well. Just the last row is otherwise valid and gets as far as that file.
    const Case cases[] = {
        {{"--level", "level01"}, "--data and --level are required"},
        {{"--data", d, "--level", "level01", "--mode", "hardcore"}, "unknown mode hardcore"},
        {{"--data", d, "--level", "level01", "--difficulty", "0"}, "unknown difficulty 0"},
        {{"--data", d, "--level", "level01", "--seed", "x1"}, "--seed takes a whole number"},
        {{"--data", d, "--level", "level01", "--max-seconds", "-3"}, "--max-seconds takes a number above 0"},
        {{"--data", d, "--level"}, "missing value after --level"},
        {{"--data", d, "--level", "level01", "--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"--data", d + "/nowhere", "--level", "level01"}, "nowhere: no such data folder"},
        {{"--data", d, "--level", "level99"}, "level99_data.tbl: no such level file"},
        {{"--data", d, "--level", "../level01"}, "no such level file"},
        {{"--data", d, "--level", "level01"}, "level01_loc.tbl:3:"},
    };
    // A refused call must leave the output stream empty, so that whoever reads the report from it
    // never gets half of one.
    for (const Case& c : cases) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    fs::copy_file(fs::path(k_stage_fixture_dir) / "levels/level01_loc.tbl", data.dir / "levels/level01_loc.tbl",
                  fs::copy_options::overwrite_existing);
    // Most of these expect the plan's full path, then the line, then the reason, so a message
    // naming the wrong file or line fails too.
    const Case plans[] = {
        {{"--data", d, "--level", "level01", "--plan", unknown.string()},
         unknown.string() + ":3: unknown template tower_nowhere"},
        {{"--data", d, "--level", "level01", "--plan", two_kinds.string()}, two_kinds.string() + ":2: an action has exactly one of"},
        {{"--data", d, "--level", "level01", "--plan", no_time.string()}, no_time.string() + ":2: an action needs `at`"},
        {{"--data", d, "--level", "level01", "--plan", broken.string()}, broken.string() + ":2:"},
        {{"--data", d, "--level", "level01", "--plan", late_hero.string()},
         late_hero.string() + ":2: a hero is chosen `at = 0`"},
        {{"--data", d, "--level", "level01", "--plan", tree.string()},
         tree.string() + ":2: the data folder has no slot_template.tbl to keep a hero's tree in"},
        {{"--data", d, "--level", "level01", "--plan", bag.string()},
         bag.string() + ":2: the data folder has no slot_template.tbl to keep a bag in"},
        {{"--data", d, "--level", "level01", "--plan", no_power.string()},
         no_power.string() + ":3: holder 1 holds tower_archer_fixture by then, which sells no skill_a (it sells no power)"},
        {{"--data", d, "--level", "level01", "--plan", not_hero.string()},
         not_hero.string() + ":2: unknown hero tower_archer_fixture"},
        {{"--data", d, "--level", "level01", "--plan", two_places.string()},
         two_places.string() + ":2: a hero moves to `pos`, or to `path` and `node`"},
        {{"--data", d, "--level", "level01", "--plan", tree_text.string()},
         tree_text.string() + ":2: `tree` must be a list of node names"},
        {{"--data", d, "--level", "level01", "--plan", d + "/none.plan"}, "none.plan: cannot be read"},
        // The automatic player is the program's to give; the test stage has none.
        {{"--data", d, "--level", "level01", "--auto"}, "no tool_auto_player template for --auto"},
        {{"--data", d, "--level", "level01", "--auto-real"}, "no tool_auto_player template for --auto"},
    };
    for (const Case& c : plans) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Covers both the sort and the line count, which must survive braces that are not part of the
// table structure.
TEST(StageRunner, PlanActionsComeInTimeOrderWithTheirLines) {
    ScratchData data;
    const fs::path plan = data.write("order.plan",
                                     "return {\n"
                                     "    -- a comment with a { brace\n"
                                     "    {at = 5, sell = \"1\"},\n"
                                     "    {at = 1, rally = 2, pos = v(10, 20)},\n"
                                     "    {\n"
                                     "        at = 1, power = \"power_fireball_control\", pos = v(1, 2), note = \"}\",\n"
                                     "    },\n"
                                     "    {at = 0, next_wave = true},\n"
                                     "    {at = 0, hero = \"hero_fixture\"},\n"
                                     "}\n");
    std::vector<PlanAction> actions = read_plan(plan);
    ASSERT_EQ(actions.size(), 5u);
    using Kind = PlanAction::Kind;
    // The file order is sell (5), rally (1), power (1), next_wave (0), hero (0). Sorted by time it
    // becomes next_wave, hero, rally, power, sell, with the pairs of equal time still in file
    // order.
    EXPECT_EQ(actions[0].kind, Kind::next_wave);
    EXPECT_EQ(actions[0].line, 8);
    EXPECT_EQ(actions[1].kind, Kind::hero);
    EXPECT_EQ(actions[1].template_name, "hero_fixture");
    // Takes the checked hero out, so the remaining actions move down by one and rally is now at
    // index 1.
    actions.erase(actions.begin() + 1);
    EXPECT_EQ(actions[1].kind, Kind::rally);
    // The plan writes the holder as the number 2; it is read as the text id "2".
    EXPECT_EQ(actions[1].holder, "2");
    EXPECT_EQ(actions[1].pos.y, 20);
    EXPECT_EQ(actions[1].line, 4);
    EXPECT_EQ(actions[2].kind, Kind::power);
    EXPECT_EQ(actions[2].line, 5);
    EXPECT_EQ(actions[3].kind, Kind::sell);
    EXPECT_EQ(actions[3].line, 3);
}

// A tap names the template of the object; `every` up to `last` repeats it,
// and only a tap repeats.
TEST(StageRunner, ATapRepeatsEverySoManySecondsUpToItsLast) {
    ScratchData data;
    const fs::path plan = data.write("tap.plan",
                                     "return {\n"
                                     "    {at = 2, tap = \"tower_fixture\", every = 1.5, last = 5},\n"
                                     "    {at = 3, sell = \"1\"},\n"
                                     "}\n");
    // The one tap line becomes several actions, each with its own time and the same line number.
    const std::vector<PlanAction> actions = read_plan(plan);
    std::vector<double> taps;
    for (const PlanAction& a : actions) {
        if (a.kind != PlanAction::Kind::tap) continue;
        EXPECT_EQ(a.template_name, "tower_fixture");
        EXPECT_EQ(a.line, 2);
        taps.push_back(a.at);
    }
    // Starting at 2 in steps of 1.5 gives 3.5 and then 5, which equals `last` and is still
    // included. These values are exact in binary, so they can be compared without a tolerance.
    EXPECT_EQ(taps, (std::vector<double>{2, 3.5, 5}));
    // The sell at 3 falls between the taps at 2 and 3.5, so repeats are sorted in with the rest
    // and not appended as a block.
    EXPECT_EQ(actions[1].kind, PlanAction::Kind::sell) << "in time order among the others";
    // A repeat without an end, a step of 0 that would never reach its end, and a repeat of
    // something that is not a tap.
    for (const char* bad : {"{at = 1, tap = \"x\", every = 1}", "{at = 1, tap = \"x\", every = 0, last = 4}",
                            "{at = 1, sell = \"1\", every = 1, last = 4}"}) {
        const fs::path file = data.write("bad_tap.plan", std::string("return {\n    ") + bad + ",\n}\n");
        try {
            read_plan(file);
            ADD_FAILURE() << bad << " was taken";
        } catch (const StageRunError& e) {
            EXPECT_NE(std::string(e.what()).find("repeat a tap"), std::string::npos) << e.what();
        }
    }
}

// A plan's heroes are chosen before the run starts, so only at 0.
TEST(StageRunner, APlanChoosesItsHeroOnlyAtTheStart) {
    // Calls the reader alone, without a stage or a program: the rule is enforced while the plan is
    // read.
    ScratchData data;
    const fs::path late = data.write("hero.plan", "return {\n    {at = 1, hero = \"hero_test\"},\n}\n");
    try {
        read_plan(late);
        ADD_FAILURE() << "a hero chosen after the start was taken";
    } catch (const StageRunError& e) {
        EXPECT_NE(std::string(e.what()).find("a hero is chosen `at = 0`"), std::string::npos) << e.what();
    }
}

// A plan line its command refuses is logged with the line and counted as
// an error; the run goes on.
TEST(StageRunner, ARefusedPlanLineIsLoggedWithItsLineAndCounted) {
    ScratchData data;
    // Holder 9 has no tower to sell, and holder 1 is still an empty spot with nothing to rally.
    // Both lines are well formed, so they pass the reading of the plan and fail when they are
    // carried out.
    const fs::path plan = data.write("refused.plan",
                                     "return {\n"
                                     "    {at = 0, sell = \"9\"},\n"
                                     "    {at = 1, rally = \"1\", pos = v(300, 300)},\n"
                                     "}\n");
    // The run logs to the process's error stream, not to the stream handed to the tool, so it has
    // to be captured around the call. The limit of 2 seconds leaves time for the action due at 1.
    testing::internal::CaptureStderr();
    const ToolRun run =
        run_tool({"--data", data.dir.string(), "--level", "level01", "--plan", plan.string(), "--max-seconds", "2"});
    const std::string log = testing::internal::GetCapturedStderr();
    // Refused orders do not change the exit code; they show in the error count of the report.
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(log.find("plan line 2: no tower stands on holder 9\n"), std::string::npos) << log;
    EXPECT_NE(log.find("plan line 3: the tower on holder 1 has no rally point\n"), std::string::npos) << log;
    EXPECT_NE(run.out.find("\"errors\":2,"), std::string::npos) << run.out;
}

TEST(StageRunner, APlanWinsWithThreeStarsAndNoPlanLoses) {
    ScratchData data;
    const fs::path plan = data.write("win.plan", k_win_plan);
    const fs::path report = data.dir / "report.json";
    const std::vector<std::string> won_args = {"--data", data.dir.string(), "--level", "level01", "--seed", "7",
                                               "--plan", plan.string()};
    const ToolRun won = run_tool(won_args);
    ASSERT_EQ(won.code, 0) << won.err;
    EXPECT_NE(won.out.find("\"outcome\":\"victory\""), std::string::npos) << won.out;
    EXPECT_NE(won.out.find("\"stars\":3,"), std::string::npos) << won.out;
    // 300 to start, two towers of 100, five bounties of 6.
    EXPECT_NE(won.out.find("\"lives\":20,\"gold\":130,"), std::string::npos) << won.out;
    // What the stage put up: five enemies of 40 hit points worth 6 each.
    EXPECT_NE(won.out.find("\"enemies_killed\":5,\"enemies\":5,\"enemy_hp\":200,\"enemy_gold\":30,\"start_gold\":300,"),
              std::string::npos)
        << won.out;
    EXPECT_NE(won.out.find("\"errors\":0,"), std::string::npos) << won.out;
    // The closing brace in the text also pins the seed as the last key of the object.
    EXPECT_NE(won.out.find("\"seed\":7}"), std::string::npos) << won.out;

    // Plays the same arguments a second time and compares the report file with the first run's
    // output, so this checks both that the file holds the same bytes as the output stream and that
    // a repeated seed gives the same run.
    std::vector<std::string> again = won_args;
    again.insert(again.end(), {"--report", report.string()});
    ASSERT_EQ(run_tool(again).code, 0);
    std::ifstream in(report);
    const std::string written = read_open_file(in, report);
    EXPECT_EQ(written, won.out);

    // No plan means no towers: the enemies walk through and use up the lives.
    const ToolRun lost = run_tool({"--data", data.dir.string(), "--level", "level01"});
    ASSERT_EQ(lost.code, 0) << lost.err;
    EXPECT_NE(lost.out.find("\"outcome\":\"defeat\",\"lives\":0,"), std::string::npos) << lost.out;
    // Enemies that walked through count as well as those killed.
    EXPECT_NE(lost.out.find("\"enemies_killed\":0,\"enemies\":5,\"enemy_hp\":200,"), std::string::npos) << lost.out;

    const ToolRun short_run =
        run_tool({"--data", data.dir.string(), "--level", "level01", "--max-seconds", "2"});
    EXPECT_NE(short_run.out.find("\"outcome\":\"timeout\""), std::string::npos) << short_run.out;
    // 2 simulated seconds in 60 ticks, which is 30 ticks a second. The tick counts in the tests
    // below build on that rate.
    EXPECT_NE(short_run.out.find("\"ticks\":60,"), std::string::npos) << short_run.out;
}

// A build due before the gold is there waits for it instead of failing, as
// a player waits for the button to light up.
TEST(StageRunner, ABuildThePlayerCannotPayForYetWaitsForTheGold) {
    // Lowers the starting gold in the scratch copy so that it pays for one tower but not for two.
    ScratchData data;
    const fs::path waves = data.dir / "levels" / "level01_waves_campaign.tbl";
    std::ifstream in(waves);
    std::string text = read_open_file(in, waves);
    in.close();
    // The searched text is 10 characters long and must stand in the fixture file exactly like
    // this; if it were not found, the replacement would throw.
    text.replace(text.find("cash = 300"), 10, "cash = 180");
    std::ofstream(waves) << text;
    const fs::path plan = data.write("win.plan", k_win_plan);
    const ToolRun run = run_tool({"--data", data.dir.string(), "--level", "level01", "--plan", plan.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // 180 to start, the first tower at once, the second after four bounties.
    EXPECT_NE(run.out.find("\"gold\":10,"), std::string::npos) << run.out;
    // The starting gold is read before the first order spends any.
    EXPECT_NE(run.out.find("\"start_gold\":180,"), std::string::npos) << run.out;
    // Waiting is not a refusal, so nothing is counted while the order is held back.
    EXPECT_NE(run.out.find("\"errors\":0,"), std::string::npos) << run.out;
}

TEST(StageRunner, AStageLaidOutAsTheGamesFilesLoadsAndIsWon) {
    // level02 lists its build spots and exit in its level data and keeps its
    // waves in the waves folder; it has no locations file.
    ScratchData data;
    // Guards the fixture: if either file existed, level02 would load the way level01 does and this
    // test would prove nothing.
    ASSERT_FALSE(fs::exists(data.dir / "levels/level02_loc.tbl"));
    ASSERT_FALSE(fs::exists(data.dir / "levels/level02_waves_campaign.tbl"));
    const fs::path plan = data.write("win.plan", k_win_plan);
    const ToolRun won = run_tool({"--data", data.dir.string(), "--level", "level02", "--plan", plan.string()});
    ASSERT_EQ(won.code, 0) << won.err;
    EXPECT_NE(won.out.find("\"outcome\":\"victory\""), std::string::npos) << won.out << won.err;
    EXPECT_NE(won.out.find("\"enemies_killed\":5,"), std::string::npos) << won.out;
    EXPECT_NE(won.out.find("\"errors\":0,"), std::string::npos) << won.out << won.err;
    // A broken wave file in the waves folder stops the run with its line.
    data.write("waves/level02_waves_campaign.tbl", "return {\n  cash = ,\n}\n");
    // The level's own files are still good here, so the exit code 2 comes from the wave file just
    // overwritten.
    const ToolRun broken = run_tool({"--data", data.dir.string(), "--level", "level02"});
    EXPECT_EQ(broken.code, 2);
    EXPECT_NE(broken.err.find("level02_waves_campaign.tbl:2:"), std::string::npos) << broken.err;
}

// Counts the calls of the registration below. It is global because that is a plain function with
// no state of its own, so each pass of the test has to reset it.
int g_loads = 0;
bool g_load_logs = false;

// Stands in for a program's registration and runs once for each load of the registry. With the
// switch on, it asks for a template that does not exist, which logs one error per load.
void count_loads(EntityDb& db) {
    ++g_loads;
    if (g_load_logs) db.get_template("tower_nowhere");
}

// The runner loads the registry to check the plan and the level's start
// would load it again: a silent first load is kept, one that logged runs
// again so its lines come twice, as they always did.
TEST(StageRunner, ARunLoadsItsTemplatesOnceUnlessTheLoadLogged) {
    ScratchData data;
    const fs::path plan = data.write("win.plan", k_win_plan);
    StageProgram program = stage_fixture_program();
    // Added after the fixture's own registrations, so it runs last in each load.
    program.registrations.push_back(&count_loads);
    for (const bool logs : {false, true}) {
        g_loads = 0;
        g_load_logs = logs;
        const ToolRun r =
            run_tool({"--data", data.dir.string(), "--level", "level01", "--plan", plan.string()}, program);
        ASSERT_EQ(r.code, 0) << r.err;
        // A load that logged is done twice, and its one error line is counted both times: 2 loads,
        // 2 errors. A silent load is done once and leaves the count at 0.
        EXPECT_EQ(g_loads, logs ? 2 : 1);
        EXPECT_NE(r.out.find("\"outcome\":\"victory\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(logs ? "\"errors\":2," : "\"errors\":0,"), std::string::npos) << r.out;
    }
    // The switch outlives this test, so it is turned off again for others that might use the
    // registration.
    g_load_logs = false;
}

TEST(StageRunner, TheGameSettingsGiveEachModeItsLivesAndEachDifficultyItsEnemies) {
    ScratchData data(/*game_settings=*/true);
    struct Case {
        double mode;
        double difficulty;
        double lives;
        double hp_max;  // of the fixture enemy's template, 40 unscaled
    };
    const Case cases[] = {
        {GAME_MODE_CAMPAIGN, DIFFICULTY_EASY, 20, 30},
        {GAME_MODE_CAMPAIGN, DIFFICULTY_NORMAL, 20, 40},  // 32 rounds up to 40
        {GAME_MODE_CAMPAIGN, DIFFICULTY_IMPOSSIBLE, 20, 50},
        {GAME_MODE_HEROIC, DIFFICULTY_HARD, 1, 40},
        {GAME_MODE_IRON, DIFFICULTY_HARD, 1, 40},
        {GAME_MODE_ZQ1, DIFFICULTY_HARD, 3, 40},
        {GAME_MODE_BLITZ, DIFFICULTY_HARD, 3, 40},
    };
    // Each row gets a run of its own, because the scaling is written into the templates of that
    // run's registry, where it is read back below.
    for (const Case& c : cases) {
        StageRunOptions o;
        o.data_dir = data.dir;
        o.level = "level01";
        o.mode = c.mode;
        o.difficulty = c.difficulty;
        o.log_to_stderr = false;
        StageRun run(stage_fixture_program(), o);
        run.tick();
        EXPECT_EQ(run.store().lives, c.lives) << "mode " << c.mode;
        EXPECT_EQ(run.store().services.db->find_template("enemy_fixture")->health->hp_max, c.hp_max)
            << "mode " << c.mode << ", difficulty " << c.difficulty;
        const double speed = run.store().services.db->find_template("enemy_fixture")->motion->max_speed;
        // The fixture enemy's base speed is 30. The hardest difficulty makes it 33 and blitz makes
        // it 36; no row combines the two factors.
        const double expected = 30 * (c.difficulty == DIFFICULTY_IMPOSSIBLE ? 1.1 : 1) * (c.mode == GAME_MODE_BLITZ ? 1.2 : 1);
        EXPECT_DOUBLE_EQ(speed, expected) << "mode " << c.mode << ", difficulty " << c.difficulty;
    }
}

// Every enemy counts once, also one whose id the registry's counter did not
// give (a negative one, one far above the counter).
TEST(StageRunner, EachEnemyCountsOnceWhateverItsId) {
    // Two runs with the same options see the same enemies from the waves. What the second reports
    // beyond the first can come only from the three enemies put in by hand.
    ScratchData data;
    const StageRunOptions o = quiet_level01(data);
    StageRun plain(stage_fixture_program(), o);
    StageRun added(stage_fixture_program(), o);
    plain.tick();
    added.tick();
    Store& store = added.store();
    // One id below zero, one of 2^40 far above anything the counter reaches, and 0 as a marker for
    // keeping the id the registry gave.
    for (const EntityId id : {EntityId{-5}, EntityId{1} << 40, EntityId{0}}) {
        EntityPtr e = store.services.db->create_entity("enemy_fixture");
        ASSERT_TRUE(e);
        if (id != 0) e->id = id;  // 0: the counter's own
        // Insertion is queued, so the enemy enters the world during a later tick; the five ticks
        // below leave room for that.
        store.services.simulation->queue_insert_entity(e);
    }
    for (int i = 0; i < 5; ++i) {
        // Both runs advance together. If one were ahead, its waves could have sent more enemies
        // and the difference would no longer be 3.
        plain.tick();
        added.tick();
    }
    EXPECT_EQ(added.report().enemies, plain.report().enemies + 3);
    // Three more enemies of 40 hit points each add 120.
    EXPECT_EQ(added.report().enemy_hp, plain.report().enemy_hp + 3 * 40);
}

// A waiting order keeps its spot's tower and its template between ticks; what
// it kept must give way to what changed: the template replaced, a tower come
// onto the spot ahead of the kept one, the kept one leaving.
TEST(StageRunner, AWaitingOrderFollowsItsSpotAndTemplateAsTheyAreNow) {
    ScratchData data;
    StageRunOptions o = quiet_level01(data);
    o.plan = data.write("one.plan", "return {\n    {at = 0, build = \"tower_archer_fixture\", holder = \"1\"},\n}\n");
    constexpr std::string_view k = "tower_archer_fixture";
    // Each case changes the world in one way while the order waits, then says whether the tower
    // gets built and how many errors the run ends with. `poke` is a plain function pointer, so its
    // lambdas can capture nothing and get what they need as arguments.
    const struct {
        const char* what;
        void (*poke)(Store& store, const EntityPtr& spot);
        bool built;
        double errors;
    } cases[] = {
        {"the template replaced by a cheaper one",
         [](Store& store, const EntityPtr&) {
             // Works on a copy: the old record, still held by the test, keeps its price of 1000,
             // so an order that went on reading it would never be paid.
             EntityPtr cheap = store.services.db->find_template("tower_archer_fixture").deep_copy();
             cheap->tower->price = 100;
             store.services.db->set_template("tower_archer_fixture", cheap);
         },
         true, 0},
        {"a spot with a lower id that lowers the price",
         [](Store& store, const EntityPtr& spot) {
             // The id -5 puts this spot ahead of the waiting one on the same holder. Its
             // multiplier of 0.2 turns the price of 1000 into 200, which the starting gold of 300
             // covers.
             EntityPtr low = store.services.db->create_entity("tower_holder");
             low->id = -5;
             low->pos = spot->pos.deep_copy();
             low->tower->holder_id = "1";
             low->tower->extra.set("upgrade_price_multiplier", 0.2);
             store.services.simulation->queue_insert_entity(low);
         },
         true, 0},
        {"the spot taken away", [](Store& store, const EntityPtr& spot) { store.services.simulation->queue_remove_entity(spot); }, false, 1},
    };
    // A fresh run for each case, since each one changes the registry or the entities for good.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StageRun run(stage_fixture_program(), o);
        Store& store = run.store();
        // Out of reach, so the order waits; the first record stays alive, so
        // an answer kept from it would still read this price.
        const EntityPtr first = store.services.db->find_template(k);
        // Set before the first tick, so the order due at 0 already meets a price above the 300
        // gold and starts waiting.
        first->tower->price = 1000;
        const auto archers = [&store, k] {
            int n = 0;
            for (const auto& [id, e] : store.entities) n += e->template_name == k;
            return n;
        };
        for (int i = 0; i < 5; ++i) run.tick();
        // The spot must still be the empty holder, and no archer may stand yet; otherwise the
        // order was never waiting and the cases would test nothing.
        const EntityPtr spot = tower_on_holder(store, "1");
        ASSERT_TRUE(spot && spot->tower_holder);
        ASSERT_EQ(archers(), 0);
        c.poke(store, spot);
        // If the order can be carried out now, it has to happen within these ticks. With the spot
        // gone it is refused instead, which gives the one error of the last case.
        for (int i = 0; i < 5; ++i) run.tick();
        EXPECT_EQ(archers(), c.built ? 1 : 0);
        EXPECT_EQ(run.report().errors, c.errors);
    }
}


// A blocked tower takes no click in the window: a plan's order to it waits
// until the stage frees it, and is then carried out with no error.
TEST(StageRunner, AnOrderToABlockedTowerWaitsUntilItIsFree) {
    ScratchData data;
    StageRunOptions o = quiet_level01(data);
    o.plan = data.write("sell.plan", "return {\n"
                                     "    {at = 0, build = \"tower_archer_fixture\", holder = \"1\"},\n"
                                     "    {at = 1, sell = \"1\"},\n"
                                     "}\n");
    StageRun run(stage_fixture_program(), o);
    Store& store = run.store();
    // 10 ticks are a third of a second: enough for the build at 0, and well before the sell at 1.
    for (int i = 0; i < 10; ++i) run.tick();
    const EntityPtr tower = tower_on_holder(store, "1");
    ASSERT_TRUE(tower && !tower->tower_holder) << "built";
    tower->tower->blocked = true;  // as the stage's freeze or web does
    // 60 more ticks bring the clock past 2 seconds, so the sell has been due for over a second
    // while the tower is blocked.
    for (int i = 0; i < 60; ++i) run.tick();
    EXPECT_EQ(tower_on_holder(store, "1"), tower) << "still standing while blocked";
    // The order must not mark the tower for sale early either, or the sale could go through behind
    // the block.
    EXPECT_FALSE(tower->tower->sell);
    tower->tower->blocked = false;
    for (int i = 0; i < 10; ++i) run.tick();
    const EntityPtr after = tower_on_holder(store, "1");
    ASSERT_TRUE(after);
    // Selling puts an empty holder back on the spot, so the entity found there has its
    // `tower_holder` part again.
    EXPECT_TRUE(after->tower_holder) << "sold once free";
    EXPECT_EQ(run.report().errors, 0);
}

}  // namespace
}  // namespace zq
