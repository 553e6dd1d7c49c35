/*
 * Checks which entities the target searches return, in what order, and which candidates their
 * filters are asked about. The fixture writes a small path file, loads it, hooks the path database
 * and a spatial index into a test stage and starts the two sso systems. A test then queues
 * entities, runs one tick so that they enter the store and the index, and queries. Many queries go
 * through a helper that runs them with the index and again without it and demands equal answers. A
 * query given to that helper therefore runs twice: it must reset what it records, and scripted
 * random numbers must be supplied in pairs. The tests of filter references and of attack order
 * need no stage.
 */
#include "framework/script/target_searches.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "framework/core/format.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// The searches tell kinds apart by the components an entity carries, so the templates differ just
// there. The pathless enemy lacks nav_path and motion, the soldier has its own mark, the thing has
// neither mark, and the two towers differ in name alone, which the template exclusion test relies
// on.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("enemy"), {"pos", "health", "vis", "enemy", "nav_path", "motion"});
    db.add_comps(db.register_t("pathless_enemy"), {"pos", "health", "vis", "enemy"});
    db.add_comps(db.register_t("soldier"), {"pos", "health", "vis", "soldier"});
    db.add_comps(db.register_t("thing"), {"pos", "health", "vis"});
    db.add_comps(db.register_t("tower"), {"pos", "tower"});
    db.add_comps(db.register_t("other_tower"), {"pos", "tower"});
    db.add_comps(db.register_t("clickable"), {"pos", "ui"});
}

// Two straight paths of 100 nodes, 6 units apart (the predictions' average):
// path 1 along y = 300 and path 2 along y = 600, both from x = 0, so node n
// lies at x = 6 (n - 1). Nodes to the goal from node n: 100 - n.
std::string paths_text() {
    // Writes one lane as table text. The loop index starts at 0 while node numbers start at 1, so
    // i = 49 writes node 50 at x = 294.
    const auto lane = [](double y) {
        std::string s = "{";
        for (int i = 0; i < 100; ++i) s += "{x = " + std::to_string(6 * i) + ", y = " + std::to_string(y) + "},";
        return s + "}";
    };
    // The centre lane comes first and the two side lanes lie 10 units to either side of it. The
    // expected positions in the tests are those of the centre lane.
    const auto path = [&](double y) { return format("{%s,%s,%s}", lane(y), lane(y + 10), lane(y - 10)); };
    return format("return {paths = {%s,%s}}", path(300), path(600));
}

// Gives the centre lane position of a node, the counterpart of the layout written above: node(50)
// is {294, 300} and node(90, 600) is {534, 600}.
Vec2 node(int ni, double y = 300) {
    return {6.0 * (ni - 1), y};
}

std::filesystem::path write_paths() {
    // Each test runs in a process of its own; the pid keeps parallel runs apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_target_searches_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before the caller can load it.
    std::ofstream(dir / paths_file_name("stage")) << paths_text();
    return dir;
}

// Members are built in the order they stand: the stage before the path database that takes its
// hub, and the directory with its file before the database that is given it. Reordering them would
// hand PathDb something not yet built.
struct TargetSearches : ::testing::Test {
    SpatialIndex index;  // outlives the run, whose end releases it
    TestStage stage{{&register_components, &register_fixture_templates}};
    std::filesystem::path dir = write_paths();
    PathDb paths{stage.hub, dir};

    void SetUp() override {
        // A fatal failure here makes the test body be skipped, so no search runs against a
        // database without paths. The error log goes into the message to show why loading failed.
        ASSERT_TRUE(paths.load("stage", std::nullopt, {})) << ::testing::PrintToString(stage.logs(LogLevel::error));
        stage.store.services.path_db = &paths;
        // The visible area ends at x = 1194 on the right. Some tests put enemies beyond that edge
        // on purpose, so their coordinates depend on this number.
        stage.store.visible_coords = {.left = -170, .right = 1194, .bottom = 0, .top = 768};
        stage.store.services.index = &index;
        stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                    {"sso", "sso_post"});
    }
    // Runs even when SetUp failed, so the directory doesn't stay behind.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The entity is only queued: searches can't see it before settle(). Its id is already set,
    // though, and the returned pointer lets a test change components before or after the
    // insertion.
    EntityPtr put(std::string_view name, Vec2 pos) {
        EntityPtr e = stage.db.create_entity(name);
        e->pos->x = pos.x;
        e->pos->y = pos.y;
        stage.sim.queue_insert_entity(e);
        return e;
    }
    // The position and the path node are independent: nothing here moves the enemy onto its node.
    // Tests use this to vary the distance and the nodes left separately, so a test that needs both
    // to match must pass node(n) and n.
    EntityPtr enemy(Vec2 pos, int pi = 1, int ni = 50, std::uint32_t flags = 0, std::uint32_t bans = 0) {
        EntityPtr e = put("enemy", pos);
        e->nav_path->pi = pi;
        e->nav_path->ni = ni;
        e->vis->flags = flags;
        write_vis_bans(*e->vis, bans);
        return e;
    }
    // Inserts what was queued and rebuilds the index.
    void settle() { stage.ticks(1); }
    // Ticks at once, so the entity has left the store and the index before the next case of a
    // table adds its own.
    void remove(const EntityPtr& e) {
        stage.sim.queue_remove_entity(e);
        settle();
    }
    const EntityMap& all() const { return stage.store.entities; }

    // Runs a search with the index, then with a scan; both must agree.
    template <class Query>
    auto both(Query query) {
        // Without a live index both runs would be scans, and their agreement would prove nothing
        // about the index.
        EXPECT_NE(live_index(stage.store), nullptr);
        auto indexed = query();
        // Taking the index away makes the same query fall back to the entity map. It is put back
        // right after the second run, since later calls in the test expect it.
        stage.store.services.index = nullptr;
        auto scanned = query();
        stage.store.services.index = &index;
        EXPECT_EQ(indexed, scanned);
        return indexed;
    }
    template <class Query>
    std::vector<EntityId> both_ids(Query query) {
        // Compares ids instead of the raw results, so a mismatch prints as numbers and the order
        // of the list counts as well.
        return both([&] { return ids_of(query()); });
    }
};

// A point is in range when (dx / 100)^2 + (dy / 70)^2 is at most 1. With a min range of 50 it must
// also lie outside the same shape with half-axes 50 and 35.
TEST_F(TargetSearches, RingSearchesFollowTheEllipse) {
    // Max range 100 (70 up and down); an inner ellipse of 50 (35) when asked.
    struct Case {
        Vec2 offset;
        bool in_max;
        bool in_ring;
    };
    // The outer edge belongs to the range and the inner edge does not: {100, 0} is in the ring,
    // {50, 0} is not. The offset {90, 60} is below both limits taken singly, but 0.81 + 0.73 =
    // 1.54 puts it outside. A min range of 0 keeps out nobody, not even an entity on the origin
    // itself.
    const Case cases[] = {
        {{99, 0}, true, true},  {{0, 69}, true, true},    {{101, 0}, false, false}, {{0, 71}, false, false},
        {{-99, 0}, true, true}, {{0, -71}, false, false}, {{100, 0}, true, true},   {{0, -70}, true, true},
        {{50, 0}, true, false}, {{0, 35}, true, false},   {{-51, 0}, true, true},   {{0, -36}, true, true},
        {{0, 0}, true, false},  {{90, 60}, false, false},
    };
    // The origins are 400 apart while no offset exceeds 101, so neither group reaches into the
    // other's range. That is why the search for any target around the soldiers must give the
    // soldiers alone.
    const Vec2 enemy_origin{300, 400};
    const Vec2 soldier_origin{700, 400};
    std::vector<EntityId> enemies_max, enemies_ring, soldiers_max, soldiers_ring;
    for (const Case& c : cases) {
        const EntityPtr e = enemy(enemy_origin + c.offset);
        const EntityPtr s = put("soldier", soldier_origin + c.offset);
        // Expected ids are gathered in creation order, which is ascending id order, the order the
        // lists must come back in.
        if (c.in_max) {
            enemies_max.push_back(e->id);
            soldiers_max.push_back(s->id);
        }
        if (c.in_ring) {
            enemies_ring.push_back(e->id);
            soldiers_ring.push_back(s->id);
        }
    }
    settle();
    const Store& st = stage.store;
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), enemy_origin, 0, 100, 0, 0); }), enemies_max);
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), enemy_origin, 50, 100, 0, 0); }), enemies_ring);
    EXPECT_EQ(both_ids([&] { return find_soldiers_in_range(st, all(), soldier_origin, 0, 100, 0, 0); }), soldiers_max);
    EXPECT_EQ(both_ids([&] { return find_soldiers_in_range(st, all(), soldier_origin, 50, 100, 0, 0); }),
              soldiers_ring);
    EXPECT_EQ(both_ids([&] { return find_targets_in_range(st, all(), soldier_origin, 50, 100, 0, 0); }), soldiers_ring);
    // A negative max range finds nobody, although one enemy stands exactly on the origin.
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), enemy_origin, 0, -1, 0, 0); }),
              std::vector<EntityId>{});
}

