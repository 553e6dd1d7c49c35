/*
 * Loads wave sheets and wave tables into a WaveDb and checks the commands, statuses, counts and
 * log texts that come out. Sheets are mostly written in place as rows, turned into text by sheet()
 * and passed to load() as a downloaded sheet, while the later cases read files from the testdata
 * folder. A load replaces what the database held, so one test can load several times, but pointers
 * and references into it must not be kept across loads. Log texts are compared whole and in order,
 * so a test clears the captured messages before a step whose messages it checks alone.
 */
#include "framework/world/wave_defs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/random.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/world/tsv_fixture.hpp"

namespace zq {
namespace {

// The path is relative, so the tests must run from the folder that holds framework/. It also
// appears as written in the expected log texts, so a change of its spelling has to keep both in
// step.
const char* const testdata = "framework/world/testdata";

// Columns of the usual header: A note, B command, C value, D increment, E abs,
// F path 1 (any lane), G path 2 lane 3.
const TsvRow header{"", "column_names", "", "inc", "abs", "1", "2:3"};

// The developer build flag has to be true here: load_sheet hands its rows over as a downloaded
// sheet, which any other build ignores in favour of the stage's files. hub is declared before db
// because members are constructed in that order and db takes it in its constructor. Debug level
// lets the info messages through to the capture as well.
struct WaveDbTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    WaveDb db{hub, testdata, /*developer_build=*/true};

    void SetUp() override { hub.add_sink(capture); }
    // The assertion is fatal only inside this helper: after a failed load it returns here and the
    // test goes on with its next line. A sheet with rejected rows still loads, so success says
    // nothing about the rows themselves.
    void load_sheet(const std::vector<TsvRow>& rows, double mode = GAME_MODE_CAMPAIGN) {
        ASSERT_TRUE(db.load("waves_none", mode, sheet(rows)));
    }
    std::vector<std::string> logs(LogLevel level) const { return capture->texts(level); }
    // Shows which rows were kept and in which order, since rejected rows and comments leave no
    // command behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const WaveCmd& c : db.cmds()) out.push_back(c.name);
        return out;
    }
    // Takes the 1-based position of a kept command, not the row number. cmd_at gives nullptr
    // outside the range and the result is dereferenced at once, so a test must ask only for
    // positions it knows to exist.
    const WaveCmd& cmd(std::size_t idx) const { return *db.cmd_at(idx); }
};

// The letters count without a zero digit, so the step to a further letter comes after a full run
// of Z. 52 is 1 * 26 + 26, hence "AZ", and 703 is 1 * 676 + 1 * 26 + 1, hence "AAA".
TEST(ColumnLetters, CountLikeASpreadsheet) {
    EXPECT_EQ(column_letters(1), "A");
    EXPECT_EQ(column_letters(26), "Z");
    EXPECT_EQ(column_letters(27), "AA");
    EXPECT_EQ(column_letters(28), "AB");
    EXPECT_EQ(column_letters(52), "AZ");
    EXPECT_EQ(column_letters(53), "BA");
    EXPECT_EQ(column_letters(703), "AAA");
}

TEST_F(WaveDbTest, RowsAreClassifiedByTheirCells) {
    // parse_cmd judges a row against the commands already kept, so the header must be loaded
    // first: without its path columns F and G, "orc" in the sixth cell would not stand under a
    // path.
    load_sheet({header});
    struct Case {
        TsvRow row;
        const char* name;   // the command made, or nullptr
        const char* error;  // the rejection, or nullptr
    };
    // With both name and error nullptr the row counts as empty: parse_cmd returns neither a
    // command nor a rejection.
    const Case cases[] = {
        {{"", "", "", "", "", "", ""}, nullptr, nullptr},  // every cell empty: an empty row
        {{"", "", "", "", "", "\r"}, nullptr, nullptr},    // a lone carriage return is empty too
        {{"", " ", "#later"}, "#", nullptr},               // blanks first, then "#": a comment
        {{"note", "#", "x"}, "#", nullptr},                // the "#" command, dropped too
        {{"note", "#more"}, nullptr, "cmd #more not found in tsv_cmds"},
        {{" #", "wait"}, "wait", nullptr},                // a blank before "#" is no comment
        {{"", "", "", "", "", "orc"}, "spawn", nullptr},  // empty command cell, enemy under a path
        {{"", "  ", "", "", "", "orc"}, nullptr, "cmd    not found in tsv_cmds"},
        {{"", "", "", "", "", "  "}, "spawn", nullptr},  // blanks under a path: a spawn row without entries
        {{"", "bogus"}, nullptr, "cmd bogus not found in tsv_cmds"},
        {{"", "wave", "", "5"}, "wave", nullptr},
    };
    for (const Case& c : cases) {
        const ParsedRow p = db.parse_cmd(c.row, 2);
        // Adds the row as sheet text to a failure message, as the checks below would not tell
        // which case of the table failed.
        SCOPED_TRACE(sheet({c.row}));
        EXPECT_EQ(p.cmd.has_value(), c.name != nullptr);
        if (p.cmd && c.name) {
            EXPECT_EQ(p.cmd->name, c.name);
        }
        EXPECT_EQ(p.error.value_or(""), c.error ? c.error : "");
    }
    EXPECT_TRUE(db.parse_cmd({"", "", "", "", "", "  "}, 2).cmd->spawns.empty());
}

