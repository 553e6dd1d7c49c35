/*
 * Drives the spatial index's two list systems through real ticks of a test stage and compares the
 * ids the index then holds with the expected sets. The fixture puts a system that can refuse
 * removals between `sso` and `sso_post`, so both lists are also tested on an entity whose removal
 * was asked for but did not happen. Entities go in through the simulation, a tick brings the lists
 * up to date, and the tests read them back with `targets_near` and `list`. The last test leaves
 * the index unset and expects searches to work by scanning.
 */
#include "framework/sim/sso_systems.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Each template carries just the components its case turns on, so a wrong list points to one
// membership condition. `make` returns the template so that a field or free field can be set on it
// before entities are created from it.
void register_fixture_templates(EntityDb& db) {
    const auto make = [&](std::string_view name, std::initializer_list<std::string_view> comps) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, comps);
        return t;
    };
    make("target", {"pos", "health", "vis"});
    make("no_vis", {"pos", "health"});
    make("enemy", {"main_script", "enemy", "health", "pos", "vis"});
    make("enemy_no_health", {"main_script", "enemy", "pos"});
    make("enemy_death_spawns", {"main_script", "enemy", "death_spawns"});
    make("enemy_no_script", {"enemy", "health"});
    make("spawner", {"main_script", "spawner"});
    make("spawner_eternal", {"main_script", "spawner"})->spawner->eternal = true;
    make("carrier", {"main_script"})->extra.set("picked_enemies", Table::make());
    make("tunnel", {"main_script", "tunnel"});
    make("graveyard", {"graveyard"});
    make("modifier", {"modifier"});
    make("tower", {"tower"});
    // Belongs to two persistent lists at once, which shows that being in one does not shut an
    // entity out of the other.
    make("stubborn", {"tower", "graveyard"});
}

std::set<EntityId> keys(const EntityMap& list) {
    std::set<EntityId> ids;
    for (const auto& [id, e] : list) ids.insert(id);
    return ids;
}

// A system between the two that refuses removals of entities marked "keep".
struct SsoSystems : ::testing::Test {
    // Declared before `stage`, whose store points to it: members are destroyed in reverse order,
    // so the index outlives the store using it.
    SpatialIndex index;
    TestStage stage{{&register_components, &register_fixture_templates}};
    SystemTable systems;

    void SetUp() override {
        System keeper;
        keeper.name = "keeper";
        // Returning false refuses the removal. The pending mark has to be cleared as well, since
        // `sso` leaves out entities that are queued for removal and would go on skipping the one
        // kept.
        keeper.on_remove = [](const EntityPtr& e, Store&) {
            if (!e->extra.get("keep").truthy()) return true;
            e->pending_removal = false;
            return false;
        };
        // The keeper comes before `sso_post` in the order below, so its refusal is given before
        // the persistent lists would drop the entity.
        systems = {
            {"sso", make_sso_system(stage.hub)}, {"keeper", keeper}, {"sso_post", make_sso_post_system(stage.hub)}};
        stage.store.visible_coords = {.left = 0, .right = 1000, .bottom = 0, .top = 700};
        // Must be set before `start`: the systems act only with an index, and init already empties
        // the persistent lists.
        stage.store.services.index = &index;
        stage.start(systems, {"sso", "keeper", "sso_post"});
    }
    EntityPtr spawn_at(std::string_view name, double x, double y) {
        EntityPtr e = stage.db.create_entity(name);
        e->pos->x = x;
        e->pos->y = y;
        stage.sim.queue_insert_entity(e);
        return e;
    }
    // Returns a set, so tests don't depend on the order `filter` gives; an entity found twice
    // would not show up here.
    std::set<EntityId> targets_near(double x, double y, double radius) {
        std::vector<EntityPtr> out;
        index.filter(out, Name(SSO_TARGETS), x, y, radius);
        std::set<EntityId> ids;
        for (const EntityPtr& e : out) ids.insert(e->id);
        return ids;
    }
    const EntityMap& list(std::string_view name) { return index.get_p_list(Name(name)); }
};