// Every unit stands within 24 units of the origin and the range is 50, so distance decides nothing
// here. What separates them is the kind, being alive, and the vis test in both directions: the
// target's flags against the search's bans, and the target's bans against the search's flags.
TEST_F(TargetSearches, KindAliveAndVisTestsPickTheCandidates) {
    const Vec2 o{300, 100};
    const EntityPtr walker = enemy(o + Vec2{10, 0});
    const EntityPtr dead = enemy(o + Vec2{12, 0});
    dead->health->dead = true;
    const EntityPtr pathless = put("pathless_enemy", o + Vec2{14, 0});
    const EntityPtr soldier = put("soldier", o + Vec2{16, 0});
    const EntityPtr thing = put("thing", o + Vec2{18, 0});
    enemy(o + Vec2{20, 0}, 1, 50, F_FLYING);           // its flag is banned by the search
    enemy(o + Vec2{22, 0}, 1, 50, 0, F_RANGED);        // it refuses the search's flag
    const EntityPtr leaving = enemy(o + Vec2{24, 0});  // queued for removal after the rebuild
    settle();
    // Queued after the tick, so the entity is still in the map and in the index. The searches have
    // to leave it out by themselves, with either way of looking.
    stage.sim.queue_remove_entity(leaving);

    const Store& st = stage.store;
    const std::uint32_t flags = F_RANGED;
    const std::uint32_t bans = F_FLYING;
    using Ids = std::vector<EntityId>;
    // The pathless enemy passes every other test, yet this search leaves it out because it has no
    // path.
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), o, 0, 50, flags, bans); }), Ids{walker->id});
    EXPECT_EQ(both_ids([&] { return find_soldiers_in_range(st, all(), o, 0, 50, flags, bans); }), Ids{soldier->id});
    // An enemy without a path is still a target; only the node test needs one.
    EXPECT_EQ(both_ids([&] { return find_targets_in_range(st, all(), o, 0, 50, flags, bans); }),
              (Ids{walker->id, pathless->id, soldier->id}));
    // The first target is the one with the lowest id, here the walker.
    EXPECT_EQ(both([&] { return find_first_target(st, all(), o, 0, 50, flags, bans); }), walker);
    // Any kind: the pathless enemy and the thing are targets here.
    // Each search runs twice (index, scan): one draw for each.
    stage.random = Random::scripted({0.0, 0.0, 0.3, 0.3, 0.6, 0.6, 0.9, 0.9});
    std::vector<EntityId> drawn;
    for (int i = 0; i < 4; ++i) {
        // Four candidates pass, so the draws 0, 0.3, 0.6 and 0.9 times 4 fall on positions 0, 1, 2
        // and 3 of the list in id order.
        drawn.push_back(both([&] { return find_random_target(stage.store, all(), o, 0, 50, flags, bans); })->id);
    }
    EXPECT_EQ(drawn, (Ids{walker->id, pathless->id, soldier->id, thing->id}));
    // Ids follow each other in creation order. After the walker come the dead one, the pathless
    // one, the soldier and the thing (+1 to +4), then the flyer (+5) and the one that refuses
    // ranged searches (+6), which pass now that flags and bans are 0. Inserting another unit
    // between them would shift these numbers.
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), o, 0, 50, 0, 0); }),
              (Ids{walker->id, walker->id + 5, walker->id + 6}));
}

// All units stand within reach of the origin, so the enemies' nodes decide. Path changes made
// after the tick take effect in the next search without rebuilding the index.
TEST_F(TargetSearches, PathSearchesRefuseEnemiesOnInvalidNodes) {
    const Vec2 o{300, 450};
    const EntityPtr early = enemy({300, 440}, 1, 30);
    const EntityPtr late = enemy({302, 440}, 1, 70);
    const EntityPtr other = enemy({304, 440}, 2, 50);
    const EntityPtr soldier = put("soldier", {306, 440});
    settle();
    // Covers nodes 60 to 80 of path 1, so it holds the late enemy on node 70 but not the early one
    // on node 30. The enemy on path 2 is untouched.
    ASSERT_TRUE(paths.add_invalid_range(1, 60, 80, NF_RALLY));
    const Store& st = stage.store;
    using Ids = std::vector<EntityId>;
    // A range only covering NF_RALLY bars rally queries, not those of every flag.
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), o, 0, 50, 0, 0, {}, NF_RALLY); }),
              (Ids{early->id, other->id}));
    EXPECT_EQ(both_ids([&] { return find_enemies_in_range(st, all(), o, 0, 50, 0, 0); }),
              (Ids{early->id, late->id, other->id}));
    // Takes out the enemy on path 2. The soldier still passes the search for any target, as the
    // node test has nothing to judge on a unit without a path.
    ASSERT_TRUE(paths.deactivate_path(2));
    EXPECT_EQ(both_ids([&] { return find_targets_in_range(st, all(), o, 0, 50, 0, 0, {}, NF_RALLY); }),
              (Ids{early->id, soldier->id}));
    // An inactive path bars every flag.
    EXPECT_FALSE(both([&] { return find_nearest_enemy(st, all(), {304, 440}, 0, 1, 0, 0).has_value(); }));
    // A range of 1 around an enemy's own position singles it out, as its neighbours stand 2 units
    // away. This one is on a node barred for rally queries alone, so a search with the default
    // node flags still finds it.
    EXPECT_TRUE(both([&] { return find_nearest_enemy(st, all(), {302, 440}, 0, 1, 0, 0).has_value(); }));
}

// With a range of 30 to 100, the inner ellipse reaches 30 sideways and 21 up and down. So the unit
// 40 to the side is in the ring, the one 10 up is too close, and the one 80 up is past the 70
// allowed.
TEST_F(TargetSearches, FilterSeesOnlyCandidatesThatPassedEverythingElse) {
    const Vec2 o{300, 100};
    const EntityPtr in = enemy(o + Vec2{40, 0});
    const EntityPtr beyond = enemy(o + Vec2{0, 80});  // within the circle, outside the ellipse
    const EntityPtr dead = enemy(o + Vec2{-40, 0});
    dead->health->dead = true;
    const EntityPtr inner = enemy(o + Vec2{0, 10});
    settle();
    std::vector<EntityId> seen;
    const TargetFilter record = [&](const EntityPtr& e, Vec2 origin) {
        EXPECT_EQ(origin, o);
        seen.push_back(e->id);
        // Refuses the one enemy in range, so the result is empty while the record still shows that
        // the filter was asked about it.
        return e->id != in->id;
    };
    const Store& st = stage.store;
    EXPECT_TRUE(both([&] {
        // Cleared inside the query because the query runs twice. Otherwise the second run would
        // add its calls to those of the first.
        seen.clear();
        return find_enemies_in_range(st, all(), o, 30, 100, 0, 0, record).empty();
    }));
    EXPECT_EQ(seen, std::vector<EntityId>{in->id});
    // The foremost search asks its filter before any range test.
    both([&] {
        seen.clear();
        return find_foremost_enemy(st, all(), o, 30, 100, {}, 0, 0, record).has_value();
    });
    // The dead enemy is missing here too: being alive is tested before the filter, while the
    // ellipse and the min range are tested after it.
    EXPECT_EQ(seen, (std::vector<EntityId>{in->id, beyond->id, inner->id}));
}

