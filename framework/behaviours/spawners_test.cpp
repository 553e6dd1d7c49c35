/*
 * Drives the two spawn routines through a simulated stage that runs 30 ticks to the second, and
 * checks what enters the world, when, and when the spawning object leaves. The templates below are
 * registered once per stage; each test then creates an entity from them, changes its fields,
 * queues it and counts ticks. Fields must be set before the entity is queued if the first spawn is
 * to see them. Tick counts carry a few spare ticks past the exact second, so that the step under
 * test is surely over.
 */
#include "framework/behaviours/spawners.hpp"

#include <gtest/gtest.h>

#include <set>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/enemies_test_stage.hpp"
#include "framework/core/constants.hpp"

namespace zq {
namespace {

using behaviour_test::BehaviourStage;

// A spawner of standing enemies, beside the path at node 11, a spawn every
// second; a delayed spawn of one walker, shown for half a second.
void register_spawner_templates(EntityDb& db) {
    enemy_records_test::register_test_templates(db);

    EntityPtr spawner = db.register_t("spawner_test");
    db.add_comps(spawner, {"pos", "render", "spawner", "main_script"});
    spawner->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    // The function pointer is copied out of the table here, so the behaviour has to be registered
    // before this function runs.
    spawner->main_script->update = db.scripts().get("enemies_spawner").update;
    spawner->spawner->entity = "enemy_standing";
    spawner->spawner->cycle_time = 1;

    EntityPtr delayed = db.register_t("delayed_test");
    db.add_comps(delayed, {"pos", "render", "nav_path", "motion", "main_script"});
    delayed->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
    // The routine waits for this sprite's animation before it removes the entity, so the animation
    // has to be one that ends.
    delayed->render->sprites[0]->loop = false;
    // One name per payload size, smallest first, so the test can tell from the sprite's name which
    // size was read.
    delayed->render->sprites[0]->size_names = std::vector<Name>{"small_fx", "medium_fx"};
    delayed->extra.set("entity", "enemy_walker");
    delayed->extra.set("delay", 0.5);
    delayed->main_script->insert = db.scripts().get("delayed_spawn").insert;
    delayed->main_script->update = db.scripts().get("delayed_spawn").update;
}

// A running stage with one spawner that is created but not yet queued, which leaves each test room
// to set its fields before `go` puts it into the world.
struct SpawnerStage {
    BehaviourStage b{{&register_enemy_behaviours}, {&register_spawner_templates}};
    EntityPtr spawner;