TEST_F(SsoSystems, TargetsHoldTheSearchableEntitiesOfTheTickStart) {
    const EntityPtr inside = spawn_at("target", 500, 300);
    const EntityPtr beyond = spawn_at("target", -400, 1200);  // outside the visible rectangle
    spawn_at("no_vis", 500, 300);
    stage.ticks(1);
    EXPECT_TRUE(index.is_all_entities(stage.store.entities));
    EXPECT_EQ(targets_near(500, 300, 10), (std::set<EntityId>{inside->id}));
    // At (-400, 1200) the entity lies outside the 1000 by 700 rectangle in both directions, yet a
    // search there must still find it.
    EXPECT_EQ(targets_near(-400, 1200, 10), (std::set<EntityId>{beyond->id}));

    // Queued for removal during the tick: still listed until the next rebuild.
    stage.sim.queue_remove_entity(inside);
    // In the world during the tick: listed from the next rebuild on.
    const EntityPtr late = stage.db.create_entity("target");
    late->pos->x = 500;
    late->pos->y = 300;
    stage.sim.insert_entity(late);
    EXPECT_EQ(targets_near(500, 300, 10), (std::set<EntityId>{inside->id}));
    stage.ticks(1);
    EXPECT_EQ(targets_near(500, 300, 10), (std::set<EntityId>{late->id}));
}

TEST_F(SsoSystems, AnEntityKeptAfterItsRemovalWasAskedForComesBackToTheTargets) {
    const EntityPtr e = spawn_at("target", 100, 100);
    e->extra.set("keep", true);
    stage.ticks(1);
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    // Asserts first that the keeper really held the entity in the world; otherwise the check of
    // the targets would say nothing about a refused removal.
    ASSERT_TRUE(stage.in_world(e));
    EXPECT_EQ(targets_near(100, 100, 5), (std::set<EntityId>{e->id}));
}

TEST_F(SsoSystems, AliveEnemiesGoByComponents) {
    struct Case {
        const char* name;
        bool listed;
    };
    // The unlisted cases each miss one condition: `enemy_no_health` has neither `health` nor
    // `death_spawns`, `enemy_no_script` lacks `main_script`, `spawner_eternal` is ruled out by its
    // flag, and `target` has no `main_script` either.
    const Case cases[] = {
        {"enemy", true},
        {"enemy_no_health", false},
        {"enemy_death_spawns", true},
        {"enemy_no_script", false},
        {"spawner", true},
        {"spawner_eternal", false},
        {"carrier", true},
        {"tunnel", true},
        {"target", false},
    };
    std::set<EntityId> expected;
    for (const Case& c : cases) {
        const EntityPtr e = stage.db.create_entity(c.name);
        if (!e->pos) e->pos = Ref<Pos>::make();
        stage.sim.queue_insert_entity(e);
        if (c.listed) expected.insert(e->id);
        // The predicate is asked before the entity enters the world, as it depends on components
        // alone; the list is compared after the tick, so both must agree.
        EXPECT_EQ(is_alive_enemies_member(*e), c.listed) << c.name;
    }
    stage.ticks(1);
    EXPECT_EQ(keys(list(SSO_ALIVE_ENEMIES)), expected);
}

TEST_F(SsoSystems, ADeadEnemyStaysListedUntilItLeaves) {
    const EntityPtr e = spawn_at("enemy", 10, 10);
    stage.ticks(1);
    e->health->dead = true;
    stage.ticks(1);
    EXPECT_TRUE(list(SSO_ALIVE_ENEMIES).contains(e->id));
    stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    EXPECT_FALSE(list(SSO_ALIVE_ENEMIES).contains(e->id));
}