// Near the origin stand only units of other kinds; the one enemy, if any,
// is where each case puts it. The filter must be asked (or not) alike with
// the index and the scan, and the results agree.
TEST_F(TargetSearches, AmongOtherKindsIndexAndScanAskTheFilterAlike) {
    const Vec2 o{300, 100};
    put("soldier", o);
    put("soldier", o + Vec2{10, 0});
    put("thing", o + Vec2{0, 10});
    struct Case {
        const char* what;
        std::optional<Vec2> at;
        bool dead = false;
        std::uint32_t flags = 0;
        bool foremost_asks = false;  // the foremost search's filter sees it
        bool found = false;
    };
    // The searches below ban flag 1, which the enemy of the fifth case carries. The third case
    // separates the two search forms: 80 up is inside the circle of 100 but past 70, so the
    // foremost search asks its filter and then drops the enemy, while the ring search never asks.
    const Case cases[] = {
        {"no enemy at all", std::nullopt},
        {"an enemy in range", o + Vec2{40, 0}, false, 0, true, true},
        {"in the circle, outside the ellipse", o + Vec2{0, 80}, false, 0, true, false},
        {"dead", o + Vec2{40, 0}, true},
        {"banned by its flags", o + Vec2{40, 0}, false, 1},
        {"far away", o + Vec2{600, 300}},
    };
    const Store& st = stage.store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays null in the case without an enemy, which is why the removal at the end of the loop
        // checks it.
        EntityPtr e;
        if (c.at) {
            e = enemy(*c.at, 1, 50, c.flags);
            e->health->dead = c.dead;
        }
        settle();
        std::vector<EntityId> seen;
        const TargetFilter record = [&](const EntityPtr& x, Vec2) {
            seen.push_back(x->id);
            return true;
        };
        const auto foremost = both([&] {
            seen.clear();
            const auto f = find_foremost_enemy(st, all(), o, 0, 100, {}, 0, 1, record);
            // The calls seen are part of the compared value, so index and scan must agree on whom
            // the filter was asked about and not just on the result.
            return std::make_pair(seen, f ? f->enemy : EntityPtr());
        });
        EXPECT_EQ(foremost.first.size(), c.foremost_asks ? 1u : 0u);
        EXPECT_EQ(foremost.second != nullptr, c.found);
        const auto bare = both([&] { return find_foremost_enemy(st, all(), o, 0, 100, {}, 0, 1).has_value(); });
        EXPECT_EQ(bare, c.found);
        const auto ring = both([&] {
            seen.clear();
            const auto list = find_enemies_in_range(st, all(), o, 0, 100, 0, 1, record);
            return std::make_pair(seen, ids_of(list));
        });
        // The filter accepts everyone, so for the ring search the enemies asked about and the
        // enemies returned must be the same list.
        EXPECT_EQ(ring.first, ring.second);
        EXPECT_EQ(ring.second.size(), c.found ? 1u : 0u);
        // A soldier stands on the origin in every case. It must be found whatever the enemy does,
        // even when no enemy exists at all.
        EXPECT_EQ(both([&] { return find_nearest_soldier(st, all(), o, 0, 100, 0, 1) != nullptr; }), true);
        if (e) remove(e);
    }
}

// A filter made without effects may be asked after the range test, or not
// at all: the answers and the marks must be those of the same filter asked
// first, with the index and the scan.
TEST_F(TargetSearches, ForemostFilterWithoutEffectsAnswersAlike) {
    const Vec2 o{300, 100};
    put("soldier", o);
    const EntityPtr in = enemy(o + Vec2{40, 0}, 1, 40);
    const EntityPtr refused = enemy(o + Vec2{-45, 0}, 1, 60);
    const EntityPtr beyond = enemy(o + Vec2{0, 80}, 1, 70);  // within the circle, outside the ellipse
    const EntityPtr inner = enemy(o + Vec2{0, 10}, 1, 80);
    settle();
    const std::vector<EntityPtr> enemies{in, refused, beyond, inner};
    // The filter references below point to this callable, so it has to outlive every run. It
    // depends on the entity alone, which makes it valid to ask it late or not at all.
    const auto accepts = [&](const EntityPtr& e, Vec2) { return e != refused; };
    struct Case {
        const char* what;
        Vec2 at;
        double min_range;
        double max_range;
    };
    // In the third case the origin is at y = 250 and the enemy at y = 180: 70 away, inside the
    // circle of 80 but past the ellipse's 56. In the fourth, the refused enemy is 15 from the
    // origin and the rest are too far, so the answer must be empty because of the filter.
    const Case cases[] = {
        {"all near", o, 0, 100},
        {"a min range keeps the inner one out", o, 30, 100},
        {"only one outside the ellipse in the circle", o + Vec2{0, 150}, 0, 80},
        {"only the refused one in range", o + Vec2{-60, 0}, 0, 20},
        {"no enemy near", o + Vec2{600, 300}, 0, 50},
    };
    const Store& st = stage.store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&](TargetFilterRef filter) {
            return both([&] {
                // Wipes the marks of the previous run, so that the marks collected below are those
                // this search wrote.
                for (const EntityPtr& e : enemies) e->extra.set(FFE_POS, Value());
                const auto f = find_foremost_enemy(st, all(), c.at, c.min_range, c.max_range, {}, 0, 0, filter);
                std::vector<Value> marks;
                for (const EntityPtr& e : enemies) marks.push_back(e->extra.get(FFE_POS));
                return std::make_tuple(f ? ids_of(f->sorted) : ids_of({}), f ? f->pos : Vec2{}, marks);
            });
        };
        // A plain callable counts as one with effects, so this run gives the reference answer that
        // the run without effects is measured against.
        const auto asked_first = run(accepts);
        EXPECT_EQ(run(TargetFilterRef::without_effects(accepts)), asked_first);
        EXPECT_EQ(std::find(std::get<0>(asked_first).begin(), std::get<0>(asked_first).end(), refused->id),
                  std::get<0>(asked_first).end());
    }
}

// A named function, for building references from a function pointer as well as from a callable
// object.
bool refuse_all(const EntityPtr&, Vec2) {
    return false;
}

// A default reference, one made from an empty std::function and one made from a null function
// pointer all test false. Truth only says that there is something to call: the function that
// refuses everybody still makes a non-empty reference.
TEST(TargetFilterRef, EmptyOnlyWhenMadeFromNothing) {
    using Fn = bool (*)(const EntityPtr&, Vec2);
    const Fn none = nullptr;
    EXPECT_FALSE(TargetFilterRef());
    EXPECT_FALSE(TargetFilterRef(TargetFilter()));
    EXPECT_FALSE(TargetFilterRef(none));
    EXPECT_TRUE(TargetFilterRef(refuse_all));
    EXPECT_TRUE(TargetFilterRef(TargetFilter(refuse_all)));
    // Calls reach the callable itself, state and all, however much it captures.
    int a = 0, b = 0, c = 0;
    // Each call raises a, so the first half of the condition holds from the first call on and the
    // sign of p.x alone decides the result. Two calls leave a at 2.
    auto count = [&a, &b, &c](const EntityPtr&, Vec2 p) mutable { return ++a + b + c > 0 && p.x > 0; };
    const TargetFilterRef ref(count);
    EXPECT_TRUE(ref(EntityPtr(), {1, 0}));
    EXPECT_FALSE(ref(EntityPtr(), {-1, 0}));
    EXPECT_EQ(a, 2);
    EXPECT_FALSE(TargetFilterRef(refuse_all)(EntityPtr(), {1, 0}));
    EXPECT_TRUE(TargetFilterRef::without_effects(count));
    // Both references wrap the same callable. Whether it has effects is what the maker declares,
    // not something worked out from the callable.
    EXPECT_FALSE(TargetFilterRef::without_effects(count).has_effects());
    EXPECT_TRUE(TargetFilterRef(count).has_effects());
}

