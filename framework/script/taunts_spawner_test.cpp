/*
 * Runs the taunt, spawner and trigger-deck routines against a small stage built from fixture
 * templates and checks what they produce. ScriptStage drives one coroutine at a time: run starts
 * it and resumes it once, until_done alternates a stage tick with a resume until it ends, and the
 * result comes back through a shared optional. TauntStep and SpawnerStep put their own entity and
 * values on top of that, and the spawner cases also read a path file from a temporary directory
 * that TearDown removes. The random source is scripted only where the exact shuffle matters.
 */
#include "framework/script/taunts_spawner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

void register_fixture(EntityDb& db) {
    EntityPtr balloon = db.register_t("decal_taunt");
    db.add_comps(balloon, {"pos", "texts", "tween"});
    balloon->texts->list.push_back(db.clone_c<Text>("text"));
    // Registered after its base has received a text, because tests read `texts->list[0]` of this
    // template as well.
    db.register_t("decal_taunt_big", "decal_taunt");
    db.add_comps(db.register_t("taunter"), {"pos", "taunts"});

    db.add_comps(db.register_t("spawner"), {"pos", "spawner"});
    EntityPtr unit = db.register_t("walker");
    db.add_comps(unit, {"pos", "nav_path", "motion", "render", "unit", "health"});
    unit->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

// Two paths along x: path 1 at y = 300 continuing into path 2 at y = 300
// from x = 600; nodes 6 units apart.
std::filesystem::path write_paths() {
    // Writes one lane as a table literal of 100 points. The last one lies at x0 + 6 * 99 = x0 +
    // 594, so a path starting at 600 carries on the same spacing.
    const auto lane = [](double x0, double y) {
        std::string s = "{";
        for (int i = 0; i < 100; ++i) s += "{x = " + std::to_string(x0 + 6 * i) + ", y = " + std::to_string(y) + "},";
        return s + "}";
    };
    const auto path = [&](double x0) { return format("{%s,%s,%s}", lane(x0, 300), lane(x0, 310), lane(x0, 290)); };
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_taunts_spawner_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before a caller can load it.
    std::ofstream(dir / paths_file_name("stage"))
        << format("return {paths = {%s,%s}, connections = {[1] = 2}}", path(0), path(600));
    return dir;
}

struct ScriptStage : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture}};
    std::shared_ptr<Routine> routine;

    double now() const { return stage.store.tick_ts; }
    template <class T>
    void run(Task<T> task, std::shared_ptr<std::optional<T>> out) {
        // The task and the result slot are parameters, not captures: parameters are moved into the
        // coroutine's frame and outlive this call, whereas captures would die with the lambda
        // object.
        auto keep = [](Task<T> t, std::shared_ptr<std::optional<T>> o) -> Task<> { *o = co_await std::move(t); };
        routine = Routine::start(keep(std::move(task), std::move(out)));
        // This resume happens within the current tick, so a task that never waits ends here and
        // until_done then takes zero ticks.
        routine->resume();
    }
    bool done() const { return !routine || routine->done(); }
    // Ticks until the routine ends; the ticks it took.
    int until_done(int limit = 1000) {
        int n = 0;
        // Time moves before each resume, so the routine wakes to the new `tick_ts`. The limit
        // bounds a routine that keeps waiting.
        while (!done() && n < limit) {
            stage.ticks(1);
            routine->resume();
            ++n;
        }
        // A missing routine counts as done, so the loop above is skipped and the mistake is
        // reported here instead of dereferencing null below.
        if (!routine) {
            ADD_FAILURE() << "no routine was started";
            return n;
        }
        EXPECT_NE(routine->state(), RoutineState::failed) << routine->error();
        return n;
    }
};

// Trigger deck

using TriggerDecks = ScriptStage;

// Both the equal count (2 of 2) and the larger one (3 of 2) are refused, each with one logged
// error.
TEST_F(TriggerDecks, RefusesAsManyTriggersAsCards) {
    EXPECT_FALSE(deck_new(stage.store, 2, 2));
    EXPECT_FALSE(deck_new(stage.store, 3, 2));
    const auto errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Deck cant have more or equal trigger cards than total cards");
}