    SpawnerStage() {
        b.start();
        spawner = b.db().create_entity("spawner_test");
        spawner->pos->x = 160;
        spawner->pos->y = 330;
    }
    void go() {
        b.stage.sim.queue_insert_entity(spawner);
        b.ticks(1);
    }
    // Finds entities by template name, so standing enemies that a test places itself are counted
    // as well.
    std::vector<EntityPtr> spawns() const { return b.made("enemy_standing"); }
};

TEST(EnemiesSpawner, LanesGoInTurnAndWrap) {
    SpawnerStage s;
    s.spawner->spawner->count = 4;
    s.go();
    // Four spawns each followed by a one second pause take 120 ticks; the five more let the
    // spawner remove itself.
    s.b.ticks(4 * 30 + 5);
    const std::vector<EntityPtr> made = s.spawns();
    ASSERT_EQ(made.size(), 4u);
    std::vector<double> lanes;
    for (const EntityPtr& e : made) lanes.push_back(e->nav_path->spi);
    // The fourth spawn wraps around: three lanes, so it starts again at the first.
    EXPECT_EQ(lanes, (std::vector<double>{1, 2, 3, 1}));
    // The node nearest to the spawner, on its path.
    EXPECT_EQ(made[0]->nav_path->pi, 1);
    EXPECT_EQ(made[0]->nav_path->ni, 11);
    EXPECT_FALSE(s.b.in_world(s.spawner));
}

TEST(EnemiesSpawner, SpawnsCarryGoldOnlyWhenKept) {
    for (bool keep : {false, true}) {
        SpawnerStage s;
        s.spawner->spawner->count = 1;
        s.spawner->spawner->keep_gold = keep;
        s.go();
        s.b.ticks(3);
        ASSERT_EQ(s.spawns().size(), 1u);
        // The template's own gold is 10; without `keep_gold` the spawner sets it to 0.
        EXPECT_EQ(s.spawns()[0]->enemy->gold, keep ? 10 : 0);
        EXPECT_EQ(s.spawns()[0]->unit->spawner_id, s.spawner->id);
    }
}

TEST(EnemiesSpawner, PositionOffsetMovesSpawnsAlongYOnly) {
    SpawnerStage s;
    s.spawner->spawner->count = 1;
    // The x part of 10 must have no effect: the spawn stays at x 160 and only y moves, from 330 to
    // 350.
    s.spawner->spawner->pos_offset = {10, 20};
    s.spawner->spawner->forced_waypoint_offset = Vec2{5, -30};
    s.go();
    s.b.ticks(1);
    ASSERT_EQ(s.spawns().size(), 1u);
    const EntityPtr e = s.spawns()[0];
    EXPECT_DOUBLE_EQ(e->pos->x, 160);
    EXPECT_DOUBLE_EQ(e->pos->y, 350);
    ASSERT_TRUE(e->motion->forced_waypoint);
    // The waypoint starts from the spawner's 160,330 and not from the moved spawn, hence 160 + 5
    // and 330 - 30.
    EXPECT_DOUBLE_EQ(e->motion->forced_waypoint->x, 165);
    EXPECT_DOUBLE_EQ(e->motion->forced_waypoint->y, 300);
}

TEST(EnemiesSpawner, FullCountGroupStopsTheSeriesForGood) {
    SpawnerStage s;
    Spawner& sp = *s.spawner->spawner;
    sp.count = 5;
    sp.count_group_name = Name("spawned");
    sp.count_group_type = Name(COUNT_GROUP_CONCURRENT);
    sp.count_group_max = 2;
    s.go();
    s.b.ticks(2 * 30 + 5);  // the third spawn finds the group full
    ASSERT_EQ(s.spawns().size(), 2u);
    EXPECT_EQ(s.spawns()[0]->count_group->name, Name("spawned"));
    // This death makes room in the group again. The series must not take it up, since a full group
    // ends the loop and does not merely pause it.
    s.spawns()[0]->health->hp = 0;
    // Ids are collected on every tick, so a spawn that came and went between two looks would still
    // be noticed.
    std::set<EntityId> ever;
    for (int i = 0; i < 5 * 30; ++i) {
        s.b.ticks(1);
        for (const EntityPtr& e : s.spawns()) ever.insert(e->id);
    }
    EXPECT_EQ(ever.size(), 2u);
    EXPECT_FALSE(s.b.in_world(s.spawner));
}

TEST(EnemiesSpawner, OwnerDeathAndInterruptStopTheSeries) {
    {
        SCOPED_TRACE("owner dies");
        SpawnerStage s;
        EntityPtr owner = s.b.spawn_at("enemy_standing", {400, 300});
        s.b.ticks(1);
        s.spawner->spawner->count = 5;
        // Free fields hold numbers as doubles, and the routine casts the id back.
        s.spawner->spawner->extra.set("owner_id", static_cast<double>(owner->id));
        s.go();
        // The owner dies half a second into the pause after the first spawn. The pause itself runs
        // on, and the check before the second spawn then ends the series.
        s.b.ticks(15);
        owner->health->hp = 0;
        s.b.ticks(30);
        EXPECT_EQ(s.spawns().size(), 2u);  // the owner and the first spawn
        EXPECT_FALSE(s.b.in_world(s.spawner));
    }
    {
        SCOPED_TRACE("interrupted during a wait");
        SpawnerStage s;
        s.spawner->spawner->count = 5;
        // With a pause of 100 seconds, only the interrupt test inside the wait can end the series
        // within the three ticks given below.
        s.spawner->spawner->cycle_time = 100;
        s.go();
        s.b.ticks(15);
        s.spawner->spawner->interrupt = true;
        s.b.ticks(3);
        EXPECT_EQ(s.spawns().size(), 1u);
        EXPECT_FALSE(s.b.in_world(s.spawner));
    }
}

TEST(EnemiesSpawner, InvalidNodesAreSkippedWithoutPause) {
    SpawnerStage s;
    // Path 1 is the one the spawner finds nearest, so every one of the three spawns falls on an
    // invalid node.
    s.b.path_db.add_invalid_range(1);
    s.spawner->spawner->count = 3;
    s.spawner->spawner->check_node_valid = true;
    s.go();
    // Two ticks are far less than one pause of a second, so the spawner can only be gone if
    // skipped spawns did not wait.
    s.b.ticks(2);
    EXPECT_TRUE(s.spawns().empty());
    EXPECT_FALSE(s.b.in_world(s.spawner));
}

TEST(EnemiesSpawner, RaisedSpawnsPlayTheirRaiseBeforeWalking) {
    SpawnerStage s;
    s.spawner->spawner->entity = "enemy_walker";
    s.spawner->spawner->count = 1;
    // The spawner writes this name on the first sprite before the walker is queued, and the
    // walker's own routine then plays it.
    s.spawner->spawner->initial_spawn_animation = "raise";
    s.spawner->spawner->use_node_pos = true;
    s.go();
    s.b.ticks(2);
    const std::vector<EntityPtr> made = s.b.made("enemy_walker");
    ASSERT_EQ(made.size(), 1u);
    const EntityPtr e = made[0];
    EXPECT_EQ(e->render->sprites[0]->name, Name("raise"));
    EXPECT_TRUE(e->health_bar->hidden);
    const double x = e->pos->x;
    // Five ticks on, the raise is still playing and x must not have changed; ten ticks later the
    // walker must have moved.
    s.b.ticks(5);
    EXPECT_DOUBLE_EQ(e->pos->x, x);
    s.b.ticks(10);
    EXPECT_GT(e->pos->x, x);
}

TEST(EnemiesSpawner, SpawnerWithoutNearbyNodeLogsAndGoes) {
    // The empty third argument gives a stage on which the search for a near node finds nothing.
    BehaviourStage b({&register_enemy_behaviours}, {&register_spawner_templates}, {});
    b.start();
    EntityPtr spawner = b.db().create_entity("spawner_test");
    spawner->pos->x = 160;
    spawner->pos->y = 330;
    spawner->spawner->count = 3;
    b.stage.sim.queue_insert_entity(spawner);
    b.ticks(3);
    EXPECT_FALSE(b.in_world(spawner));
    EXPECT_TRUE(b.made("enemy_standing").empty());
    // The coordinates are expected as plain 160 and 330, without decimals, although they are
    // stored as doubles.
    const std::string line = "could not find nodes near spawner:" + std::to_string(spawner->id) + " at 160,330";
    const std::vector<std::string> errors = b.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(line), std::string::npos) << errors[0];
}

TEST(DelayedSpawn, ReleasesItsPayloadWhereItStandsAfterTheDelay) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_spawner_templates});
    b.start();
    EntityPtr d = b.db().create_entity("delayed_test");
    d->pos->x = 130;
    d->pos->y = 300;
    d->nav_path->ni = 6;
    d->nav_path->spi = 2;
    b.stage.sim.queue_insert_entity(d);
    b.ticks(1);
    ASSERT_TRUE(b.in_world(d));
    EXPECT_EQ(d->render->sprites[0]->name, Name("small_fx"));  // sized for the small payload
    // The delay of half a second is 15 ticks: after 11 nothing may be out, after 19 the walker
    // must be.
    b.ticks(10);
    EXPECT_TRUE(b.made("enemy_walker").empty());
    b.ticks(8);
    const std::vector<EntityPtr> made = b.made("enemy_walker");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->nav_path->ni, 6);
    EXPECT_EQ(made[0]->nav_path->spi, 2);
    // Equal values in two separate objects: the walker has to advance on a path position of its
    // own.
    EXPECT_NE(made[0]->nav_path.get(), d->nav_path.get());
    b.ticks(15);
    EXPECT_FALSE(b.in_world(d));
}

