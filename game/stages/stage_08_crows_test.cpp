/*
 * Plays level 8 through a real stage run and checks the crow clouds from the event to the burst.
 * The fixture waits for the controllers to appear and opens the roads the clouds use; the tests
 * then send events, tick the stage and look clouds up by template and enemies by source_id. The
 * cases cover enemy kind and placement, overwritten events, the choice of road, rejected arguments
 * and a cloud that outlives the boss.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_boss.hpp"
#include "game/stages/stage_08_crows.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

const StageProgram& crow_program() {
    // Static, so the program is built once and shared by all tests of the process.
    static const StageProgram p = game_stage_program();
    return p;
}

StageRunOptions crow_options() {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level08";
    o.mode = GAME_MODE_CAMPAIGN;
    // The fixed seed makes the random choices of a run repeatable.
    o.seed = 1;
    // Setting the variable to anything at all, even to an empty text, turns the log on.
    o.log_to_stderr = std::getenv("ZQ_STAGE_LOGS") != nullptr;
    return o;
}

struct CrowStage : ::testing::Test {
    // Must stay the first member: store and paths are references into this run and are initialised
    // from it in order of declaration.
    StrictStageRun run{crow_program(), crow_options()};
    Store& store = run.store();
    PathDb& paths = *store.services.path_db;

    void SetUp() override {
        // Gives the level up to 150 ticks to bring in its controllers; the assertion below then
        // fails the test if the stage controller is still missing.
        for (int i = 0; i < 30 * 5 && find_all_t(&store, "controller_cloud_of_crows").empty(); ++i) run.tick();
        ASSERT_FALSE(find_all_t(&store, "controller_stage_08_crows").empty());
        run.tick();
        // Road 3 carries the clouds before the boss fight and road 5 those after it, so both have
        // to be open.
        paths.activate_path(3);
        paths.activate_path(5);
    }
    // Arguments go in as text. The expected 1 holds for malformed arguments too, since the handler
    // is reached and drops them itself.
    void send(std::string_view event, const char* a, const char* b) {
        const Value args[] = {Value(a), Value(b)};
        EXPECT_EQ(dispatch_event(store, event, args), 1) << event;
    }
    std::vector<EntityPtr> clouds() { return find_all_t(&store, "enemy_stage_08_cloud_of_crows"); }
    std::vector<EntityPtr> brought_by(const Entity& cloud) {
        std::vector<EntityPtr> out;
        // The default of -1 keeps an enemy without a source_id from matching a cloud.
        for (const auto& [id, e] : store.entities)
            if (e->enemy && num(free_field(*e, "source_id"), -1) == static_cast<double>(cloud.id)) out.push_back(e);
        return out;
    }
    // Ticks until the cloud has burst and its enemies are in the world.
    std::vector<EntityPtr> burst_of(const EntityPtr& cloud, std::size_t expected) {
        // Both conditions must be met: the cloud has left the store and the expected enemies are
        // in it. If too few arrive, the loop stops after 900 ticks and returns what there is.
        for (int i = 0; i < 30 * 30 && (store.entities.count(cloud->id) || brought_by(*cloud).size() < expected); ++i)
            run.tick();
        return brought_by(*cloud);
    }
};

TEST_F(CrowStage, TheKindNamesTheEnemiesAndTheCountPlacesThemAroundTheBurst) {
    struct Case {
        const char* kind;
        const char* count;
        const char* enemy;
        // Lane first, then the node offset from the cloud's place at the burst.
        std::vector<std::pair<int, int>> lane_and_offset;  // in order of creation
    };
    const Case cases[] = {
        {"sb", "1", "enemy_shadow_blades", {{1, 3}}},
        {"sa", "3", "enemy_shadow_archer", {{1, 3}, {2, 0}, {3, 0}}},
        {"sb", "5", "enemy_shadow_blades", {{1, 3}, {2, 0}, {3, 0}, {1, -6}, {1, -6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " x" + c.count);
        send(k_stage_08_crows_event, c.kind, c.count);
        run.tick();
        run.tick();
        std::vector<EntityPtr> flying = clouds();
        ASSERT_EQ(flying.size(), 1u);
        const EntityPtr cloud = flying.front();
        EXPECT_EQ(cloud->nav_path->pi, 3) << "before the boss fight the clouds take the early road";
        EXPECT_TRUE((cloud->vis->bans & F_RANGED) && cloud->health->ignore_damage) << "nothing brings the cloud down";
        std::vector<EntityPtr> got = burst_of(cloud, c.lane_and_offset.size());
        ASSERT_EQ(got.size(), c.lane_and_offset.size());
        // The store's order need not be the order of creation, so the enemies are sorted by id to
        // line up with the table.
        std::sort(got.begin(), got.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
        // The held pointer keeps the removed cloud readable, and its node is still the one it
        // burst at.
        const int at = static_cast<int>(cloud->nav_path->ni);
        EXPECT_GT(at, static_cast<int>(num(free_field(*cloud, "nodes_to_explode"))));
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k]->template_name.view(), c.enemy);
            EXPECT_EQ(got[k]->nav_path->pi, 3);
            EXPECT_EQ(got[k]->nav_path->spi, c.lane_and_offset[k].first);
            // An offset of -6 comes out exactly only if the cloud bursts beyond node 6; nearer to
            // the start the node would be raised to 1.
            EXPECT_EQ(got[k]->nav_path->ni, at + c.lane_and_offset[k].second) << "enemy " << k;
        }
        // Clears the field and lets 90 ticks pass, so that the next case starts without leftovers
        // and finds exactly one cloud.
        kill_all_enemies(store, false, false);
        for (int i = 0; i < 30 * 3; ++i) run.tick();
    }
}

TEST_F(CrowStage, ALaterEventOfTheSameTickWinsAndTheBossFightTakesItsOwnRoad) {
    send(k_stage_08_crows_event, "sa", "2");
    // Sent before the controller has had a tick, so it overwrites the kind and count of the first
    // event.
    send(k_stage_08_crows_event, "sb", "1");
    run.tick();
    run.tick();
    ASSERT_EQ(clouds().size(), 1u);
    EXPECT_EQ(free_field(*clouds().front(), "enemy_spawn").as_string(), "enemy_shadow_blades");
    EXPECT_EQ(num(free_field(*clouds().front(), "spawn_count")), 1);

    // The flag alone moves the controller to the boss road; the first cloud is still flying, hence
    // two clouds below.
    store.waves_finished = true;
    send(k_stage_08_crows_event, "sb", "1");
    run.tick();
    run.tick();
    std::vector<EntityPtr> flying = clouds();
    ASSERT_EQ(flying.size(), 2u);
    EXPECT_EQ(flying.back()->nav_path->pi, 5);
}

TEST_F(CrowStage, TheGeneralCloudTakesThePathOfItsEventAndBadCellsAreDropped) {
    send(k_cloud_of_crows_event, "5", "2");
    run.tick();
    run.tick();
    std::vector<EntityPtr> flying = clouds();
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_EQ(flying.front()->nav_path->pi, 5);
    EXPECT_EQ(flying.front()->nav_path->ni, 1);
    // Nobody is brought while the cloud is still on its way.
    EXPECT_EQ(brought_by(*flying.front()).size(), 0u);
    EXPECT_EQ(burst_of(flying.front(), 2).size(), 2u);

    // Text that is no number, a number with a fraction, and empty cells. The stage event gets "sb"
    // with the first two counts, so there the count alone has to cause the rejection.
    const char* bad[][2] = {{"five", "two"}, {"5", "2.5"}, {"", ""}};
    for (const auto& b : bad) {
        send(k_cloud_of_crows_event, b[0], b[1]);
        send(k_stage_08_crows_event, b[0][0] ? "sb" : "", b[1]);
    }
    run.tick();
    run.tick();
    EXPECT_TRUE(clouds().empty());
}

TEST_F(CrowStage, ACloudInTheAirWhenTheBossFallsBurstsEmpty) {
    // A boss thrown back from the gate, then felled.
    EntityPtr boss = make_at(store, "enemy_boss_stage_08", Vec2{});
    ASSERT_TRUE(boss);
    paths.activate_path(k_stage_08_boss_path);
    const int end = *paths.get_end_node(k_stage_08_boss_path);
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->ni = end - 60;
    const Vec2 at = *paths.node_pos({k_stage_08_boss_path, 1, end - 60});
    boss->pos->x = at.x;
    boss->pos->y = at.y;
    queue_insert(store, boss);
    run.tick();
    run.tick();
    // Hurt but alive: the loop below ticks until the boss has set triggered_explosion, for at most
    // 900 ticks.
    boss->health->hp = boss->health->hp_max * 0.3;
    for (int i = 0; i < 30 * 30 && !free_field(*boss, "triggered_explosion").truthy(); ++i) run.tick();
    send(k_stage_08_crows_event, "sb", "3");
    run.tick();
    run.tick();
    ASSERT_EQ(clouds().size(), 1u);
    const EntityPtr cloud = clouds().front();
    boss->health->hp = 0;
    for (int i = 0; i < 30 * 10 && !store.waves_finished; ++i) run.tick();
    ASSERT_TRUE(store.waves_finished);
    ASSERT_TRUE(store.entities.count(cloud->id)) << "the cloud must still be in the air";
    // No enemy ever arrives, so asking for 1 makes burst_of run its full 900 ticks, long enough
    // for a late enemy to show up. Asking for 0 would stop as soon as the cloud is gone.
    EXPECT_TRUE(burst_of(cloud, 1).empty());
    EXPECT_FALSE(store.entities.count(cloud->id)) << "the cloud still bursts and goes";
}

}  // namespace
}  // namespace zq::game