// With one trigger in four cards only position 4 fires. The index starts over after the fourth
// draw, so twelve draws fire at 4, 8 and 12.
TEST_F(TriggerDecks, UnshuffledDeckTriggersAtTheEndOfEachCycle) {
    auto deck = deck_new(stage.store, 1, 4, true);
    ASSERT_TRUE(deck);
    std::vector<int> fired;
    for (int draw = 1; draw <= 12; ++draw)
        if (deck_draw(stage.store, *deck)) fired.push_back(draw);
    EXPECT_EQ(fired, (std::vector<int>{4, 8, 12}));
}

TEST_F(TriggerDecks, DeckWithoutTriggersNeverFires) {
    auto deck = deck_new(stage.store, 0, 5);
    ASSERT_TRUE(deck);
    for (int draw = 0; draw < 20; ++draw) EXPECT_FALSE(deck_draw(stage.store, *deck));
}

// Every cycle of a shuffled deck holds exactly its triggers, at places that
// change from cycle to cycle.
TEST_F(TriggerDecks, ShuffledDeckFiresExactlyItsTriggersEachCycle) {
    auto deck = deck_new(stage.store, 3, 10);
    ASSERT_TRUE(deck);
    std::set<std::vector<int>> layouts;
    // Ten draws per round match `total_cards`, so each round covers exactly one cycle and `fired`
    // holds places within it.
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::vector<int> fired;
        for (int draw = 1; draw <= 10; ++draw)
            if (deck_draw(stage.store, *deck)) fired.push_back(draw);
        EXPECT_EQ(fired.size(), 3u);
        layouts.insert(fired);
    }
    // Without a new shuffle at the end of a cycle all twenty layouts would be the same and the set
    // would hold one.
    EXPECT_GT(layouts.size(), 1u);
}

TEST_F(TriggerDecks, ShuffleUsesTheScriptedDraws) {
    // Fisher-Yates from the top: each draw picks which position goes last.
    stage.random = Random::scripted(std::vector<double>(3, 0.0));
    auto deck = deck_new(stage.store, 1, 4);
    ASSERT_TRUE(deck);
    // Four cards take three draws, and a draw of 0 swaps the first entry with the last open one:
    // 1234 becomes 4231, then 3241, then 2341. Position 1 ends up last and is therefore the
    // trigger.
    EXPECT_EQ(deck->trigger_list, (std::vector<int>{2, 3, 4, 1}));
    EXPECT_EQ(deck->trigger_indexes, (std::vector<int>{1}));
    EXPECT_TRUE(deck_draw(stage.store, *deck));
}

// Taunts

struct TauntStep : ScriptStage {
    EntityPtr taunter;
    void SetUp() override {
        stage.start({}, {});
        taunter = stage.db.create_entity("taunter");
        TablePtr sets = Table::make();
        // This set carries its own position and offset, which must win over those of the component
        // below.
        sets->set("boss", Value(Table::make_record({{"format", "BOSS_TAUNT_%i"},
                                                    {"start_idx", 1},
                                                    {"end_idx", 3},
                                                    {"pos", Value(Table::make_record({{"x", 100}, {"y", 200}}))},
                                                    {"offset", Value(Table::make_record({{"x", 5}, {"y", 6}}))}})));
        // This set has neither position nor offset, so both fall back to the component unless the
        // request gives them.
        sets->set("picked", Value(Table::make_record({{"format", "PICK_%i"},
                                                      {"idxs", Value(Table::make({2, 5}))},
                                                      {"decal_name", "decal_taunt_big"}})));
        taunter->taunts->sets = Value(sets);
        taunter->taunts->decal_name = Name("decal_taunt");
        taunter->taunts->offset = {1, 1};
        taunter->taunts->extra.set("pos", Value(Table::make_record({{"x", 10}, {"y", 20}})));
    }
    // Gives a null entity both when the routine returned none and when it left no result.
    EntityPtr show(Name set, TauntRequest request, TauntTextLookup text = {}) {
        auto out = std::make_shared<std::optional<EntityPtr>>();
        run(y_show_taunt_set(stage.store, taunter->taunts, set, request, std::move(text)), out);
        until_done();
        return out->value_or(EntityPtr{});
    }
};

