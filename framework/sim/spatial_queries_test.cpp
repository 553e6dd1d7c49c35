/*
 * Checks that the range and modifier queries give the same entities in the same order whether the
 * spatial index answers or the store is scanned. The fixture runs a small stage with `sso` and
 * `sso_post`, and `both` asks one query twice, clearing the store's index pointer for the second
 * run. Spawned entities are only queued, so a tick must pass before a query: it brings them into
 * the store and rebuilds the targets list. The tests then change entities without a further tick
 * to probe what the index may answer from its last rebuild.
 */
#include "framework/sim/spatial_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The three `no_` templates each lack one component that is_search_candidate demands, so a range
// search must skip them; `mod` is for the modifier queries.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("target"), {"pos", "health", "vis"});
    db.add_comps(db.register_t("no_vis"), {"pos", "health"});
    db.add_comps(db.register_t("no_health"), {"pos", "vis"});
    db.add_comps(db.register_t("no_pos"), {"health", "vis"});
    db.add_comps(db.register_t("mod"), {"modifier"});
}

// A stage whose index the test can switch off between two identical queries.
struct SpatialQueries : ::testing::Test {
    SpatialIndex index;  // outlives the run, whose end releases it
    TestStage stage{{&register_components, &register_fixture_templates}};

    void SetUp() override {
        // rebuild_targets spans its list over this rectangle, here 1364 by 768. Tests also place
        // entities outside it, and those must be found too.
        stage.store.visible_coords = {.left = -170, .right = 1194, .bottom = 0, .top = 768};
        stage.store.services.index = &index;
        stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                    {"sso", "sso_post"});
    }
    // Queues the entity; it is in no query's answer before the next tick. A template without `pos`
    // ignores x and y.
    EntityPtr spawn_at(std::string_view name, double x, double y) {
        EntityPtr e = stage.db.create_entity(name);
        if (e->pos) {
            e->pos->x = x;
            e->pos->y = y;
        }
        stage.sim.queue_insert_entity(e);
        return e;
    }
    // The same query with the index and with a scan.
    template <class Query>
    std::pair<std::vector<EntityId>, std::vector<EntityId>> both(Query query) {
        // Were the index not live, both runs would scan and agree without testing anything.
        EXPECT_NE(live_index(stage.store), nullptr);
        std::vector<EntityId> indexed = ids_of(query());
        // With no index set the queries fall back to the scan. The pointer is put back afterwards,
        // since the `sso_post` hooks skip the lists while it is null. The query runs twice, so
        // whatever its lambda records is recorded twice.
        stage.store.services.index = nullptr;
        std::vector<EntityId> scanned = ids_of(query());
        stage.store.services.index = &index;
        return {indexed, scanned};
    }
};

TEST_F(SpatialQueries, IndexAndScanAgreeOnRandomStages) {
    // A fixed seed repeats the same stage and queries, so a reported query number can be run
    // again.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> px(-900, 2100);
    std::uniform_real_distribution<double> py(-700, 1500);
    std::uniform_real_distribution<double> pr(0, 450);
    std::uniform_int_distribution<int> kind(0, 9);
    const char* names[] = {"no_vis", "no_health", "no_pos"};
    std::vector<EntityPtr> all;
    for (int i = 0; i < 400; ++i) {
        // Kinds 0 to 6 become searchable targets, about 70 percent; 7, 8 and 9 pick from `names`.
        // Kind 0 also rounds x to a multiple of 64: 100 / 64 is 1.56, rounds to 2 and gives 128.
        const int k = kind(rng);
        // Mostly searchable entities; some on cell-like round coordinates.
        const double x = k == 0 ? std::round(px(rng) / 64) * 64 : px(rng);
        all.push_back(spawn_at(k < 7 ? "target" : names[k - 7], x, py(rng)));
    }
    stage.ticks(1);
    // Queued for removal after the rebuild: still listed, skipped both ways.
    for (std::size_t i = 0; i < all.size(); i += 9) stage.sim.queue_remove_entity(all[i]);

    int nonempty = 0;
    for (int q = 0; q < 400; ++q) {
        Vec2 centre{px(rng), py(rng)};
        double radius = pr(rng);
        if (q % 5 == 0) {
            // Exactly on the boundary of a listed entity.
            const EntityPtr& e = all[static_cast<std::size_t>(q) % all.size()];
            if (e->pos) {
                // The offset (30, -40) puts the entity 50 away, since 900 + 1600 = 2500, so
                // inclusive comparison and cell choice are tried at the very edge. Entities
                // without a position leave the random circle as it was.
                centre = {e->pos->x + 30, e->pos->y - 40};
                radius = 50;
            }
        }
        // An empty EntityTest accepts whatever is in range; the other one drops ids that leave 1
        // when divided by 4.
        const EntityTest test =
            q % 3 == 0 ? EntityTest{} : EntityTest([](const EntityPtr& e) { return e->id % 4 != 1; });
        const auto [indexed, scanned] = both([&] { return entities_in_range(stage.store, centre, radius, test); });
        ASSERT_EQ(indexed, scanned) << "query " << q << " at " << centre.x << "," << centre.y << " r " << radius;
        if (!indexed.empty()) ++nonempty;
    }
    // Two empty answers also agree, so over half of the 400 queries must find an entity for the
    // comparison to mean much.
    EXPECT_GT(nonempty, 200) << "the queries should mostly find something";
}