TEST_F(SsoSystems, PersistentListsFollowInsertionsAndRemovals) {
    const EntityPtr grave = stage.spawn("graveyard");
    const EntityPtr mod = stage.spawn("modifier");
    const EntityPtr tower = stage.spawn("tower");
    const EntityPtr kept = stage.spawn("stubborn");
    kept->extra.set("keep", true);
    stage.ticks(1);
    EXPECT_EQ(keys(list(SSO_GRAVEYARDS)), (std::set<EntityId>{grave->id, kept->id}));
    EXPECT_EQ(keys(list(SSO_MODIFIERS)), (std::set<EntityId>{mod->id}));
    EXPECT_EQ(keys(list(SSO_TOWERS)), (std::set<EntityId>{tower->id, kept->id}));

    // All four are queued alike, but `kept` carries the "keep" mark and so stays in both of its
    // lists, while the other three leave theirs.
    for (const EntityPtr& e : {grave, mod, tower, kept}) stage.sim.queue_remove_entity(e);
    stage.ticks(1);
    // A refused removal keeps the entity listed.
    EXPECT_EQ(keys(list(SSO_GRAVEYARDS)), (std::set<EntityId>{kept->id}));
    EXPECT_TRUE(list(SSO_MODIFIERS).empty());
    EXPECT_EQ(keys(list(SSO_TOWERS)), (std::set<EntityId>{kept->id}));
}

TEST_F(SsoSystems, InitEmptiesAndDestroyReleases) {
    stage.spawn("tower");
    stage.ticks(1);
    // A restart begins with empty lists.
    stage.start(systems, {"sso", "keeper", "sso_post"});
    EXPECT_TRUE(list(SSO_TOWERS).empty());

    EntityPtr tower = stage.spawn("tower");
    EntityPtr target = spawn_at("target", 1, 1);
    stage.ticks(1);
    // Both lists must be filled here, or finding them empty after `destroy` would prove nothing.
    ASSERT_EQ(list(SSO_TOWERS).size(), 1u);
    ASSERT_EQ(targets_near(1, 1, 5).size(), 1u);
    // Weak pointers watch the entities without owning them. Once the store's map and the two local
    // pointers let go, they expire only if the index holds no owning pointer of its own.
    const std::weak_ptr<Entity> held_tower = tower.shared();
    const std::weak_ptr<Entity> held_target = target.shared();
    stage.sim.destroy();
    EXPECT_TRUE(list(SSO_TOWERS).empty());
    EXPECT_FALSE(index.is_all_entities(stage.store.entities));
    EXPECT_TRUE(targets_near(1, 1, 5).empty());
    // Nothing in the index keeps an entity of the ended run alive.
    stage.store.entities.clear();
    tower.reset();
    target.reset();
    EXPECT_TRUE(held_tower.expired());
    EXPECT_TRUE(held_target.expired());
}

TEST(SsoSystemsWithoutIndex, TheOrderLeavesTheirPlacesEmptyAndEverythingScans) {
    TestStage stage{{&register_components, &register_fixture_templates}};
    const SystemTable systems{{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}};
    // Empty names stand for places in the order with no system, as the game leaves them when there
    // is no index.
    stage.start(systems, {"", "", ""});
    const EntityPtr e = stage.db.create_entity("target");
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    EXPECT_EQ(live_index(stage.store), nullptr);
    // With no live index the search scans the store's entities; the new target's default position
    // lies within 1 of the origin.
    EXPECT_EQ(entities_in_range(stage.store, {0, 0}, 1).size(), 1u);
    // Listed in the order yet without an index, they do nothing.
    stage.start(systems, {"sso", "sso_post"});
    stage.sim.queue_insert_entity(stage.db.create_entity("target"));
    stage.ticks(2);
    // One, not two: the second `start` began a new run, so the target of the first is no longer
    // counted.
    EXPECT_EQ(entities_in_range(stage.store, {0, 0}, 1).size(), 1u);
}

}  // namespace
}  // namespace zq
