/*
 * Runs the level progress functions on small tables built in memory and compares results, changed
 * tables and logged text. The settings come fresh from one builder, so a test can alter its own
 * copy without affecting another. Unlocking is the stateful part: a call adds entries to the level
 * table it is given and reports them in an UnlockRecord, so its tests call again on the same table
 * to see what the earlier call left behind.
 */
#include "framework/world/level_progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/core/constants.hpp"

namespace zq {
namespace {

TablePtr pair_range(double first, double last) {
    return Table::make({first, last});
}

// This game's ranges: the campaign 1..18 and two updates, opened by stages 8 and 13.
TablePtr game_settings() {
    TablePtr s = Table::make();
    s->set("level_ranges", Table::make({pair_range(1, 18), pair_range(19, 21), pair_range(22, 24)}));
    s->set("level_range_names", Table::make({"base", "update1", "update2"}));
    s->set("main_campaign_levels", 18);
    // update1 has no entry of its own and takes the default, stage 8; update2 names stage 13.
    s->set("expansions_unlock_level", Table::make_record({{"default", 8}, {"update2", 13}}));
    s->set("stars_per_mode", 1);
    return s;
}

TablePtr won_in_campaign() {
    TablePtr r = Table::make();
    r->set(Key(GAME_MODE_CAMPAIGN), true);
    r->set("stars", 3);
    return r;
}

// The hub stands before the logger because members are built in declaration order and the logger
// is constructed from it. Debug level is needed to capture the messages about added levels.
struct ProgressTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "utils"};
    void SetUp() override { hub.add_sink(capture); }
};

TEST_F(ProgressTest, StarsWeighOtherModes) {
    const SlotProgress progress{{GAME_MODE_CAMPAIGN, 40}, {GAME_MODE_IRON, 3}};
    EXPECT_EQ(count_stars(progress, game_settings()), (StarCount{43, 0, 3}));
    TablePtr doubled = game_settings();
    doubled->set("stars_per_mode", 2);
    // The weight applies to heroic and iron stars but not to the campaign's: 10 + (1 + 2) * 2 =
    // 16.
    EXPECT_EQ(count_stars(SlotProgress{{GAME_MODE_CAMPAIGN, 10}, {GAME_MODE_HEROIC, 1}, {GAME_MODE_IRON, 2}}, doubled),
              (StarCount{16, 1, 2}));
    EXPECT_EQ(count_stars(std::nullopt, game_settings()), (StarCount{0, 0, 0})) << "missing slot";
}

TEST_F(ProgressTest, FilterLevelIndexesAscending) {
    TablePtr levels = Table::make();
    // 12 goes in before 3, so the ascending result cannot come from insertion order; 5 has an
    // empty record and fails the predicate.
    levels->set(Key(12), won_in_campaign());
    levels->set(Key(3), won_in_campaign());
    levels->set(Key(5), Table::make());
    const TablePtr slot = Table::make_record({{"levels", levels}});
    const auto won = [](const Table& r) { return r.get(Key(GAME_MODE_CAMPAIGN)).truthy(); };
    EXPECT_EQ(filter_level_indexes(slot, won), (std::vector<double>{3, 12}));
    EXPECT_TRUE(filter_level_indexes(slot, {}).empty());
    EXPECT_TRUE(filter_level_indexes(Table::make(), won).empty());
}

TEST_F(ProgressTest, NextLevelWalksTheRanges) {
    const Value ranges = game_settings()->get("level_ranges");
    // 18 and 21 step into the following range; 24 is the last level and stays put, and 99, beyond
    // the ranges, also gives 24.
    const std::pair<double, double> cases[] = {{5, 6}, {1, 2}, {17, 18}, {18, 19}, {21, 22}, {24, 24}, {99, 24}};
    for (const auto& [level, next] : cases) EXPECT_EQ(find_next_level_in_ranges(ranges, level), next) << level;

    TablePtr listed = Table::make({30, 34, 32});
    // The flag makes this array a list of levels walked in stored order, not a first and last
    // pair: 34 leads to 32, and 32, the last item, to 40.
    listed->set("list", true);
    const Value with_list = Table::make({pair_range(1, 3), listed, pair_range(40, 41)});
    const std::pair<double, double> list_cases[] = {{3, 30}, {30, 34}, {34, 32}, {32, 40}, {41, 41}};
    for (const auto& [level, next] : list_cases) EXPECT_EQ(find_next_level_in_ranges(with_list, level), next) << level;
}

TEST_F(ProgressTest, ExpansionIndexSkipsBase) {
    EXPECT_EQ(get_expansion_index(game_settings(), "update1", log), 1);
    EXPECT_EQ(get_expansion_index(game_settings(), "update2", log), 2);
    EXPECT_FALSE(get_expansion_index(game_settings(), "update9", log));
    EXPECT_EQ(capture->texts(LogLevel::error), (std::vector<std::string>{"error finding expansion with name update9"}));
}