// Distances from the origin are 50, 20, 80 and 20 for the enemies in id order, and 30 and 20 for
// the soldiers.
TEST_F(TargetSearches, NearestAndRandomForms) {
    const Vec2 o{300, 100};
    const EntityPtr mid = enemy(o + Vec2{50, 0});
    const EntityPtr near_a = enemy(o + Vec2{-20, 0});
    const EntityPtr far = enemy(o + Vec2{80, 0});
    const EntityPtr near_b = enemy(o + Vec2{20, 0});  // ties with near_a: id order
    const EntityPtr s1 = put("soldier", o + Vec2{0, 30});
    const EntityPtr s2 = put("soldier", o + Vec2{0, -20});
    settle();
    const Store& st = stage.store;
    const auto nearest = both([&] {
        const auto n = find_nearest_enemy(st, all(), o, 0, 100, 0, 0);
        // Turns a missing result into id 0 and an empty list, so both runs yield a value that can
        // be compared.
        return n ? std::make_pair(n->target->id, ids_of(n->sorted)) : std::make_pair(EntityId{0}, ids_of({}));
    });
    EXPECT_EQ(nearest.first, near_a->id);
    EXPECT_EQ(nearest.second, (std::vector<EntityId>{near_a->id, near_b->id, mid->id, far->id}));
    EXPECT_EQ(both([&] { return find_nearest_soldier(st, all(), o, 0, 100, 0, 0); }), s2);
    // The nearest soldier is 20 away, so a range of 10 leaves none and the result is null.
    EXPECT_FALSE(find_nearest_soldier(st, all(), o, 0, 10, 0, 0));
    (void)s1;

    // One draw picks among the list in id order; an empty list draws nothing
    // (the scripted source would throw).
    stage.random = Random::scripted({0.3, 0.3});
    // 0.3 times 4 enemies is 1.2, which picks the second in id order. The second 0.3 serves the
    // scan and uses up the script, so a draw in the searches below would throw.
    EXPECT_EQ(both([&] { return find_random_enemy(stage.store, all(), o, 0, 100, 0, 0); }), near_a);
    EXPECT_FALSE(find_random_enemy(stage.store, all(), o, 0, 5, 0, 0));
    EXPECT_FALSE(find_random_target(stage.store, all(), o + Vec2{500, 0}, 0, 5, 0, 0));
}

// Nodes left are 100 minus the node: 10 for the one on path 2, then 40, 55 and 70. The origin lies
// midway between the two paths and the range of 400 reaches all four, so enemies of different
// paths are ranked together.
TEST_F(TargetSearches, ForemostEnemyHasTheFewestNodesLeft) {
    const EntityPtr n30 = enemy(node(30), 1, 30);
    const EntityPtr n60 = enemy(node(60), 1, 60);
    const EntityPtr n45 = enemy(node(45), 1, 45);
    const EntityPtr p2 = enemy(node(90, 600), 2, 90);
    settle();
    const Store& st = stage.store;
    const Vec2 o{300, 450};
    const auto found = both([&] {
        const auto f = find_foremost_enemy(st, all(), o, 0, 400, {}, 0, 0);
        return f ? std::make_pair(f->enemy->id, ids_of(f->sorted)) : std::make_pair(EntityId{0}, ids_of({}));
    });
    EXPECT_EQ(found.first, p2->id);
    EXPECT_EQ(found.second, (std::vector<EntityId>{p2->id, n60->id, n45->id, n30->id}));
    const auto f = find_foremost_enemy(st, all(), o, 0, 400, {}, 0, 0);
    EXPECT_EQ(f->pos, node(90, 600));
    // Every enemy in the list gets the mark, not only the foremost. Without a prediction the mark
    // is the enemy's own position.
    for (const EntityPtr& e : {n30, n60, n45, p2}) {
        EXPECT_EQ(e->extra.get(FFE_POS), Codec<Vec2>::get(Vec2{e->pos->x, e->pos->y}));
    }
    EXPECT_FALSE(both([&] { return find_foremost_enemy(st, all(), {900, 100}, 0, 50, 1.0, 0, 0).has_value(); }));

    // A later search overwrites the mark, but a mark someone kept stays as it was.
    const Value held = n30->extra.get(FFE_POS);
    // Node 30 is at x = 174, so the next search must write 179 while the value kept above still
    // reads 174.
    n30->pos->x += 5;
    ASSERT_TRUE(find_foremost_enemy(st, all(), o, 0, 400, {}, 0, 0));
    EXPECT_EQ(held, Codec<Vec2>::get(node(30)));
    EXPECT_EQ(n30->extra.get(FFE_POS), Codec<Vec2>::get(node(30) + Vec2{5, 0}));
    // Moves once more to x = 184. The mark must follow on each search, including when nobody has
    // kept the value written before.
    n30->pos->x += 5;
    ASSERT_TRUE(find_foremost_enemy(st, all(), o, 0, 400, {}, 0, 0));
    EXPECT_EQ(n30->extra.get(FFE_POS), Codec<Vec2>::get(node(30) + Vec2{10, 0}));
}

// A few kept enemies and a crowd are sorted alike: fewest nodes left first,
// ties in the order the search met them (ascending id).
TEST_F(TargetSearches, ForemostOrderKeepsTiesForFewAndCrowds) {
    // Both sizes run through the same checks: 5 enemies with no ties at all, then 40 with eight on
    // each node.
    for (const int count : {5, 40}) {
        std::vector<std::pair<int, EntityId>> expected;
        std::vector<EntityPtr> made;
        for (int i = 0; i < count; ++i) {
            // Steps through nodes 40, 42, 44, 41, 43 and then repeats, so the order of creation is
            // not the order of nodes.
            const int ni = 40 + (i * 7) % 5;
            made.push_back(enemy(node(ni), 1, ni));
            // Both the key and the paths' equal length matter here: on one path, a higher node
            // means fewer nodes left, so sorting by the negative node ascending puts the foremost
            // first. The stable sort then keeps equal nodes in id order.
            expected.emplace_back(-ni, made.back()->id);
        }
        settle();
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<EntityId> ids;
        for (const auto& [nodes, id] : expected) ids.push_back(id);
        const auto found = both([&] {
            const auto f = find_foremost_enemy(stage.store, all(), {240, 300}, 0, 400, {}, 0, 0);
            return f ? ids_of(f->sorted) : ids_of({});
        });
        EXPECT_EQ(found, ids) << count << " enemies";
        // Empties the stage before the larger group comes, as leftovers would appear in its list.
        for (const EntityPtr& e : made) stage.sim.queue_remove_entity(e);
        settle();
    }
}

