#include "framework/engine/spatial_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <vector>

namespace zq {
namespace {

const Name targets{"targets"};

EntityPtr make_entity(EntityId id) {
    EntityPtr e = EntityPtr::make();
    e->id = id;
    return e;
}

std::set<EntityId> id_set(const std::vector<EntityPtr>& list) {
    std::set<EntityId> ids;
    for (const EntityPtr& e : list) ids.insert(e->id);
    return ids;
}

// The ids of the handles a query's stretches hold, in their order.
std::vector<EntityId> stretch_ids(const SpatialIndex& index, double x, double y, double r) {
    std::vector<std::span<const EntityPtr* const>> stretches;
    index.stretches(stretches, targets, x, y, r);
    std::vector<EntityId> ids;
    for (const auto& s : stretches) {
        for (const EntityPtr* e : s) ids.push_back((*e)->id);
    }
    return ids;
}

// Random queries over the stage and past it: two indexes built alike offer
// the same stretches and give the same walker answers.
void expect_same_answers(const SpatialIndex& reused, const SpatialIndex& fresh, std::mt19937& rng, std::size_t tick) {
    std::uniform_real_distribution<double> px(-300, 1500);
    std::uniform_real_distribution<double> py(-100, 900);
    std::uniform_real_distribution<double> pr(0, 260);
    for (int q = 0; q < 60; ++q) {
        const double x = px(rng);
        const double y = py(rng);
        const double r = pr(rng);
        ASSERT_EQ(stretch_ids(reused, x, y, r), stretch_ids(fresh, x, y, r)) << "tick " << tick << " query " << q;
        ASSERT_EQ(reused.has_walkers_near(targets, x, y, r), fresh.has_walkers_near(targets, x, y, r))
            << "tick " << tick << " query " << q;
    }
}

// The stage's visible rectangle: x -170..1194, y 0..768.
struct SpatialIndexGrid : ::testing::Test {
    EntityMap entities;
    SpatialIndex index;
    SpatialIndex::PositionalList* list = nullptr;

    void SetUp() override {
        index.reset(entities);
        list = &index.create(targets, -170, 0, 1364, 768);
    }
    EntityPtr put(EntityId id, double x, double y) {
        EntityPtr e = make_entity(id);
        entities[id] = e;
        index.insert(*list, x, y, e);
        return e;
    }
    std::set<EntityId> near(double x, double y, double radius) const {
        std::vector<EntityPtr> out;
        index.filter(out, targets, x, y, radius);
        return id_set(out);
    }
};

TEST_F(SpatialIndexGrid, FindsPointsOutsideTheRectangleAsAScanWould) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, y;
    };
    const Case cases[] = {
        {500, 400},      {-170, 0},    {1194, 768},               // inside and on the corners
        {-900, 300},     {2500, 300},  {500, -400}, {500, 1600},  // beyond each edge
        {-3000, -3000},  {5000, 4000},                            // beyond two edges
        {1e300, -1e300},                                          // beyond any cell arithmetic
    };
    EntityId id = 1;
    for (const Case& c : cases) put(id++, c.x, c.y);
    id = 1;
    for (const Case& c : cases) {
        EXPECT_TRUE(near(c.x, c.y, 1).contains(id)) << c.x << "," << c.y;
        EXPECT_TRUE(near(c.x + 30, c.y - 30, 50).contains(id)) << c.x << "," << c.y;
        EXPECT_TRUE(near(0, 0, inf).contains(id)) << c.x << "," << c.y;
        ++id;
    }
}

TEST_F(SpatialIndexGrid, ReturnsEveryPointWithinTheRadiusForRandomQueries) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(-1500, 2500);
    std::uniform_real_distribution<double> py(-1000, 1800);
    std::uniform_real_distribution<double> pr(0, 400);
    struct Point {
        EntityId id;
        double x, y;
    };
    std::vector<Point> points;
    for (EntityId id = 1; id <= 400; ++id) {
        points.push_back({id, px(rng), py(rng)});
        put(id, points.back().x, points.back().y);
    }
    for (int q = 0; q < 500; ++q) {
        const double x = px(rng);
        const double y = py(rng);
        const double r = pr(rng);
        const std::set<EntityId> found = near(x, y, r);
        for (const Point& p : points) {
            if ((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) <= r * r) {
                ASSERT_TRUE(found.contains(p.id)) << "query " << q << " missed " << p.id;
            }
        }
    }
}