TEST_F(WaveDbTest, RejectedRowsAreRecordedVerbatimAndTheRestStillLoads) {
    // The lengths put the last cell of the three rows at columns Z, AA and AB: index 25 is column
    // 26, index 26 is column 27 and index 27 is column 28. The messages can then show two-letter
    // columns too.
    TsvRow z(26, ""), aa(27, ""), ab(28, "");
    z[1] = aa[1] = ab[1] = "column_names";
    z[25] = "bogus";
    aa[26] = " lane ";
    ab[27] = "when";
    load_sheet({
        {"", "wave", "", "10"},
        {"", "flags"},
        z,
        {"", "sheet_name", "stage9"},
        aa,
        ab,
        {"", "column_names", "", "inc"},
        {"", "manual_wave", "  "},
        {"", "manual_wave", "main"},
        {"", "manual_wave_repeat", "2"},
        {"", "manual_wave", "boss"},
        {"", "manual_wave", "boss"},
        {"", "nope"},
        {"", "wait", "", "2"},
    });
    // The number after "#" counts all rows of the sheet, the rejected ones included. The name is
    // "nil" until a sheet_name row has been read, so row 3 still says nil and row 5 says stage9.
    // Row 10 finds no manual wave above it because rows 8 and 9 were themselves rejected. Row 9
    // collides with the main list, whose name is taken from the start.
    const std::vector<std::string> expected{
        "error at nil#1:  wave cmd requires a path command before",
        "error at nil#2:  flags cmd requires a path command before",
        "error at nil#3:  unknown column type: bogus at column Z",
        "error at stage9#5:  unknown column type: lane at column AA",
        "error at stage9#6:  unknown column type: when at column AB",
        "error at stage9#8:  manual_wave cmd requires a value with the name of the manual_wave",
        "error at stage9#9:  manual waves must be unique. name: main already exists",
        "error at stage9#10:  manual_wave_repeat cmd requires a manual command before",
        "error at stage9#12:  manual waves must be unique. name: boss already exists",
        "error at stage9#13:  cmd nope not found in tsv_cmds",
    };
    ASSERT_TRUE(db.parse_errors());
    EXPECT_EQ(*db.parse_errors(), expected);
    EXPECT_EQ(logs(LogLevel::error), expected);
    // Four of the fourteen rows survive: 4, 7, 11 and 14. Positions are given to kept commands
    // only, so the wait of row 14 is command 4 and the manual wave of row 11 is command 3.
    EXPECT_EQ(names(), (std::vector<std::string>{"sheet_name", "column_names", "manual_wave", "wait"}));
    // The wait below the rejected duplicate belongs to the block above it.
    EXPECT_EQ(cmd(4).tsv_row_idx, 14u);
    EXPECT_EQ(db.get_wave_status("boss")->first_idx, 3u);
}