TEST_F(SpatialQueries, CandidatesAndRangeBothWays) {
    const EntityPtr centre_hit = spawn_at("target", 100, 100);
    const EntityPtr on_boundary = spawn_at("target", 160, 180);  // 100 away: 60, 80
    const EntityPtr just_out = spawn_at("target", 100, 200.001);
    const EntityPtr far_outside = spawn_at("target", -2000, -2000);
    const EntityPtr no_vis = spawn_at("no_vis", 100, 100);
    const EntityPtr no_health = spawn_at("no_health", 100, 100);
    const EntityPtr no_pos = spawn_at("no_pos", 0, 0);
    const EntityPtr leaving = spawn_at("target", 110, 100);
    stage.ticks(1);
    // Queued after the tick, so the index still offers it. It stands 10 from the main centre, yet
    // appears in none of the expected lists because in_search_range rejects pending removals.
    stage.sim.queue_remove_entity(leaving);

    struct Case {
        Vec2 centre;
        double radius;
        std::vector<EntityId> expected;
    };
    // Radius -1 needs the explicit sign check: its square is 1, which would let in `centre_hit` at
    // distance 0. The far entity is exactly 10 from (-2000, -1990), and an infinite radius reaches
    // it outside the visible rectangle while still skipping incomplete entities.
    const Case cases[] = {
        {{100, 100}, 100, {centre_hit->id, on_boundary->id}},
        {{100, 100}, 0, {centre_hit->id}},
        {{100, 100}, -1, {}},
        {{100, 100}, std::nan(""), {}},
        {{-2000, -1990}, 10, {far_outside->id}},
        {{0, 0}, INFINITY, {centre_hit->id, on_boundary->id, just_out->id, far_outside->id}},
    };
    for (const Case& c : cases) {
        const auto [indexed, scanned] = both([&] { return entities_in_range(stage.store, c.centre, c.radius); });
        EXPECT_EQ(indexed, c.expected) << c.centre.x << "," << c.centre.y << " r " << c.radius;
        EXPECT_EQ(scanned, c.expected) << c.centre.x << "," << c.centre.y << " r " << c.radius;
    }
}

// The test sees the candidates in range once each, in id order either way,
// whatever cells they sit in: a test that draws random numbers draws alike.
TEST_F(SpatialQueries, TestSeesCandidatesInRangeInIdOrder) {
    // The first entity created is the farthest from the centre, about 212 away against 198 and
    // 140, so an order by distance or by cell would differ from the order by id.
    const EntityPtr a = spawn_at("target", 300, 300);
    const EntityPtr b = spawn_at("target", 10, 10);
    const EntityPtr c = spawn_at("target", 150, 10);
    spawn_at("target", 900, 10);
    spawn_at("no_vis", 10, 10);
    stage.ticks(1);
    std::vector<EntityId> seen;
    const auto [indexed, scanned] = both([&] {
        return entities_in_range(stage.store, {150, 150}, 250, [&](const EntityPtr& e) {
            seen.push_back(e->id);
            return e != b;
        });
    });
    // Three ids from the indexed run, then the same three from the scan. `b` is among them because
    // the test is asked about it before refusing it.
    EXPECT_EQ(seen, (std::vector<EntityId>{a->id, b->id, c->id, a->id, b->id, c->id}));
    EXPECT_EQ(indexed, (std::vector<EntityId>{a->id, c->id}));
    EXPECT_EQ(scanned, indexed);
}