TEST_F(SpatialIndexGrid, StretchesHoldWhatGatherAppendsInItsOrder) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> px(-1500, 2500);
    std::uniform_real_distribution<double> py(-1000, 1800);
    std::uniform_real_distribution<double> pr(0, 400);
    put(1, std::numeric_limits<double>::quiet_NaN(), 0);
    for (EntityId id = 2; id <= 300; ++id) put(id, px(rng), py(rng));
    for (int q = 0; q < 200; ++q) {
        const double x = px(rng);
        const double y = py(rng);
        const double r = pr(rng);
        std::vector<const EntityPtr*> gathered;
        index.gather(gathered, targets, x, y, r);
        std::vector<std::span<const EntityPtr* const>> stretches;
        index.stretches(stretches, targets, x, y, r);
        std::vector<const EntityPtr*> joined;
        for (const auto& s : stretches) joined.insert(joined.end(), s.begin(), s.end());
        ASSERT_EQ(joined, gathered) << "query " << q;
    }
}

TEST_F(SpatialIndexGrid, AnInsertAfterAQueryIsSeenByTheNext) {
    put(1, 100, 100);
    EXPECT_EQ(near(100, 100, 10), (std::set<EntityId>{1}));
    put(2, 102, 100);
    put(3, 900, 600);
    EXPECT_EQ(near(100, 100, 10), (std::set<EntityId>{1, 2}));
    EXPECT_EQ(near(900, 600, 10), (std::set<EntityId>{3}));
}

TEST_F(SpatialIndexGrid, NonFinitePointsAndRadii) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    put(1, 100, 100);
    put(2, nan, 100);  // no cell: offered to every query, the caller's own test decides
    put(3, inf, -inf);
    EXPECT_EQ(near(900, 700, 10), (std::set<EntityId>{2, 3}));
    EXPECT_EQ(near(100, 100, nan), (std::set<EntityId>{2, 3}));
    EXPECT_EQ(near(100, 100, -5), (std::set<EntityId>{2, 3}));
    EXPECT_EQ(near(nan, 0, 1), (std::set<EntityId>{1, 2, 3}));
    EXPECT_EQ(near(0, 0, inf), (std::set<EntityId>{1, 2, 3}));
}

TEST_F(SpatialIndexGrid, TestSeesIdAndEntity) {
    put(1, 10, 10);
    put(2, 12, 10);
    put(3, 14, 10);
    std::vector<EntityPtr> out;
    index.filter(out, targets, 10, 10, 20, [](EntityId id, const EntityPtr& e) { return id == e->id && id != 2; });
    EXPECT_EQ(id_set(out), (std::set<EntityId>{1, 3}));
}

TEST_F(SpatialIndexGrid, AFilterAppendsToWhatTheListHolds) {
    put(1, 10, 10);
    std::vector<EntityPtr> out{make_entity(99)};
    index.filter(out, targets, 10, 10, 5);
    EXPECT_EQ(id_set(out), (std::set<EntityId>{1, 99}));
}

