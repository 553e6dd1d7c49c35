/*
 * Checks where death spawns stand, what they take over from the dead unit and when nothing is
 * made. The fixture creates a dead unit at a known place, lane and node; each test adjusts its
 * `death_spawns`, calls do_death_spawns and reads the store's queue of pending inserts. The
 * effect, when there is one, comes first in that queue and the spawns follow in order. Tests that
 * call twice clear the queue in between.
 */
#include "framework/script/death_spawns.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The young exist in two forms, one with a path and one without, so that both branches of the path
// handling can be reached by changing the spawn name.
void register_fixture_templates(EntityDb& db) {
    EntityPtr mother = db.register_t("enemy_mother");
    db.add_comps(mother, {"pos", "render", "nav_path", "health", "death_spawns"});
    mother->death_spawns->name = "enemy_young";
    db.add_comps(db.register_t("enemy_young"), {"pos", "render", "nav_path"});
    db.add_comps(db.register_t("decal_young"), {"pos", "render"});
    db.add_comps(db.register_t("fx_burst"), {"pos", "render"});
}

struct DeathSpawnsTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    EntityPtr dead;

    void SetUp() override {
        stage.start({}, {});
        // Lets the clock run before the unit dies, so the start time of the effect is compared
        // with a later tick than the first.
        stage.ticks(3);
        // The unit is created but never inserted into the world; do_death_spawns needs just its
        // components.
        dead = stage.db.create_entity("enemy_mother");
        dead->pos->x = 300;
        dead->pos->y = 200;
        dead->nav_path->pi = 2;
        dead->nav_path->spi = 2;
        dead->nav_path->ni = 50;
    }
    // Looks through `dead` on each call, so it stays right after a test replaces the unit.
    DeathSpawns& spawns() { return *dead->death_spawns; }
    // Returns a copy of the list. Its pointers still lead to the queued entities, so they outlive
    // a later clear of the queue.
    std::vector<EntityPtr> queued() const { return stage.store.pending_inserts; }
};

TEST_F(DeathSpawnsTest, SpawnsStandOnTheLanesAndNodesOfTheirRow) {
    struct Place {
        double spi, ni;
    };
    struct Case {
        double quantity, spread;
        std::vector<Place> places;
    };
    // The first row holds two spawns and later rows three, because floor(i / 3) steps at i = 3.
    // With 8 spawns and s = 2 from node 50: spawns 1 and 2 stand at 52, 3 to 5 at 50 + 2 - 4 = 48,
    // 6 to 8 at 50 + 2 - 8 = 44. Lanes start one past the dead unit's lane and wrap from 3 to 1.
    const std::vector<Case> cases = {
        {3, 4, {{3, 54}, {1, 54}, {2, 46}}},
        {3, 0, {{2, 52}, {2, 52}, {2, 52}}},
        {8, 2, {{3, 52}, {1, 52}, {2, 48}, {3, 48}, {1, 48}, {2, 44}, {3, 44}, {1, 44}}},
        {1, 60, {{3, 110}}},
        // Far behind the dead unit the node leaves the path's start; node positions clamp it.
        {6, 30, {{3, 80}, {1, 80}, {2, 20}, {3, 20}, {1, 20}, {2, -40}}},
    };
    for (const Case& c : cases) {
        // Without this the spawns of the previous row would still be counted.
        stage.store.pending_inserts.clear();
        spawns().quantity = c.quantity;
        spawns().spread_nodes = c.spread;
        do_death_spawns(stage.store, dead);
        const std::vector<EntityPtr> made = queued();
        ASSERT_EQ(made.size(), c.places.size()) << c.quantity << " " << c.spread;
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->template_name.view(), "enemy_young");
            EXPECT_EQ(made[i]->nav_path->pi, 2) << i;
            EXPECT_EQ(made[i]->nav_path->spi, c.places[i].spi) << c.spread << " spawn " << i + 1;
            EXPECT_EQ(made[i]->nav_path->ni, c.places[i].ni) << c.spread << " spawn " << i + 1;
        }
    }
}

