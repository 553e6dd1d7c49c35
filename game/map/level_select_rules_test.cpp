// The level select's rules on the game's own map data and new-slot table:
// which modes a stage offers the slot and why not, the difficulty a stage
// is shown and started at, the teams of the team modes and what may be
// equipped into them.
#include "game/map/level_select_rules.hpp"
#include "game/map/level_select_test_kit.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/map_data.hpp"

namespace zq {
namespace {

using level_select_kit::win;

// A failed load is recorded as a test failure, then an empty table stands in, so the remaining
// checks still run instead of working on a null table.
MapData game_map() {
    LoadedTable t = load_data_table("data/map_data.tbl");
    EXPECT_TRUE(t.table) << t.error;
    return MapData(t.table ? t.table : Table::make());
}

// Hands out a deep copy, so a test that sets a difficulty or fills teams changes its own slot and
// not the loaded template.
TablePtr new_slot() {
    std::string why;
    TablePtr t = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(t) << why;
    return t ? t->deep_copy() : Table::make();
}

// The first reward is a decoy with a lower star number. If the lookup ignored names, the modes
// would open at 2 stars instead of at `stars`, and the blitz case with 3 stars would fail.
TablePtr rewards_opening_at(double stars) {
    TablePtr list = Table::make();
    list->push(Value(Table::make_record({{"name", Value("reward_gems_1")}, {"stars", Value(2.0)}})));
    list->push(Value(Table::make_record({{"name", Value("reward_modes_unlock")}, {"stars", Value(stars)}})));
    return list;
}

// Each row fixes the full result: open or not, the key and the number. The key shows which check
// stopped the mode, so the rows also pin the order of the checks, not just their outcome.
TEST(LevelSelectRules, EachModeOpensByItsChecksInOrder) {
    const MapData map = game_map();
    struct Case {
        const char* why;
        int stage;
        double mode;
        bool campaign_won;
        double total_stars;
        bool rewards;
        bool open;
        const char* key;
        std::optional<double> value;
    };
    const char* campaign_key = "MODE_SELECTION_LOCKED_CAMPAIGN_VICTORY";
    const char* stars_key = "PLAYER_PROGRESSION_UNLOCK_STAR_NUMBER";
    // The three blitz rows walk one mode through its checks. With 3 stars and no campaign win both
    // checks would fail, and the star key is expected; at 10 stars, exactly the number needed,
    // only the campaign is left; with both met it opens. The stage 20 row meets the star and
    // campaign conditions, so its empty key can only come from the block.
    const std::vector<Case> cases = {
        {"the campaign is always open", 1, GAME_MODE_CAMPAIGN, false, 0, true, true, "", {}},
        {"iron waits for the campaign", 1, GAME_MODE_IRON, false, 0, true, false, campaign_key, {}},
        {"iron opens once the campaign is won", 1, GAME_MODE_IRON, true, 3, true, true, "", {}},
        {"blitz waits for the stars first", 1, GAME_MODE_BLITZ, false, 3, true, false, stars_key, 10},
        {"then for the campaign", 1, GAME_MODE_BLITZ, false, 10, true, false, campaign_key, {}},
        {"with both it opens", 1, GAME_MODE_BLITZ, true, 12, true, true, "", {}},
        {"no modes reward: the star check fails without a number", 1, GAME_MODE_NO_HEROES, true, 60, false, false,
         stars_key, {}},
        {"hero party with stars and the campaign", 3, GAME_MODE_EXTRA_HEROES, true, 10, true, true, "", {}},
        {"a stage blocks a mode before any other check", 20, GAME_MODE_EXTRA_HEROES, true, 60, true, false, "", {}},
        {"stage 19 blocks the first edition", 19, GAME_MODE_ZQ1, true, 60, true, false, "", {}},
        {"stage 19 keeps the hero party", 19, GAME_MODE_EXTRA_HEROES, true, 60, true, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh slot for each row, so a campaign win recorded for one does not open modes in the
        // next.
        TablePtr slot = new_slot();
        if (c.campaign_won) win(*slot, c.stage, GAME_MODE_CAMPAIGN, 2);
        // Held in a local for the whole row, because ModeProgress stores plain pointers and does
        // not keep the table alive.
        const TablePtr rewards = rewards_opening_at(10);
        const ModeAvailability a =
            mode_availability(map, c.stage, c.mode, {slot.get(), c.total_stars, c.rewards ? rewards.get() : nullptr});
        EXPECT_EQ(a.available, c.open);
        EXPECT_EQ(a.key, c.key);
        // Compares the optionals themselves, so a missing number and a number 0 count as
        // different.
        EXPECT_EQ(a.value, c.value);
    }
}

TEST(LevelSelectRules, TheLockedTextIsFormattedOnlyWhenItHasANumberToTake) {
    // Stands in for the text lookup. Keys other than the two named ones give "LOCKED", which is
    // how the general text is recognised below.
    const auto text = [](std::string_view k) -> std::string {
        if (k == "PLAYER_PROGRESSION_UNLOCK_STAR_NUMBER") return "GET %d STARS TO UNLOCK";
        if (k == "MODE_SELECTION_LOCKED_CAMPAIGN_VICTORY") return "WIN THE CAMPAIGN FIRST";
        return "LOCKED";
    };
    EXPECT_EQ(locked_text({false, "PLAYER_PROGRESSION_UNLOCK_STAR_NUMBER", 10}, text), "GET 10 STARS TO UNLOCK");
    // Same key as above but without a number: the general text is expected, not a sentence with a
    // bare "%d" in it.
    EXPECT_EQ(locked_text({false, "PLAYER_PROGRESSION_UNLOCK_STAR_NUMBER", {}}, text), "LOCKED");
    // A text without a percent sign needs no number, so the missing value does not push it to the
    // general text.
    EXPECT_EQ(locked_text({false, "MODE_SELECTION_LOCKED_CAMPAIGN_VICTORY", {}}, text), "WIN THE CAMPAIGN FIRST");
    EXPECT_EQ(locked_text({false, "", {}}, text), "LOCKED");
}

TEST(LevelSelectRules, ModesFollowTheirTogglesTwinsIncluded) {
    EXPECT_EQ(level_select_mode_of_toggle("toggle_level_select_towers_only")->mode, GAME_MODE_NO_HEROES);
    EXPECT_EQ(level_select_mode_of_toggle("toggle_level_select_towers_only_disabled")->mode, GAME_MODE_NO_HEROES);
    // Checks the tag rather than the mode, as the two names differ here: the toggle says "blitz",
    // the tag "bltz".
    EXPECT_EQ(level_select_mode_of_toggle("toggle_level_select_blitz_disabled")->tag, "bltz");
    // The prefix is right but the rest names no toggle, so the lookup has to end in null instead
    // of a default mode.
    EXPECT_EQ(level_select_mode_of_toggle("toggle_level_select_heroic"), nullptr);
    EXPECT_EQ(level_select_modes().size(), 6u);
}

TEST(LevelSelectRules, TheDifficultyIsShownAtTheStagesHighestAndLoweredOnlyOnStart) {
    struct Case {
        std::optional<double> stored;
        int max;
        std::optional<int> shown;
    };
    // Covers a stored value above the cap, below it, equal to it and far below it, then none at
    // all. The fourth case, 1 with a cap of 4, shows that the cap does not raise a difficulty.
    for (const Case& c : {Case{4, 3, 3}, Case{2, 3, 2}, Case{3, 3, 3}, Case{1, 4, 1}, Case{{}, 3, {}}}) {
        TablePtr slot = new_slot();
        // An empty Value overwrites whatever the template stores, which is how the "none stored"
        // case is made.
        slot->set("difficulty", c.stored ? Value(*c.stored) : Value());
        EXPECT_EQ(shown_difficulty(slot.get(), c.max), c.shown);
    }
}

// Five heroes are offered for a party of four, so hero_myriath is left out. The one-hero team
// draws on the same pool and takes its first entry.
TEST(LevelSelectRules, TeamsStartFromTheCampaignsUnitsAndFillUpInOrder) {
    TablePtr slot = new_slot();
    const std::vector<std::string> order = {"hero_zudova", "hero_ravazu", "hero_vizoz", "hero_connor", "hero_myriath"};
    EXPECT_TRUE(fill_mode_teams(*slot, order));
    EXPECT_EQ(mode_team(slot.get(), GAME_MODE_EXTRA_HEROES),
              (std::vector<std::string>{"hero_zudova", "hero_ravazu", "hero_vizoz", "hero_connor"}));
    EXPECT_EQ(mode_team(slot.get(), GAME_MODE_ZQ1), (std::vector<std::string>{"hero_zudova"}));
    const std::vector<std::string> powers = mode_team(slot.get(), GAME_MODE_NO_HEROES);
    // Asserted rather than expected, since the lines below index into the list.
    ASSERT_EQ(powers.size(), 3u);
    // By name, rain_of_fire would sort before reinforcements. Finding reinforcements first shows
    // that the slot's selected powers lead and are not sorted in with the rest.
    EXPECT_EQ(powers[0], "reinforcements");
    EXPECT_EQ(powers[1], "rain_of_fire");
    // By now the three teams are stored, so the second call has nothing to add and returns false.
    EXPECT_FALSE(fill_mode_teams(*slot, order)) << "a team once made stays";
}

TEST(LevelSelectRules, TheRosterListsTheUnitsNotInTheTeamUnlockedFirst) {
    const std::vector<std::string> order = {"a", "b", "c", "d", "e", "f"};
    const auto unlocked = [](const std::string& u) { return u != "b" && u != "d"; };
    // Units c and f drop out as team members. Of the others a and e are unlocked and come first,
    // then the locked b and d, each pair in its original order.
    EXPECT_EQ(roster_units(order, {"c", "f"}, unlocked), (std::vector<std::string>{"a", "e", "b", "d"}));
    EXPECT_TRUE(roster_units({"a"}, {"a"}, unlocked).empty());
}

TEST(LevelSelectRules, EquippingKeepsToTheTeamsSlotsKindAndUnlocks) {
    TablePtr slot = new_slot();
    // Needed before the cases: without stored teams, the rows that get as far as the index check
    // would end in no_such_slot. This order leaves hero_myriath out of the party, free to be
    // equipped.
    fill_mode_teams(*slot, {"hero_zudova", "hero_ravazu", "hero_vizoz", "hero_connor", "hero_myriath"});
    struct Case {
        const char* why;
        double mode;
        bool open;
        int index;
        const char* unit;
        bool unlocked;
        EquipRefusal refusal;
    };
    // Most rows break a single rule, so the expected refusal names the check under test.
    // hero_vizoz is already in the party but aimed at another position, which shows that the whole
    // team is searched and not just the target. Index 0 and index 2 of a one-hero team test both
    // ends of the 1-based range.
    const std::vector<Case> cases = {
        {"a free hero into the party", GAME_MODE_EXTRA_HEROES, true, 2, "hero_myriath", true, EquipRefusal::none},
        {"a power into the powers-only team", GAME_MODE_NO_HEROES, true, 3, "thunder_zapper", true, EquipRefusal::none},
        {"the campaign has no team here", GAME_MODE_CAMPAIGN, true, 1, "hero_myriath", true, EquipRefusal::not_team_mode},
        {"a closed mode", GAME_MODE_EXTRA_HEROES, false, 1, "hero_myriath", true, EquipRefusal::mode_closed},
        {"past the team's end", GAME_MODE_ZQ1, true, 2, "hero_myriath", true, EquipRefusal::no_such_slot},
        {"slot 0", GAME_MODE_EXTRA_HEROES, true, 0, "hero_myriath", true, EquipRefusal::no_such_slot},
        {"already in the team", GAME_MODE_EXTRA_HEROES, true, 1, "hero_vizoz", true, EquipRefusal::not_in_roster},
        {"not yet opened on the map", GAME_MODE_EXTRA_HEROES, true, 1, "hero_oni", false, EquipRefusal::locked},
        {"a hero into the powers' team", GAME_MODE_NO_HEROES, true, 1, "hero_oni", true, EquipRefusal::unknown_unit},
        {"a power into a hero team", GAME_MODE_ZQ1, true, 1, "thunder_zapper", true, EquipRefusal::unknown_unit},
        {"a unit the slot has not", GAME_MODE_ZQ1, true, 1, "hero_nobody", true, EquipRefusal::unknown_unit},
    };
    // The rows can share one slot because equip_refusal only reads it; an accepted unit is not put
    // into the team, so the order of the rows does not matter.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(equip_refusal(slot.get(), c.mode, c.open, c.index, c.unit, c.unlocked), c.refusal);
    }
}

}  // namespace
}  // namespace zq