TEST(SpatialIndex, ResetForgetsPositionalListsAndNotesTheTable) {
    EntityMap entities;
    EntityMap other;
    SpatialIndex index;
    EXPECT_FALSE(index.is_all_entities(entities));

    index.reset(entities);
    EXPECT_TRUE(index.is_all_entities(entities));
    EXPECT_FALSE(index.is_all_entities(other));
    SpatialIndex::PositionalList& list = index.create(targets, 0, 0, 100, 100);
    index.insert(list, 50, 50, make_entity(1));
    std::vector<EntityPtr> out;
    index.filter(out, Name("other"), 50, 50, 10);
    EXPECT_TRUE(out.empty()) << "a list never created holds nothing";

    // A second create of the same name starts it empty.
    SpatialIndex::PositionalList& again = index.create(targets, 0, 0, 100, 100);
    index.insert(again, 60, 60, make_entity(2));
    index.filter(out, targets, 50, 50, 20);
    EXPECT_EQ(id_set(out), (std::set<EntityId>{2}));

    // The next tick's reset: the list is gone until it is created again.
    index.reset(other);
    EXPECT_TRUE(index.is_all_entities(other));
    EXPECT_FALSE(index.is_all_entities(entities));
    out.clear();
    index.filter(out, targets, 50, 50, 20);
    EXPECT_TRUE(out.empty());

    index.reset();
    EXPECT_FALSE(index.is_all_entities(other));
}

TEST(SpatialIndex, PersistentListsKeepTheirIdentityAndReleaseEntities) {
    SpatialIndex index;
    EntityMap& towers = index.get_p_list(Name("towers"));
    EXPECT_TRUE(towers.empty());
    EXPECT_EQ(&index.get_p_list(Name("towers")), &towers);
    EXPECT_NE(&index.get_p_list(Name("modifiers")), &towers);

    EntityPtr tower = make_entity(4);
    towers[tower->id] = tower;
    // The positional lists' reset leaves the persistent ones alone.
    EntityMap entities;
    index.reset(entities);
    EXPECT_EQ(index.get_p_list(Name("towers")).size(), 1u);

    index.reset_p_lists();
    EXPECT_TRUE(towers.empty());
    EXPECT_EQ(&index.get_p_list(Name("towers")), &towers);

    // reset drops every handle, positional and persistent.
    std::weak_ptr<Entity> listed = tower.shared();
    towers[tower->id] = tower;
    index.insert(index.create(targets, 0, 0, 10, 10), 1, 1, tower);
    tower.reset();
    EXPECT_FALSE(listed.expired());
    index.reset();
    EXPECT_TRUE(listed.expired());
    EXPECT_TRUE(index.get_p_list(Name("towers")).empty());
}

// has_walkers_near must say yes exactly when gather offers an entity with
// `enemy` and `nav_path`: on a grid of one word a row and one of two words,
// with loose points, half-walkers (one component only) and odd radii.
TEST(SpatialIndex, HasWalkersNearWhenGatherOffersOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Grid {
        double w;
        bool loose_walker;
    };
    for (const Grid g : {Grid{1364, false}, Grid{6400, false}, Grid{6400, true}}) {
        EntityMap entities;
        SpatialIndex index;
        index.reset(entities);
        SpatialIndex::PositionalList& list = index.create(targets, -170, 0, g.w, 768);
        EXPECT_FALSE(index.has_walkers_near(targets, 100, 100, inf)) << "no walker inserted yet";
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> px(-500, g.w + 500);
        std::uniform_real_distribution<double> py(-300, 1100);
        std::uniform_real_distribution<double> pr(0, 300);
        for (EntityId id = 1; id <= 40; ++id) {
            EntityPtr e = make_entity(id);
            if (id % 5 == 0 || id % 5 == 1) e->enemy = Ref<Enemy>::make();
            if (id % 5 == 0 || id % 5 == 2) e->nav_path = Ref<NavPath>::make();
            const bool loose = id == 39 || (g.loose_walker && id == 40);
            index.insert(list, loose ? nan : px(rng), py(rng), e);
        }
        const auto offers_walker = [&](double x, double y, double r) {
            std::vector<const EntityPtr*> offered;
            index.gather(offered, targets, x, y, r);
            return std::ranges::any_of(offered, [](const EntityPtr* e) { return (*e)->enemy && (*e)->nav_path; });
        };
        for (int q = 0; q < 400; ++q) {
            const double x = px(rng);
            const double y = py(rng);
            const double r = q % 50 == 0 ? inf : q % 50 == 1 ? nan : q % 50 == 2 ? -1 : pr(rng);
            ASSERT_EQ(index.has_walkers_near(targets, x, y, r), offers_walker(x, y, r))
                << "grid " << g.w << " query " << q << " at " << x << "," << y << " r " << r;
        }
        EXPECT_FALSE(index.has_walkers_near(Name("other"), 100, 100, inf)) << "a list never created";
    }
}

