/*
 * Drives tunnels and their lights through whole simulated trips and checks who is taken, for how
 * long, and in what state they come back. A small walking routine moves test enemies along two
 * straight paths, so that picks and releases come from the real tunnel routine ticking in a stage.
 * Tests wait on `picked_enemies` to see the moment of entry and exit, then run one more tick where
 * a queued insertion or removal has to take effect. Expected times rest on the 300-unit gap
 * between the paths and a speed factor of 2.
 */
#include "framework/behaviours/tunnels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/auras_test_stage.hpp"
#include "framework/script/blocking.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"

namespace zq::aura_test {
namespace {

// Tick length expected of a stage started without an argument; the time checks take their
// tolerance from it.
constexpr double k_tick = 1.0 / 30;

// Walks its lane of its path at motion.max_speed, node after node.
Task<> test_walk(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        NavPath& nav = *self->nav_path;
        const PathAddress next{static_cast<int>(nav.pi), static_cast<int>(nav.spi), static_cast<int>(nav.ni) + 1};
        if (const std::optional<Vec2> to = store.services.path_db->node_pos(next)) {
            const Vec2 d{to->x - self->pos->x, to->y - self->pos->y};
            const double len = std::hypot(d.x, d.y);
            const double step = self->motion->max_speed * store.tick_length;
            // Snaps to the node instead of overshooting it. At 30 units a second a tick covers 1
            // unit, so a 6-unit leg takes 6 ticks. A walker already on the node at speed 0 also
            // comes this way, which avoids dividing by a zero `len`. Past the last node there is
            // no target and the walker stands still.
            if (len <= step) {
                self->pos->x = to->x;
                self->pos->y = to->y;
                nav.ni += 1;
            } else {
                self->pos->x += d.x / len * step;
                self->pos->y += d.y / len * step;
            }
        }
        co_await next_tick();
    }
}

void register_walker(EntityDb& db) {
    db.scripts()["test_walker"].update = &test_walk;
}

void register_walker_template(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_walker", "test_target").main_script({"test_walker.update"});
    // `pick_ni` and `place_ni` stay unset so the routine fills them in. The speed factor comes
    // from the `tunnel` template; the expected times need it to be 2, as in 300 / (2 x 30) = 5 s.
    c.t("test_tunnel", "tunnel").set([](Entity& e) {
        e.tunnel->pick_pi = 1.0;
        e.tunnel->place_pi = 2.0;
        e.tunnel->name = Name("t1");
        e.tunnel->pick_fx = Name("test_fx");
        e.tunnel->place_fx = Name("test_fx");
    });
}

// Path 1 ends at node 20; its node 19 (208, 300) lies 300 units from node 1
// of path 2 (208, 600).
struct Tunnels : ::testing::Test {
    // A lane is its first node, the step between nodes and the node count. Node 19 of path 1 is at
    // x = 100 + 18 x 6 = 208, straight across from the first node of path 2, which makes the
    // length exactly 300.
    BehaviourStage b{{&register_aura_behaviours, &register_walker},
                     {&register_aura_test_templates, &register_walker_template},
                     {Lane{{100, 300}, {6, 0}, 20}, Lane{{208, 600}, {6, 0}, 40}}};
    EntityPtr tunnel;