TEST_F(WaveDbTest, ColumnHeaderIgnoresOnlyPathsAndLanesThatNameNothing) {
    // Paths must be whole numbers from 1 and lanes lie in 1 to 3. A bad cell costs a warning and
    // its own column, not the row: column D still maps path 1.
    for (const char* cell : {"0", "1.5", "-2", "2:4", "2:0"}) {
        const ParsedRow p = db.parse_cmd({"", "column_names", cell, "1"}, 1);
        ASSERT_TRUE(p.cmd) << cell << ": " << p.error.value_or("");
        EXPECT_EQ(p.cmd->path_columns, (PathColumns{{1, {{any_lane, 4}}}})) << cell;
        EXPECT_EQ(p.warnings, (std::vector<std::string>{std::string("column C out of range: ") + cell +
                                                        " (paths from 1, lanes 1 to 3); the column is ignored"}));
    }
    // Cells count from column A as 1, so " inc " is column 3 after trimming and "abs" is 4. The
    // repeated "2:3" stands in columns 6 and 7, and the map keeps 7.
    const ParsedRow p = db.parse_cmd({"", "column_names", " inc ", "abs", "2", "2:3", "2:3", "4:x:y"}, 1);
    ASSERT_TRUE(p.cmd);
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(p.cmd->time_columns, (TimeColumns{3, 4}));
    // The later 2:3 column wins; a lane that is not a number stands for any lane.
    EXPECT_EQ(p.cmd->path_columns, (PathColumns{{2, {{any_lane, 5}, {3, 7}}}, {4, {{any_lane, 8}}}}));

    // The rows below a header with one bad column still spawn on its good ones.
    load_sheet({
        {"", "column_names", "", "inc", "2:4", "1"},
        {"", "", "", "1", "bat", "orc"},
    });
    EXPECT_EQ(names(), (std::vector<std::string>{"column_names", "spawn"}));
    // "bat" stands under the ignored column E and is dropped without an error, while "orc" in
    // column F gives the single entry for path 1.
    EXPECT_EQ(cmd(2).spawns, (std::vector<SpawnEntry>{{1, any_lane, "orc"}}));
    EXPECT_EQ(logs(LogLevel::warning),
              (std::vector<std::string>{
                  "warning at nil#1:  column E out of range: 2:4 (paths from 1, lanes 1 to 3); the column is ignored"}));
    EXPECT_TRUE(logs(LogLevel::error).empty());
}

// Feeds rows put together from valid and invalid words, to show that a load succeeds whatever its
// rows contain, and that the lists and waves of the result can then be walked.
TEST_F(WaveDbTest, RandomSheetsLoadAndEveryListEnds) {
    const std::vector<std::string> words{
        "",      " ",     "#",    "wave",        "column_names",       "1",   "2:3", "inc",
        "abs",   "-1",    "x",    "\r",          "manual_wave",        "m",   "0",   "spawn",
        "event", "flags", "hide", "wait_signal", "manual_wave_repeat", "orc", "9:*"};
    // The fixed seed gives the same sheets on each run, so a failure can be repeated.
    Random random = Random::from_seed(42);
    for (int round = 0; round < 50; ++round) {
        std::vector<TsvRow> rows;
        for (int r = 0; r < 40; ++r) {
            TsvRow row;
            const auto cells = random.integer(0, 9);
            for (std::int64_t c = 0; c < cells; ++c) row.push_back(random.pick(words));
            rows.push_back(row);
        }
        ASSERT_TRUE(db.load("waves_none", GAME_MODE_CAMPAIGN, sheet(rows)));
        for (const auto& [name, status] : db.wave_statuses()) {
            // wave_statuses() is const, so the record is fetched again by name to change its
            // state. A list marked done or removed would give no commands at all.
            db.get_wave_status(name)->state = WaveState::running;
            std::size_t steps = 0;
            while (db.get_next_cmd(name) && steps < db.cmds().size()) ++steps;
            EXPECT_LE(steps, db.cmds().size());
        }
        // The body runs only when the sheet kept a wave row, so the first wave command can be
        // dereferenced. Passing nullptr as registry builds the group without looking up templates.
        for (int n = 1; n <= db.groups_count(); ++n) {
            ASSERT_TRUE(db.get_spawns_for_wave(n));
            EXPECT_TRUE(db.create_wave_group_from_tsv(*db.find_first_cmd(WaveCmdKind::wave), nullptr));
        }
    }
}

TEST_F(WaveDbTest, WaitsComeFromTheRowOrTheNearestContextAbove) {
    load_sheet({
        header,
        {"", "wave"},  // nothing above gives a wait
        {"", "default_interval", "20"},
        {"", "interval", "15"},
        {"", "wave"},
        {"", "default_interval", "30"},
        {"", "wave", "", ""},
        {"", "wave", "", " 7 "},
        {"", "wait"},
        {"", "default_increment", "0.5"},
        {"", "wait"},
        {"", "wait", "", "3"},
        {"", "event", "go"},
        {"", "event", "go", "x"},  // an increment cell that is not a number: no wait
        {"", "signal", "sig", "4"},
        {"", "wait_signal", "sig", "-1"},
    });
    // No row of this sheet is dropped, so a position here is also the row number, with the header
    // as 1.
    const auto wait_of = [&](std::size_t idx) { return cmd(idx).wait_time; };
    EXPECT_EQ(wait_of(2), std::nullopt);
    // Command 5 has the interval row 15 and the default_interval row 20 above it. Command 7 also
    // has a default_interval of 30 directly above and still gets 15, so the kind of row decides
    // before the distance.
    EXPECT_EQ(wait_of(5), 15);  // an interval row wins over a nearer default_interval row
    EXPECT_EQ(wait_of(7), 15);
    EXPECT_EQ(wait_of(8), 7);
    // No default_increment row stands above this wait yet, so it falls back to 1 second. Command
    // 11, below the 0.5 row, takes that instead.
    EXPECT_EQ(wait_of(9), 1);
    EXPECT_EQ(wait_of(11), 0.5);
    EXPECT_EQ(wait_of(12), 3);
    // This event row ends before the increment column, so the default of 0.5 applies. The next row
    // does have the cell, and its text "x" switches the default off.
    EXPECT_EQ(wait_of(13), 0.5);
    EXPECT_EQ(wait_of(14), std::nullopt);
    EXPECT_EQ(wait_of(15), 4);
    EXPECT_EQ(wait_of(16), -1);
}