// One index rebuilt as a stage does, its walkers sweeping across the grid,
// a loose one joining for a tick, none at all for another, the grid's
// height changing so rows past 64 hold some: has_walkers_near and the walker
// stretches must follow what gather offers now, not what last tick's build
// held.
TEST(SpatialIndex, HasWalkersNearFollowsTheWalkersAcrossRebuilds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Two words a row, then one: the grid's width scales every position.
    for (const double w : {6400.0, 1364.0}) {
        const double scale = w / 6400;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> pr(0, 300);
        std::uniform_real_distribution<double> qx(-600 * scale, 7000 * scale);
        std::vector<EntityPtr> pool;
        for (EntityId id = 1; id <= 30; ++id) {
            EntityPtr e = make_entity(id);
            if (id % 3 != 0) e->enemy = Ref<Enemy>::make();
            if (id % 3 != 1) e->nav_path = Ref<NavPath>::make();
            pool.push_back(e);
        }
        EntityMap entities;
        SpatialIndex index;
        for (int tick = 0; tick < 8; ++tick) {
            index.reset(entities);
            const double h = tick % 2 == 0 ? 768 : 6400;
            SpatialIndex::PositionalList& list = index.create(targets, 0, 0, w, h);
            std::uniform_real_distribution<double> py(-300, h + 400);
            const double band = (-500 + tick * 1000) * scale;
            std::uniform_real_distribution<double> px(band, band + 700 * scale);
            for (std::size_t i = 0; i < pool.size(); ++i) {
                const bool walker = pool[i]->enemy && pool[i]->nav_path;
                if (tick == 6 && walker) continue;
                const double x =
                    tick == 4 && i == 4 ? nan : walker ? px(rng) : (3000 + 60 * static_cast<double>(i)) * scale;
                index.insert(list, x, py(rng), pool[i]);
            }
            for (int q = 0; q < 150; ++q) {
                const double x = qx(rng);
                const double y = py(rng);
                const double r = q % 40 == 0 ? inf : q % 40 == 1 ? nan : q % 40 == 2 ? -1 : pr(rng);
                SCOPED_TRACE("width " + std::to_string(w) + " tick " + std::to_string(tick) + " query " +
                             std::to_string(q));
                std::vector<const EntityPtr*> offered;
                index.gather(offered, targets, x, y, r);
                const auto walking = [](const EntityPtr* e) { return (*e)->enemy && (*e)->nav_path; };
                ASSERT_EQ(index.has_walkers_near(targets, x, y, r), std::ranges::any_of(offered, walking))
                    << "at " << x << "," << y << " r " << r;
                // The walker stretches offer only what gather offers, and
                // every walker of it as often.
                std::vector<const EntityPtr*> walkers;
                index.for_each_walker_stretch(targets, x, y, r, [&](std::span<const EntityPtr* const> stretch) {
                    walkers.insert(walkers.end(), stretch.begin(), stretch.end());
                });
                std::ranges::sort(offered);
                std::ranges::sort(walkers);
                ASSERT_TRUE(std::ranges::includes(offered, walkers)) << "at " << x << "," << y << " r " << r;
                std::erase_if(offered, [&](const EntityPtr* e) { return !walking(e); });
                std::erase_if(walkers, [&](const EntityPtr* e) { return !walking(e); });
                ASSERT_EQ(walkers, offered) << "at " << x << "," << y << " r " << r;
            }
        }
        std::size_t visits = 0;
        index.for_each_walker_stretch(Name("other"), 100, 100, inf, [&](auto) { ++visits; });
        EXPECT_EQ(visits, 0U) << "a list never created";
    }
}

