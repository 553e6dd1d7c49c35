/*
 * Puts enemies at chosen nodes of made-up paths and checks which of them the goal line takes, and
 * what that does to lives, gold, hooks, handlers and the signal. The stage runs the health system
 * before the goal line, with one `FakePaths` that a test may alter between ticks. Global `calls`
 * collects what the enemy hook and the event handlers saw, while `reached` collects the signal's
 * arguments. An enemy at its goal is handled in the tick that inserts it, so its node has to be
 * set before it is queued.
 */
#include "framework/sim/goal_line_system.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/signal.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Path 1 ends at node 10, path 2 at node 20 and continues into path 3, which ends at node 5.
// A stamp of 0 has the ends asked each tick; a test that stamps them moves the stamp with every change.
struct FakePaths final : PathQueries {
    std::map<int, int> ends{{1, 10}, {2, 20}, {3, 5}};
    std::set<int> connected{2};
    // The goal line keeps ends from tick to tick only while this is unchanged and not 0.
    std::uint64_t stamp = 0;
    std::optional<int> end_node(int pi) const override {
        const auto it = ends.find(pi);
        return it == ends.end() ? std::nullopt : std::optional<int>(it->second);
    }
    bool has_connection(int pi) const override { return connected.contains(pi); }
    std::uint64_t ends_stamp() const override { return stamp; }
};

void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("damage"), {"damage"});
    EntityPtr enemy = db.register_t("enemy");
    db.add_comps(enemy, {"pos", "health", "nav_path", "enemy"});
    // Only the gold is set here. Tests that give no cost rely on the component's defaults: one
    // life, and removal at the goal line switched on.
    enemy->enemy->gold = 10;
    db.add_comps(db.register_t("stage_object"), {"pos"});
}

// What the hooks saw; reset by each test.
struct Calls {
    std::vector<EntityId> goal_hooks;
    std::vector<std::string> handlers;  // "owner:name:enemy"
};
// Global because the hooks are free functions, with no fixture at hand to write to.
Calls calls;

void on_goal(const EntityPtr& self, Store&) {
    calls.goal_hooks.push_back(self->id);
}
void on_event(const EntityPtr& self, Store&, std::string_view name, std::span<const Value> args) {
    // "?" marks a call that did not carry exactly one argument, so a wrong count shows up in the
    // compared text.
    std::string arg = args.size() == 1 ? std::to_string(static_cast<EntityId>(args[0].number_or(-1))) : "?";
    calls.handlers.push_back(std::to_string(self->id) + ":" + std::string(name) + ":" + arg);
}

struct GoalLineTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    FakePaths paths;
    std::vector<std::vector<Value>> reached;
    // Declared after `reached`, so it is destroyed before the vector its callback writes to. The
    // arguments are copied, as a span does not own what it shows.
    Subscription sub = stage.signals.subscribe(
        "enemy-reached-goal", [this](std::span<const Value> a) { reached.emplace_back(a.begin(), a.end()); });

    void SetUp() override {
        calls = {};
        stage.store.lives = 20;
        // Hands out the address of the fixture's own paths, so a change made by a test is seen at
        // the next tick.
        PathsOf paths_of = [this](const Store&) { return &paths; };
        SystemTable systems{{"health", make_health_system(stage.hub)},
                            {"goal_line", make_goal_line_system(stage.hub, paths_of)}};
        stage.start(systems, {"health", "goal_line"});
    }
    EntityPtr enemy_at(double pi, double ni) {
        EntityPtr e = stage.db.create_entity("enemy");
        e->nav_path->pi = pi;
        e->nav_path->ni = ni;
        return e;
    }
    // The tick already includes the goal line: an enemy placed at its end has paid, been announced
    // and been marked for removal when this returns.
    EntityPtr spawn_at(double pi, double ni) {
        EntityPtr e = enemy_at(pi, ni);
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        return e;
    }
    void judge_ends_per_enemy_and_tick();
    // Files the record in the store by hand, since the `events` system is not part of this stage;
    // for the same reason the owner's id is set here. The handler is given the record's own name,
    // not the name of the event it is filed under.
    Ref<Event> handler(const EntityPtr& owner, const char* name) {
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(name);
        ev->on_event = &on_event;
        ev->entity_id = owner->id;
        stage.store.event_handlers[std::string(SYSTEM_EVENT_ENEMY_REACHED_GOAL)].push_back(ev);
        return ev;
    }
};