TEST_F(WaveDbTest, SpawnRowsGiveEntriesPerPathColumn) {
    load_sheet({
        header,
        {"", "", "", "", "00:10", "orc", " troll "},
        {"", "enemy_prefix", "enemy_"},
        {"", "", "", "2", "", "", "wolf"},
        {"", "", "", "", "", " ", ""},
    });
    // The prefix row comes below this one, so "orc" and "troll" stay bare while "wolf" further
    // down becomes "enemy_wolf". The blanks around "troll" are trimmed before the name is stored.
    EXPECT_EQ(cmd(2).spawns, (std::vector<SpawnEntry>{{1, any_lane, "orc"}, {2, 3, "troll"}}));
    EXPECT_EQ(cmd(2).absolute, "00:10");
    EXPECT_EQ(cmd(4).spawns, (std::vector<SpawnEntry>{{2, 3, "enemy_wolf"}}));
    EXPECT_EQ(cmd(4).wait_time, 2);
    EXPECT_EQ(cmd(5).name, "spawn");
    // A cell of blanks is enough to make a spawn row, but it is trimmed to nothing and gives no
    // entry. The row is kept as a command with an empty list.
    EXPECT_TRUE(cmd(5).spawns.empty());
}

TEST_F(WaveDbTest, FlagsRowsHideLanesByWord) {
    load_sheet({
        {"", "column_names", "", "1", "2:1", "2:2", "3:1", "3"},
        {"", "flags", "", "HiDdEn", "no", "N", "", "false"},
    });
    const FlagsVisibility& f = cmd(2).flags_visibility;
    // The single "1" column stands for any lane, so "HiDdEn" covers all three lanes and its case
    // does not matter.
    EXPECT_EQ(f.at(1), (std::array<bool, 3>{false, false, false}));
    // "no" does not hide a lane, whereas "N" does: lane 1 stays shown and lane 2 is hidden.
    EXPECT_EQ(f.at(2), (std::array<bool, 3>{true, false, false}));  // lane 3 has no column: no flag
    EXPECT_EQ(f.at(3), (std::array<bool, 3>{false, false, false}));  // the "*" column overrides the lane column

    // The runner copies the row into the database; stage scripts write it too.
    db.flags_visibility() = f;
    // Asked without a lane, is_flag_visible answers for lane 1.
    EXPECT_FALSE(db.is_flag_visible(1));
    EXPECT_TRUE(db.is_flag_visible(2, 1));
    EXPECT_FALSE(db.is_flag_visible(2, 2));
    EXPECT_FALSE(db.is_flag_visible(2, 3));
    EXPECT_FALSE(db.is_flag_visible(2, 4));  // a lane without a flag counts as hidden
    EXPECT_TRUE(db.is_flag_visible(9));      // any other path is shown
}

TEST_F(WaveDbTest, EventAndSignalRowsKeepTheirParametersAsText) {
    load_sheet({
        {"", "column_names", "", "1", "inc"},
        {"", "event", " bush ", "1", "", "3", "", ""},
        {"", "signal", "hello", "a", "2", "b"},
        {"", "wait_signal", "fire_end", "", "-1", "ignored"},
    });
    EXPECT_EQ(cmd(2).event_name, " bush ");
    // All cells after the value become parameters, trailing empty ones included, except the one in
    // the increment column E. That drops the empty cell between "1" and "3". The name above keeps
    // its blanks, unlike the name of a manual wave.
    EXPECT_EQ(cmd(2).event_params, (std::vector<std::string>{"1", "3", "", ""}));
    EXPECT_EQ(cmd(2).wait_time, std::nullopt);  // the increment cell is there but empty
    EXPECT_EQ(cmd(3).signal_params, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cmd(3).wait_time, 2);
    EXPECT_EQ(cmd(4).signal_name, "fire_end");
    // A wait_signal row takes its name and its wait and nothing else: "ignored" in column F does
    // not become a parameter.
    EXPECT_TRUE(cmd(4).signal_params.empty());
    EXPECT_EQ(cmd(4).wait_time, -1);
}