// The payload is made at insertion: what is changed on it before its release
// is what enters the world.
TEST(DelayedSpawn, ChangesToThePreparedPayloadAreReleased) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_spawner_templates});
    b.start();
    EntityPtr d = b.db().create_entity("delayed_test");
    b.stage.sim.queue_insert_entity(d);
    b.ticks(1);
    // One tick after queueing the insert step has run, so the payload exists well before its
    // release.
    ASSERT_TRUE(d->payload.entity);
    EXPECT_EQ(d->payload.entity->template_name, Name("enemy_walker"));
    const EntityPtr prepared = d->payload.entity;
    prepared->health->hp_max = 777;
    b.ticks(18);
    const std::vector<EntityPtr> made = b.made("enemy_walker");
    ASSERT_EQ(made.size(), 1u);
    // Compares the pointers: the released entity is the prepared one itself, not a second one made
    // from the template.
    EXPECT_EQ(made[0], prepared);
    EXPECT_EQ(made[0]->health->hp_max, 777);
    EXPECT_FALSE(d->payload) << "released once";
}

TEST(DelayedSpawn, UnknownPayloadIsRefusedWithItsErrorLine) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_spawner_templates});
    b.start();
    EntityPtr d = b.db().create_entity("delayed_test");
    d->extra.set("entity", "no_such_enemy");
    b.stage.sim.queue_insert_entity(d);
    // The insert step returns false for the unknown name, so the entity never enters the world and
    // exactly one error line is written.
    b.ticks(2);
    EXPECT_FALSE(b.in_world(d));
    const std::vector<std::string> errors = b.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("delayed_spawn: could not find entity named no_such_enemy"), std::string::npos);
}

}  // namespace
}  // namespace zq