// The inner search starts while the outer one is still walking its buffer. Indexed searches take a
// buffer set per nesting depth; with a single set the inner one would clear the outer's remaining
// candidates.
TEST_F(SpatialQueries, ASearchInsideATestLeavesTheOuterSearchWhole) {
    std::vector<EntityPtr> near;
    for (int i = 0; i < 6; ++i) near.push_back(spawn_at("target", 100 + 40 * i, 100));
    const EntityPtr far = spawn_at("target", 900, 600);
    stage.ticks(1);
    std::vector<EntityId> inner;
    const auto [indexed, scanned] = both([&] {
        return entities_in_range(stage.store, {200, 100}, 200, [&](const EntityPtr&) {
            for (const EntityPtr& e : entities_in_range(stage.store, {900, 600}, 5)) inner.push_back(e->id);
            return true;
        });
    });
    EXPECT_EQ(indexed, ids_of(near));
    EXPECT_EQ(scanned, indexed);
    // The outer test runs for six entities in each of two runs, so the inner search finds `far` 12
    // times.
    EXPECT_EQ(inner, std::vector<EntityId>(2 * near.size(), far->id));
}

// The `sso` system lists the entities in id order; a list filled in any
// other order, or holding an entity twice, must still give the scan's answer.
TEST_F(SpatialQueries, IdOrderAndRepeatsWhateverTheInsertionOrder) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(-300, 1300);
    std::uniform_real_distribution<double> py(-100, 900);
    std::vector<EntityPtr> all;
    for (int i = 0; i < 60; ++i) all.push_back(spawn_at("target", px(rng), py(rng)));
    stage.ticks(1);
    struct Fill {
        const char* what;
        bool shuffled;
        bool repeat;
    };
    for (const Fill fill : {Fill{"in id order", false, false}, Fill{"shuffled", true, false},
                            Fill{"with a repeat", false, true}, Fill{"shuffled, with a repeat", true, true}}) {
        std::vector<EntityPtr> order = all;
        if (fill.shuffled) std::shuffle(order.begin(), order.end(), rng);
        // The copy of the middle handle goes after the last one, so even the unshuffled list stops
        // ascending by id.
        if (fill.repeat) order.push_back(order[order.size() / 2]);
        // Fills the targets list by hand in the chosen order. Resetting with the store's own table
        // keeps the index live for `both`, and no tick may follow, as `sso` would rebuild the list
        // in its own order.
        index.reset(stage.store.entities);
        SpatialIndex::PositionalList& list = index.create(Name(SSO_TARGETS), -170, 0, 1364, 768);
        for (const EntityPtr& e : order) index.insert(list, e->pos->x, e->pos->y, e);
        for (int q = 0; q < 60; ++q) {
            const Vec2 centre{px(rng), py(rng)};
            // Radii run from 0 to 280 in steps of 40.
            const double radius = 40.0 * (q % 8);
            const auto [indexed, scanned] = both([&] { return entities_in_range(stage.store, centre, radius); });
            ASSERT_EQ(indexed, scanned) << fill.what << ", query " << q;
        }
    }
}

TEST_F(SpatialQueries, AMoveAfterTheRebuildIsTestedAtTheNewPosition) {
    const EntityPtr walker = spawn_at("target", 100, 100);
    stage.ticks(1);
    // The index still offers the walker from the cells around (100, 100), but the range test reads
    // its present x of 900 and refuses it.
    walker->pos->x = 900;
    const auto [indexed, scanned] = both([&] { return entities_in_range(stage.store, {100, 100}, 50); });
    EXPECT_TRUE(indexed.empty());
    EXPECT_TRUE(scanned.empty());
}

TEST_F(SpatialQueries, OtherTablesAreScanned) {
    spawn_at("target", 10, 10);
    stage.ticks(1);
    EntityMap some;
    const EntityPtr loose = stage.db.create_entity("target");
    // This table is not the store's, so it must be scanned although the index is live. The spawned
    // target is 14.1 from the origin, outside the radius of 10; an answer from the index would
    // miss `loose`.
    some[loose->id] = loose;
    EXPECT_EQ(ids_of(entities_in_range(stage.store, some, {0, 0}, 10)), (std::vector<EntityId>{loose->id}));
}