TEST_F(TauntStep, ShowsTheLocalisedLineAtTheSetsPlace) {
    // Moves the clock off its starting value, so the time stamps checked below must come from the
    // call.
    stage.ticks(3);
    const EntityPtr d = show("boss", {.index = 2}, [](std::string_view key) { return "text of " + std::string(key); });
    ASSERT_TRUE(d);
    EXPECT_EQ(d->template_name, Name("decal_taunt"));
    EXPECT_EQ(d->texts->list[0]->text, "text of BOSS_TAUNT_2");
    // The set's position plus its offset: 100 + 5 and 200 + 6. The component's own 10, 20 and 1, 1
    // play no part.
    EXPECT_EQ(d->pos->x, 105);
    EXPECT_EQ(d->pos->y, 206);
    EXPECT_EQ(d->tween->ts, now());
    EXPECT_EQ(d->extra.get("start_ts"), Value(now()));
    // Neither the request nor the set names a duration, so this is the component's default.
    EXPECT_EQ(d->extra.get("duration"), Value(4));
    ASSERT_EQ(stage.store.pending_inserts.size(), 1u);
    EXPECT_EQ(stage.store.pending_inserts[0], d);
}

TEST_F(TauntStep, CallerOverridesAndWaits) {
    const EntityPtr d = show("picked", {.pos = Vec2{7, 8}, .duration = 1, .wait = true});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->template_name, Name("decal_taunt_big"));
    EXPECT_EQ(d->pos->x, 8);  // the taunts' offset: the set has none
    EXPECT_NEAR(now(), 1, 1e-9);
    // The request's decal wins over the `decal_name` of the set.
    const EntityPtr given = show("picked", {.decal = Name("decal_taunt")});
    EXPECT_EQ(given->template_name, Name("decal_taunt"));
}

TEST_F(TauntStep, IndexComesFromTheSetsList) {
    std::set<std::string> texts;
    // Forty picks make it practically certain that both listed indexes turn up. With no lookup
    // given, the decal shows the bare key.
    for (int i = 0; i < 40; ++i) texts.insert(show("picked", {})->texts->list[0]->text);
    EXPECT_EQ(texts, (std::set<std::string>{"PICK_2", "PICK_5"}));
}

TEST_F(TauntStep, UnknownSetShowsNothing) {
    EXPECT_FALSE(show("nobody", {}));
    EXPECT_TRUE(stage.store.pending_inserts.empty());
    EXPECT_EQ(stage.logs(LogLevel::error).size(), 1u);
}

// Spawner step

struct SpawnerStep : ScriptStage {
    // Members are built in the order declared, so the path file exists before `paths` receives its
    // directory.
    std::filesystem::path dir = write_paths();
    PathDb paths{stage.hub, dir};
    EntityPtr spawner;