// The expected position is the node reached after speed times seconds, at 6 units to a node. A
// speed of 30 for one second is 30 units, or 5 nodes, so an enemy on node 50 is tested at node 55,
// x = 324.
TEST_F(TargetSearches, ForemostPredictionTestsWhereTheEnemyWillBe) {
    struct Case {
        const char* what;
        // None and 0 differ: with none the enemy's own position is tested, with 0 the position of
        // its current node.
        std::optional<double> prediction;
        int ni;
        Vec2 pos;
        Vec2 speed;
        bool forced;
        Vec2 origin;
        double range;
        std::optional<Vec2> tested;  // none: not kept
    };
    // In the first case the enemy is 90 below the origin, past the 70 that a range of 100 allows.
    // With prediction 0 its node counts instead, exactly 70 away and so still in range. In the
    // widening case the enemy itself is 120 from the origin with a range of 20, and is found only
    // because the query reaches further than the range.
    const Case cases[] = {
        // Off its node by 20: within the query circle, outside the ellipse.
        {"no prediction tests the own position", {}, 50, {294, 280}, {}, false, {294, 370}, 100, {}},
        {"prediction 0 tests the current node", 0.0, 50, {294, 280}, {}, false, {294, 370}, 100, node(50)},
        {"no prediction, on the node", {}, 50, node(50), {30, 0}, false, {324, 300}, 10, {}},
        {"one second at 30 advances 5 nodes", 1.0, 50, node(50), {30, 0}, false, {324, 300}, 10, node(55)},
        {"half a second at 60 as well", 0.5, 50, node(50), {60, 0}, false, {324, 300}, 10, node(55)},
        {"a forced waypoint moves by the speed", 1.0, 50, node(50), {30, 10}, true, {324, 310}, 5, Vec2{324, 310}},
        {"the query widens with the prediction", 1.0, 50, node(50), {120, 0}, false, {414, 300}, 20, node(70)},
        {"the advance stops at the last node", 1.0, 98, node(98), {60, 0}, false, {594, 300}, 5, node(100)},
    };
    const Store& st = stage.store;
    for (const Case& c : cases) {
        const EntityPtr e = enemy(c.pos, 1, c.ni);
        e->motion->speed = c.speed;
        // Only the presence of the waypoint matters in this table: the expected position is the
        // own position plus speed times seconds, {294, 300} + {30, 10}, and not a point on the way
        // to {900, 900}.
        if (c.forced) e->motion->forced_waypoint = Vec2{900, 900};
        settle();
        const auto kept = both([&] {
            // Cleared in each run. The mark read after the query is therefore the one left by the
            // last run, the scan.
            e->extra.set(FFE_POS, Value());
            const auto f = find_foremost_enemy(st, all(), c.origin, 0, c.range, c.prediction, 0, 0);
            return f ? std::optional<Vec2>(f->pos) : std::nullopt;
        });
        EXPECT_EQ(kept.has_value(), c.tested.has_value()) << c.what;
        if (kept && c.tested) {
            EXPECT_NEAR(kept->x, c.tested->x, 1e-9) << c.what;
            EXPECT_NEAR(kept->y, c.tested->y, 1e-9) << c.what;
            EXPECT_EQ(e->extra.get(FFE_POS), Codec<Vec2>::get(*kept)) << c.what;
        }
        // Takes this enemy out before the next case, whose origin could otherwise have it in
        // range.
        remove(e);
    }
}

// Positions 294 and 324 are 12 and 18 units from the origin at node 52, both well inside the range
// of 50. So distance can't explain the two answers: node 50 is open, and node 55, reached after
// one second, lies in the barred range of 53 to 60.
TEST_F(TargetSearches, ForemostNodeTestUsesThePredictedNode) {
    const EntityPtr e = enemy(node(50), 1, 50);
    e->motion->speed = {30, 0};
    settle();
    ASSERT_TRUE(paths.add_invalid_range(1, 53, 60));
    const Store& st = stage.store;
    EXPECT_TRUE(both([&] { return find_foremost_enemy(st, all(), node(52), 0, 50, {}, 0, 0).has_value(); }));
    EXPECT_FALSE(both([&] { return find_foremost_enemy(st, all(), node(52), 0, 50, 1.0, 0, 0).has_value(); }));
}

// Both enemies are closer than the min range of 50. An enemy that carries one of the override
// flags skips that test, so the flyer is kept and the walker is not. With no min range both are
// kept, and the walker on node 41 comes before the flyer on node 40.
TEST_F(TargetSearches, OverrideFlagsLetFlyersIntoTheMinRange) {
    const Vec2 o{300, 100};
    const EntityPtr flyer = enemy(o + Vec2{10, 0}, 1, 40, F_FLYING);
    const EntityPtr walker = enemy(o + Vec2{12, 0}, 1, 41);
    settle();
    const Store& st = stage.store;
    const auto ids = [&](double min, std::uint32_t override_flags) {
        return both([&] {
            const auto f = find_foremost_enemy(st, all(), o, min, 100, {}, 0, 0, {}, override_flags);
            return f ? ids_of(f->sorted) : std::vector<EntityId>{};
        });
    };
    EXPECT_EQ(ids(50, F_FLYING), std::vector<EntityId>{flyer->id});
    EXPECT_EQ(ids(50, 0), std::vector<EntityId>{});
    EXPECT_EQ(ids(0, 0), (std::vector<EntityId>{walker->id, flyer->id}));
}

// The head search keeps no list and, with the index, visits the cells in
// their own order: it must still give the list's front, a tie of nodes
// going to the lower id whichever cell holds whom, and ask a filter with
// effects the same enemies in the same order.
TEST_F(TargetSearches, ForemostHeadIsTheFrontOfTheList) {
    // A crowd by path 1 with few node counts, so that many tie, ids
    // following neither rows nor columns; some fly, ban ranged searches,
    // are dead, move or keep to a forced waypoint. A few stand past the
    // visible area's right edge, where the index keeps them apart.
    std::mt19937 draw(7);
    // Yields 0 to n - 1. The engine's seed is fixed, so repeated runs of one build see the same
    // crowd and a failure can be reproduced.
    const auto pick = [&](std::uint32_t n) { return static_cast<int>(draw() % n); };
    std::vector<EntityPtr> crowd;
    const auto add = [&](Vec2 at, int ni) {
        const EntityPtr e = enemy(at, 1 + pick(2), ni, pick(4) == 0 ? F_FLYING : 0, pick(6) == 0 ? F_RANGED : 0);
        e->health->dead = pick(10) == 0;
        e->motion->speed = {10.0 * pick(7), 0};
        if (pick(8) == 0) e->motion->forced_waypoint = Vec2{900, 900};
        crowd.push_back(e);
    };
    // The nodes are 40, 45, 50, 55 or 60 and have nothing to do with where the enemy stands. Fifty
    // enemies over five values give the many ties this test needs.
    for (int i = 0; i < 50; ++i) add({150.0 + pick(300), 240.0 + pick(120)}, 40 + 5 * pick(5));
    // These stand at x from 1130 to 1259, on both sides of the visible area's edge at 1194.
    for (int i = 0; i < 8; ++i) add({1130.0 + pick(130), 270.0 + pick(60)}, 50 + 10 * pick(2));
    settle();
    struct Case {
        const char* what;
        bool found;  // without a filter
        Vec2 origin;
        double min_range;
        double max_range;
        std::optional<double> prediction = std::nullopt;
        std::uint32_t flags = 0;
        std::uint32_t bans = 0;
        std::uint32_t override_flags = 0;
    };
    const Case cases[] = {
        {"a wide ring over the crowd", true, {300, 300}, 0, 200},
        {"a narrow ring", true, {260, 310}, 0, 60},
        {"a min range", true, {300, 300}, 60, 160},
        {"flyers let into the min range", true, {300, 300}, 60, 160, std::nullopt, 0, 0, F_FLYING},
        {"flyers banned", true, {300, 300}, 0, 200, std::nullopt, 0, F_FLYING},
        {"a ranged search", true, {300, 300}, 0, 200, std::nullopt, F_RANGED},
        {"tested at the current node", true, {300, 300}, 0, 150, 0.0},
        {"half a second ahead", true, {300, 300}, 0, 150, 0.5},
        {"a second ahead, narrow", true, {330, 300}, 0, 60, 1.0, 0, F_FLYING},
        {"past the visible area", true, {1190, 300}, 0, 100},
        {"no enemy near", false, {900, 700}, 0, 50},
    };
    enum class Filter { none, with_effects, without_effects };
    const Store& st = stage.store;
    int tied_fronts = 0;
    for (const Case& c : cases) {
        for (const Filter kind : {Filter::none, Filter::with_effects, Filter::without_effects}) {
            SCOPED_TRACE(std::string(c.what) + ", filter " + std::to_string(static_cast<int>(kind)));
            std::vector<EntityId> asked;
            // Refuses every id divisible by 3. The answer depends on the id alone, so it is the
            // same for the list search, the head search, the index and the scan, however often it
            // is asked.
            const auto refuse_some = [&](const EntityPtr& e, Vec2) {
                asked.push_back(e->id);
                return e->id % 3 != 0;
            };
            const TargetFilterRef filter = kind == Filter::none           ? TargetFilterRef()
                                           : kind == Filter::with_effects ? TargetFilterRef(refuse_some)
                                                                          : TargetFilterRef::without_effects(refuse_some);
            const auto found = both([&] {
                asked.clear();
                const auto list = find_foremost_enemy(st, all(), c.origin, c.min_range, c.max_range, c.prediction,
                                                      c.flags, c.bans, filter, c.override_flags);
                // Copied before the record is cleared for the head search, so that the two forms
                // can be compared call by call.
                const std::vector<EntityId> asked_by_list = asked;
                std::vector<Value> marks;
                for (const EntityPtr& e : crowd) marks.push_back(e->extra.get(FFE_POS));
                asked.clear();
                const auto head = find_foremost_head(st, all(), c.origin, c.min_range, c.max_range, c.prediction,
                                                     c.flags, c.bans, filter, c.override_flags);
                bool marks_kept = true;
                // The list search has just run with the same arguments. Whatever the head search
                // does with the marks, it must leave them as the list search did.
                for (std::size_t i = 0; i < crowd.size(); ++i) marks_kept &= crowd[i]->extra.get(FFE_POS) == marks[i];
                // Comparing node numbers is enough to spot a tie even between enemies of different
                // paths, since both paths have 100 nodes.
                const bool tie = list && list->sorted.size() > 1 &&
                                 list->sorted[0]->nav_path->ni == list->sorted[1]->nav_path->ni;
                // Only a filter with effects is asked the same way each time.
                if (kind != Filter::with_effects) asked.clear();
                return std::make_tuple(list ? list->enemy->id : EntityId{0}, list ? list->pos : Vec2{},
                                       head ? head->enemy->id : EntityId{0}, head ? head->pos : Vec2{},
                                       kind == Filter::with_effects ? asked_by_list : asked, asked, marks_kept, tie);
            });
            const auto& [list_id, list_pos, head_id, head_pos, asked_by_list, asked_by_head, marks_kept, tie] = found;
            EXPECT_EQ(head_id, list_id);
            EXPECT_EQ(head_pos, list_pos);
            EXPECT_TRUE(marks_kept);
            EXPECT_EQ(asked_by_head, asked_by_list);
            // The expected answer in the table holds without a filter. With one, the refused ids
            // could empty a result, so there only the agreement of the two forms is checked.
            if (kind == Filter::none) {
                EXPECT_EQ(list_id != EntityId{0}, c.found);
            }
            // Adds 1 for each round whose two first enemies tie. There are 11 cases with three
            // filters each, so 33 rounds in which a tie can occur.
            tied_fronts += tie;
        }
    }
    // Without ties at the front the table would not test the order of ids.
    EXPECT_GE(tied_fronts, 10);
}

