// A victory taken into the slot's stage records: which stages open, what the
// map reveals, and that the pending victory goes.
#include "game/map/map_progress.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/shell/features.hpp"

namespace zq {
namespace {

// Reads the game's own data tables, so the stage numbers expected in the tests below hold only
// while that data does. A failed read is reported without stopping the test. The result outlives
// both tables, since MapRules keeps plain values.
MapRules game_rules() {
    const ShellTableRead gs = read_shell_table("data/game_settings.tbl");
    const ShellTableRead md = read_shell_table("data/map_data.tbl");
    EXPECT_TRUE(gs.ok() && md.ok());
    return MapRules::from(gs.table.get(), md.table.get());
}

// Having an entry is what makes a stage unlocked, even if its record is empty; a stage left out of
// the list is locked. Keys are stored as doubles.
TablePtr slot_with(std::initializer_list<std::pair<int, TablePtr>> levels) {
    TablePtr slot = Table::make();
    TablePtr l = Table::make();
    for (const auto& [i, r] : levels) l->set(Key(static_cast<double>(i)), Value(r));
    slot->set("levels", Value(l));
    return slot;
}

// Each pair is a mode and the difficulty it was won at. Without `stars` the field is absent, so
// `record({})` stands for a stage that is open but not yet won.
TablePtr record(std::initializer_list<std::pair<double, double>> modes, std::optional<double> stars = {}) {
    TablePtr r = Table::make();
    for (const auto& [m, d] : modes) r->set(Key(m), d);
    if (stars) r->set("stars", *stars);
    return r;
}

// Only writes the pending victory, replacing one already there; the stage records stay as they are
// until apply_last_victory runs.
void win(Table& slot, int stage, double mode, double stars, double difficulty = DIFFICULTY_NORMAL) {
    slot.set("last_victory", Value(Table::make_record({{"level_idx", stage},
                                                         {"level_mode", mode},
                                                         {"level_difficulty", difficulty},
                                                         {"stars", stars}})));
}

TEST(MapProgress, TheGamesRangesOpenFromTheirStages) {
    const MapRules r = game_rules();
    EXPECT_EQ(r.last_level, 24);
    ASSERT_EQ(r.ranges.size(), 3u);
    // One entry fewer than the ranges, as the first range needs no opener: 8 opens the second and
    // 13 the third.
    EXPECT_EQ(r.range_opened_by, (std::vector<int>{8, 13}));
    EXPECT_EQ(r.completion_modes(20).size(), 4u) << "stage 20 has neither zq1 nor extra heroes";
    EXPECT_EQ(r.completion_modes(3).size(), 6u);
}

TEST(MapProgress, AVictoryIsTakenIntoTheStageRecordOnceWithWhatItOpened) {
    const MapRules rules = game_rules();
    struct Case {
        const char* what;
        TablePtr slot;
        int stage;
        double mode, stars;
        std::vector<int> opened;
        std::optional<int> new_level, show_stars;
        int before;
        double stars_after;
    };
    // `new_level` is the single next stage on the path, while `opened` lists them all: winning 8
    // opens 9 and 19, but only 9 is new. In the re-win rows stage 2 already has a record, so it is
    // not reported as opened again.
    const Case cases[] = {
        {"first win of stage 1", slot_with({{1, record({})}}), 1, GAME_MODE_CAMPAIGN, 2, {2}, 2, 1, 0, 2},
        {"stage 8 also opens the second range", slot_with({{8, record({})}}), 8, GAME_MODE_CAMPAIGN, 3, {9, 19}, 9, 8, 0, 3},
        {"stage 13 also opens the third range", slot_with({{13, record({})}}), 13, GAME_MODE_CAMPAIGN, 1, {14, 22}, 14, 13, 0, 1},
        {"the last of a range opens nothing", slot_with({{21, record({})}}), 21, GAME_MODE_CAMPAIGN, 3, {}, {}, 21, 0, 3},
        {"a better re-win counts in the new stars", slot_with({{1, record({{1, 2}}, 1)}, {2, record({})}}), 1,
         GAME_MODE_CAMPAIGN, 3, {}, {}, 1, 1, 3},
        {"a worse re-win keeps the stars", slot_with({{1, record({{1, 2}}, 3)}, {2, record({})}}), 1, GAME_MODE_CAMPAIGN,
         1, {}, {}, {}, 0, 3},
        {"an iron win opens nothing", slot_with({{3, record({{1, 2}}, 3)}, {4, record({})}}), 3, GAME_MODE_IRON, 1, {},
         {}, {}, 0, 3},
    };
    // The cases are const but their slots are changed in place through the pointer, so every row
    // builds its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win(*c.slot, c.stage, c.mode, c.stars);
        const UnlockData u = apply_last_victory(*c.slot, rules);
        EXPECT_FALSE(c.slot->has("last_victory"));
        EXPECT_EQ(u.unlocked_levels, c.opened);
        EXPECT_EQ(u.new_level, c.new_level);
        EXPECT_EQ(u.show_stars_level, c.show_stars);
        EXPECT_EQ(u.star_count_before, c.before);
        const Table* r = stage_record(c.slot.get(), c.stage);
        // Ends the whole test when the record is missing, before the lines below read through the
        // pointer.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get("stars").number_or(0), c.stars_after);
        EXPECT_TRUE(has_mode(r, c.mode));
        for (int s : c.opened) EXPECT_TRUE(stage_record(c.slot.get(), s)) << s;
        // Taken once: a second pass finds nothing to apply.
        EXPECT_TRUE(apply_last_victory(*c.slot, rules).empty());
    }
}

TEST(MapProgress, TheLastMissingModeCompletesTheStage) {
    const MapRules rules = game_rules();
    // Three of the four modes that count on stage 20 are already won, the campaign with its 3
    // stars, so the blitz win is the last one needed.
    TablePtr slot = slot_with({{20, record({{GAME_MODE_CAMPAIGN, 2}, {GAME_MODE_IRON, 2}, {GAME_MODE_NO_HEROES, 2}}, 3)}});
    win(*slot, 20, GAME_MODE_BLITZ, 1, DIFFICULTY_HARD);
    const UnlockData u = apply_last_victory(*slot, rules);
    EXPECT_EQ(u.mode_level, 20) << "zq1 and extra heroes do not count on stage 20";
    // The value kept under a mode's key is the difficulty of the win, not its stars.
    EXPECT_EQ(stage_record(slot.get(), 20)->get(Key(GAME_MODE_BLITZ)).number_or(0), DIFFICULTY_HARD);
}

}  // namespace
}  // namespace zq
