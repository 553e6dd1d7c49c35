// Stage 2's chess puzzle, scrolls and teleporters inside a real play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stages.hpp"

namespace zq::game {
namespace {

// Plays level02 for real and checks its objects from outside, through the flags in their extra
// fields, the signals and the entities left in the store. A tap sets the click flag directly and
// then runs 90 ticks, so that the reaction has played out before the next check.
struct School : stage_play_kit::QuietStagePlay {
    School() : QuietStagePlay("level02", 5) {}
    EntityPtr one(std::string_view tmpl) {
        for (const auto& [id, e] : store().entities) {
            if (e->template_name.view() == tmpl) return e;
        }
        return {};
    }
    bool on(const EntityPtr& e, const char* flag) { return e->extra.get(flag).truthy(); }
    void tap(const EntityPtr& e) {
        e->ui->clicked = true;
        ticks(90);
    }
};

TEST(Stage02Chess, EachWhitePieceMustTakeItsOwnAndTheMateIsAnnouncedOnce) {
    School s;
    int mates = 0;
    // The subscription is kept in a local so that the count goes on until the test ends.
    Subscription sub = s.store().services.signals->subscribe("checkmate-stage02", [&mates](std::span<const Value>) { ++mates; });
    // Lets the queued entities join the store and their coroutines start before they are looked
    // up.
    s.ticks(2);
    const EntityPtr bishop = s.one("decal_stage_02_chess_bishop");
    const EntityPtr knight = s.one("decal_stage_02_chess_knight");
    const EntityPtr rook = s.one("decal_stage_02_chess_rook");
    ASSERT_TRUE(bishop && knight && rook);
    ASSERT_TRUE(s.one("controller_stage_02_chess"));  // the first piece made it

    s.tap(bishop);
    EXPECT_TRUE(s.on(bishop, "activated"));
    s.tap(knight);  // another piece selected: this tap only drops it
    EXPECT_FALSE(s.on(bishop, "activated"));
    EXPECT_FALSE(s.on(knight, "activated"));
    s.tap(knight);
    EXPECT_TRUE(s.on(knight, "activated"));
    s.tap(s.one("decal_stage_02_chess_rook_black"));  // not the knight's piece
    EXPECT_FALSE(s.on(knight, "activated"));
    EXPECT_FALSE(s.on(rook, "done"));

    for (const EntityPtr& white : {knight, bishop, rook}) {
        s.tap(white);
        ASSERT_TRUE(s.on(white, "activated"));
        s.tap(s.one(std::string(white->template_name.view()) + "_black"));
        // The knight's capture is the longest, with its explosion 81 frames in, and the flag rises
        // only after the animation ends.
        s.ticks(120);
        EXPECT_TRUE(s.on(white, "done"));
        // Two captures must not be enough, so the signal may come only after the rook, which is
        // last.
        if (white != rook) {
            EXPECT_EQ(mates, 0);
        }
    }
    // The controller needs up to three ticks to count the finished pieces, and a few more to be
    // removed.
    s.ticks(10);
    EXPECT_EQ(mates, 1);
    EXPECT_FALSE(s.one("controller_stage_02_chess"));
}

TEST(Stage02Objects, TheTeleportersGuardOneExitEachAndTheScrollsAreCounted) {
    School s;
    s.ticks(2);
    const EntityPtr counter = s.one("controller_stage_02_scrolls");
    ASSERT_TRUE(counter);
    const EntityPtr scroll = s.one("decal_stage_02_scroll");
    s.tap(scroll);
    // The scroll leaves the store after its tap, and the counter must have gone up by exactly one.
    EXPECT_EQ(s.store().entities.count(scroll->id), 0u);
    EXPECT_EQ(counter->extra.get("scrolls_obtained").number_or(0), 1);
    // Two books for the two teleporters, and no flag raised before an enemy comes near.
    int books = 0;
    for (const auto& [id, e] : s.store().entities) books += e->template_name.view() == "decal_stage_02_teleport_book";
    EXPECT_EQ(books, 2);
    EXPECT_FALSE(s.on(s.one("controller_stage_02_teleport_left"), "teleported"));
}

}  // namespace
}  // namespace zq::game
