/*
 * Checks the star counting and the choice between two copies of a slot on small tables written as
 * text. A table of cases feeds each slot to get_slot_progress and get_slot_stats and expects the
 * same numbers from both. The remaining tests cover settings without a list of counting modes, and
 * the order in which the comparison keys decide.
 */
#include "framework/persist/slot_progress.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/persist/persist_test_kit.hpp"

namespace zq {
namespace {

using persist_test::small_settings;
using persist_test::tbl;

// Modes 3 (iron), 5, 6, 7 and 8 count a star per stage won; 2 (heroic) does not.
TEST(SlotProgress, CountsStarsModesAndAPendingVictory) {
    struct Case {
        const char* what;
        const char* slot;
        double total;
        double campaign;
        double iron;
    };
    // Each of the 24 stages has 3 stars and all five counting modes won, which already reaches the
    // limit of 24 * 3 + 24 * 5 = 192. The pending heroic win would add 3 more, so this case shows
    // the clamp at work.
    std::string full = "{levels = {";
    for (int i = 1; i <= 24; ++i) {
        full += format("[%d] = {[1] = 2, [3] = 2, [5] = 2, [6] = 2, [7] = 2, [8] = 2, stars = 3},", i);
    }
    full += "}, last_victory = {level_idx = 3, level_mode = 2, stars = 3}}";
    // The first case gives 4: 3 campaign stars and 1 for iron. The heroic key adds nothing, as
    // mode 2 is not in the counting list.
    const std::vector<Case> cases = {
        {"campaign, iron and heroic", "{levels = {[1] = {[1] = 2, [2] = 2, [3] = 2, stars = 3}}}", 4, 3, 1},
        {"pending raises recorded stars",
         "{levels = {[1] = {[1] = 2, stars = 2}},"
         " last_victory = {level_idx = 1, level_mode = 1, stars = 3}}",
         3, 3, 0},
        {"pending at or below recorded",
         "{levels = {[1] = {[1] = 2, stars = 2}},"
         " last_victory = {level_idx = 1, level_mode = 1, stars = 2}}",
         2, 2, 0},
        {"pending on an empty entry",
         "{levels = {[1] = {}}, last_victory = {level_idx = 1, level_mode = 1, stars = 2}}", 2, 2, 0},
        {"pending in a counting mode",
         "{levels = {[1] = {}}, last_victory = {level_idx = 1, level_mode = 3, stars = 1}}", 1, 0, 1},
        {"pending in heroic", "{levels = {[1] = {}}, last_victory = {level_idx = 1, level_mode = 2, stars = 3}}", 3, 0,
         0},
        {"endless stages do not count", "{levels = {[81] = {stars = 3}, [25] = {stars = 3}}}", 0, 0, 0},
        {"no levels", "{gems = 4}", 0, 0, 0},
        {"full slot with a pending win", full.c_str(), 192, 72, 24},
    };
    const TablePtr gs = small_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TablePtr slot = tbl(c.slot);
        const SlotProgress p = get_slot_progress(slot.get(), *gs);
        EXPECT_EQ(p.total, c.total);
        EXPECT_EQ(p.per_mode.at(GAME_MODE_CAMPAIGN), c.campaign);
        EXPECT_EQ(p.per_mode.at(GAME_MODE_IRON), c.iron);
        const SlotStats s = get_slot_stats(slot.get(), *gs);
        EXPECT_EQ(s.total, c.total);
        EXPECT_EQ(s.iron, c.iron);
        // Heroic is 0 even where a slot holds heroic wins, because these settings give that mode
        // no entry to pick out.
        EXPECT_EQ(s.heroic, 0);
    }
    // A missing slot gives -1, which sets it apart from an empty slot with 0.
    EXPECT_EQ(get_slot_progress(nullptr, *gs).total, -1);
    EXPECT_EQ(get_slot_stats(nullptr, *gs).total, -1);
}

TEST(SlotProgress, WithoutCountingModesHeroicAndIronCount) {
    // With no star_counting_modes the code falls back to heroic and iron. The stage then gives 1
    // star plus 2 wins, 3 in all, and its key for mode 5 is ignored.
    const TablePtr gs = tbl("{last_level = 2}");
    const TablePtr slot = tbl("{levels = {[1] = {[1] = 1, [2] = 1, [3] = 1, [5] = 1, stars = 1}}}");
    const SlotStats s = get_slot_stats(slot.get(), *gs);
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.heroic, 1);
    EXPECT_EQ(s.iron, 1);
}

TEST(BestSlot, DecidesByProgressChallengesGemsThenCrowns) {
    const TablePtr gs = small_settings();
    const TablePtr base = tbl("{levels = {[1] = {[1] = 1, stars = 2}}, gems = 10}");
    const TablePtr more_crowns = tbl("{levels = {[1] = {[1] = 1, stars = 2}}, gems = 10, crowns = 5}");
    // Gems are 0 here and 10 in base, so a win for this slot proves that progress is compared
    // before gems.
    const TablePtr more_stars = tbl("{levels = {[1] = {[1] = 1, stars = 3}}, gems = 0}");
    // Equal progress and fewer gems than base leave the challenge stars to decide: c1 gives 2 and
    // c2, without stars, gives 0.
    const TablePtr more_challenges =
        tbl("{levels = {[1] = {[1] = 1, stars = 2}}, gems = 0, challenges_completed = {c1 = {stars = 2}, c2 = {}}}");
    EXPECT_EQ(get_best_slot(base, more_crowns, *gs), more_crowns);
    // The copy ties on all four keys, and a tie goes to the first argument.
    EXPECT_EQ(get_best_slot(base, base->deep_copy(), *gs), base);
    EXPECT_EQ(get_best_slot(base, more_stars, *gs), more_stars);
    EXPECT_EQ(get_best_slot(more_challenges, base, *gs), more_challenges);
    EXPECT_EQ(get_best_slot(nullptr, base, *gs), base);
    EXPECT_EQ(get_best_slot(base, nullptr, *gs), base);
    EXPECT_FALSE(get_best_slot(nullptr, nullptr, *gs));
    EXPECT_EQ(get_challenge_progress(more_challenges.get()), 2);
    EXPECT_EQ(get_challenge_progress(base.get()), 0);
}

}  // namespace
}  // namespace zq
