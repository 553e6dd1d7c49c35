/*
 * Checks stages 1 and 2 first by their data and then by playing them. The data tests read the
 * lane, grid and menu files and compare them with fixed values or with a fresh result. The play
 * tests run a stage tick by tick with a plan or none, look through the store's entities after each
 * tick, record signals, and read the report at the end. Some swap the level's init hook for a
 * wrapper that fills in the slot or the team first. File names are relative, so the tests need a
 * working directory that holds `data` and `game/stages/testdata`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"
#include "game/registration/game_registration.hpp"
#include "game/stages/stages_01_02.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// A file that cannot be opened gives an empty string and no error here, so the caller's own checks
// have to notice it.
std::string file_text(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two checks work together: the stored lanes must equal what the generator makes now from the
// curves in the same file, which catches a stale file, and the fixed counts and points catch a
// generator whose results have moved even if the file was written again.
TEST(Stages0102Files, StoredLanesAreTheGeneratorsAndMeetTheCheckValues) {
    struct Case {
        const char* level;
        std::vector<std::size_t> nodes;  // per path, every lane
    };
    // Level01 has two paths, with 159 nodes in each lane of the first and 102 in each lane of the
    // second; level02 has four.
    for (const Case& c : {Case{"level01", {159, 102}}, Case{"level02", {150, 183, 133, 200}}}) {
        SCOPED_TRACE(c.level);
        std::string error;
        const std::optional<PathFile> file =
            read_paths_file(file_text(std::string("data/levels/") + c.level + "_paths.tbl"), error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->paths);
        const std::optional<GeneratedPaths> fresh = generate_paths(file->curves);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*file->paths, fresh->paths) << "run zq6-stage-paths on the file";
        // Stops the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(file->paths->size(), c.nodes.size());
        for (std::size_t p = 0; p < c.nodes.size(); ++p) {
            for (const Lane& lane : (*file->paths)[p]) EXPECT_EQ(lane.size(), c.nodes[p]) << "path " << p + 1;
        }
        for (const auto& [pi, on] : file->active) EXPECT_TRUE(on) << "path " << pi;
    }
    std::string error;
    // Read without a check because the loop above has already asserted that this file loads and
    // has paths; a failed assert would have ended the test there.
    const PathFile one = *read_paths_file(file_text("data/levels/level01_paths.tbl"), error);
    const Lane& lane = (*one.paths)[0][0];
    // The first six nodes of the first path's first lane, 7 or 8 units apart, going left from the
    // right side.
    const std::vector<Vec2> start{{1261, 239}, {1253, 239}, {1246, 238}, {1239, 238}, {1232, 238}, {1224, 237}};
    ASSERT_GE(lane.size(), start.size());
    for (std::size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(lane[i].x, start[i].x) << i;
        EXPECT_EQ(lane[i].y, start[i].y) << i;
    }
    EXPECT_EQ(lane.back().x, 142);
    EXPECT_EQ(lane.back().y, 375);
    EXPECT_EQ((*one.paths)[1][0].front().x, 537);
    EXPECT_EQ((*one.paths)[1][0].front().y, 781);
}

// Walks the grid as a list of columns, each 54 cells high; both levels are counted from 1, as the
// tables are.
TEST(Stages0102Files, GridsStartAtTheGivenOriginWithTheirLeftColumnsClosed) {
    for (const char* level : {"level01", "level02"}) {
        SCOPED_TRACE(level);
        const ReadResult r = read_notation(file_text(std::string("data/levels/") + level + "_grid.tbl"),
                                           NotationMode::literal);
        ASSERT_TRUE(r.ok()) << r.error->message;
        const Table& grid = *r.value.as_table();
        EXPECT_EQ(grid.get("ox").number_or(0), -192);
        EXPECT_EQ(grid.get("oy").number_or(0), -48);
        const Table& columns = *grid.get("grid").as_table();
        ASSERT_GE(columns.length(), 88u);  // to beyond the right edge
        // The two flags start at opposite values: one has to hold for each cell it covers, the
        // other needs a single hit.
        bool left_closed = true;
        bool road_open = false;
        for (std::size_t i = 1; i <= columns.length(); ++i) {
            const Table& col = *columns.at(i).as_table();
            ASSERT_EQ(col.length(), 54u);
            for (std::size_t j = 1; j <= 54; ++j) {
                const double cell = col.at(j).number_or(0);
                // Columns 1 to 8 must hold 257 in all their cells, while from column 9 on one cell
                // equal to 1 is enough. A cell that is not a number reads as 0, which breaks the
                // first rule and does not help the second.
                if (i <= 8) left_closed = left_closed && cell == 257;
                if (i > 8) road_open = road_open || cell == 1;
            }
        }
        EXPECT_TRUE(left_closed);
        EXPECT_TRUE(road_open);
    }
}

TEST(Stage01Menus, TheTutorialsCopyKeepsOnlyTheKnightsBuildAndLeavesTheTableAlone) {
    const TowerMenusRead read = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(read.table);
    const TowerMenuTable& shared = *read.table;
    const TowerMenuTable copy = stage_01_tutorial_menus(shared);
    struct Entry {
        std::string menu, action, arg;
    };
    // Flattens a table into one list, by menu, then level, then item. Entries are compared by
    // position below, so this relies on the copy keeping the layout of the original.
    const auto entries = [](const TowerMenuTable& t) {
        std::vector<Entry> out;
        for (const auto& [key, levels] : t.menus) {
            for (const TowerMenu& m : levels) {
                for (const TowerMenuItem& item : m) out.push_back({key, item.action, std::string(item.action_arg.string_or(""))});
            }
        }
        return out;
    };
    // Taken after the copy was made, so a change that reached the shared table through the copy
    // would show here as "tw_none".
    const std::vector<Entry> before = entries(shared);
    const std::vector<Entry> after = entries(copy);
    ASSERT_EQ(before.size(), after.size());
    int kept = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].menu + " " + before[i].action + " " + before[i].arg);
        EXPECT_NE(before[i].action, "tw_none");  // the shared table keeps its actions
        // Entries made inert need no more checks. One that survives must have its old action and
        // be the knights entry of the "holder" menu, and the count at the end makes sure there is
        // exactly one.
        if (after[i].action == "tw_none") continue;
        ++kept;
        EXPECT_EQ(after[i].action, before[i].action);
        EXPECT_EQ(before[i].menu + " " + before[i].arg, "holder tower_build_knights");
    }
    EXPECT_EQ(kept, 1);
}

// ---- Whole stages ----

StageRunOptions options(const char* level, double mode = GAME_MODE_CAMPAIGN, const char* plan = nullptr) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = level;
    o.mode = mode;
    // A fixed seed gives each play the same random start, so a result can be repeated.
    o.seed = 7;
    // Setting ZQ6_TEST_LOG to anything, even an empty string, turns the log on.
    o.log_to_stderr = std::getenv("ZQ6_TEST_LOG") != nullptr;
    o.max_seconds = 900;
    // With no plan the field keeps its default, which is how the test of an empty plan asks for
    // one.
    if (plan) o.plan = std::string("game/stages/testdata/") + plan;
    return o;
}

// The slot of a player who has won `stage` in the campaign.
TablePtr passed_slot(int stage) {
    // Builds the shape campaign_passed looks for, from the inside out: for stage 1,
    // levels[1][GAME_MODE_CAMPAIGN] = {stars = 3}. Both keys are numbers, not strings.
    TablePtr record = Table::make();
    record->set(Key(GAME_MODE_CAMPAIGN), Value(Table::make_record({{"stars", 3.0}})));
    TablePtr levels = Table::make();
    levels->set(Key(static_cast<double>(stage)), Value(record));
    return Table::make_record({{"levels", Value(levels)}});
}

// A player with the game's default team, Zudova and Ravazu (the deck is
// chosen before a stage's init, so the team is put in the store directly).
void default_team(Store& store) {
    // The team and its status go together: each hero named in the list gets a status record, here
    // with no experience and no skills.
    store.selected_team = Value(Table::make({"hero_zudova", "hero_ravazu"}));
    TablePtr status = Table::make();
    for (const char* hero : {"hero_zudova", "hero_ravazu"})
        status->set(hero, Value(Table::make_record({{"xp", 0.0}, {"skills", Value(Table::make())}})));
    store.selected_team_status = Value(status);
}

// Stands in for level01's init hook. The slot and the team are written before the real hook is
// called, so that it finds them in place and takes the stage as already won.
void replay_init_01(StageScript& level, Store& store) {
    store.services.slots->save_slot(passed_slot(1));
    default_team(store);
    level01_init(level, store);
}

void team_init_02(StageScript& level, Store& store) {
    default_team(store);
    level02_init(level, store);
}

// What the stage says on the signals a test listens to, in order.
struct Heard {
    std::vector<std::string> lines;
    // Keeps the subscriptions for as long as the object lives. Their callbacks hold `this`, so a
    // Heard must stay where it is once listen has run. The tests declare it after the run, so it
    // is destroyed before the store it listens to.
    std::vector<Subscription> subs;
    void listen(Store& store, const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            subs.push_back(store.services.signals->subscribe(n, [this, n](std::span<const Value> a) {
                // A line is the signal's name, followed by its first argument if that is a string,
                // as in "ftue-step kill_first_enemy". Other arguments are dropped.
                std::string line = n;
                if (!a.empty() && a[0].is_string()) line += " " + a[0].as_string();
                lines.push_back(line);
            }));
        }
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // Gives the place of the first match, or the number of lines if there is none. A line never
    // heard thus counts as later than all the others, so a test of order needs `has` as well.
    std::size_t at(const std::string& line) const {
        return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
};

// Only names in this list are recorded. The single "ftue-step" entry covers all the steps, which
// differ in their first argument.
const std::vector<std::string> k_tutorial_signals{
    "zq6-tutorial-start-tutorial",     "zq6-tutorial-knights-look-right", "zq6-tutorial-insert-hero",
    "zq6-tutorial-sequence",           "zq6-tutorial-disable-archer-shoot", "zq6-tutorial-knights-turn-on-flip",
    "zq6-tutorial-set-move-hero",      "zq6-tutorial-reenable-archer-shoot", "ftue-step", "start-tutorial-ZQ6"};

TEST(Stage01Play, AFirstCampaignPlayTeachesItsLessonsInOrderWinsAndGoesToTheChapterEnd) {
    StrictStageRun run(game_stage_program(), options("level01", GAME_MODE_CAMPAIGN, "level01_plan.tbl"));
    Heard heard;
    heard.listen(run.store(), k_tutorial_signals);
    // What appears during the play may be gone by its end, so it is noted tick by tick; -1 stands
    // for a time not seen yet, as 0 could be a real one.
    bool knights_tower = false;
    double intro_at = -1;
    double hero_at = -1;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : run.store().entities) {
            knights_tower = knights_tower || e->template_name.view() == "tower_knights_lvl1";
            if (intro_at < 0 && e->template_name.view() == "controller_stage_01_zudova_intro")
                intro_at = run.store().tick_ts;
            if (hero_at < 0 && e->hero) hero_at = run.store().tick_ts;
        }
    }
    const StageReport r = run.report();
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.stars, 3);
    EXPECT_EQ(r.errors, 0);
    EXPECT_TRUE(knights_tower);
    // The hero comes through the portal 269 frames after the intro starts
    // (both seen once their insertion is done).
    EXPECT_NEAR(hero_at - intro_at, 269.0 / 30, 1.5 / 30);
    // Each line has to be heard for the first time after the line before it. Other signals may
    // come in between, and later repeats do not matter.
    const std::vector<std::string> order{"zq6-tutorial-start-tutorial",
                                         "start-tutorial-ZQ6",
                                         "zq6-tutorial-knights-look-right knights",
                                         "zq6-tutorial-insert-hero zudova",
                                         "zq6-tutorial-sequence build-tower",
                                         "zq6-tutorial-disable-archer-shoot",
                                         "zq6-tutorial-set-move-hero zudova",
                                         "zq6-tutorial-sequence power-reinforcement",
                                         "zq6-tutorial-reenable-archer-shoot",
                                         "zq6-tutorial-sequence power-rain-of-fire",
                                         "zq6-tutorial-sequence drag-hero",
                                         "ftue-step tutorial_ends"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(heard.has(order[i])) << order[i];
        if (i > 0) {
            EXPECT_LT(heard.at(order[i - 1]), heard.at(order[i])) << order[i];
        }
    }
    EXPECT_LT(heard.at("zq6-tutorial-sequence build-tower"), heard.at("ftue-step click_archers_build"));
    // The steps carry the number of the wave, so hearing 1 to 5 but not 6 fixes how many there
    // are.
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(heard.has("ftue-step click_instacall_confirm_" + std::to_string(n) + "_wave"));
    EXPECT_FALSE(heard.has("ftue-step click_instacall_confirm_6_wave"));
    // Counted rather than just looked up, because the step must not be sent again for later kills.
    EXPECT_EQ(std::count(heard.lines.begin(), heard.lines.end(), "ftue-step kill_first_enemy"), 1);
    const Table* outcome = run.store().custom_game_outcome.if_table();
    // if_table gives null for anything but a table, so this has to stop the test before the fields
    // are read.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->get("next_item_name").string_or(""), "level_01_end");
    EXPECT_TRUE(outcome->get("after_victory_screen").truthy());
    EXPECT_TRUE(outcome->get("postpone_unload").truthy());
}

TEST(Stage01Play, AReplayPaysSeventyMoreHasNoTutorialAndStillGoesToTheChapterEnd) {
    StageProgram program = game_stage_program();
    // Changes only this test's own program object; the name must match the level's key, or the
    // stage would keep its usual hook.
    program.scripts["level01"].init = &replay_init_01;
    StrictStageRun run(program, options("level01", GAME_MODE_CAMPAIGN, "level01_plan.tbl"));
    Heard heard;
    heard.listen(run.store(), k_tutorial_signals);
    // Gold is read before the first tick and compared right after it, so that nothing earned later
    // in the play mixes with the 70.
    const double start_gold = run.store().player_gold;
    run.tick();
    EXPECT_EQ(run.store().player_gold, start_gold + 70);
    bool king = false, knights_tutorial = false;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : run.store().entities) {
            king = king || e->template_name.view() == "decal_stage_01_king";
            knights_tutorial = knights_tutorial || e->template_name.view() == "controller_tower_knights_tutorial";
        }
    }
    EXPECT_FALSE(king);
    EXPECT_FALSE(knights_tutorial);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();
    EXPECT_EQ(run.report().outcome, "victory");
    const Table* outcome = run.store().custom_game_outcome.if_table();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->get("next_item_name").string_or(""), "level_01_end");
}

TEST(Stage01Play, IronModeIsWonWithItsOwnTowers) {
    // Nothing has to be watched on the way, so the whole play runs in one call and only the report
    // is read.
    const StageReport r = strict_run_stage(game_stage_program(), options("level01", GAME_MODE_IRON, "level01_iron_plan.tbl"));
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.errors, 0);
}

TEST(Stage02Play, TheIntroBringsRavazuInAndAPlanWinsWithThreeStars) {
    StageProgram program = game_stage_program();
    program.scripts["level02"].init = &team_init_02;
    StrictStageRun run(program, options("level02", GAME_MODE_CAMPAIGN, "level02_plan.tbl"));
    // The signal gives an entity id and not a template name, so the ids are collected here and
    // matched with the store's entities after each tick. That works whichever of the two shows up
    // first.
    std::vector<double> added;
    Subscription sub = run.store().services.signals->subscribe("hero-added", [&added](std::span<const Value> a) {
        if (!a.empty()) added.push_back(a[0].number_or(-1));
    });
    bool ravazu_added = false;
    while (!run.over()) {
        run.tick();
        for (const auto& [id, e] : run.store().entities) {
            if (e->template_name.view() == "hero_ravazu")
                ravazu_added = ravazu_added || std::count(added.begin(), added.end(), static_cast<double>(id)) > 0;
        }
    }
    const StageReport r = run.report();
    EXPECT_TRUE(ravazu_added);
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.stars, 3);
    EXPECT_EQ(r.errors, 0);
    // Stage 2 leaves no custom outcome, unlike stage 1, which names its chapter end there.
    EXPECT_TRUE(run.store().custom_game_outcome.is_nil());
}

// Stage 2's teleporters also show here: enemies reach the exits, and the
// ones sent back lose many path nodes in one step.
TEST(Stages0102Play, AnEmptyPlanLosesOnNormal) {
    StageProgram program = game_stage_program();
    // Level01 is played as a replay, which has no tutorial, and level02 gets the default team, so
    // both are simply left without a plan.
    program.scripts["level01"].init = &replay_init_01;
    program.scripts["level02"].init = &team_init_02;
    for (const char* level : {"level01", "level02"}) {
        SCOPED_TRACE(level);
        StrictStageRun run(program, options(level));
        // Holds the node each enemy was on when last seen. It is made anew for each level, so ids
        // from one run are not compared with the next.
        std::map<EntityId, double> node_of;
        int sent_back = 0;
        bool flagged = false;
        while (!run.over()) {
            run.tick();
            for (const auto& [id, e] : run.store().entities) {
                // Kept once seen, so the flag still counts if the controller clears it or leaves
                // before the end.
                if (e->template_name.view().starts_with("controller_stage_02_teleport"))
                    flagged = flagged || e->extra.get("teleported").truthy();
                if (!e->enemy || !e->nav_path) continue;
                const auto it = node_of.find(id);
                // A drop of 40 nodes or more between two looks counts as a teleport: from 90 to 50
                // does, from 90 to 51 does not. An enemy seen for the first time has nothing to
                // compare with.
                if (it != node_of.end() && it->second - e->nav_path->ni >= 40) ++sent_back;
                node_of[id] = e->nav_path->ni;
            }
        }
        const StageReport r = run.report();
        EXPECT_EQ(r.outcome, "defeat");
        EXPECT_EQ(r.errors, 0);
        // Only level02 has the teleporters; for level01 the counts are gathered but not checked.
        if (std::string(level) == "level02") {
            EXPECT_TRUE(flagged);
            EXPECT_GT(sent_back, 0);
        }
    }
}

}  // namespace
}  // namespace zq::game