// A row of 100 columns takes two words: the columns either side of their seam.
TEST(SpatialIndex, HasWalkersNearAcrossTheWordsOfARow) {
    struct Case {
        double walker_x;  // column 63 spans x 3862..3926, column 64 3926..3990
        double x, radius;
        bool near;
    };
    const Case cases[] = {
        {3900, 3900, 1, true},   {3900, 3700, 170, true}, {3900, 4100, 180, true},  {3900, 4100, 170, false},
        {3950, 3950, 1, true},   {3950, 3700, 230, true}, {3950, 3700, 220, false}, {3950, 4300, 320, true},
        {100, 3000, 5000, true}, {6000, 5000, 990, true}, {6000, 5000, 900, false},
    };
    for (const Case& c : cases) {
        EntityMap entities;
        SpatialIndex index;
        index.reset(entities);
        SpatialIndex::PositionalList& list = index.create(targets, -170, 0, 6400, 768);
        EntityPtr walker = make_entity(1);
        walker->enemy = Ref<Enemy>::make();
        walker->nav_path = Ref<NavPath>::make();
        index.insert(list, c.walker_x, 100, walker);
        EXPECT_EQ(index.has_walkers_near(targets, c.x, 100, c.radius), c.near)
            << "walker " << c.walker_x << " query " << c.x << " r " << c.radius;
    }
}