// Enemies among soldiers, things and pathless enemies over many cells, some
// moving after the index was built: by a step inside their cell, across
// cells, into and out of range, past the visible area. The searches visit
// only the cells that held a walker; they must answer as over every cell.
TEST_F(TargetSearches, ForemostHeadAmongOtherKindsFollowsEnemiesThatMoved) {
    std::mt19937 draw(19);
    const auto pick = [&](std::uint32_t n) { return static_cast<int>(draw() % n); };
    // None of these can be a foremost enemy: things and soldiers aren't enemies, and the ten below
    // them have no path. They fill cells that hold no walker.
    for (int i = 0; i < 40; ++i) put(i % 3 == 0 ? "thing" : "soldier", {-100.0 + pick(1250), 20.0 + pick(700)});
    for (int i = 0; i < 10; ++i) put("pathless_enemy", {100.0 + pick(800), 250.0 + pick(400)});
    std::vector<EntityPtr> walkers;
    // Even walkers are on path 1 near y = 300 and odd ones on path 2 near y = 600, each within 20
    // units of its path's height.
    for (int i = 0; i < 30; ++i) {
        const bool low = i % 2 == 0;
        walkers.push_back(enemy({-60.0 + pick(1300), (low ? 300.0 : 600.0) + pick(40) - 20}, low ? 1 : 2,
                                30 + 5 * pick(8), pick(5) == 0 ? F_FLYING : 0));
    }
    settle();
    struct Move {
        std::size_t walker;
        Vec2 by;
    };
    // Each entry shifts one walker by its index. Walker 6 starts at x = -60 or more, so 1300
    // further puts it at 1240 or beyond, past the visible edge at 1194.
    const Move moves[] = {
        {0, {5, 3}},   {1, {70, 0}},     {2, {-140, 10}}, {3, {0, 200}},   {4, {400, -30}},
        {5, {-70, 0}}, {6, {1300, 0}},   {7, {-8, -2}},   {8, {64, 64}},   {9, {-300, 0}},
    };
    // No tick follows, so the index still has the walkers where they stood when it was built while
    // their positions are already new. The searches must answer for the new positions.
    for (const Move& m : moves) {
        walkers[m.walker]->pos->x += m.by.x;
        walkers[m.walker]->pos->y += m.by.y;
    }
    const Store& st = stage.store;
    int found = 0;
    int none_near_walkers = 0;
    for (int q = 0; q < 120; ++q) {
        const Vec2 origin{-150.0 + pick(1400), 200.0 + pick(500)};
        const double max_range = 40.0 + pick(200);
        // The parameters change at different steps: a min range every fourth query, a prediction
        // of 0 to 0.9 seconds every third, banned flyers every fifth. Over 120 queries they occur
        // alone and together.
        const double min_range = q % 4 == 0 ? 30 : 0;
        const std::optional<double> prediction = q % 3 == 0 ? std::optional<double>(0.1 * pick(10)) : std::nullopt;
        const std::uint32_t bans = q % 5 == 0 ? F_FLYING : 0;
        SCOPED_TRACE("query " + std::to_string(q));
        const auto list = find_foremost_enemy(st, all(), origin, min_range, max_range, prediction, 0, bans);
        const auto head = find_foremost_head(st, all(), origin, min_range, max_range, prediction, 0, bans);
        // A fatal check, as the code below reads the head result whenever the list result exists.
        ASSERT_EQ(head.has_value(), list.has_value());
        // A filter with effects is asked of each enemy of the kind among the
        // candidates of the widened radius, in id order, whichever form asks.
        const double radius = search_detail::foremost_radius(max_range, prediction);
        // The expected calls are worked out apart from the foremost searches: kind, path, alive
        // and bans, over the widened radius. Neither the ellipse nor the min range appears,
        // because a filter with effects is asked before those are tested.
        const std::vector<EntityId> of_kind = ids_of(entities_in_range(st, origin, radius, [&](const EntityPtr& e) {
            return e->enemy && e->nav_path && !e->health->dead && (e->vis->flags & bans) == 0;
        }));
        std::vector<EntityId> asked;
        const auto record = [&](const EntityPtr& e, Vec2) {
            asked.push_back(e->id);
            return true;
        };
        // Run for its filter calls alone, so the result is dropped. The filter accepts everyone
        // and can't change who is asked next.
        find_foremost_enemy(st, all(), origin, min_range, max_range, prediction, 0, bans, record);
        EXPECT_EQ(asked, of_kind);
        asked.clear();
        find_foremost_head(st, all(), origin, min_range, max_range, prediction, 0, bans, record);
        EXPECT_EQ(asked, of_kind);
        if (list) {
            EXPECT_EQ(head->enemy, list->enemy);
            EXPECT_EQ(head->pos, list->pos);
            ++found;
        } else {
            // An empty answer counts only where no_walker_offered returns false. Queries for which
            // it returns true don't help to reach the ten asked for below.
            none_near_walkers += !search_detail::no_walker_offered(st, all(), origin, radius);
        }
    }
    // Both answers must be common enough for the table to test them.
    EXPECT_GE(found, 20);
    EXPECT_GE(none_near_walkers, 10);
}

