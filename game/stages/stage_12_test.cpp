// Stage 12 played on the game's data: whole, by its plan and without one,
// and its elevator and rappelling trolls watched inside a running stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_12.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stage_rappel.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;
using stage_play_kit::tick_until;

TEST(Stage12Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    const std::string text = stage_play_kit::expect_lanes_regenerated("level12");
    std::string error;
    const std::optional<PathFile> file = read_paths_file(text, error);
    ASSERT_TRUE(file && file->paths) << error;
    EXPECT_EQ(file->paths->size(), 13u);
    for (const auto& lanes : *file->paths) EXPECT_EQ(lanes.size(), 3u) << "three lanes a path";
}

TEST(Stage12Play, ThePlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level12");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_EQ(plays.with_plan.stars, 3);
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// A quiet heroic play (its first wave waits for the player), with lives to spare.
struct Stage12Play : stage_play_kit::QuietStagePlay {
    Stage12Play() : QuietStagePlay("level12", 3) {
        ticks(2);
        store().lives = 1000;
    }
    EntityPtr controller() { return find_all_t(&store(), std::string(k_s12_elevator)).front(); }
    EntityPtr elevator() { return find_all_t(&store(), "decal_stage_12_elevator").front(); }
    const PathDb& paths() { return *store().services.path_db; }
    void event(std::string_view name, std::vector<Value> params) {
        const EntityPtr c = controller();
        for (const Ref<Event>& e : c->events->list)
            if (e->name == Name(name)) e->on_event(c, store(), name, std::span<const Value>(params));
    }
    // A unit of `t` standing at `at`, on path `pi` when it walks one.
    EntityPtr unit(std::string_view t, Vec2 at, int pi = 0, int ni = 1) {
        EntityPtr e = make_at(store(), t, at);
        if (pi && e->nav_path) {
            e->nav_path->pi = pi;
            e->nav_path->spi = 2;
            e->nav_path->ni = ni;
        }
        queue_insert(store(), e);
        return e;
    }
};

TEST(Stage12Script, TheElevatorRoadsAreClosedAtTheStartAndTheRegularOnesOpen) {
    Stage12Play play;
    EXPECT_FALSE(play.paths().is_path_active(k_s12_path_right));
    EXPECT_FALSE(play.paths().is_path_active(k_s12_path_left));
    EXPECT_TRUE(play.paths().is_path_active(k_s12_road_right));
    EXPECT_TRUE(play.paths().is_path_active(k_s12_road_left));
    EXPECT_TRUE(play.elevator()->render->sprites.front()->hidden);
}

// Down on the right the elevator opens path 8 after its 164 frames and
// crushes the soldiers under it, sparing the enemies there; up again it
// closes the road and its walkers go on from road 12, on their own lanes.
TEST(Stage12Elevator, ItLandsOnTheRightOpensPathEightCrushesSoldiersAndMovesWalkersToRoadTwelve) {
    Stage12Play play;
    const EntityPtr elevator = play.elevator();
    const Vec2 right = where(*elevator);
    const Vec2 hit = right + Vec2{0, 10};
    const std::vector<EntityPtr> heroes = find_all_t(&play.store(), "hero_", true);
    ASSERT_FALSE(heroes.empty());
    const EntityPtr soldier = heroes.front();
    const EntityPtr bystander = play.unit("enemy_troll_warrior", hit, k_s12_path_right, 3);
    // Both stand under the elevator as it lands, whatever their routines want.
    const auto hold = [&] {
        for (const EntityPtr& e : {soldier, bystander}) {
            e->pos->x = hit.x;
            e->pos->y = hit.y;
        }
    };
    play.ticks(1);
    play.event(k_s12_lower_event, {Value("right")});
    play.event(k_s12_lower_event, {Value("right")});
    play.ticks(2);
    EXPECT_FALSE(elevator->render->sprites.front()->hidden);
    EXPECT_EQ(elevator->render->sprites.front()->z, Z_OBJECTS_COVERS + 1);
    EXPECT_FALSE(elevator->render->sprites.front()->flip_x);
    EXPECT_DOUBLE_EQ(where(*elevator).x, right.x);
    const double started = play.store().tick_ts;
    tick_until(play.run, [&] {
        hold();
        return play.paths().is_path_active(k_s12_path_right);
    }, 30 * 10);
    EXPECT_NEAR(play.store().tick_ts - started, fts(164), fts(2));
    EXPECT_FALSE(play.paths().is_path_active(k_s12_path_left));
    EXPECT_EQ(elevator->render->sprites.front()->z, Z_OBJECTS);
    EXPECT_TRUE(soldier->health->dead) << "the soldier under the elevator dies whatever its health";
    EXPECT_FALSE(bystander->health->dead) << "enemies are not hurt";
    for (const EntityPtr& m : find_all_t(&play.store(), "decal_stage_12_elevator_mask", true))
        EXPECT_FALSE(m->render->sprites.front()->hidden);
    // One lowering for the two events: it stays down, idle.
    play.ticks(30 * 6);
    EXPECT_EQ(elevator->render->sprites.front()->name.view(), "idle");
    EXPECT_FALSE(play.controller()->extra.get("lower").truthy());

    const EntityPtr walker = play.unit("enemy_troll_pathfinder", *play.paths().node_pos({k_s12_path_right, 2, 4}),
                                       k_s12_path_right, 4);
    play.ticks(3);
    ASSERT_EQ(static_cast<int>(walker->nav_path->pi), k_s12_path_right);
    play.event(k_s12_rise_event, {});
    play.ticks(2);
    EXPECT_FALSE(play.paths().is_path_active(k_s12_path_right));
    EXPECT_EQ(static_cast<int>(walker->nav_path->pi), k_s12_road_right);
    EXPECT_EQ(static_cast<int>(walker->nav_path->spi), 2) << "on its own lane";
    tick_until(play.run, [&] { return elevator->render->sprites.front()->hidden; }, 30 * 10);
    EXPECT_TRUE(elevator->render->sprites.front()->hidden);
    for (const EntityPtr& m : find_all_t(&play.store(), "decal_stage_12_elevator_mask", true))
        EXPECT_TRUE(m->render->sprites.front()->hidden);
    play.ticks(30 * 8);
    EXPECT_EQ(play.run.report().errors, 0);
}

// "left" lands it at its left place, flipped, opening path 9; a word it
// does not know lands it on the right, with an error line.
TEST(Stage12Elevator, TheDirectionPicksTheSideAndAnUnknownOneIsTheRight) {
    struct Case {
        Value direction;
        bool left;
        int errors;
    };
    for (const Case& c : {Case{Value("left"), true, 0}, Case{Value("l"), true, 0}, Case{Value("r"), false, 0},
                          Case{Value("up"), false, 1}}) {
        SCOPED_TRACE(c.direction.string_or("?"));
        Stage12Play play;
        const EntityPtr elevator = play.elevator();
        const double right_x = where(*elevator).x;
        play.event(k_s12_lower_event, {c.direction});
        tick_until(play.run, [&] {
            return play.paths().is_path_active(k_s12_path_right) || play.paths().is_path_active(k_s12_path_left);
        }, 30 * 10);
        EXPECT_EQ(play.paths().is_path_active(k_s12_path_left), c.left);
        EXPECT_EQ(play.paths().is_path_active(k_s12_path_right), !c.left);
        EXPECT_EQ(elevator->render->sprites.front()->flip_x, c.left);
        const double x = where(*elevator).x;
        EXPECT_DOUBLE_EQ(x, c.left ? right_x - 176 : right_x);
        EXPECT_EQ(play.run.report().errors, c.errors);
    }
}

// Events out of turn wait for it: a rise sent while the elevator comes down
// takes it up as soon as it has landed; a lower sent while it is down
// brings it down again once it has gone up.
TEST(Stage12Elevator, EventsOutOfTurnWaitForTheirTurn) {
    Stage12Play play;
    const EntityPtr elevator = play.elevator();
    const auto sprite = [&] { return elevator->render->sprites.front(); };
    const double lowered = play.store().tick_ts;
    play.event(k_s12_lower_event, {Value("r")});
    play.ticks(30);
    play.event(k_s12_rise_event, {});
    tick_until(play.run, [&] { return sprite()->name.view() == "leave"; }, 30 * 10);
    ASSERT_EQ(sprite()->name.view(), "leave");
    EXPECT_GE(play.store().tick_ts - lowered, fts(163)) << "the rise waits for the landing";
    EXPECT_FALSE(play.paths().is_path_active(k_s12_path_right));
    play.event(k_s12_lower_event, {Value("l")});
    bool hid = false;
    bool left = false;
    tick_until(play.run, [&] {
        hid = hid || sprite()->hidden;
        left = play.paths().is_path_active(k_s12_path_left);
        EXPECT_FALSE(left && !hid) << "it goes all the way up before it comes down again";
        return left;
    }, 30 * 20);
    EXPECT_TRUE(hid);
    EXPECT_TRUE(left) << "then it comes down on the left";
    EXPECT_TRUE(sprite()->flip_x);
    EXPECT_EQ(play.run.report().errors, 0);
}

// The sheet's rappel event drops trolls onto road 13: each lands on its
// node and walks on from it as a troll warrior.
TEST(Stage12Trolls, TheyComeDownOnRopesAndWalkOnFromTheirLandingNodes) {
    Stage12Play play;
    const EntityPtr spawning = find_all_t(&play.store(), std::string(k_rappel_spawning)).front();
    rappel_request(*spawning, 1, k_s12_road_left, 3);
    play.ticks(2);
    std::map<EntityId, std::pair<int, int>> landing;
    std::map<EntityId, std::pair<int, int>> first_seen;
    tick_until(play.run, [&] {
        for (const EntityPtr& d : find_all_t(&play.store(), "decal_stage_12_troll_warrior_rappel_spawn")) {
            landing[d->id] = {static_cast<int>(d->extra.get("spi").number_or(0)),
                              static_cast<int>(d->extra.get("ni").number_or(0))};
            EXPECT_GE(d->pos->y, rappel_target(*d)->y - 1e-6) << "it comes down onto its point, no lower";
        }
        for (const EntityPtr& t : find_all_t(&play.store(), "enemy_troll_warrior")) {
            EXPECT_EQ(static_cast<int>(t->nav_path->pi), k_s12_road_left);
            first_seen.try_emplace(t->id, static_cast<int>(t->nav_path->spi), static_cast<int>(t->nav_path->ni));
        }
        return first_seen.size() >= 3;
    }, 30 * 10);
    ASSERT_EQ(landing.size(), 3u);
    ASSERT_EQ(first_seen.size(), 3u);
    std::vector<std::pair<int, int>> wanted;
    for (const auto& [id, at] : landing) wanted.push_back(at);
    std::vector<std::pair<int, int>> got;
    for (const auto& [id, at] : first_seen) got.push_back(at);
    std::sort(wanted.begin(), wanted.end());
    std::sort(got.begin(), got.end());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, wanted[i].first) << "each on its own lane";
        EXPECT_GE(got[i].second, wanted[i].second);
        EXPECT_LE(got[i].second, wanted[i].second + 1) << "it walks on from its node";
    }
    play.ticks(2);
    EXPECT_TRUE(find_all_t(&play.store(), "decal_stage_12_troll_warrior_rappel_spawn").empty());
    EXPECT_TRUE(find_all_t(&play.store(), "decal_rappel_shadow").empty());
    play.ticks(40);
    EXPECT_TRUE(find_all_t(&play.store(), "decal_stage_12_troll_rope").empty());
    EXPECT_EQ(play.run.report().errors, 0);
}

// The vase tracker of a stage with no vases gives up at once.
TEST(Stage12Vases, ATrackerWithNoVasesIsRemovedAtOnce) {
    stage_play_kit::QuietStagePlay play("level10", 1);
    play.ticks(2);
    const EntityPtr tracker = make_at(play.store(), "controller_stage_12_wreak_havoc_achievement", {512, 384});
    queue_insert(play.store(), tracker);
    play.ticks(3);
    EXPECT_FALSE(play.store().entities.contains(tracker->id));
}

}  // namespace
}  // namespace zq::game