    void SetUp() override { b.start(); }
    void add_tunnel(std::function<void(Tunnel&)> setup = {}) {
        tunnel = b.stage.db.create_entity("test_tunnel");
        // Runs before the insertion, because the tunnel reads its ends and works out its length
        // once, at its first step.
        if (setup) setup(*tunnel->tunnel);
        b.stage.sim.queue_insert_entity(tunnel);
    }
    // Sets position and path address together: `test_walk` heads from the position to node `ni` +
    // 1, so a mismatch would send the walker across the stage.
    EntityPtr enemy_at(int pi, int spi, int ni, std::string_view name = "test_walker") {
        EntityPtr e = b.stage.db.create_entity(name);
        const std::optional<Vec2> at = b.path_db.node_pos(PathAddress{pi, spi, ni});
        EXPECT_TRUE(at);
        e->pos->x = at->x;
        e->pos->y = at->y;
        e->nav_path->pi = pi;
        e->nav_path->spi = spi;
        e->nav_path->ni = ni;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Compares pointers held by the fixture's own tunnel, since a picked enemy can no longer be
    // found in the world.
    bool inside(const EntityPtr& e) const {
        for (const auto& p : tunnel->tunnel->picked_enemies)
            if (p == e.shared()) return true;
        return false;
    }
    bool stage_has_enemies() { return has_alive_enemies(b.store()).any; }
};

// 300 units at 30 units a second, twice as fast underground: 5 s, on the
// lane it walked, with its health, still counted and keeping the stage open.
TEST_F(Tunnels, ReleasesAfterLengthOverSpeedTimesFactorOnTheSameLane) {
    for (const int lane : {1, 3}) {
        SCOPED_TRACE(lane);
        // A stage of its own for each lane, so the effects and log lines counted at the end belong
        // to one trip.
        BehaviourStage s{{&register_aura_behaviours, &register_walker},
                         {&register_aura_test_templates, &register_walker_template},
                         {Lane{{100, 300}, {6, 0}, 20}, Lane{{208, 600}, {6, 0}, 40}}};
        s.start();
        EntityPtr t = s.stage.db.create_entity("test_tunnel");
        s.stage.sim.queue_insert_entity(t);
        EntityPtr light = s.stage.db.create_entity("test_light");
        light->extra.set("track_names", Value([] {
                             TablePtr n = Table::make();
                             n->push(Value("t1"));
                             return n;
                         }()));
        s.stage.sim.queue_insert_entity(light);
        EntityPtr e = s.stage.db.create_entity("test_walker");
        // Four nodes short of the entrance: 24 units, about 24 ticks at 1 unit each. That leaves
        // time to see the light off before the pick.
        const Vec2 at = *s.path_db.node_pos(PathAddress{1, lane, 15});
        e->pos->x = at.x;
        e->pos->y = at.y;
        e->nav_path->pi = 1;
        e->nav_path->spi = lane;
        e->nav_path->ni = 15;
        e->health->hp = 40;
        e->count_group->name = Name("g");
        s.stage.sim.queue_insert_entity(e);
        s.ticks(2);
        EXPECT_TRUE(light->render->sprites[0]->hidden);
        EXPECT_EQ(t->tunnel->extra.get("length").number_or(0), 300);

        s.ticks_until([&] { return !t->tunnel->picked_enemies.empty(); }, 60);
        const double picked_at = s.now();
        EXPECT_GE(e->nav_path->ni, 19);
        s.ticks(1);
        EXPECT_FALSE(s.in_world(e));
        EXPECT_FALSE(e->main_script->co);
        // Inside: out of the world, yet the stage is not won and the light is on.
        for (int i = 0; i < 140; ++i) {
            ASSERT_FALSE(s.in_world(e));
            ASSERT_TRUE(has_alive_enemies(s.store()).any);
            ASSERT_FALSE(light->render->sprites[0]->hidden);
            ASSERT_EQ(count_group_count(s.store(), COUNT_GROUP_CONCURRENT, "g"), 1);
            s.ticks(1);
        }
        s.ticks_until([&] { return t->tunnel->picked_enemies.empty(); }, 30);
        // With one tick taken off and one tick of tolerance, the measured time may lie between 5 s
        // and 5 s plus two ticks.
        EXPECT_NEAR(s.now() - k_tick - picked_at, 5.0, k_tick + 1e-6);
        EXPECT_EQ(e->nav_path->pi, 2);
        EXPECT_EQ(e->nav_path->ni, 1);
        EXPECT_EQ(e->nav_path->spi, lane);
        // An exact match is possible because `place` copies the node's position and the walker has
        // not yet moved on. The node is taken on the walker's own lane, though the length was
        // measured on lane 1.
        EXPECT_EQ((Vec2{e->pos->x, e->pos->y}), *s.path_db.node_pos(PathAddress{2, lane, 1}));
        s.ticks(1);
        EXPECT_TRUE(s.in_world(e));
        EXPECT_TRUE(light->render->sprites[0]->hidden);
        EXPECT_EQ(e->health->hp.value_or(0), 40);
        EXPECT_TRUE(e->ui->can_click);
        EXPECT_FALSE(e->pending_removal);
        EXPECT_EQ(count_group_count(s.store(), COUNT_GROUP_CONCURRENT, "g"), 1);
        // A fresh routine walks it on along the exit path.
        s.ticks(10);
        EXPECT_TRUE(e->main_script->co);
        EXPECT_GT(e->nav_path->ni, 1);
        EXPECT_EQ(s.made("test_fx").size(), 2u);  // in and out
        const std::vector<std::string> debug = s.logs(LogLevel::debug);
        const auto logged = [&](const std::string& line) {
            return std::find(debug.begin(), debug.end(), line) != debug.end();
        };
        EXPECT_TRUE(logged("tunnel " + std::to_string(t->id) + " picked " + std::to_string(e->id)));
        EXPECT_TRUE(logged("tunnel " + std::to_string(t->id) + " placed " + std::to_string(e->id)));
    }
}

// Speed 0 would keep it inside for ever and the stage could never end.
TEST_F(Tunnels, AnEnemyStandingStillIsReleasedAfterTheEndlessTripTime) {
    add_tunnel();
    EntityPtr e = enemy_at(1, 1, 19);
    e->motion->max_speed = 0;
    b.ticks_until([&] { return inside(e); }, 5);
    const double picked_at = b.now();
    // The limit is 30 x 30 = 900 ticks with 5 to spare, so an enemy that never came out would fail
    // here instead of hanging the test.
    b.ticks_until([&] { return !inside(e); }, static_cast<int>(TUNNEL_ENDLESS_TRIP_TIME * 30) + 5);
    EXPECT_NEAR(b.now() - k_tick - picked_at, TUNNEL_ENDLESS_TRIP_TIME, k_tick + 1e-6);
    b.ticks(1);
    EXPECT_TRUE(b.in_world(e));
    EXPECT_TRUE(stage_has_enemies());
}

// A slow walker's long trip takes its full time; a speed that can never
// bring it out is cut like standing still, so the stage can still end.
TEST_F(Tunnels, SlowTripsTakeTheirTimeAndOnlyEndlessOnesAreCut) {
    struct Case {
        const char* what;
        double speed;
        double seconds;
    };
    // With factor 2 the first trip is 300 / (2 x 4) = 37.5 s, longer than the 30 s substitute,
    // which shows that slow trips are not cut. Speeds of -5 and NaN fail the `speed > 0` test, and
    // 1e-9 gives 1.5e11 s, beyond the 600 s limit.
    const Case cases[] = {
        {"300 units at 4 a second, twice as fast", 4, 37.5},
        {"walking backwards", -5, TUNNEL_ENDLESS_TRIP_TIME},
        {"no number", std::nan(""), TUNNEL_ENDLESS_TRIP_TIME},
        {"a crawl beyond any real trip", 1e-9, TUNNEL_ENDLESS_TRIP_TIME},
    };
    // One tunnel serves all the cases: released walkers carry on along path 2, out of reach of its
    // entrance on path 1.
    add_tunnel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityPtr e = enemy_at(1, 1, 19);
        e->motion->max_speed = c.speed;
        b.ticks_until([&] { return inside(e); }, 5);
        const double picked_at = b.now();
        b.ticks_until([&] { return !inside(e); }, static_cast<int>(c.seconds * 30) + 5);
        EXPECT_NEAR(b.now() - k_tick - picked_at, c.seconds, k_tick + 1e-6);
        e->motion->max_speed = 30;  // before its fresh routine walks it on
        b.ticks(1);
        EXPECT_TRUE(b.in_world(e));
    }
}

// A trip is the same whole number of ticks from every tick it starts on:
// 300 units at 4 a second, twice as fast, is 37.5 s, 1125 ticks at 1/30 s
// and 2250 at 1/60 s, counted from the pick to the tick the walker is out.
TEST(TunnelTiming, ATripLastsTheSameTicksFromEveryStartTick) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        BehaviourStage s{{&register_aura_behaviours, &register_walker},
                         {&register_aura_test_templates, &register_walker_template},
                         {Lane{{100, 300}, {6, 0}, 20}, Lane{{208, 600}, {6, 0}, 40}}};
        s.start(tick);
        EntityPtr t = s.stage.db.create_entity("test_tunnel");
        s.stage.sim.queue_insert_entity(t);
        // Rounded, since 37.5 / tick may land just below a whole number and a plain cast would
        // then lose a tick.
        const int expected = static_cast<int>(std::lround(37.5 / tick));
        // Holds the distinct trip lengths, so a single start tick that gave one tick more or less
        // would show up as a second entry.
        std::set<int> lengths;
        for (int start = 0; start < 12; ++start) {
            EntityPtr e = s.stage.db.create_entity("test_walker");
            const Vec2 at = *s.path_db.node_pos(PathAddress{1, 1, 19});
            e->pos->x = at.x;
            e->pos->y = at.y;
            e->nav_path->pi = 1;
            e->nav_path->spi = 1;
            e->nav_path->ni = 19;
            e->motion->max_speed = 4;
            s.stage.sim.queue_insert_entity(e);
            const auto inside = [&] {
                for (const auto& p : t->tunnel->picked_enemies)
                    if (p == e.shared()) return true;
                return false;
            };
            s.ticks_until(inside, 5);
            // The spare 10 ticks let a late release be recorded as a longer trip.
            const int ticks = s.ticks_until([&] { return !inside(); }, expected + 10);
            lengths.insert(ticks);
            e->motion->max_speed = 0;
            s.stage.sim.queue_remove_entity(e);
            // The gaps grow as 1, 6, 11 up to 56 ticks, so the picks fall on varied clock values,
            // where adding 37.5 to the time could round differently.
            s.ticks(1 + start * 5);
        }
        EXPECT_EQ(lengths, std::set<int>{expected});
    }
}

