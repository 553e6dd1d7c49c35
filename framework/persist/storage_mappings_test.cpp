/*
 * Runs legacy tables through the mapping rows at three depths: whole slots with append_slot,
 * single rows with do_row and single conversions with transform. Input and expected tables are
 * literals read by tbl and compared by value, so an expected literal also states which keys must
 * be gone. Mapping calls on a slot return nothing, so skipped or malformed rows are checked
 * through the log lines that the fixture's sink captures.
 */
#include "framework/persist/storage_mappings.hpp"

#include <gtest/gtest.h>

#include "framework/persist/persist_test_kit.hpp"

namespace zq {
namespace {

using persist_test::small_settings;
using persist_test::tbl;

// The member order matters: zq6 is built from hub, so hub has to be declared first. The zq6
// edition brings no rows of its own, which leaves the common rows alone in tests that use it.
class LegacyRows : public ::testing::Test {
protected:
    LegacyRows() { hub.add_sink(sink); }
    // Counts lines, not occurrences: a line that holds the text twice still adds one.
    std::size_t lines_with(LogLevel level, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& t : sink->texts(level)) n += t.find(text) != std::string::npos;
        return n;
    }
    LogHub hub{LogOptions{LogLevel::paranoid, false}};
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
    StorageMappings zq6{hub, small_settings(), "zq6", LegacyPlatform::ios_phone};
};

// Stage 1 is won (state 3 in position 12) with campaign difficulty 0, which maps to 2, and three
// stars. Stage 2 is only open, so it becomes an empty table.
TEST_F(LegacyRows, ASlotWithoutBackpackSkipsItsRowsAndStillTakesLevelsAndUpgrades) {
    const TablePtr legacy = tbl(R"({
        campaign_levels = {{true, false, false, false, false, 0, 0, 0, 3, 0, 0, 3}, {[12] = 1}},
        upgrades = {archersUpLevel = 3, rainUpLevel = 2},
        heroes_selected = 3, selectedDifficulty = 2, inAppHelpShow = true,
    })");
    // Stage 5 is in the slot but has no entry in the legacy list, so the expected table lacks it:
    // the list replaces what the slot knew of the stages it covers.
    TablePtr slot = tbl("{levels = {[5] = {stars = 1}}}");
    zq6.append_slot(*legacy, *slot);
    // Each of the 13 rows that read from backPack logs its own line and is skipped, and the rows
    // after them still run.
    EXPECT_EQ(lines_with(LogLevel::error, "error evaluating source key backPack."), 13u);
    EXPECT_EQ(Value(slot), Value(tbl(R"({
        levels = {[1] = {[1] = 2, stars = 3}, [2] = {}},
        upgrades = {archers = 3, rain = 2},
        heroes = {selected = "hero_vizoz"}, difficulty = 3, seen = {shop_help = true},
    })")));
}

// In a stage's list, positions 1 to 3 tell which modes were won, 6 to 8 hold the difficulty of
// each mode, 9 holds the stars and 12 the state.
TEST_F(LegacyRows, ParseLevelsFollowsTheStageState) {
    struct Case {
        const char* what;
        const char* list;
        const char* current;
        const char* expected;
    };
    // Difficulties pass through the 0 to 2, 1 to 1, 2 to 3 mapping, so 0, 1, 2 in positions 6 to 8
    // come out as 2, 1, 3. A campaign win recorded with 0 stars still gives 1. Without a campaign
    // win the current entry stays as it was. Stage 30 lies past the last stage of the small
    // settings and is kept, while stage 2 lies inside and is dropped.
    const std::vector<Case> cases = {
        {"state 2 is open, not won", "{{[12] = 2}}", "{}", "{[1] = {}}"},
        {"state 3 won at difficulty 1 with one star", "{{true, [6] = 1, [9] = 0, [12] = 3}}", "{}",
         "{[1] = {[1] = 1, stars = 1}}"},
        {"all three modes", "{{true, true, true, [6] = 0, [7] = 1, [8] = 2, [9] = 2, [12] = 3}}", "{}",
         "{[1] = {[1] = 2, [2] = 1, [3] = 3, stars = 2}}"},
        {"won without campaign keeps what was there", "{{false, true, [7] = 0, [12] = 3}}", "{[1] = {stars = 2}}",
         "{[1] = {stars = 2}}"},
        {"stages past the last are kept, missing ones go", "{{[12] = 2}}", "{[2] = {}, [30] = {}}",
         "{[1] = {}, [30] = {}}"},
        {"state missing counts as no record", "{{true, [9] = 3}}", "{[1] = {}}", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value out = zq6.transform("parse_levels", Value(tbl(c.list)), Value(tbl(c.current)), {});
        EXPECT_EQ(out, Value(tbl(c.expected)));
    }
}

TEST_F(LegacyRows, SmallTransformsTable) {
    struct Case {
        const char* name;
        Value src;
        Value current;
        Value arg;
        Value expected;
    };
    // For set_flag the argument is a bit position counted from 1: position 2 on a current value of
    // 1 gives 1 + 2 = 3, whatever the size of a non-zero source, and a source of 0 leaves the
    // current 2 alone. A bool that does not hold gives nil rather than false, so the key is absent
    // from the slot. An unknown difficulty or hero code gives nil too.
    const std::vector<Case> cases = {
        {"map_difficulty", 0, {}, {}, 2},
        {"map_difficulty", 1, {}, {}, 1},
        {"map_difficulty", 2, {}, {}, 3},
        {"map_difficulty", 3, {}, {}, {}},
        {"set_flag", 1, {}, 1, 1},
        {"set_flag", 5, 1, 2, 3},
        {"set_flag", 0, 2, 1, 2},
        {"bool", "1", {}, {}, true},
        {"bool", "0", {}, {}, {}},
        {"bool", "yes", {}, {}, {}},
        {"bool", false, {}, {}, {}},
        {"bool", true, {}, {}, true},
        {"bool", 7, {}, {}, true},
        {"add", 4, {}, 10, 14},
        {"hero_code_to_name", 79, {}, {}, "hero_wilbur"},
        {"hero_code_to_name", 13, {}, {}, {}},
        {"hero_code_to_name", 74, {}, {}, {}},
        {"hero_code_to_name", 33, {}, {}, "hero_voodoo_witch"},
    };
    for (const Case& c : cases) {
        // Rows that share a transform and a source type print the same trace, so tell those apart
        // by the values in the failure.
        SCOPED_TRACE(std::string(c.name) + " " + std::string(c.src.type_name()));
        EXPECT_EQ(zq6.transform(c.name, c.src, c.current, c.arg), c.expected);
    }
    // The argument is what gets appended; the source value 1 does not appear in the result.
    const Value appended = zq6.transform("table_append", 1, Value(tbl(R"({"a"})")), "b");
    EXPECT_EQ(appended, Value(tbl(R"({"a", "b"})")));
}

// Two finds feed one counter, each with its own bit: both give 1 + 2 = 3, and the second alone
// gives 2.
TEST_F(LegacyRows, FlagRowsGiveOneBitPerFind) {
    StorageMappings zq2(hub, small_settings(), "zq2", LegacyPlatform::other);
    struct Case {
        const char* legacy;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"{achievements = {svPredator1Found = 1, svPredator2Found = 1}}", 3},
        {"{achievements = {svPredator1Found = 0, svPredator2Found = 1}}", 2},
        {"{achievements = {}}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legacy);
        // Flags are added to the value already there, so a slot reused between cases would carry
        // bits over.
        TablePtr slot = Table::make();
        zq2.append_slot(*tbl(c.legacy), *slot);
        const Table* counters = slot->get("achievement_counters").if_table();
        // With no find recorded the counters table may not exist at all; a missing table and a
        // missing key both count as nil here.
        EXPECT_EQ(counters ? counters->get("YOUAREONEUGLYMOTHERFUCKER") : Value(), c.expected);
    }
    EXPECT_EQ(zq2.slot_edition().size(), 18u);
}

// Code 74 converts to nil, and storing nil removes the old selection instead of leaving a stale
// hero behind. The team beside it is untouched.
TEST_F(LegacyRows, AnUnknownHeroCodeRemovesTheSelection) {
    TablePtr slot = tbl(R"({heroes = {selected = "hero_zudova", team = {"hero_zudova"}}})");
    zq6.append_slot(*tbl("{heroes_selected = 74}"), *slot);
    EXPECT_EQ(slot->get("heroes"), Value(tbl(R"({team = {"hero_zudova"}})")));
}

TEST_F(LegacyRows, DestinationsCreateTheirTreeAndNeverOverwriteAValueWithOne) {
    const TablePtr legacy = tbl(R"({leaderboards = {savedScores = {["grp.endless_desert_normal"] = {score = 900}}}})");
    TablePtr slot = tbl("{levels = {[1] = {}}}");
    // The quoted step keeps the dot inside a single key; unquoted, the path would split into two
    // steps at that dot. Steps 81 and 2 do not exist yet and are created next to stage 1.
    zq6.do_row({"leaderboards.savedScores[\"grp.endless_desert_normal\"].score", "levels[81][2].high_score", "", {}},
               *legacy, *slot);
    EXPECT_EQ(slot->get("levels"), Value(tbl("{[1] = {}, [81] = {[2] = {high_score = 900}}}")));

    TablePtr flat = tbl("{levels = 5}");
    // Here levels is a number, so the path cannot go below it. The row is dropped and the 5
    // survives.
    zq6.do_row({"leaderboards.savedScores[\"grp.endless_desert_normal\"].score", "levels[81].high_score", "", {}},
               *legacy, *flat);
    EXPECT_EQ(flat->get("levels"), Value(5));

    // Three malformed rows, each stopped at a different point: an unclosed bracket, an empty
    // source path, and a destination without a step. The last one needs a source that exists, or
    // it would not get as far as its destination.
    zq6.do_row({"a[broken", "x", "", {}}, *legacy, *slot);
    zq6.do_row({"", "x", "", {}}, *legacy, *slot);
    zq6.do_row({"leaderboards", "[]", "", {}}, *legacy, *slot);
    EXPECT_EQ(lines_with(LogLevel::error, "error: parsing src_k."), 1u);
    EXPECT_EQ(lines_with(LogLevel::error, "src_k or dst_k are nil"), 1u);
    EXPECT_EQ(lines_with(LogLevel::error, "error splitting dest key []"), 1u);
}

TEST_F(LegacyRows, EditionAndPlatformChooseTheTables) {
    struct Case {
        const char* game;
        LegacyPlatform platform;
        std::size_t edition;
        std::size_t endless;
    };
    // The common rows number 30 for each edition. The endless rows depend on both edition and
    // platform: zq3 has 12 on the phone and none on android.
    const std::vector<Case> cases = {
        {"zq6", LegacyPlatform::ios_phone, 0, 0},   {"zq1", LegacyPlatform::ios_phone, 23, 6},
        {"zq1", LegacyPlatform::ios_tablet, 23, 6}, {"zq2", LegacyPlatform::ios_tablet, 18, 12},
        {"zq3", LegacyPlatform::ios_phone, 10, 12}, {"zq3", LegacyPlatform::android, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game);
        StorageMappings m(hub, small_settings(), c.game, c.platform);
        EXPECT_EQ(m.slot_common().size(), 30u);
        EXPECT_EQ(m.slot_edition().size(), c.edition);
        EXPECT_EQ(m.slot_endless().size(), c.endless);
    }
    StorageMappings zq3(hub, small_settings(), "zq3", LegacyPlatform::ios_phone);
    TablePtr slot = Table::make();
    // Only two rows find a source here, so the whole slot can be compared: the rest must not leave
    // even empty tables behind. The upgrade lands under the edition's own name, and the phone's
    // score key goes to stage 82, mode 3.
    zq3.append_slot(*tbl(R"({upgrades = {engineersUpLevel = 2},
                             leaderboards = {savedScores = {endless_twilight_veteran_iphone = {maxWave = 31}}}})"),
                    *slot);
    EXPECT_EQ(Value(slot), Value(tbl("{upgrades = {rocks = 2}, levels = {[82] = {[3] = {waves_survived = 31}}}}")));
}

}  // namespace
}  // namespace zq
