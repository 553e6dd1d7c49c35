/*
 * Runs the three editor systems together on one stage and checks their effects tick by tick. The
 * fixture templates carry hooks and routines that count their calls in the entity's extra table,
 * and a flag in the same table makes a hook refuse, so the tests steer and observe scripts through
 * plain data. They cover overrides, hook decisions, the start and restart of routines, failure
 * logging, the release of entities held by routines, and the flag for the entity list.
 */
#include "framework/sim/editor_systems.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// A key that was never bumped reads as 0, so counters need no setting up.
double count(const EntityPtr& e, std::string_view key) {
    return e->extra.get(key).number_or(0);
}
void bump(const EntityPtr& e, std::string_view key) {
    e->extra.set(key, count(e, key) + 1);
}

// Counts the call before answering, so a refused insertion is counted too. The answer comes from
// the entity, which lets one template serve both outcomes.
bool counting_insert(const EntityPtr& self, Store&) {
    bump(self, "inserts");
    return !self->extra.get("refuse_insert").truthy();
}
// A refusal that wants to be asked again clears the mark itself.
bool counting_remove(const EntityPtr& self, Store&) {
    bump(self, "removes");
    if (!self->extra.get("refuse_remove").truthy()) return true;
    self->pending_removal = false;
    return false;
}

// Takes self by value, so the coroutine frame keeps the entity alive while it is suspended. One
// run spans two ticks: the start is counted in the first and the end in the second.
Task<> two_ticks(EntityPtr self, Store&) {
    bump(self, "starts");
    co_await next_tick();
    bump(self, "ends");
}

// Throws after a suspension and from a nested task, so the failure appears while a routine is
// resumed and its trace has an inner and an outer frame.
Task<> lost_handle() {
    co_await next_tick();
    throw std::runtime_error("no such handle");
}
Task<> fails_later(EntityPtr self, Store&) {
    bump(self, "starts");
    co_await lost_handle();
}

// Never finishes by itself, so it holds its entity until the routine is released from outside.
Task<> forever(EntityPtr self, Store&) {
    for (;;) {
        bump(self, "steps");
        co_await next_tick();
    }
}

void register_fixture_templates(EntityDb& db) {
    // The hooks are the same for each scripted template; only the update routine differs, and it
    // may be null.
    auto scripted = [&](std::string_view name, EditorUpdateHook update) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"editor_script"});
        t->editor_script->insert = counting_insert;
        t->editor_script->remove = counting_remove;
        t->editor_script->update = update;
        return t;
    };
    scripted("flag", two_ticks);
    scripted("broken_flag", fails_later);
    scripted("beacon", forever);
    scripted("statue", nullptr);
    db.register_t("plain");

    EntityPtr tower = db.register_t("editor_tower");
    db.add_comps(tower, {"editor", "health", "render"});
    tower->health->hp_max = 300;  // the prototype's is 10
    tower->render->sprites[0]->name = "tower_base";
}

struct EditorSystemsTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};

    void SetUp() override {
        SystemTable systems{{"editor_overrides", make_editor_overrides_system(stage.hub)},
                            {"editor_script", make_editor_script_system(stage.hub)},
                            {"editor_entities", make_editor_entities_system(stage.hub)}};
        stage.start(systems, {"editor_overrides", "editor_script", "editor_entities"});
    }
    void remove(const EntityPtr& e) {
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
};

TEST_F(EditorSystemsTest, OverridesReplaceNamedComponentsThenSetTheirPaths) {
    EntityPtr e = stage.db.create_entity("editor_tower");
    // Keeping the old component alive means a new one cannot take its address, so the comparison
    // below really shows a replacement.
    const Ref<Health> old_health = e->health;
    e->editor->extra.set("components", Value(Table::make({"health", "no_such_component", "nav_path"})));
    e->editor->extra.set("overrides", Value(Table::make_record({
                                          {"health.armor", 0.5},
                                          {"render.sprites[1].name", "tower_top"},
                                          {"render.sprites[9].name", "nowhere"},
                                          {"editor.game_mode", 2},
                                      })));
    stage.sim.queue_insert_entity(e);
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(e));

    ASSERT_TRUE(e->health);
    EXPECT_FALSE(e->health == old_health);
    EXPECT_EQ(e->health->hp_max, 10);  // the prototype's, not the template's
    EXPECT_EQ(e->health->armor, 0.5);
    EXPECT_TRUE(e->nav_path);  // the names after an unknown one are still added
    // Property paths count list entries from 1, so the override for sprites[1] lands in element 0.
    EXPECT_EQ(e->render->sprites[0]->name.str(), "tower_top");
    EXPECT_EQ(e->editor->game_mode, 2);

    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    // One error is for the unknown component and one for the bad sprite path. Their order follows
    // the two phases, components before overrides.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("no_such_component"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1].rfind("editor override render.sprites[9].name failed: ", 0), 0u) << errors[1];

    // Without editor data the entity is left as it is.
    EntityPtr plain = stage.spawn("plain");
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(plain));
    EXPECT_FALSE(plain->health);
}