TEST_F(ProgressTest, WonOpeningStagesOpenTheirRanges) {
    TablePtr levels = Table::make();
    levels->set(Key(8), won_in_campaign());
    // Level 9 already exists, so the win on 8 adds nothing to the campaign chain, and the call
    // returns true only because stage 8 opens 19.
    levels->set(Key(9), Table::make());
    UnlockRecord unlock;
    EXPECT_TRUE(unlock_next_levels_in_ranges(unlock, levels, game_settings(), log));
    EXPECT_TRUE(levels->get(Key(19)).is_table());
    EXPECT_FALSE(levels->has(Key(22)));

    levels->set(Key(13), won_in_campaign());
    levels->set(Key(14), Table::make());
    UnlockRecord again;
    EXPECT_TRUE(unlock_next_levels_in_ranges(again, levels, game_settings(), log));
    EXPECT_TRUE(levels->get(Key(22)).is_table());
    EXPECT_EQ(again.unlocked_levels, (std::vector<double>{22}));
    EXPECT_FALSE(again.new_level) << "ranges opened by their stage are no chain step";
    UnlockRecord none;
    EXPECT_FALSE(unlock_next_levels_in_ranges(none, levels, game_settings(), log));
}

TEST_F(ProgressTest, ChainOpensOneLevelPerRangePerCall) {
    TablePtr levels = Table::make();
    for (double l : {1, 2, 3, 4}) levels->set(Key(l), won_in_campaign());
    levels->set(Key(7), won_in_campaign());  // a second gap after 7
    UnlockRecord unlock;
    EXPECT_TRUE(unlock_next_levels_in_ranges(unlock, levels, game_settings(), log));
    EXPECT_EQ(unlock.new_level, 5);
    EXPECT_EQ(unlock.unlocked_levels, (std::vector<double>{5}));
    EXPECT_FALSE(levels->has(Key(8)));
    EXPECT_EQ(capture->texts(LogLevel::debug), (std::vector<std::string>{">>> sanitizing : added level 5"}));

    UnlockRecord next;
    // Level 5 now exists without a win, so it does not open 6; the next won level whose successor
    // is absent is 7, which gives 8.
    EXPECT_TRUE(unlock_next_levels_in_ranges(next, levels, game_settings(), log));
    EXPECT_EQ(next.new_level, 8);
}

TEST_F(ProgressTest, PlayerLevelCountsOpenCampaignLevelsBelowTheLast) {
    TablePtr levels = Table::make();
    for (double l : {1, 2, 17, 18, 19}) levels->set(Key(l), Table::make());
    // 1, 2 and 17 count; 18 is the campaign's last level and 19 lies beyond it.
    EXPECT_EQ(get_player_level(Table::make_record({{"levels", levels}}), game_settings()), 3);
    EXPECT_EQ(get_player_level(Table::make(), game_settings()), 0);
}

TEST_F(ProgressTest, BalanceFormatFillsPlaceholders) {
    const TablePtr balance = Table::make_record({
        {"archer", Table::make_record({{"damage", Table::make({4, 25})}, {"chance", 0.15}, {"name", "Ranger"}})},
        {"trap", "costs $gold$"},
    });
    struct Case {
        const char* text;
        const char* out;
    };
    // Indexes count from 1, so damage[2] is 25. A number followed by a percent sign is scaled,
    // 0.15 to 15%. Unknown paths become empty text, and inserted text is not scanned again, which
    // leaves $gold$ in place.
    const Case cases[] = {
        {"Deals %$archer.damage[2]%$ damage", "Deals 25 damage"},
        {"%$archer.chance%$% chance", "15% chance"},
        {"by {$archer.name}$!", "by Ranger!"},
        {"%$archer.missing%$ and %$nowhere.at[3]%$", " and "},
        {"$x$ at the start", " at the start"},
        {"a #$trap#$ and %$archer.damage[1]%$", "a costs $gold$ and 4"},
        {"one $ only", "one $ only"},
    };
    for (const Case& c : cases) EXPECT_EQ(balance_format(std::string(c.text), balance), c.out) << c.text;
    EXPECT_FALSE(balance_format(std::nullopt, balance));
}

TEST_F(ProgressTest, CountdownForms) {
    // Adding 32 lowers an upper-case ASCII letter, so MINUTES_ABBREVIATION gives "m".
    const TextLookup text = [](std::string_view key) { return std::string(1, static_cast<char>(key[0] + 32)); };
    struct Case {
        double seconds;
        bool hours;
        const char* out;
    };
    // 90061 seconds are 1 day, 1 hour, 1 minute and 1 second; the hours form leaves the day out.
    // Negative time shows as zero, and a fraction of a second is cut off, not rounded up.
    const Case cases[] = {
        {86400 + 3600 + 61, false, "1d 01h"},
        {86400 + 3600 + 61, true, "01:01:01"},
        {59, false, "00m 59s"},
        {3600 * 5 + 60 * 7, false, "5h 07m"},
        {-3, false, "00m 00s"},
        {61.9, false, "01m 01s"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_countdown_time(c.seconds, c.hours, text), c.out) << c.seconds;
    EXPECT_EQ(format_countdown_time(59, false, {}), "00MINUTES_ABBREVIATION 59SECONDS_ABBREVIATION");
}

}  // namespace
}  // namespace zq
