/*
 * Drives both developer systems on a small stage through whole ticks and checks what they leave
 * behind: the marks on queued records, the counts in the store and the exact debug lines. The
 * tracker tests share a fixture that supplies one fixed path and plants a stale count before the
 * start, so that the reset at init shows. Removals are queued one at a time with a tick after
 * each, which fixes the order of the log lines.
 */
#include "framework/sim/debug_systems.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Path 1 ends at node 40; no other path exists.
class OnePath final : public PathQueries {
public:
    std::optional<int> end_node(int pi) const override { return pi == 1 ? std::optional<int>(40) : std::nullopt; }
    bool has_connection(int) const override { return false; }
};

// The ghost has neither health nor nav_path, so its removal goes through the tracker's checks for
// both missing components.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("enemy_grunt"), {"enemy", "health", "nav_path"});
    db.add_comps(db.register_t("enemy_ghost"), {"enemy"});
    db.add_comps(db.register_t("soldier_guard"), {"soldier", "health"});
    db.add_comps(db.register_t("damage"), {"damage"});
}

TEST(DbgDamageFullTrackSystem, TracksEveryQueuedRecordWhileTheSwitchIsOn) {
    TestStage stage{{&register_components, &register_fixture_templates}};
    stage.start(SystemTable{{"dbg_damage_full_track", make_dbg_damage_full_track_system(stage.hub)}},
                {"dbg_damage_full_track"});
    for (int i = 0; i < 3; ++i) stage.store.damage_queue.push_back(stage.db.create_entity("damage"));
    stage.store.damage_queue.push_back(stage.db.create_entity("enemy_ghost"));  // not a damage record

    auto tracked = [&] {
        std::vector<bool> out;
        for (const EntityPtr& d : stage.store.damage_queue) {
            // The queued ghost has no damage component and is left out, hence three marks for four
            // queue entries.
            if (d->damage) out.push_back(d->damage->track_damage);
        }
        return out;
    };
    stage.ticks(2);
    EXPECT_EQ(tracked(), (std::vector<bool>{false, false, false}));
    stage.store.services.dev.damage_full_track = true;
    // One tick is enough to mark records that were queued long before the switch was turned on.
    stage.ticks(1);
    EXPECT_EQ(tracked(), (std::vector<bool>{true, true, true}));
}

struct DbgEnemyTrackerSystemTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    OnePath paths;
    const PathQueries* stage_paths = &paths;

    void SetUp() override {
        stage.store.det.c_removed = 9;  // left from an earlier run
        // Captures the fixture and not the pointer's present value, so a test that nulls
        // stage_paths changes the answer for the next removal.
        PathsOf paths_of = [this](const Store&) { return stage_paths; };
        // Starting the stage runs the system's init, so the stale count has to be in place before
        // this call.
        stage.start(SystemTable{{"dbg_enemy_tracker", make_dbg_enemy_tracker_system(stage.hub, paths_of)}},
                    {"dbg_enemy_tracker"});
    }
    // Empties the capture after reading, so each check sees only the lines logged since the
    // previous one.
    std::vector<std::string> take_lines() {
        std::vector<std::string> lines = stage.logs(LogLevel::debug);
        stage.capture->clear();
        return lines;
    }
    void remove(const EntityPtr& e) {
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
};

TEST_F(DbgEnemyTrackerSystemTest, ExplainedRemovalsBalanceAndAnUnexplainedOneIsAnError) {
    EXPECT_EQ(stage.store.det.c_removed, 0);

    EntityPtr killed = stage.spawn("enemy_grunt");
    EntityPtr reached = stage.spawn("enemy_grunt");
    EntityPtr scripted = stage.spawn("enemy_grunt");
    stage.spawn("soldier_guard");  // not an enemy: not counted
    stage.ticks(1);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "enemy tracker - ins:1 | rem:0 (kill:0 + reach:0 = 0) ",
                                "enemy tracker - ins:2 | rem:0 (kill:0 + reach:0 = 0) ",
                                "enemy tracker - ins:3 | rem:0 (kill:0 + reach:0 = 0) ",
                            }));

    // Dead and not at the end node, so this removal is counted once, as a kill.
    killed->health->dead = true;
    remove(killed);
    reached->nav_path->ni = 41;  // beyond the end node counts as reached
    remove(reached);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "enemy tracker - ins:3 | rem:1 (kill:1 + reach:0 = 0) ",
                                "enemy tracker - ins:3 | rem:2 (kill:1 + reach:1 = 0) ",
                            }));

    // One node short of the end at 40 and not dead, so neither count takes this removal: 3 - (1 +
    // 1) = 1. The balance line comes first, then the line naming the entity.
    scripted->nav_path->ni = 39;
    remove(scripted);
    const std::vector<std::string> lines = take_lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "enemy tracker - ins:3 | rem:3 (kill:1 + reach:1 = 1) ERROR",
                         "DBG_ENEMY_TRACKER: ENEMY REMOVAL UNKNOWN: (" + std::to_string(scripted->id) + ") enemy_grunt",
                     }));
}

// Covers three ways of having no known end: a path number the service does not know, an entity
// without nav_path, and no service. All three removals are counted, but none as reached or killed.
TEST_F(DbgEnemyTrackerSystemTest, UnknownPathNoPathOrNoPathServiceIsNotTheEnd) {
    EntityPtr lost = stage.spawn("enemy_grunt");
    EntityPtr pathless = stage.spawn("enemy_ghost");
    EntityPtr unrouted = stage.spawn("enemy_grunt");
    stage.ticks(1);
    lost->nav_path->pi = 2;
    lost->nav_path->ni = 100;
    // Beyond node 40 on the path the template gives, so only the missing service keeps this grunt
    // from counting as reached.
    unrouted->nav_path->ni = 100;
    remove(lost);
    remove(pathless);
    // Cleared only after the first two removals, so that those are judged with the service
    // present.
    stage_paths = nullptr;
    remove(unrouted);
    EXPECT_EQ(stage.store.det.c_removed, 3);
    EXPECT_EQ(stage.store.det.c_end_node_reached, 0);
    EXPECT_EQ(stage.store.det.c_killed, 0);
}

}  // namespace
}  // namespace zq