TEST_F(EditorSystemsTest, EditorScriptHooksDecideInsertionAndRemoval) {
    EntityPtr refused = stage.db.create_entity("statue");
    refused->extra.set("refuse_insert", true);
    stage.sim.queue_insert_entity(refused);
    EntityPtr kept = stage.spawn("statue");
    kept->extra.set("refuse_remove", true);
    EntityPtr plain = stage.spawn("plain");
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(refused));
    EXPECT_TRUE(stage.in_world(kept));
    EXPECT_TRUE(stage.in_world(plain));

    // The first request is refused and the entity stays; once the flag is cleared, a second
    // request succeeds. The hook runs for both, hence the count of 2 at the end.
    remove(kept);
    EXPECT_TRUE(stage.in_world(kept));
    kept->extra.set("refuse_remove", false);
    remove(kept);
    remove(plain);
    EXPECT_FALSE(stage.in_world(kept));
    EXPECT_FALSE(stage.in_world(plain));
    EXPECT_EQ(count(kept, "removes"), 2);
}

// One starting value of runs, the running total of starts expected after each tick, and the value
// of runs left at the end.
struct RunsCase {
    double runs;
    std::vector<double> starts;  // after each tick
    double runs_after;
};

// With runs at -1 the routine starts in tick 1, ends in tick 2 and starts again in ticks 3 and 5.
// Each start takes one off, so three starts lead from -1 to -4. With runs at 1 the single start
// leaves 0, and at 0 nothing starts.
TEST_F(EditorSystemsTest, EditorRoutinesStartAsRunsAllowsAndRestartOneTickLater) {
    const std::vector<RunsCase> cases = {
        {0, {0, 0, 0, 0, 0}, 0},
        {1, {1, 1, 1, 1, 1}, 0},
        {-1, {1, 1, 2, 2, 3}, -4},
    };
    for (const RunsCase& c : cases) {
        SCOPED_TRACE(c.runs);
        // Set on the template before the spawn, so the new entity begins with this value. The
        // template keeps it afterwards, and each row sets its own.
        stage.db.get_template("flag")->editor_script->runs = c.runs;
        EntityPtr e = stage.spawn("flag");
        std::vector<double> starts;
        for (std::size_t i = 0; i < c.starts.size(); ++i) {
            stage.ticks(1);
            starts.push_back(count(e, "starts"));
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(e->editor_script->runs, c.runs_after);
        // Done after the checks because it runs one more tick; it also keeps this row's entity out
        // of the next row's ticks.
        remove(e);
    }
    // No update hook: never started, runs untouched.
    EntityPtr statue = stage.spawn("statue");
    stage.ticks(3);
    EXPECT_EQ(statue->editor_script->runs, 1);
    EXPECT_TRUE(stage.logs(LogLevel::error).empty());
}

TEST_F(EditorSystemsTest, FailedEditorRoutineIsLoggedWithItsTraceAndTheEntityStays) {
    EntityPtr e = stage.spawn("broken_flag");
    stage.ticks(4);
    const std::vector<std::string> errors = stage.logs(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(stage.capture->records().back().logger, "editor_script");
    const std::string head = "Error running editor_script coro: no such handle: ";
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
    // The search for the outer function begins where the inner one was found, so the test passes
    // only if the innermost frame is listed first.
    const std::size_t inner = errors[0].find("lost_handle", head.size());
    EXPECT_NE(inner, std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("fails_later", inner), std::string::npos) << errors[0];
    EXPECT_TRUE(stage.in_world(e));
    // The failed routine is dropped, and after four ticks the count of starts is still 1: it was
    // not started again.
    EXPECT_FALSE(e->editor_script->co);
    EXPECT_EQ(count(e, "starts"), 1);
}

TEST_F(EditorSystemsTest, RemovalAndDestroyFreeTheRoutinesAndTheirEntities) {
    EntityPtr removed = stage.spawn("beacon");
    // Only a weak pointer is kept, so the test itself does not keep this beacon alive.
    const std::weak_ptr<Entity> left = stage.spawn("beacon").shared();
    stage.ticks(2);
    ASSERT_EQ(count(removed, "steps"), 2);
    const std::weak_ptr<Entity> watch = removed.shared();
    remove(removed);
    stage.ticks(2);
    EXPECT_EQ(count(removed, "steps"), 2);  // never resumed outside the world
    // The test's own handle must go before the check; the weak pointer then expires only if the
    // removal also freed the routine, which held the entity.
    removed.reset();
    EXPECT_TRUE(watch.expired());

    stage.sim.destroy();
    // Emptying the world drops its handles. A routine that destroy had left in place would still
    // hold the beacon, and the weak pointer would not expire.
    stage.store.entities.clear();
    EXPECT_TRUE(left.expired());
}

TEST_F(EditorSystemsTest, EveryInsertionAndRemovalFlagsTheEntityList) {
    EXPECT_FALSE(stage.store.editor_entities_changed);
    EntityPtr e = stage.spawn("plain");
    stage.ticks(1);
    EXPECT_TRUE(stage.store.editor_entities_changed);
    stage.store.editor_entities_changed = false;  // the editor refreshed its list
    // A tick without an insertion or removal must leave the flag down.
    stage.ticks(1);
    EXPECT_FALSE(stage.store.editor_entities_changed);
    remove(e);
    EXPECT_TRUE(stage.store.editor_entities_changed);
}

}  // namespace
}  // namespace zq