TEST_F(WaveDbTest, ListsStopAtTheNextManualWaveBlock) {
    load_sheet({
        header,
        {"", "wave", "", "5"},
        {"", "", "", "1", "", "a"},
        {"", "manual_wave", " boss "},
        {"", "", "", "1", "", "b"},
        {"", "manual_wave_repeat", "2"},
        {"", "manual_wave", "adds"},
        {"", "", "", "1", "", "c"},
    });
    // main: header, wave, spawn; then it stops at the block.
    std::vector<std::size_t> taken;
    while (auto c = db.get_next_cmd()) taken.push_back(c->idx);
    // The fourth call meets the manual_wave row at position 4 and gives nothing, leaving the
    // cursor on 3. The peek below therefore finds the same end.
    EXPECT_EQ(taken, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_FALSE(db.peek_next_cmd());
    // The lookup goes by address, so a command that is not an element of cmds() has no position,
    // whatever its contents.
    EXPECT_EQ(db.get_cmd_idx(db.cmd_at(5)), 5u);
    const WaveCmd outside;
    EXPECT_EQ(db.get_cmd_idx(&outside), std::nullopt);

    const WaveStatus* boss = db.get_wave_status("boss");
    ASSERT_TRUE(boss);
    EXPECT_EQ(boss->state, WaveState::idle);
    // The name was written " boss " and is found trimmed. first_idx points at the manual_wave row
    // itself, and as the cursor starts there, the first command taken is number 5.
    EXPECT_EQ(boss->first_idx, 4u);
    EXPECT_EQ(boss->repeat_count, 2);
    EXPECT_EQ(boss->repeat_remaining, 2);
    taken.clear();
    while (auto c = db.get_next_cmd("boss")) taken.push_back(c->idx);
    // The manual_wave_repeat row belongs to the block and is handed out like any other command.
    // The list ends before the "adds" row at 7.
    EXPECT_EQ(taken, (std::vector<std::size_t>{5, 6}));

    db.get_wave_status("adds")->state = WaveState::done;
    EXPECT_FALSE(db.peek_next_cmd("adds"));
    EXPECT_FALSE(db.peek_next_cmd("nobody"));
    EXPECT_EQ(logs(LogLevel::error).back(), "wave nobody does not exist");

    // The spawns of a wave run on through the manual blocks below it.
    const auto spawns = db.get_spawns_for_wave(1);
    ASSERT_TRUE(spawns);
    // Collection stops at a wave row and not at a manual_wave row, so it gathers "a", "b" and "c",
    // although the main list itself ends after "a".
    EXPECT_EQ(spawns->size(), 3u);
    EXPECT_EQ(spawns->back().enemy, "c");
    EXPECT_FALSE(db.get_spawns_for_wave(2));
}

TEST_F(WaveDbTest, ManualWavesStartAndStopOnlyFromTheRightStates) {
    load_sheet({header, {"", "manual_wave", "boss"}, {"", "wait", "", "1"}, {"", "manual_wave_repeat", "-1"}});
    // The reference points into the database's status map and holds for the whole test because no
    // further load happens.
    WaveStatus& s = *db.get_wave_status("boss");
    // A nullptr error means the call is accepted. Refused calls must leave the state as it was, so
    // `after` equals `before` in those rows.
    struct Case {
        WaveState before;
        bool start;  // else stop
        WaveState after;
        const char* error;
    };
    const Case cases[] = {
        {WaveState::idle, true, WaveState::pending, nullptr},
        {WaveState::removed, true, WaveState::pending, nullptr},
        {WaveState::pending, true, WaveState::pending,
         "manual wave boss pending or still running. cannot have more than one at a time."},
        {WaveState::running, true, WaveState::running,
         "manual wave boss pending or still running. cannot have more than one at a time."},
        {WaveState::done, true, WaveState::done,
         "manual wave boss pending or still running. cannot have more than one at a time."},
        {WaveState::pending, false, WaveState::done, nullptr},
        {WaveState::running, false, WaveState::done, nullptr},
        {WaveState::idle, false, WaveState::idle, "manual wave boss cannot be stopped in state idle"},
        {WaveState::removed, false, WaveState::removed, "manual wave boss cannot be stopped in state removed"},
    };
    for (const Case& c : cases) {
        capture->clear();
        s.state = c.before;
        // Both values differ from what a start must set: first_idx is 2 and the repeat count is
        // -1. Without that, a start that forgot to reset them would pass unseen.
        s.current_idx = 3;
        s.repeat_remaining = 0;
        c.start ? db.start_manual_wave("boss") : db.stop_manual_wave("boss");
        EXPECT_EQ(s.state, c.after) << wave_state_name(c.before) << (c.start ? " start" : " stop");
        EXPECT_EQ(logs(LogLevel::error), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        if (c.start && !c.error) {
            EXPECT_EQ(s.current_idx, s.first_idx);  // from its first command again
            EXPECT_EQ(s.repeat_remaining, -1);      // repeats restored
        }
    }
    // The last case leaves boss in state removed, and the main list is running, so nothing is
    // pending until the next start.
    EXPECT_TRUE(db.has_pending_manual_waves() == false);
    s.state = WaveState::idle;
    db.start_manual_wave("boss");
    EXPECT_EQ(db.list_pending_manual_waves(), std::vector<std::string>{"boss"});

    capture->clear();
    // An empty name is refused as the main list is, while an unknown name gets a message of its
    // own. The check after these calls shows that the main list keeps running through them.
    db.start_manual_wave("main");
    db.start_manual_wave("");
    db.stop_manual_wave("main");
    db.start_manual_wave("ghost");
    db.stop_manual_wave("ghost");
    EXPECT_EQ(logs(LogLevel::error),
              (std::vector<std::string>{"cannot start main waves", "cannot start main waves", "cannot stop main waves",
                                        "manual wave ghost does not exist", "manual wave ghost does not exist"}));
    EXPECT_EQ(db.get_wave_status()->state, WaveState::running);
    // What the level-file check asks of the sheet.
    EXPECT_EQ(db.has_manual_wave("boss"), true);
    EXPECT_EQ(db.has_manual_wave("main"), false);
    EXPECT_EQ(db.has_manual_wave("ghost"), false);
}

TEST_F(WaveDbTest, SheetWaveGroupsCollectTheSpawnRowsUpToTheNextWave) {
    // The flying test reads the flags of registered templates, so both enemies get a vis component
    // before their flags are read, and the bat alone is marked as flying.
    EntityDb registry(hub, {&register_components});
    registry.load();
    registry.register_t("bat")->vis = Ref<Vis>::make();
    registry.find_template("bat")->vis->flags = F_FLYING;
    registry.register_t("orc")->vis = Ref<Vis>::make();
    load_sheet({
        header,
        {"", "wave", "", "20"},
        {"", "", "", "2", "", "orc", "bat"},  // two paths: two waves
        {"", "wait", "", "10"},
        {"", "", "", "", "", "orc"},  // default increment 1
        {"", "wave", "", "5"},
        {"", "", "", "1", "", "orc"},
    });
    const TablePtr g = db.create_wave_group_from_tsv(2, &registry);
    ASSERT_TRUE(g);
    // Times in a group are ticks at 30 per second: the wave's 20 seconds become 600.
    EXPECT_EQ(g->get("interval"), Value(600));
    const Table& waves = *g->get("waves").as_table();
    // The first spawn row gives one wave for each of its two paths and the second gives one more.
    // The spawn row below the next wave command is not counted.
    ASSERT_EQ(waves.length(), 3u);
    const auto wave = [&](std::size_t i) -> const Table& { return *waves.at(i).as_table(); };
    EXPECT_EQ(wave(1).get("path_index"), Value(1));
    EXPECT_EQ(wave(1).get("delay"), Value(60));
    EXPECT_EQ(wave(1).get("some_flying"), Value(false));
    EXPECT_EQ(wave(2).get("path_index"), Value(2));
    EXPECT_EQ(wave(2).get("some_flying"), Value(true));
    // The increments are 2 and 1 seconds, so the third wave starts at (2 + 1) * 30 = 90. Had the
    // wait of 10 seconds counted, it would be 390.
    EXPECT_EQ(wave(3).get("delay"), Value(90));  // waits are not spawn rows: only increments of spawn rows add up
    const Table& bat = *wave(2).get("spawns").as_table()->at(1).as_table();
    EXPECT_EQ(bat.get("creep"), Value("bat"));
    EXPECT_EQ(bat.get("max"), Value(1));
    EXPECT_EQ(bat.get("max_same"), Value(0));
    EXPECT_EQ(bat.get("interval"), Value(60));
    EXPECT_EQ(bat.get("interval_next"), Value(0));
    // The bat's column is "2:3", so its lane is fixed and `path` carries lane 3. The orc's column
    // names any lane, so the same field is 0 for it.
    EXPECT_EQ(bat.get("fixed_sub_path"), Value(1));
    EXPECT_EQ(bat.get("path"), Value(3));
    const Table& orc = *wave(1).get("spawns").as_table()->at(1).as_table();
    EXPECT_EQ(orc.get("fixed_sub_path"), Value(0));
    EXPECT_EQ(orc.get("path"), Value(1));
}

TEST_F(WaveDbTest, CountsAndStartingValuesByForm) {
    load_sheet({
        {"", "gold", " 250 "},
        {"", "gold", "999"},
        {"", "gem_keepers", "3"},
        header,
        {"", "wave", "", "1"},
        {"", "wave", "", "1"},
    });
    Random random = Random::from_seed(1);
    EXPECT_EQ(db.format(), WaveFormat::tsv);
    // The first of the two gold rows counts, and the blanks around its number are ignored.
    EXPECT_EQ(db.initial_gold(), 250);
    EXPECT_EQ(db.starting_gold(), 250);
    EXPECT_EQ(db.initial_lives(), std::nullopt);
    EXPECT_EQ(db.get_gem_keepers(), 3);
    EXPECT_EQ(db.groups_count(), 2);
    EXPECT_EQ(db.all_waves_count(), 2);
    EXPECT_TRUE(db.has_group(2));
    EXPECT_FALSE(db.has_group(3));
    EXPECT_FALSE(db.get_group(1, random, nullptr));
    EXPECT_EQ(logs(LogLevel::error).back(), "Not implemented for tsv format");
    EXPECT_EQ(db.groups()->length(), 0u);

    load_sheet({{"", "gold", "lots"}, header});
    // A value that is not a number gives 0 instead of failing the load.
    EXPECT_EQ(db.initial_gold(), 0);
    EXPECT_EQ(db.get_gem_keepers(), 1);

    ASSERT_TRUE(db.load("waves_table", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::table);
    EXPECT_EQ(db.initial_gold(), 300);  // cash before gold
    EXPECT_EQ(db.get_gem_keepers(), 1);
    EXPECT_EQ(db.groups_count(), 3);
    // Counts the waves inside the groups, including those added from the extra file: two in group
    // 2 and one in group 3, which leaves two for group 1.
    EXPECT_EQ(db.all_waves_count(), 5);
    EXPECT_EQ(db.starting_lives(), std::nullopt);
    EXPECT_TRUE(db.get_wave_status("main") == nullptr);  // no wave lists in table form

    ASSERT_TRUE(db.load("waves_table", GAME_MODE_ENDLESS, {}));
    // Endless mode has no fixed number of groups, so the counts are 0 and must not be used as a
    // loop bound. has_group accepts an index as high as 1000 but still starts at 1.
    EXPECT_EQ(db.groups_count(), 0);
    EXPECT_EQ(db.all_waves_count(), 0);
    EXPECT_TRUE(db.has_group(1000));
    EXPECT_FALSE(db.has_group(0));
    EXPECT_EQ(db.initial_gold(), 1000);
    EXPECT_EQ(db.starting_lives(), 20);
    EXPECT_TRUE(db.get_group(1, random, nullptr));
}

TEST_F(WaveDbTest, FilesLoadSheetFirstThenTableWithItsExtraWaves) {
    // The nil sheet value means that no text was downloaded, so the files of the folder are read
    // even though this is a developer build.
    ASSERT_TRUE(db.load("waves_stage", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::tsv);
    EXPECT_FALSE(db.sheet_downloaded());
    EXPECT_EQ(db.initial_gold(), 250);
    EXPECT_EQ(db.groups_count(), 1);

    capture->clear();
    ASSERT_TRUE(db.load("waves_table", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::table);
    // A missing sheet file is logged as info and not as an error, since a stage may have just a
    // table.
    EXPECT_EQ(logs(LogLevel::info).front(),
              std::string("wave file in tsv format not found: ") + testdata + "/waves_table_waves_campaign.tsv");
    const TablePtr g1 = db.group(1);
    const Table& orc = *g1->get("waves").as_table()->at(1).as_table()->get("spawns").as_table()->at(1).as_table();
    EXPECT_EQ(orc.get("interval"), Value(30));  // data mode: fts(30) * 30
    EXPECT_EQ(db.group(2)->get("waves").as_table()->length(), 2u);
    EXPECT_EQ(db.group(2)->get("waves").as_table()->at(2).as_table()->get("delay"), Value(30));
    // The main table has no third group. The extra waves for it are not lost: the group is created
    // and the case is logged as a warning.
    EXPECT_EQ(db.group(3)->get("waves").as_table()->length(), 1u);
    EXPECT_EQ(logs(LogLevel::warning), std::vector<std::string>{"Adding waves to inexistent group 3"});
}

TEST_F(WaveDbTest, AFailedLoadLeavesNoWavesOfTheStageBefore) {
    // A stage that loads comes first, so that anything left over from it would show up in the
    // checks after the failed load.
    ASSERT_TRUE(db.load("waves_stage", GAME_MODE_CAMPAIGN, {}));
    capture->clear();
    EXPECT_FALSE(db.load("waves_missing", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), std::nullopt);
    EXPECT_TRUE(db.cmds().empty());
    EXPECT_EQ(db.groups_count(), 0);
    EXPECT_EQ(db.initial_gold(), 0);
    EXPECT_EQ(logs(LogLevel::error),
              (std::vector<std::string>{std::string("Failed to load ") + testdata +
                                            "/waves_missing_waves_campaign.tbl: error: file not found",
                                        "waves of waves_missing failed to load: the stage has no waves"}));

    // A broken extra file fails the load but keeps the main table: the stage
    // still has its waves and can be won.
    ASSERT_TRUE(db.load("waves_stage", GAME_MODE_CAMPAIGN, {}));
    capture->clear();
    EXPECT_FALSE(db.load("waves_badextra", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::table);
    EXPECT_EQ(db.initial_gold(), 120);
    EXPECT_EQ(db.groups_count(), 1);
    EXPECT_TRUE(db.cmds().empty());  // nothing of the sheet loaded before
    const auto errors = logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "waves of waves_badextra: the extra waves failed to load; the main table is kept");
    // rfind with start position 0 can match only at the beginning, which makes this a prefix
    // check. The rest of the message is the evaluator's own wording and is left open.
    EXPECT_EQ(errors[0].rfind(std::string("Failed to eval extra waves chunk for ") + testdata +
                                  "/waves_badextra_waves_campaign_extra.tbl: error: 2:",
                              0),
              0u)
        << errors[0];

    // Level names become part of a file name, so names with a path separator and the empty name
    // are refused with their own message.
    for (const char* bad : {"../waves_stage", "waves/stage", ""}) {
        capture->clear();
        EXPECT_FALSE(db.load(bad, GAME_MODE_CAMPAIGN, {})) << bad;
        EXPECT_EQ(logs(LogLevel::error).front(), std::string("bad level name for wave files: \"") + bad + "\"");
    }
    // Mode 99 has no file-name suffix, so the load fails even for a stage whose files exist.
    EXPECT_FALSE(db.load("waves_stage", 99, {}));
}

// The first folder does not exist, which must not end the search: the sheet and the table are both
// found in the second one. The constructor is given false here, so the files are read as in a
// release.
TEST(WaveDbFolders, EachFileComesFromTheFirstFolderThatHasIt) {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    // The waves folder first, the levels folder after it.
    WaveDb db{hub, std::vector<std::filesystem::path>{"framework/world/testdata/no_such_folder", testdata}, false};
    ASSERT_TRUE(db.load("waves_stage", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::tsv);
    ASSERT_TRUE(db.load("waves_table", GAME_MODE_CAMPAIGN, {}));
    EXPECT_EQ(db.format(), WaveFormat::table);
    EXPECT_FALSE(db.load("waves_missing", GAME_MODE_CAMPAIGN, {}));
}

TEST_F(WaveDbTest, OnlyADeveloperBuildPlaysADownloadedSheet) {
    // Gold 7 differs from the 250 of the stage's own file, so the amount alone tells which of the
    // two sheets was loaded.
    const std::string downloaded = sheet({{"", "gold", "7"}, header, {"", "wave", "", "1"}});
    ASSERT_TRUE(db.load("waves_stage", GAME_MODE_CAMPAIGN, downloaded));
    EXPECT_TRUE(db.sheet_downloaded());
    EXPECT_EQ(db.initial_gold(), 7);

    // A second database on the same hub, so its messages reach the same capture. The ignored text
    // causes a warning and does not fail the load.
    WaveDb release(hub, testdata, /*developer_build=*/false);
    capture->clear();
    ASSERT_TRUE(release.load("waves_stage", GAME_MODE_CAMPAIGN, downloaded));
    EXPECT_FALSE(release.sheet_downloaded());
    EXPECT_EQ(release.initial_gold(), 250);  // the stage's own file
    EXPECT_EQ(
        logs(LogLevel::warning),
        std::vector<std::string>{"wave sheet text ignored: only developer builds replace the stage's wave files"});

    // An empty download is a failed sheet; the stage's table (or nothing) follows.
    capture->clear();
    // An empty string is not nil: it counts as a given sheet and its failure is recorded in
    // parse_errors. The load as a whole returns false because this stage has no table to fall back
    // on.
    EXPECT_FALSE(db.load("waves_missing", GAME_MODE_CAMPAIGN, ""));
    EXPECT_EQ(*db.parse_errors(), std::vector<std::string>{"Failed to load the downloaded wave sheet"});
}

}  // namespace
}  // namespace zq