TEST_F(Tunnels, ModifiersAndTrackingAurasGoButHealthStays) {
    add_tunnel();
    // One node before the entrance, 6 ticks away, which leaves time to attach the modifier and the
    // aura before the pick.
    EntityPtr e = enemy_at(1, 1, 18);
    e->health->hp = 33;
    b.ticks(1);
    EntityPtr mod = b.stage.db.create_entity("test_mod");
    mod->modifier->target_id = e->id;
    // Far longer than the 5 s trip, so the modifier can't be gone merely because it ran out.
    mod->modifier->duration = 100;
    b.stage.sim.queue_insert_entity(mod);
    EntityPtr own = b.stage.db.create_entity("test_aura_mod");
    own->aura->source_id = e->id;
    own->aura->track_source = true;
    own->aura->radius = 0;
    b.stage.sim.queue_insert_entity(own);
    b.ticks_until([&] { return inside(e); }, 30);
    // The pick only queues removals; they show in the world a tick later.
    b.ticks(1);
    EXPECT_FALSE(b.in_world(mod));
    EXPECT_FALSE(b.in_world(own));
    b.ticks_until([&] { return b.in_world(e); }, 200);
    EXPECT_EQ(e->health->hp.value_or(0), 33);
    EXPECT_TRUE(mods_on(b, e).empty());
}