// The node distances to node 51 are 11, 0, 9 and 39 for the four living walkers of path 1. All
// enemies stand at {0, 0}, far from the origin, so the results show that their nodes count and
// their positions don't.
TEST_F(TargetSearches, EnemiesInPathsCountNodesFromTheNearestNode) {
    // The origin's nearest node of path 1 is node 51 (x = 300), 10 units off;
    // path 2 lies 290 units away.
    const Vec2 o{300, 310};
    const EntityPtr before = enemy({0, 0}, 1, 40);
    const EntityPtr on = enemy({0, 0}, 1, 51);
    const EntityPtr past = enemy({0, 0}, 1, 60);
    const EntityPtr far = enemy({0, 0}, 1, 90);
    enemy({0, 0}, 2, 51);
    enemy({0, 0}, 1, 52, F_FLYING);  // banned below
    const EntityPtr dead = enemy({0, 0}, 1, 50);
    dead->health->dead = true;
    settle();
    struct Case {
        std::optional<bool> direction;
        double min, max;
        std::vector<EntityPtr> want;
    };
    // Results come with the highest node first. Direction true keeps the enemies still before the
    // origin's node and false those past it, and an enemy exactly on node 51 belongs to neither.
    // That is why true with a range of 0 to 0 finds nobody.
    const Case cases[] = {
        {{}, 0, 20, {past, on, before}},
        {true, 0, 20, {before}},
        {false, 0, 20, {past}},
        {{}, 1, 20, {past, before}},
        {{}, 0, 50, {far, past, on, before}},
        {{}, 0, 0, {on}},
        {true, 0, 0, {}},
    };
    const Store& st = stage.store;
    for (const Case& c : cases) {
        const std::vector<PathEnemy> found =
            find_enemies_in_paths(st, all(), o, c.min, c.max, ENEMIES_IN_PATHS_MAX_PATH_DIST, 0, F_FLYING, c.direction);
        std::vector<EntityId> got;
        for (const PathEnemy& p : found) {
            got.push_back(p.enemy->id);
            EXPECT_EQ(p.origin.pi, 1);
            EXPECT_EQ(p.origin.ni, 51);
            // One side lane runs right through y = 310, yet the distance must be 10: it is
            // measured to the centre lane.
            EXPECT_DOUBLE_EQ(p.origin.dist, 10);
        }
        EXPECT_EQ(got, ids_of(c.want)) << c.direction.value_or(-1) << " " << c.min << ".." << c.max;
    }
    // This origin is 45 from path 1, so a path distance limit of 30 drops the whole path and a
    // limit of 50 lets it in. With a node range of 0 to 0, only the enemy on node 51 is left.
    EXPECT_TRUE(find_enemies_in_paths(st, all(), {300, 345}, 0, 20, 30, 0, 0).empty());
    EXPECT_EQ(find_enemies_in_paths(st, all(), {300, 345}, 0, 0, 50, 0, 0).size(), 1u);
    // The filter has the last word.
    EXPECT_TRUE(
        find_enemies_in_paths(st, all(), o, 0, 0, 30, 0, 0, {}, [](const EntityPtr&, Vec2) { return false; }).empty());
    // Bars the origin's node 51 for this flag. The closest open node, 56 at x = 330, is about 31.6
    // away and so beyond the limit of 30. The path then gives nothing, not even the enemies on
    // nodes 40 and 60, which are open themselves. The default flags still see the path.
    ASSERT_TRUE(paths.add_invalid_range(1, 45, 55, NF_POWER_1));
    EXPECT_TRUE(find_enemies_in_paths(st, all(), o, 0, 20, 30, 0, 0, {}, {}, NF_POWER_1).empty());
    EXPECT_EQ(find_enemies_in_paths(st, all(), o, 0, 0, 30, 0, 0).size(), 1u);
}