TEST_F(DeathSpawnsTest, EffectAndSpawnsTakeThePlaceMirrorAndAnimation) {
    spawns().quantity = 2;
    spawns().fx = Name("fx_burst");
    spawns().fx_flip_to_source = true;
    spawns().spawn_animation = Name("raise");
    // Expected on the spawns alone: they stand at (305, 197) while the effect stays at (300, 200).
    spawns().offset = Vec2{5, -3};
    dead->render->sprites[0]->flip_x = true;
    do_death_spawns(stage.store, dead);

    const std::vector<EntityPtr> made = queued();
    ASSERT_EQ(made.size(), 3u);
    const EntityPtr& fx = made[0];
    EXPECT_EQ(fx->template_name.view(), "fx_burst");
    EXPECT_EQ(fx->pos->x, 300);
    EXPECT_EQ(fx->pos->y, 200);
    EXPECT_TRUE(fx->render->sprites[0]->flip_x);
    EXPECT_EQ(fx->render->sprites[0]->ts, stage.store.tick_ts);
    // Starts at 1 to pass over the effect at index 0.
    for (std::size_t i = 1; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->pos->x, 305);
        EXPECT_EQ(made[i]->pos->y, 197);
        EXPECT_TRUE(made[i]->render->sprites[0]->flip_x);
        EXPECT_EQ(made[i]->render->sprites[0]->name.view(), "raise");
    }
    // Every spawn has a position of its own, apart from the dead unit's.
    EXPECT_FALSE(made[1]->pos == dead->pos);
    EXPECT_FALSE(made[1]->pos == made[2]->pos);
    made[1]->pos->x = 0;
    EXPECT_EQ(dead->pos->x, 300);
}

TEST_F(DeathSpawnsTest, EffectKeepsItsOwnMirrorWithoutFlipToSource) {
    // With no spawns the effect is the sole entry in the queue.
    spawns().quantity = 0;
    spawns().fx = Name("fx_burst");
    dead->render->sprites[0]->flip_x = true;
    do_death_spawns(stage.store, dead);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_FALSE(queued()[0]->render->sprites[0]->flip_x);
}

TEST_F(DeathSpawnsTest, SpawnsWithoutAPathKeepOnlyThePlace) {
    spawns().name = "decal_young";
    spawns().quantity = 2;
    // Has no effect here, since the path step is skipped when the spawn has no `nav_path`.
    spawns().spread_nodes = 4;
    do_death_spawns(stage.store, dead);
    ASSERT_EQ(queued().size(), 2u);
    for (const EntityPtr& e : queued()) {
        EXPECT_FALSE(e->nav_path);
        EXPECT_EQ(e->pos->x, 300);
    }
    // A dead unit off any path leaves the spawns' own path untouched.
    stage.store.pending_inserts.clear();
    spawns().name = "enemy_young";
    // Empties the component, so there is no lane or node to hand over.
    dead->nav_path = {};
    do_death_spawns(stage.store, dead);
    ASSERT_EQ(queued().size(), 2u);
    // Node 1 is what the spawn had on creation; a copied path would give 50 + 4 = 54.
    EXPECT_EQ(queued()[0]->nav_path->ni, 1);
}

TEST_F(DeathSpawnsTest, NothingWithoutDeathSpawnsOrForAnUnknownTemplate) {
    dead->death_spawns = {};
    do_death_spawns(stage.store, dead);
    EXPECT_TRUE(queued().empty());

    // A new unit is needed because the first one has lost its `death_spawns`.
    dead = stage.db.create_entity("enemy_mother");
    spawns().name = "enemy_missing";
    spawns().quantity = 2;
    do_death_spawns(stage.store, dead);
    EXPECT_TRUE(queued().empty());
    // The missing template is skipped without a throw, but it leaves an error in the log.
    EXPECT_FALSE(stage.logs(LogLevel::error).empty());
}

}  // namespace
}  // namespace zq