TEST_F(GoalLineTest, EnemyAtTheEndIsTakenOnce) {
    EntityPtr owner = stage.spawn("stage_object");
    stage.ticks(1);
    handler(owner, "exit_watch");
    // A record without handler or owner under another event, which the goal line must not touch.
    stage.store.event_handlers["other_event"].push_back(Ref<Event>::make());
    EntityPtr e = enemy_at(1, 10);
    e->enemy->on_goal_reached = &on_goal;
    e->enemy->lives_cost = 2;
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);

    // 20 lives less the cost of 2; the gold is the template's 10 with no settings to change it.
    EXPECT_EQ(stage.store.lives, 18);
    EXPECT_EQ(stage.store.player_gold, 10);
    EXPECT_EQ(calls.goal_hooks, (std::vector<EntityId>{e->id}));
    EXPECT_EQ(calls.handlers,
              (std::vector<std::string>{std::to_string(owner->id) + ":exit_watch:" + std::to_string(e->id)}));
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0], (std::vector<Value>{Value(e->id)}));
    EXPECT_EQ(stage.logs(LogLevel::debug),
              (std::vector<std::string>{"enemy " + std::to_string(e->id) + " reached goal"}));
    // Taking the enemy only queues its removal, so it is marked now and gone after the next ticks,
    // in which it must not be charged a second time.
    EXPECT_TRUE(e->pending_removal);

    stage.ticks(2);
    EXPECT_FALSE(stage.in_world(e));
    EXPECT_EQ(stage.store.lives, 18);
    EXPECT_EQ(reached.size(), 1u);
}

TEST_F(GoalLineTest, LivesStayWithinZeroAndTenThousand) {
    struct Case {
        double lives;
        double cost;
        double left;
    };
    // 1 - 2 would be -1 and stops at 0; 9998 + 5 would be 10003 and stops at 10000. A negative
    // cost gives lives.
    const Case cases[] = {{1, 2, 0}, {5, 1, 4}, {9998, -5, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lives);
        stage.store.lives = c.lives;
        // Node 12 lies past the end at 10: reaching the end or going beyond it both count.
        EntityPtr e = enemy_at(1, 12);
        e->enemy->lives_cost = c.cost;
        stage.sim.queue_insert_entity(e);
        stage.ticks(1);
        EXPECT_EQ(stage.store.lives, c.left);
    }
}

TEST_F(GoalLineTest, DisabledLiveCostsStillPayAndAnnounce) {
    stage.store.ephemeral->set("disable_live_costs", true);
    EntityPtr owner = stage.spawn("stage_object");
    stage.ticks(1);
    handler(owner, "exit_watch");
    EntityPtr e = spawn_at(1, 10);
    EXPECT_EQ(stage.store.lives, 20);
    // The cost is cleared on the enemy itself, before its hook, the handlers and the signal run.
    EXPECT_EQ(e->enemy->lives_cost, 0);
    EXPECT_EQ(stage.store.player_gold, 10);
    EXPECT_EQ(calls.handlers.size(), 1u);
    EXPECT_EQ(reached.size(), 1u);
    const std::string id = std::to_string(e->id);
    EXPECT_EQ(stage.logs(LogLevel::debug),
              (std::vector<std::string>{
                  "enemy " + id + " reached goal",
                  "enemy " + id + " reached goal with live costs disabled (store.ephemeral.disable_live_costs)"}));
}

TEST_F(GoalLineTest, GoldFollowsDifficultyAndModeFactors) {
    stage.store.services.settings = Table::make_record({
        {"gold_enemy_factor_per_mode", Table::make({1})},
        {"difficulty_enemy_gold_factor", Table::make({1.2, 1, 1, 1})},
    });
    spawn_at(1, 10);
    EXPECT_EQ(stage.store.player_gold, 12);
}