// Paths come back in ascending order however the enemies were created, and path 2 once for its two
// enemies. Only the enemies' path numbers are read: the loaded file has no path 4, but it is
// listed all the same. The dead enemy doesn't bring in path 3.
TEST_F(TargetSearches, PathsWithEnemiesAreListedOnce) {
    enemy({0, 0}, 2, 10);
    enemy({0, 0}, 1, 10);
    enemy({0, 0}, 2, 20);
    enemy({0, 0}, 4, 5, F_FLYING);
    enemy({0, 0}, 3, 5)->health->dead = true;
    settle();
    EXPECT_EQ(find_paths_with_enemies(all(), 0, 0), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(find_paths_with_enemies(all(), 0, F_FLYING), (std::vector<int>{1, 2}));
    EXPECT_EQ(find_paths_with_enemies(all(), 0, 0, [](const EntityPtr& e) { return e->nav_path->pi != 2; }),
              (std::vector<int>{1, 4}));
    EXPECT_TRUE(find_paths_with_enemies(all(), 0, 0, [](const EntityPtr&) { return false; }).empty());
}

TEST_F(TargetSearches, TowersInRangeComeFromTheTowerList) {
    const Vec2 o{500, 400};
    const EntityPtr near = put("tower", o + Vec2{50, 0});
    put("tower", o + Vec2{150, 0});
    const EntityPtr close = put("tower", o + Vec2{10, 0});
    const EntityPtr blocked = put("tower", o + Vec2{-50, 0});
    blocked->tower->blocked = true;
    const EntityPtr leaving = put("tower", o + Vec2{0, 60});
    const EntityPtr other = put("other_tower", o + Vec2{0, -60});
    put("thing", o);
    settle();
    // Still in the store and the index at this point, and within range, but on its way out, so it
    // must not be returned.
    stage.sim.queue_remove_entity(leaving);
    const Store& st = stage.store;
    using Ids = std::vector<EntityId>;
    EXPECT_EQ(both_ids([&] { return find_towers(st, all(), o, 0, 100); }), (Ids{near->id, close->id, other->id}));
    // A min range of 20 excludes 14 units up and down and 20 sideways, which drops the tower 10
    // away. The one 60 up stays, as 60 lies between 14 and 70.
    EXPECT_EQ(both_ids([&] { return find_towers(st, all(), o, 20, 100); }), (Ids{near->id, other->id}));

    Attack attack;
    attack.min_range = 20;
    attack.max_range = 100;
    // Names templates whose towers the search must skip. It drops the tower made from other_tower,
    // which is in range and would otherwise be listed.
    attack.extra.set("excluded_templates", Table::make({"other_tower"}));
    EXPECT_EQ(both_ids([&] { return find_towers_in_range(st, all(), o, attack); }), Ids{near->id});
    // An empty value lifts the exclusion, so the next search has two towers to offer to its
    // filter.
    attack.extra.set("excluded_templates", Value());
    int calls = 0;
    EXPECT_EQ(both_ids([&] {
                  return find_towers_in_range(st, all(), o, attack,
                                              [&](const EntityPtr& t, Vec2 origin, const Attack& a) {
                                                  ++calls;
                                                  EXPECT_EQ(&a, &attack);
                                                  EXPECT_EQ(origin, o);
                                                  return t != near;
                                              });
              }),
              Ids{other->id});
    // Two towers pass the range and blocked tests and the query runs twice, so 2 x 2 calls. A
    // higher count would mean that the filter was asked about towers already ruled out.
    EXPECT_EQ(calls, 4);
}

TEST_F(TargetSearches, EntityAtPosTakesTheTopmostClickRectangle) {
    // The search reports what it found at this level, and the end of the test reads that message
    // back.
    stage.hub.set_level(LogLevel::paranoid);
    const EntityPtr low = put("clickable", {100, 100});   // rect 90..110 x 90..110
    const EntityPtr high = put("clickable", {108, 108});  // 98..118
    high->ui->z = 1;
    const EntityPtr above = put("clickable", {300, 120});
    const EntityPtr below = put("clickable", {302, 110});
    const EntityPtr off = put("clickable", {500, 500});
    off->ui->can_click = false;
    settle();
    const Store& st = stage.store;
    struct Case {
        double x, y;
        EntityPtr want;
    };
    // The point {105, 105} is in two rectangles and goes to the higher z. The point {301, 115} is
    // in two of equal z, and there the entity with the lower y wins, 110 against 120. The last
    // point hits an entity that can't be clicked.
    const Case cases[] = {
        {92, 92, low}, {105, 105, high},  {110, 95, {}},  {100, 90, {}},  // edges are outside
        {89, 100, {}}, {301, 115, below}, {500, 500, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_entity_at_pos(st, all(), c.x, c.y), c.want) << c.x << "," << c.y;
    (void)above;
    // A filter that refuses the topmost entity lets the one beneath it through. This is also the
    // last successful search, so the final message must name it.
    EXPECT_EQ(find_entity_at_pos(st, all(), 105, 105, [&](const EntityPtr& e) { return e != high; }), low);
    const std::vector<std::string> logged = stage.logs(LogLevel::paranoid);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "entity:" + std::to_string(low->id) + " template:clickable");
}

TEST_F(TargetSearches, MostSurroundedHasTheSmallestDistanceSum) {
    // These entities are never inserted into the store: the search works on the list it is given
    // and nothing else.
    const auto at = [&](double x) {
        EntityPtr e = stage.db.create_entity("thing");
        e->pos->x = x;
        return e;
    };
    const EntityPtr a = at(0), b = at(10), c = at(30), d = at(1000);
    EXPECT_FALSE(find_entity_most_surrounded({}));
    const auto found = find_entity_most_surrounded({a, b, c});
    EXPECT_EQ(found->entity, b);  // sums 40, 30, 50
    EXPECT_EQ(found->sorted, (std::vector<EntityPtr>{b, a, c}));
    // A dead one adds nothing to anyone's sum.
    d->health->dead = true;
    const auto with_dead = find_entity_most_surrounded({a, b, d, c});
    // The dead one comes first although it stands at x = 1000. If its own distances counted, its
    // sum would be 1000 + 990 + 970 = 2960 and put it last, so they are left out of its sum too.
    EXPECT_EQ(with_dead->sorted, (std::vector<EntityPtr>{d, b, a, c}));
    // Equal sums keep the list order.
    const EntityPtr f = at(20);
    // The sums are 30 for f, 30 for a and 20 for b, so b leads and f stays ahead of a as in the
    // list.
    EXPECT_EQ(find_entity_most_surrounded({f, a, b})->sorted, (std::vector<EntityPtr>{b, f, a}));
    // With two entities both sums are the same single distance, so the order given is the order
    // returned.
    EXPECT_EQ(find_entity_most_surrounded({c, a})->sorted, (std::vector<EntityPtr>{c, a}));
}

// An empty optional stays empty in the attack, as having no cooldown must remain distinct from a
// cooldown of 0.
Ref<Attack> attack_of(std::optional<double> chance, std::optional<double> cooldown) {
    Ref<Attack> a = Ref<Attack>::make();
    a->chance = chance;
    a->cooldown = cooldown;
    return a;
}

// The result holds positions counted from 1. Lower chance goes first, and no chance counts as 1.
// Within equal chances the longer cooldown goes first, while a pair in which one has no cooldown
// is settled by position.
TEST(AttackOrder, RareAndLongCooldownAttacksAreTriedFirst) {
    using A = std::pair<std::optional<double>, std::optional<double>>;  // chance, cooldown
    const std::optional<double> none;
    struct Case {
        const char* what;
        std::vector<A> attacks;
        std::vector<std::size_t> order;
    };
    // In the cycle case, attack 1 goes before 2 and 2 before 3 by position, yet 3 goes before 1
    // because 8 is longer than 5. No order satisfies all three, so the table fixes the one that
    // must come out: 3, 2, 1. Changing how the sort proceeds could alter it.
    const Case cases[] = {
        {"the figures: chance 1, 0.2, none; cooldowns 5, 2, 8", {{1.0, 5.0}, {0.2, 2.0}, {none, 8.0}}, {2, 3, 1}},
        {"nothing to tell apart", {{none, none}, {none, none}, {none, none}}, {1, 2, 3}},
        {"equal cooldowns keep the index order", {{none, 3.0}, {none, 3.0}, {0.5, 3.0}}, {3, 1, 2}},
        {"longer cooldown first", {{none, 2.0}, {none, 9.0}, {none, 5.0}}, {2, 3, 1}},
        {"one without a cooldown goes by index", {{none, none}, {none, 10.0}}, {1, 2}},
        {"and so after", {{none, 10.0}, {none, none}}, {1, 2}},
        {"cooldowns sort around it", {{none, none}, {none, 5.0}, {none, 8.0}}, {1, 3, 2}},
        {"a cycle of the pairwise rule still has one order", {{none, 5.0}, {none, none}, {none, 8.0}}, {3, 2, 1}},
        {"chance groups first", {{0.5, 1.0}, {0.2, none}, {0.5, 4.0}, {0.2, 7.0}}, {2, 4, 3, 1}},
        {"a cooldown of 0 is a cooldown", {{none, 0.0}, {none, none}, {none, 1.0}}, {3, 2, 1}},
        {"no attacks", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Ref<Attack>> attacks;
        for (const auto& [chance, cooldown] : c.attacks) attacks.push_back(attack_of(chance, cooldown));
        EXPECT_EQ(attack_order(attacks), c.order) << c.what;
    }
}

TEST(AttackOrder, ManySharedCooldownsGiveAConsistentOrder) {
    // Enough attacks for the sort's unguarded loops, with shared chances and
    // cooldowns and gaps without cooldowns: the order must stay a permutation
    // that follows the rule.
    std::vector<Ref<Attack>> attacks;
    for (int i = 0; i < 64; ++i) {
        // Chances are none, 0.25 or 0.5 and cooldowns none or 0 to 4, so 64 attacks share few
        // values and many pairs fall back on their position.
        const std::optional<double> chance = i % 3 == 0 ? std::nullopt : std::optional<double>(0.25 * (i % 2 + 1));
        const std::optional<double> cooldown = i % 4 == 1 ? std::nullopt : std::optional<double>(i % 5);
        attacks.push_back(attack_of(chance, cooldown));
    }
    const std::vector<std::size_t> order = attack_order(attacks);
    ASSERT_EQ(order.size(), attacks.size());
    // A set drops duplicates, so a full-sized set shows that no position occurs twice.
    EXPECT_EQ(std::set<std::size_t>(order.begin(), order.end()).size(), attacks.size());
    // Takes a position counted from 1, hence the subtraction, and reads a missing chance as 1 the
    // way the ordering does.
    const auto chance = [&](std::size_t i) { return attacks[i - 1]->chance.value_or(1); };
    for (std::size_t k = 1; k < order.size(); ++k) EXPECT_LE(chance(order[k - 1]), chance(order[k]));
    // Checks every pair and not just neighbours: the pairwise rule can form cycles, so correct
    // neighbours would not prove that attacks further apart are in order.
    for (std::size_t x = 0; x < order.size(); ++x) {
        for (std::size_t y = x + 1; y < order.size(); ++y) {
            const Attack& a = *attacks[order[x] - 1];
            const Attack& b = *attacks[order[y] - 1];
            if (chance(order[x]) != chance(order[y])) continue;
            // Pairs in which just one attack has a cooldown match none of the branches. Position
            // settles such a pair only when looked at alone, and a cycle can force the final order
            // to go against it.
            if (a.cooldown && b.cooldown && *a.cooldown != *b.cooldown) {
                EXPECT_GT(*a.cooldown, *b.cooldown);
            } else if (!a.cooldown && !b.cooldown) {
                EXPECT_LT(order[x], order[y]);
            } else if (a.cooldown && b.cooldown) {
                EXPECT_LT(order[x], order[y]);
            }
        }
    }
    // The same attacks must give the same order when sorted again.
    EXPECT_EQ(attack_order(attacks), order);
}

}  // namespace
}  // namespace zq