    void SetUp() override {
        ASSERT_TRUE(paths.load("stage", std::nullopt, {})) << ::testing::PrintToString(stage.logs(LogLevel::error));
        stage.store.services.path_db = &paths;
        stage.store.visible_coords = {.left = -200, .right = 2000, .bottom = 0, .top = 768};
        stage.start({}, {}, 0.25);
        spawner = stage.db.create_entity("spawner");
        spawner->pos->x = 30;
        spawner->pos->y = 350;
        Spawner& sp = *spawner->spawner;
        sp.entity = Name("walker");
        sp.pi = 1;
        sp.ni = 10;
        stage.store.entities[spawner->id] = spawner;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    SpawnBatch spawn(int* ticks = nullptr) {
        auto out = std::make_shared<std::optional<SpawnBatch>>();
        run(y_spawner_spawn(stage.store, spawner), out);
        const int n = until_done();
        if (ticks) *ticks = n;
        return out->value_or(SpawnBatch{});
    }
};

TEST_F(SpawnerStep, LanesTurnFromTheLastOne) {
    struct Case {
        std::vector<double> allowed;
        std::vector<double> lanes;
    };
    // The last index used is 2, so three lanes go on with the third and wrap to the first. In the
    // one-lane list index 2 is already past the end and must wrap to the only entry.
    for (const Case& c : {Case{{1, 2, 3}, {3, 1, 2, 3}}, Case{{2}, {2, 2, 2, 2}}}) {
        spawner->spawner->allowed_subpaths = c.allowed;
        // Set again for each case, because the previous batch leaves its own last index here.
        spawner->spawner->extra.set("_last_subpath", 2);
        spawner->spawner->count = 4;
        std::vector<double> lanes;
        for (const EntityPtr& u : spawn().units) lanes.push_back(u->nav_path->spi);
        EXPECT_EQ(lanes, c.lanes);
    }
}

TEST_F(SpawnerStep, BatchTakesCountTimesCycle) {
    spawner->spawner->count = 3;
    spawner->spawner->cycle_time = 2;
    spawner->spawner->node_offset = 2;
    spawner->spawner->pos_offset = {1, -1};
    int ticks = 0;
    const double start = now();
    const SpawnBatch b = spawn(&ticks);
    EXPECT_FALSE(b.interrupted);
    ASSERT_EQ(b.units.size(), 3u);
    // Three units at 2 seconds each: the wait after the last unit counts too, otherwise this would
    // be 4.
    EXPECT_NEAR(now() - start, 6, 1e-9);
    const EntityPtr& u = b.units[0];
    EXPECT_EQ(u->nav_path->pi, 1);
    // The spawner's node 10 plus `node_offset` 2. The position below is 30 + 1 and 350 - 1,
    // independent of that node.
    EXPECT_EQ(u->nav_path->ni, 12);
    EXPECT_EQ(u->pos->x, 31);
    EXPECT_EQ(u->pos->y, 349);
    EXPECT_EQ(u->unit->spawner_id, spawner->id);
    EXPECT_EQ(u->render->sprites[0]->name, Name("idle"));
    // It first walks to its node.
    EXPECT_EQ(u->motion->forced_waypoint, paths.node_pos(path_address(*u->nav_path)));
}

TEST_F(SpawnerStep, InterruptStopsTheBatch) {
    spawner->spawner->count = 3;
    spawner->spawner->cycle_time = 2;
    auto out = std::make_shared<std::optional<SpawnBatch>>();
    run(y_spawner_spawn(stage.store, spawner), out);
    stage.ticks(1);
    routine->resume();
    // The first unit was queued when the routine started and its 2-second wait is under way, so
    // the interrupt must end the batch before a second unit is made.
    spawner->spawner->interrupt = true;
    until_done();
    ASSERT_TRUE(*out);
    EXPECT_TRUE((*out)->interrupted);
    EXPECT_EQ((*out)->units.size(), 1u);
}

// A forced waypoint puts the unit on the valid node nearest to it, also on
// a path the spawner's path connects to.
TEST_F(SpawnerStep, ForcedWaypointChoosesTheNearestNode) {
    spawner->spawner->count = 1;
    spawner->spawner->allowed_subpaths = {1};
    spawner->spawner->forced_waypoint_offset = Vec2{700, -50};  // (730, 300): path 2, node 23
    const SpawnBatch b = spawn();
    ASSERT_EQ(b.units.size(), 1u);
    EXPECT_EQ(b.units[0]->nav_path->pi, 2);
    // Node n of path 2 lies at 600 + 6 * (n - 1), so node 23 is at 732, 2 units from the waypoint,
    // and node 22 at 726, 4 units away. The waypoint itself stays at 730 and is not moved to the
    // node.
    EXPECT_EQ(b.units[0]->nav_path->ni, 23);
    EXPECT_EQ(b.units[0]->motion->forced_waypoint, (Vec2{730, 300}));
}

TEST_F(SpawnerStep, WaypointWithoutValidNodeIsLogged) {
    spawner->spawner->count = 1;
    spawner->spawner->pi = 1;
    spawner->spawner->extra.set("forced_waypoint", Value(Table::make_record({{"x", 5000}, {"y", 300}})));
    // Rules out the spawner's own path and the one it connects to, leaving the search no
    // candidate. The unit is still sent, on path 1.
    ASSERT_TRUE(paths.add_invalid_range(1));
    ASSERT_TRUE(paths.deactivate_path(2));
    const SpawnBatch b = spawn();
    ASSERT_EQ(b.units.size(), 1u);
    EXPECT_EQ(b.units[0]->nav_path->pi, 1);
    const auto errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], format("(%d) could not find point to spawn near 5000,300", spawner->id));
}

TEST_F(SpawnerStep, PatchPropsMergeIntoEachUnit) {
    spawner->spawner->count = 1;
    // `health` is a component and merges field by field, while `custom` matches no typed field and
    // lands in the unit's free fields.
    spawner->spawner->patch_props =
        Value(Table::make_record({{"health", Value(Table::make_record({{"hp_max", 99}}))}, {"custom", "x"}}));
    const SpawnBatch b = spawn();
    ASSERT_EQ(b.units.size(), 1u);
    EXPECT_EQ(b.units[0]->health->hp_max, 99);
    EXPECT_EQ(b.units[0]->health->dead_lifetime, 2);  // merged, not replaced
    EXPECT_EQ(b.units[0]->extra.get("custom"), Value("x"));
}

}  // namespace
}  // namespace zq