// One index rebuilt tick after tick, as a stage does: over the same
// rectangle and over changed ones, with queries between inserts. Each
// tick's stretches must be what a fresh index makes of the same inserts.
TEST(SpatialIndex, ARebuiltListAnswersAsAFreshOne) {
    struct Rect {
        double x, y, w, h;
    };
    const Rect rects[] = {{-170, 0, 1364, 768}, {-170, 0, 1364, 768}, {0, 0, 6400, 768},
                          {-170, 0, 1364, 768}, {0, 0, 64, 64},       {-170, 0, 1364, 768}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> px(-400, 1600);
    std::uniform_real_distribution<double> py(-200, 1000);
    std::uniform_real_distribution<double> pr(0, 300);
    EntityMap entities;
    SpatialIndex reused;
    std::vector<EntityPtr> pool;
    for (EntityId id = 1; id <= 60; ++id) pool.push_back(make_entity(id));
    for (std::size_t tick = 0; tick < std::size(rects); ++tick) {
        const Rect& r = rects[tick];
        SpatialIndex fresh;
        reused.reset(entities);
        fresh.reset(entities);
        SpatialIndex::PositionalList& a = reused.create(targets, r.x, r.y, r.w, r.h);
        SpatialIndex::PositionalList& b = fresh.create(targets, r.x, r.y, r.w, r.h);
        const std::size_t count = 10 + tick * 9;
        for (std::size_t i = 0; i < count; ++i) {
            const double x = i % 17 == 5 ? nan : px(rng);
            const double y = py(rng);
            reused.insert(a, x, y, pool[i]);
            fresh.insert(b, x, y, pool[i]);
            if (i % 7 != 3) continue;
            // A query between inserts groups what is there so far.
            const double qx = px(rng);
            const double qy = py(rng);
            const double qr = pr(rng);
            ASSERT_EQ(stretch_ids(reused, qx, qy, qr), stretch_ids(fresh, qx, qy, qr)) << "tick " << tick << " insert " << i;
        }
        for (int q = 0; q < 40; ++q) {
            const double qx = px(rng);
            const double qy = py(rng);
            const double qr = pr(rng);
            ASSERT_EQ(stretch_ids(reused, qx, qy, qr), stretch_ids(fresh, qx, qy, qr)) << "tick " << tick << " query " << q;
        }
    }
}

// A rebuild keeps the last build's handles where the same entity comes
// again; one that shrinks, drops or reorders entities must still answer as a
// fresh index, and let go of the handles it no longer holds by its first query.
TEST(SpatialIndex, ARebuildOverOtherEntitiesAnswersAsAFreshOne) {
    std::vector<EntityPtr> pool;
    for (EntityId id = 1; id <= 9; ++id) pool.push_back(make_entity(id));
    struct Point {
        std::size_t entity;  // index into pool
        double x, y;
    };
    const std::vector<std::vector<Point>> ticks = {
        {{0, 10, 10}, {1, 200, 40}, {2, 400, 300}, {3, 30, 20}, {8, 35, 25}},
        {{0, 12, 10}, {1, 200, 40}, {2, 400, 300}, {3, 30, 20}, {8, 35, 25}},  // moved within its cell
        {{0, 12, 10}, {1, 200, 40}, {2, 400, 300}, {3, 90, 20}, {8, 35, 25}},  // one into the next cell
        {{0, 10, 10}, {2, 400, 300}, {3, 30, 20}},             // one gone from the middle, the last gone
        {{3, 30, 20}, {0, 15, 10}, {1, 200, 40}, {2, 90, 60}},  // reordered and moved
        {},
        {{0, 10, 10}, {1, 200, 40}, {2, 400, 300}, {3, 30, 20}, {4, 20, 20}, {5, 60, 60}},
    };
    EntityMap entities;
    SpatialIndex reused;
    const std::weak_ptr<Entity> last = pool[8].shared();
    for (std::size_t tick = 0; tick < ticks.size(); ++tick) {
        SpatialIndex fresh;
        reused.reset(entities);
        fresh.reset(entities);
        SpatialIndex::PositionalList& a = reused.create(targets, 0, 0, 512, 384);
        SpatialIndex::PositionalList& b = fresh.create(targets, 0, 0, 512, 384);
        for (const Point& p : ticks[tick]) {
            reused.insert(a, p.x, p.y, pool[p.entity]);
            fresh.insert(b, p.x, p.y, pool[p.entity]);
        }
        if (tick == 2) pool[8].reset();
        for (const double r : {0.0, 30.0, 150.0, 1000.0}) {
            ASSERT_EQ(stretch_ids(reused, 20, 20, r), stretch_ids(fresh, 20, 20, r)) << "tick " << tick << " radius " << r;
        }
        if (tick == 3) {
            EXPECT_TRUE(last.expired()) << "the handle no build reached is let go by the first query";
        }
    }
}

// Searches ask from the same points every tick, and the index keeps its
// answers and the cells they touch while the walkers keep their cells. The
// same asks, tick after tick, must still follow gather, and offer the
// stretches a fresh index offers, when the walkers change cells, when the
// rectangle moves by whole cells with them (the same cells by number), when
// one is in no cell or none walks, and when a walker comes in after an ask.
TEST(SpatialIndex, HasWalkersNearAskedAgainFollowsTheWalkers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Tick {
        double left;   // of the rectangle; its cells are 64 wide
        double shift;  // moves every walker
        bool loose;    // one walker in no cell
        bool walkers;  // false: nobody walks
        bool late;     // a walker inserted after the first asks
    };
    const Tick ticks[] = {
        {0, 0, false, true, false},   {0, 0, false, true, false},   {0, 10, false, true, false},
        {0, 70, false, true, false},  {640, 710, false, true, false}, {640, 710, false, true, false},
        {0, 70, false, true, false},  {0, 70, true, true, false},   {0, 70, false, true, false},
        {0, 70, false, false, false}, {0, 0, false, true, false},   {0, 0, false, true, true},
        {0, 0, false, true, false},
    };
    std::vector<EntityPtr> pool;
    for (EntityId id = 1; id <= 12; ++id) {
        EntityPtr e = make_entity(id);
        e->enemy = Ref<Enemy>::make();
        if (id % 2 == 1) e->nav_path = Ref<NavPath>::make();
        pool.push_back(e);
    }
    EntityPtr late = make_entity(13);
    late->enemy = Ref<Enemy>::make();
    late->nav_path = Ref<NavPath>::make();
    struct Ask {
        double x, y, r;
    };
    std::vector<Ask> asks;
    for (int i = 0; i < 40; ++i) asks.push_back({-100 + 37.0 * i, 20 + 19.0 * (i % 13), 5 + 9.0 * (i % 7)});
    EntityMap entities;
    SpatialIndex index;
    for (std::size_t t = 0; t < std::size(ticks); ++t) {
        const Tick& tick = ticks[t];
        for (std::size_t i = 0; i < pool.size(); i += 2) pool[i]->nav_path = tick.walkers ? Ref<NavPath>::make() : Ref<NavPath>();
        SpatialIndex fresh;
        index.reset(entities);
        fresh.reset(entities);
        SpatialIndex::PositionalList& list = index.create(targets, tick.left, 0, 1280, 320);
        SpatialIndex::PositionalList& fresh_list = fresh.create(targets, tick.left, 0, 1280, 320);
        for (std::size_t i = 0; i < pool.size(); ++i) {
            const double x = tick.loose && i == 2 ? nan : 30 + 110.0 * static_cast<double>(i) + tick.shift;
            const double y = 40 + 23.0 * static_cast<double>(i);
            index.insert(list, x, y, pool[i]);
            fresh.insert(fresh_list, x, y, pool[i]);
        }
        const auto check = [&](const char* when) {
            for (std::size_t q = 0; q < asks.size(); ++q) {
                const Ask& a = asks[q];
                std::vector<const EntityPtr*> offered;
                index.gather(offered, targets, a.x, a.y, a.r);
                const bool offers =
                    std::ranges::any_of(offered, [](const EntityPtr* e) { return (*e)->enemy && (*e)->nav_path; });
                for (int again = 0; again < 2; ++again) {
                    ASSERT_EQ(index.has_walkers_near(targets, a.x, a.y, a.r), offers)
                        << "tick " << t << " " << when << " ask " << q << " at " << a.x << "," << a.y << " r " << a.r;
                    ASSERT_EQ(stretch_ids(index, a.x, a.y, a.r), stretch_ids(fresh, a.x, a.y, a.r))
                        << "tick " << t << " " << when << " ask " << q << " at " << a.x << "," << a.y << " r " << a.r;
                }
            }
        };
        check("first");
        if (HasFatalFailure()) return;
        if (tick.late) {
            index.insert(list, 420, 100, late);
            fresh.insert(fresh_list, 420, 100, late);
            check("after the late walker");
            if (HasFatalFailure()) return;
        }
    }
}

// One inserter for a whole build, as the per-tick rebuild uses it, must leave
// the list as one insert at a time does: builds that grow past the handles
// kept from the last one, shrink, reorder, move walkers across cells or out
// of every cell, and the first with no walker at all.
TEST(SpatialIndex, AnInserterLeavesTheListAsSingleInsertsDo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<EntityPtr> pool;
    for (EntityId id = 1; id <= 40; ++id) {
        EntityPtr e = make_entity(id);
        if (id % 3 == 0) {
            e->enemy = Ref<Enemy>::make();
            e->nav_path = Ref<NavPath>::make();
        }
        pool.push_back(e);
    }
    struct Tick {
        std::size_t count;
        bool reversed;
        bool loose_walker;
        double shift;  // moves every point, the walkers across cells
    };
    const Tick ticks[] = {{2, false, false, 0}, {12, false, false, 0}, {30, false, true, 0},
                          {30, false, false, 90}, {8, false, false, 90}, {25, true, false, 200},
                          {40, false, true, 350}, {0, false, false, 0}, {17, false, false, 0}};
    std::mt19937 rng(9);
    EntityMap entities;
    SpatialIndex reused;
    for (std::size_t t = 0; t < std::size(ticks); ++t) {
        const Tick& tick = ticks[t];
        SpatialIndex fresh;
        reused.reset(entities);
        fresh.reset(entities);
        SpatialIndex::PositionalList& a = reused.create(targets, -170, 0, 1364, 768);
        SpatialIndex::PositionalList& b = fresh.create(targets, -170, 0, 1364, 768);
        {
            SpatialIndex::Inserter insert(a);
            for (std::size_t n = 0; n < tick.count; ++n) {
                const std::size_t i = tick.reversed ? tick.count - 1 - n : n;
                const bool loose = tick.loose_walker && i == 2;
                const double x = loose ? nan : -150 + static_cast<double>(i * 37 % 1300) + tick.shift;
                const double y = static_cast<double>(i * 53 % 760);
                insert(x, y, pool[i]);
                fresh.insert(b, x, y, pool[i]);
            }
        }
        const SpatialIndex::Handles ha = reused.handles(targets);
        const SpatialIndex::Handles hb = fresh.handles(targets);
        ASSERT_EQ(ha.all.size(), hb.all.size()) << "tick " << t;
        for (std::size_t i = 0; i < ha.all.size(); ++i) ASSERT_EQ(ha.all[i]->id, hb.all[i]->id) << "tick " << t;
        EXPECT_EQ(ha.ids_ascend, hb.ids_ascend) << "tick " << t;
        expect_same_answers(reused, fresh, rng, t);
        if (HasFatalFailure()) return;
    }
}

// Most candidates stand still from one build to the next, at the same point
// in the same slot: such a build must still answer as a fresh one when the
// rectangle (and so every cell) changed, when a list shrank and grew again,
// and when an entity standing still became a walker.
TEST(SpatialIndex, ABuildOfEntitiesStandingStillAnswersAsAFreshOne) {
    struct Tick {
        double x, y, w, h;  // the rectangle
        std::size_t count;
        bool walkers;  // every third entity walks
    };
    const Tick ticks[] = {{-170, 0, 1364, 768, 30, false}, {-170, 0, 1364, 768, 30, false},
                          {0, 0, 6400, 768, 30, false},    {0, 0, 64, 64, 30, false},
                          {-170, 0, 1364, 768, 30, false}, {-170, 0, 1364, 768, 12, false},
                          {-170, 0, 1364, 768, 30, false}, {-170, 0, 1364, 768, 30, true},
                          {-170, 0, 1364, 768, 30, false}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<EntityPtr> pool;
    for (EntityId id = 1; id <= 30; ++id) pool.push_back(make_entity(id));
    std::mt19937 rng(5);
    EntityMap entities;
    SpatialIndex reused;
    for (std::size_t t = 0; t < std::size(ticks); ++t) {
        const Tick& tick = ticks[t];
        for (std::size_t i = 0; i < pool.size(); i += 3) {
            pool[i]->enemy = tick.walkers ? Ref<Enemy>::make() : Ref<Enemy>();
            pool[i]->nav_path = tick.walkers ? Ref<NavPath>::make() : Ref<NavPath>();
        }
        SpatialIndex fresh;
        reused.reset(entities);
        fresh.reset(entities);
        SpatialIndex::PositionalList& a = reused.create(targets, tick.x, tick.y, tick.w, tick.h);
        SpatialIndex::PositionalList& b = fresh.create(targets, tick.x, tick.y, tick.w, tick.h);
        {
            SpatialIndex::Inserter insert(a);
            for (std::size_t i = 0; i < tick.count; ++i) {
                // The same points every build, one of them in no cell.
                const double x = i == 4 ? nan : -150 + static_cast<double>(i * 41 % 1300);
                const double y = static_cast<double>(i * 59 % 760);
                insert(x, y, pool[i]);
                fresh.insert(b, x, y, pool[i]);
            }
        }
        expect_same_answers(reused, fresh, rng, t);
        if (HasFatalFailure()) return;
    }
}

TEST(SpatialIndex, DegenerateRectangleStillFindsEverything) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, w, h;
    };
    for (const Case& r : {Case{0, 0, 0, 0}, Case{0, 0, -100, 50}, Case{nan, 0, 100, nan}, Case{0, 0, 1e9, 1e9}}) {
        EntityMap entities;
        SpatialIndex index;
        index.reset(entities);
        SpatialIndex::PositionalList& list = index.create(targets, r.x, r.y, r.w, r.h);
        index.insert(list, -50, 20, make_entity(1));
        index.insert(list, 3000, -20, make_entity(2));
        std::vector<EntityPtr> out;
        index.filter(out, targets, -50, 20, 1);
        index.filter(out, targets, 3000, -20, 1);
        EXPECT_TRUE(id_set(out).contains(1) && id_set(out).contains(2)) << r.x << " " << r.w;
    }
}

}  // namespace
}  // namespace zq