TEST_F(SpatialQueries, ModifiersOfATargetBothWays) {
    std::vector<EntityId> on_seven;
    for (int i = 0; i < 6; ++i) {
        EntityPtr m = stage.db.create_entity("mod");
        // Even rounds point at 7, odd ones at 8. modifiers_on only compares `target_id` and never
        // looks the target up.
        m->modifier->target_id = i % 2 == 0 ? 7 : 8;
        stage.sim.queue_insert_entity(m);
        if (i % 2 == 0) on_seven.push_back(m->id);
    }
    EntityPtr untargeted = stage.db.create_entity("mod");
    stage.sim.queue_insert_entity(untargeted);
    stage.ticks(1);
    // A modifier counts until it has really left the store.
    stage.sim.queue_remove_entity(stage.store.entities.at(on_seven.front()));

    const auto [indexed, scanned] = both([&] { return modifiers_on(stage.store, 7); });
    EXPECT_EQ(indexed, on_seven);
    EXPECT_EQ(scanned, on_seven);
    // An empty target is a key like any other: it finds the modifiers that point at nothing, not
    // all of them.
    const auto [none_indexed, none_scanned] = both([&] { return modifiers_on(stage.store, std::nullopt); });
    EXPECT_EQ(none_indexed, (std::vector<EntityId>{untargeted->id}));
    EXPECT_EQ(none_scanned, (std::vector<EntityId>{untargeted->id}));

    // This tick carries out the queued removal, so the first id drops out of the answer.
    stage.ticks(1);
    EXPECT_EQ(ids_of(modifiers_on(stage.store, 7)), (std::vector<EntityId>(on_seven.begin() + 1, on_seven.end())));
}

// Modifiers enter, leave and are pointed at other targets in place, as
// upgrades and stage scripts do; the index must answer as the scan does
// for every target at once, with no tick between.
TEST_F(SpatialQueries, ModifiersFollowTheirTargetsAsTheyChange) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> target(0, 5);  // 0: no target
    // 0 gives no target and 1 to 5 give ids 101 to 105; so few keys make modifiers share targets
    // often.
    const auto pick = [&]() -> std::optional<EntityId> {
        const int t = target(rng);
        return t == 0 ? std::nullopt : std::optional<EntityId>(100 + t);
    };
    std::vector<EntityPtr> mods;
    // Compares all six keys, so a modifier left under its old target shows as well as one absent
    // from its new one. A failed ASSERT here leaves only the lambda, and the rounds go on.
    const auto check = [&](const char* when, int round) {
        for (int t = 0; t <= 5; ++t) {
            const std::optional<EntityId> key = t == 0 ? std::nullopt : std::optional<EntityId>(100 + t);
            const auto [indexed, scanned] = both([&] { return modifiers_on(stage.store, key); });
            ASSERT_EQ(indexed, scanned) << when << ", round " << round << ", target " << t;
        }
    };
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 3; ++i) {
            EntityPtr m = stage.db.create_entity("mod");
            m->modifier->target_id = pick();
            stage.sim.queue_insert_entity(m);
            mods.push_back(m);
        }
        if (round % 3 == 2 && !mods.empty()) {
            const std::size_t gone = static_cast<std::size_t>(rng()) % mods.size();
            stage.sim.queue_remove_entity(mods[gone]);
            // Dropped from `mods` too, so later moves touch only modifiers still in the stage.
            mods.erase(mods.begin() + static_cast<std::ptrdiff_t>(gone));
        }
        stage.ticks(1);
        check("after the tick", round);
        // Pointed elsewhere in place: gone from the old target at once.
        for (int i = 0; i < 4 && !mods.empty(); ++i) {
            const EntityPtr& m = mods[static_cast<std::size_t>(rng()) % mods.size()];
            const std::optional<EntityId> before = m->modifier->target_id;
            m->modifier->target_id = pick();
            // Skipped when there was no old target or the draw gave the same one again, as then
            // the modifier rightly stays where it was.
            if (before && m->modifier->target_id != before) {
                const std::vector<EntityId> on_old = ids_of(modifiers_on(stage.store, before));
                ASSERT_EQ(std::count(on_old.begin(), on_old.end(), m->id), 0) << "round " << round;
            }
            check("at once after the move", round);
        }
    }
}

TEST(SpatialQueriesLive, TheIndexServesOnlyWhileBuiltFromTheStore) {
    SpatialIndex index;
    TestStage stage{{&register_components, &register_fixture_templates}};
    stage.store.services.index = &index;
    // Set but never built (no `sso` in the order): the queries scan.
    stage.start({{"sso_post", make_sso_post_system(stage.hub)}}, {"", "sso_post"});
    stage.ticks(1);
    // The init of `sso_post` clears the persistent lists but does not tie the index to the store's
    // entities; only the rebuild in `sso` does.
    EXPECT_EQ(live_index(stage.store), nullptr);

    stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                {"sso", "sso_post"});
    stage.ticks(1);
    EXPECT_EQ(live_index(stage.store), &index);
    // The end of the run releases it.
    stage.sim.destroy();
    EXPECT_EQ(live_index(stage.store), nullptr);

    stage.store.services.index = nullptr;
    EXPECT_EQ(live_index(stage.store), nullptr);
}

}  // namespace
}  // namespace zq