// The untaken enemies stay in the world from case to case, so the final count of 20 lives covers
// all of them over several ticks.
TEST_F(GoalLineTest, OnlyEnemiesAtTheEndOfTheirLastPathAreTaken) {
    struct Case {
        const char* what;
        double pi;
        double ni;
        bool remove_at_goal_line;
    };
    const Case cases[] = {
        {"short of the end", 1, 9, true},
        {"the path continues", 2, 20, true},
        {"an unknown path", 7, 100, true},
        {"an unknown path, past every node", 7, std::numeric_limits<double>::infinity(), true},
        {"its behaviour decides", 1, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntityPtr e = enemy_at(c.pi, c.ni);
        e->enemy->remove_at_goal_line = c.remove_at_goal_line;
        stage.sim.queue_insert_entity(e);
        // The second tick shows that an enemy left alone once is not taken later either.
        stage.ticks(2);
        EXPECT_TRUE(stage.in_world(e));
        EXPECT_FALSE(e->pending_removal);
    }
    EXPECT_EQ(stage.store.lives, 20);
    EXPECT_TRUE(reached.empty());
    // Path 3 is where path 2 continues, and it has no connection of its own.
    spawn_at(3, 5);
    EXPECT_EQ(stage.store.lives, 19) << "taken at the end of the last path";
}

// Ends are kept per path, for a tick or while the paths' stamp stands:
// enemies sharing a path, more paths than are kept, and an end moved between
// ticks must each be judged by their own.
TEST_F(GoalLineTest, EndsAreJudgedPerEnemyAndTick) {
    // Both rounds use the same stage and system. Going from stamp 0 to 1 must discard what was
    // asked before, as the ends are put back to their first values here.
    for (const bool stamped : {false, true}) {
        SCOPED_TRACE(stamped ? "stamped ends" : "ends without a stamp");
        paths.ends = {{1, 10}, {2, 20}, {3, 5}};
        paths.stamp = stamped ? 1 : 0;
        judge_ends_per_enemy_and_tick();
    }
}

void GoalLineTest::judge_ends_per_enemy_and_tick() {
    stage.store.lives = 20;
    // Paths 10 to 21 end at the node of their own number, paths 4 to 9 one node later.
    // Neighbouring paths thus have different ends, and a mix-up between them changes a result.
    for (int pi = 10; pi < 22; ++pi) paths.ends[pi] = pi;
    for (int pi = 4; pi < 10; ++pi) paths.ends[pi] = pi + 1;
    struct Case {
        double pi;
        double ni;
        bool taken;
    };
    // The goal line keeps the ends of paths 1 to 8 and asks for the others each time, so the cases
    // cover both groups. Paths 10 and 21 have one enemy at the end and one just short of it.
    const Case cases[] = {{10, 10, true}, {10, 9, false}, {11, 12, true}, {1, 10, true}, {12, 11, false},
                          {13, 13, true}, {14, 14, true}, {15, 15, true}, {16, 15, false}, {17, 17, true},
                          {18, 18, true}, {19, 19, true}, {20, 19, false}, {21, 21, true}, {21, 20, false},
                          {4, 5, true},   {5, 5, false},  {6, 7, true},   {8, 9, true},   {9, 9, false}};
    std::vector<EntityPtr> enemies;
    for (const Case& c : cases) {
        enemies.push_back(enemy_at(c.pi, c.ni));
        stage.sim.queue_insert_entity(enemies.back());
    }
    stage.ticks(1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(enemies[i]->pending_removal, cases[i].taken);
    }
    // 13 of the 20 cases are taken at one life each: 20 - 13 = 7.
    EXPECT_EQ(stage.store.lives, 7);

    // Both are short of their ends for now, which are node 10 on path 1 and node 12 on path 12.
    EntityPtr late = spawn_at(1, 8);
    EntityPtr far = spawn_at(12, 11);
    EXPECT_FALSE(late->pending_removal);
    paths.ends[1] = 8;
    paths.ends[12] = 11;
    // The new stamp is what makes the goal line forget the kept end of path 1; under the old one
    // it would still compare node 8 with 10. With stamp 0 the ends are asked anew each tick
    // anyway.
    if (paths.stamp != 0) ++paths.stamp;
    stage.ticks(1);
    EXPECT_TRUE(late->pending_removal) << "the end moved since the last tick";
    EXPECT_TRUE(far->pending_removal) << "the end of a path past the kept ones moved";
    // Lets the queued removals go through before the next round starts.
    stage.ticks(2);
}

TEST_F(GoalLineTest, EnemyKilledInTheSameTickIsNotTakenAtTheGoal) {
    EntityPtr e = spawn_at(1, 9);
    stage.store.player_gold = 0;
    stage.store.lives = 20;
    reached.clear();
    // Moved to the end in the same tick as the deadly damage, so both systems have a claim on the
    // enemy. Health runs first and marks it dead, and the goal line passes over the dead.
    e->nav_path->ni = 10;
    EntityPtr d = stage.db.create_entity("damage");
    d->damage->damage_type = DAMAGE_INSTAKILL;
    d->damage->target_id = e->id;
    stage.store.damage_queue.push_back(d);
    stage.ticks(1);
    EXPECT_TRUE(e->health->dead);
    EXPECT_EQ(stage.store.lives, 20);
    // Taken at the goal as well, the enemy would have paid its 10 twice.
    EXPECT_EQ(stage.store.player_gold, 10) << "the kill's gold only";
    EXPECT_TRUE(reached.empty());
    EXPECT_FALSE(e->pending_removal);
}

TEST_F(GoalLineTest, HandlersOfGoneOwnersAreSkipped) {
    EntityPtr owner = stage.db.create_entity("stage_object");  // never inserted
    // The owner has an id but is not in the store's entities, so the handler is skipped, while the
    // signal still goes out.
    handler(owner, "exit_watch");
    spawn_at(1, 10);
    EXPECT_TRUE(calls.handlers.empty());
    EXPECT_EQ(reached.size(), 1u);
}

}  // namespace
}  // namespace zq
