/*
 * Checks the tick order against the system table, then runs part of that order on a small test
 * world. The first test reads the names for two sets of options and compares fixed positions, so a
 * place that goes missing instead of empty shows up as a shift. The second puts a refusing system
 * between `sso` and `health` and compares what the spatial index finds and what `health` kills
 * with the entities really in the world.
 */
#include "framework/stage/stage_systems.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "framework/engine/spatial_index.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

void register_unit(EntityDb& db) {
    db.add_comps(db.register_t("unit"), {"pos", "health", "vis"});
}

TEST(StageSystems, EveryPlaceIsKeptAndEveryNameIsBuilt) {
    struct Case {
        StageSystemOptions options;
        std::string fifth, fourteenth, last;
    };
    const Case cases[] = {
        {{.spatial_index = true, .power_xp_tracking = false}, "sso", "", "sso_post"},
        {{.spatial_index = false, .power_xp_tracking = true}, "", "power_xp_tracking", ""},
    };
    LogHub hub{LogOptions{.to_stderr = false}};
    // One table serves both cases, since the options change only the list of names and not which
    // systems are built.
    const SystemTable table = make_stage_systems(hub, {});
    for (const Case& c : cases) {
        const std::vector<std::string> names = stage_system_names(c.options);
        ASSERT_EQ(names.size(), 25u);
        EXPECT_EQ(names[0], "level");
        // Indexes 4, 13 and 24 are the optional places. When off they hold an empty name, so
        // "main_script" stays at 6 and "health" at 10 in both cases.
        EXPECT_EQ(names[4], c.fifth);
        EXPECT_EQ(names[6], "main_script");
        EXPECT_EQ(names[10], "health");
        EXPECT_EQ(names[13], c.fourteenth);
        EXPECT_EQ(names[24], c.last);
        for (const std::string& n : names) {
            if (!n.empty()) {
                EXPECT_TRUE(table.contains(n)) << n;
            }
        }
        // The three stage drivers are dropped here and not left empty: 25 - 3 = 22, which moves
        // "mod_lifecycle" to the front.
        const std::vector<std::string> world = world_system_names(c.options);
        EXPECT_EQ(world.size(), 22u);
        EXPECT_EQ(world[0], "mod_lifecycle");
    }
}

// `sso` and `health` of one table keep one list of the entities with
// health; a system between them refuses an insertion and a removal after
// `sso` noted them. Both walks must find the world as it is.
TEST(StageSystems, SsoAndHealthWalkTheWorldAsItIsAfterARefusalBetweenThem) {
    SpatialIndex index;  // outlives the run, which releases it at its end
    TestStage stage{{&register_components, &register_unit}};
    SystemTable table = make_stage_systems(stage.hub, {});
    System gate;
    gate.name = "gate";
    gate.on_insert = [](const EntityPtr& e, Store&) { return !e->extra.get("refuse").truthy(); };
    gate.on_remove = [](const EntityPtr& e, Store&) {
        if (!e->extra.get("keep").truthy()) return true;
        // Refusing the removal also takes back the pending mark, so the entity goes on as a normal
        // member of the world.
        e->pending_removal = false;
        return false;
    };
    table["gate"] = gate;
    stage.store.visible_coords = {.left = 0, .right = 1000, .bottom = 0, .top = 700};
    stage.store.services.index = &index;
    stage.start(table, {"sso", "gate", "health", "sso_post"});
    // Every unit spawns at (500, 300), the centre of this search. Ids go into a set so that the
    // order of the results doesn't matter.
    const auto targets = [&] {
        std::vector<EntityPtr> out;
        index.filter(out, Name(SSO_TARGETS), 500, 300, 10);
        std::set<EntityId> ids;
        for (const EntityPtr& e : out) ids.insert(e->id);
        return ids;
    };
    const auto spawn = [&](std::string_view flag) {
        EntityPtr e = stage.db.create_entity("unit");
        e->pos->x = 500;
        e->pos->y = 300;
        if (!flag.empty()) e->extra.set(flag, true);
        stage.sim.queue_insert_entity(e);
        return e;
    };
    const EntityPtr kept = spawn("keep");
    const EntityPtr refused = spawn("refuse");
    const EntityPtr leaving = spawn("");
    stage.ticks(2);
    ASSERT_FALSE(stage.in_world(refused));
    EXPECT_EQ(targets(), (std::set<EntityId>{kept->id, leaving->id}));

    stage.sim.queue_remove_entity(kept);
    stage.sim.queue_remove_entity(leaving);
    stage.ticks(2);
    ASSERT_TRUE(stage.in_world(kept));
    ASSERT_FALSE(stage.in_world(leaving));
    EXPECT_EQ(targets(), (std::set<EntityId>{kept->id}));

    // Only the walk of `health` declares death: it reaches what is in the
    // world, and nothing else.
    for (const EntityPtr& e : {kept, refused, leaving}) e->health->hp = 0;
    stage.ticks(1);
    EXPECT_TRUE(kept->health->dead);
    EXPECT_FALSE(refused->health->dead);
    EXPECT_FALSE(leaving->health->dead);
}

}  // namespace
}  // namespace zq