TEST_F(Tunnels, ABlockingSoldierIsFreedAtThePick) {
    add_tunnel();
    EntityPtr e = enemy_at(1, 1, 18);
    // Next to the walker, which starts at x = 100 + 17 x 6 = 202. `test_walk` pays no heed to
    // blockers, so the blocked enemy still reaches the entrance.
    EntityPtr soldier = b.spawn_at("soldier_militia", {200, 300});
    b.ticks(1);
    block_enemy(b.store(), *soldier, *e);
    // Confirms that the block took hold; otherwise the checks after the pick would pass without
    // proving anything.
    ASSERT_EQ(soldier->soldier->target_id, e->id);
    b.ticks_until([&] { return inside(e); }, 30);
    // Checked with no further tick, because `pick` frees the soldier directly rather than through
    // a queue. Both sides of the link must be cleared.
    EXPECT_FALSE(soldier->soldier->target_id);
    EXPECT_TRUE(e->enemy->blockers.empty());
}

TEST_F(Tunnels, EntranceAndExitNodesDefaultToTheEndsOfThePaths) {
    struct Case {
        const char* name;
        std::optional<double> pick_ni, place_ni;
        int picked_at_or_after, placed_at;
    };
    // Empty values become 20 - 1 = 19 and 1. The given nodes 10 and 5 lie at (154, 300) and (232,
    // 600), about 310 units apart, so that trip takes about 5.2 s, or 155 ticks, well within the
    // limit of 400.
    for (const Case& c : {Case{"defaults", {}, {}, 19, 1}, Case{"given", 10.0, 5.0, 10, 5}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage s{{&register_aura_behaviours, &register_walker},
                         {&register_aura_test_templates, &register_walker_template},
                         {Lane{{100, 300}, {6, 0}, 20}, Lane{{208, 600}, {6, 0}, 40}}};
        s.start();
        EntityPtr t = s.stage.db.create_entity("test_tunnel");
        t->tunnel->pick_ni = c.pick_ni;
        t->tunnel->place_ni = c.place_ni;
        s.stage.sim.queue_insert_entity(t);
        EntityPtr e = s.stage.db.create_entity("test_walker");
        e->pos->x = 100;
        e->pos->y = 300;
        s.stage.sim.queue_insert_entity(e);
        s.ticks(2);
        EXPECT_EQ(t->tunnel->pick_ni, c.picked_at_or_after);
        EXPECT_EQ(t->tunnel->place_ni, c.placed_at);
        s.ticks_until([&] { return !t->tunnel->picked_enemies.empty(); }, 200);
        // The tunnel would accept later nodes too, but this walker advances one node at a time and
        // is caught on the first that qualifies.
        EXPECT_EQ(e->nav_path->ni, c.picked_at_or_after);
        s.ticks_until([&] { return t->tunnel->picked_enemies.empty(); }, 400);
        EXPECT_EQ(e->nav_path->ni, c.placed_at);
    }
}

TEST_F(Tunnels, OnlyLiveWalkingEnemiesOfTheEntrancePathAreTaken) {
    add_tunnel();
    // Each of these four fails one condition of `pickable`: dead, on path 2, without a routine, or
    // at node 10 when the entrance is node 19. Speed 0 keeps the last from walking into range.
    EntityPtr dead = enemy_at(1, 1, 19);
    dead->health->dead = true;
    EntityPtr elsewhere = enemy_at(2, 1, 30);
    EntityPtr idle = enemy_at(1, 1, 19, "test_target");  // no routine
    EntityPtr before = enemy_at(1, 1, 10);
    before->motion->max_speed = 0;
    b.ticks(5);
    EXPECT_TRUE(tunnel->tunnel->picked_enemies.empty());
    for (const EntityPtr& e : {dead, elsewhere, idle, before}) EXPECT_TRUE(b.in_world(e));
    // Marked for removal earlier in the tick (killed, at the goal): taking it
    // would bring back an enemy that has left the stage.
    before->nav_path->ni = 19;
    // Now on the entrance node with its routine running, it meets every other condition, so the
    // flag alone must keep it out.
    before->pending_removal = true;
    b.ticks(1);
    EXPECT_TRUE(tunnel->tunnel->picked_enemies.empty());
}

TEST_F(Tunnels, ALightFindsOnlyTunnelsAlreadyThereAndTakesGivenIds) {
    add_tunnel();
    b.ticks(1);
    const auto light_with = [&](const char* key, Value v) {
        EntityPtr l = b.stage.db.create_entity("test_light");
        // Set before the insertion, because a light reads its names once, at its first step.
        l->extra.set(key, std::move(v));
        b.stage.sim.queue_insert_entity(l);
        return l;
    };
    TablePtr names = Table::make();
    names->push(Value("t1"));
    TablePtr ids = Table::make();
    ids->push(Value(static_cast<double>(tunnel->id)));
    const EntityPtr by_name = light_with("track_names", Value(names));
    const EntityPtr by_id = light_with("track_ids", Value(ids));
    // An empty name list leaves the light with an empty id list, so it stays hidden whatever the
    // tunnels hold.
    const EntityPtr untracked = light_with("track_names", Value(Table::make()));
    // Lets the lights resolve their names before the second tunnel exists.
    b.ticks(1);
    // A tunnel of the same name inserted later is not watched.
    EntityPtr late = b.stage.db.create_entity("test_tunnel");
    // Runs the opposite way, from path 2 to path 1, so it doesn't compete for the walker on path
    // 1.
    late->tunnel->pick_pi = 2.0;
    late->tunnel->place_pi = 1.0;
    b.stage.sim.queue_insert_entity(late);
    EntityPtr e = enemy_at(1, 1, 19);
    b.ticks_until([&] { return inside(e); }, 5);
    // A light may have had its turn before the tunnel in the tick of the pick; one more tick makes
    // the result independent of that order.
    b.ticks(1);
    EXPECT_FALSE(by_name->render->sprites[0]->hidden);
    EXPECT_FALSE(by_id->render->sprites[0]->hidden);
    EXPECT_TRUE(untracked->render->sprites[0]->hidden);
    const Table* found = by_name->extra.get("track_ids").if_table();
    ASSERT_TRUE(found);
    // One id means that the tunnel inserted later was not added, although it has the same name.
    EXPECT_EQ(found->array().size(), 1u);
}

}  // namespace
}  // namespace zq::aura_test
