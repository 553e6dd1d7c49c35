/*
 * Tests the level objects on two kinds of stage: a game stage with two straight paths, and an
 * editor stage that runs only the editor-script system. Tests create an entity, set its fields,
 * queue its insertion and then tick, since the queued entity's effects are checked only after the
 * simulation has run. The game tests read results from the path database, the level's location
 * rows and the recorded sound requests; the editor tests look at shared records and sprite
 * geometry.
 */
#include "framework/behaviours/level_objects.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/behaviours/decor_test_stage.hpp"
#include "framework/behaviours/decorations.hpp"
#include "framework/sim/editor_systems.hpp"
#include "framework/sim/render_system.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_files.hpp"

namespace zq {
namespace {

using decor_test::BehaviourStage;
using decor_test::Lane;

// `test_ambience` gives the ambience template two sounds, while the plain `background_sounds`
// stays without a list for the silent case. `test_barrack_tower` adds the barrack component whose
// rally position the editor test compares.
void level_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_ambience", "background_sounds").set([](Entity& e) { e.extra.set("sounds", list({"Crickets", "Owl"})); });
    c.t("test_barrack_tower", "tower").comps({"barrack"});
}

class LevelObjects : public ::testing::Test {
protected:
    // The second path runs along y = 500 with 100 nodes 6 units apart, 200 units below or above
    // the first one at y = 300. The level script is set before `start`, and `ids` dereferences it
    // later.
    LevelObjects() : b({&register_decor_behaviours}, {&level_test_templates}, {Lane{}, Lane{{100, 500}, {6, 0}, 100}}) {
        b.store().level = std::make_shared<StageScript>();
        b.start();
    }
    // The id goes into the editor component's fields under `key`: flags at path ends use
    // `exit_id`, wave flags `path_id`. The entity is only queued here, so a test must tick before
    // it checks any effect.
    EntityPtr placed(std::string_view name, Vec2 at, std::optional<double> editor_id = {},
                     const char* key = "exit_id") {
        EntityPtr e = b.stage.db.create_entity(name);
        if (e->pos) {
            e->pos->x = at.x;
            e->pos->y = at.y;
        }
        if (editor_id) e->editor->extra.set(key, *editor_id);
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Collects one column of a location list in row order, so a comparison also checks the
    // sorting. A missing list gives an empty vector, and a row without a numeric `key` shows up as
    // -1.
    std::vector<double> ids(std::string_view list, std::string_view key) {
        std::vector<double> out;
        const Table* rows = b.store().level->locations ? b.store().level->locations->get(list).if_table() : nullptr;
        if (!rows) return out;
        for (const Value& v : rows->array()) out.push_back(v.as_table()->get(key).number_or(-1));
        return out;
    }

    BehaviourStage b;
};

TEST_F(LevelObjects, DefendPointsMarkNearPathsAndListExitsById) {
    const int before = b.path_db.get_defend_point_node(2).value_or(-1);
    // The exit id is 2 but the goal that moves is path 1's: the path is found by distance, not by
    // id. At x = 580 the flag stands level with node 81, because node n is at x = 100 + 6 * (n -
    // 1).
    placed("decal_defend_point", {100 + 6 * 80, 305}, 2);  // 5 units off node 81 of path 1
    placed("decal_defend_point", {100 + 6 * 30, 400}, 1);  // 100 units from either path
    b.ticks(1);
    EXPECT_EQ(b.path_db.get_defend_point_node(1), 81);
    EXPECT_EQ(b.path_db.get_defend_point_node(2).value_or(-1), before) << "farther than half a path width";
    // The flags were placed as 2, then 1, so this order shows that the rows are sorted. The flag
    // too far from any path still gets its row.
    EXPECT_EQ(ids("exits", "exit_id"), (std::vector<double>{1, 2}));
    EXPECT_EQ(b.made("decal_defend_point").size(), 2u) << "the flags stay as decals";
}

// The exit's row is what a restart places its flag from: an exit placed at
// another node moves the path's goal there, and the restart's flag, made from
// the row, sets the same goal.
TEST(LevelExits, AnExitPlacedElsewhereMovesItsGoalAndTheRestartKeepsIt) {
    struct Case {
        int node;
        double dy;
    };
    for (const Case c : {Case{81, 5}, Case{40, -7}, Case{12, 0}}) {
        SCOPED_TRACE(c.node);
        // Node 40 with dy -7 gives x = 100 + 6 * 39 = 334 and y = 293, so the flag is off the path
        // but still nearest to node 40.
        const Vec2 at{100 + 6.0 * (c.node - 1), 300 + c.dy};
        // Each call builds a separate stage with its own path database and level script, so a goal
        // found on the second stage can't be left over from the first.
        const auto stage = [] {
            auto b = std::make_unique<BehaviourStage>(std::vector<Registration>{&register_decor_behaviours},
                                                      std::vector<Registration>{&level_test_templates},
                                                      std::vector<Lane>{Lane{}, Lane{{100, 500}, {6, 0}, 100}});
            b->store().level = std::make_shared<StageScript>();
            b->start();
            return b;
        };
        const auto first = stage();
        EntityPtr flag = first->stage.db.create_entity("decal_defend_point");
        flag->pos->x = at.x;
        flag->pos->y = at.y;
        flag->editor->extra.set("exit_id", 1);
        first->stage.sim.queue_insert_entity(flag);
        first->ticks(1);
        EXPECT_EQ(first->path_db.get_defend_point_node(1), c.node);
        const Value exits = first->store().level->locations->get("exits");
        const Value pos = exits.as_table()->at(1).as_table()->get("pos");
        // The expected record is built from the flag's position after the tick. The row holds that
        // position, not the node's, so the restart has to find the node again.
        EXPECT_EQ(pos, Value(Table::make_record({{"x", flag->pos->x}, {"y", flag->pos->y}})));

        const auto restart = stage();
        // Only the rows pass from one stage to the other, so the same goal here means the row
        // alone is enough to restore it.
        insert_defend_points(restart->store(), exits, 0);
        restart->ticks(1);
        EXPECT_EQ(restart->path_db.get_defend_point_node(1), c.node);
    }
}

TEST_F(LevelObjects, WaveFlagsRecordTheirEntrancesAndLeave) {
    placed("editor_wave_flag", {10, 20}, 2, "path_id");
    placed("editor_wave_flag", {30, 40}, 1, "path_id");
    b.ticks(1);
    EXPECT_EQ(ids("entrances", "path_id"), (std::vector<double>{1, 2}));
    // No length was set on either flag, so 240 is the default that the row receives.
    EXPECT_EQ(ids("entrances", "len"), (std::vector<double>{240, 240}));
    EXPECT_TRUE(b.made("editor_wave_flag").empty());
}

TEST_F(LevelObjects, BackgroundSoundsPlayAfterWholeSecondPauses) {
    placed("test_ambience", {0, 0});
    b.ticks(1);  // inserted: its first pause starts now
    const double start = b.now();
    std::vector<double> at;
    while (b.now() - start < 80) {
        // A sound is noticed by the growth of the request list, so its time is known only to the
        // tick. That is why the limits below allow for a fraction of a second.
        const std::size_t n = b.sounds.requests.size();
        b.ticks(1);
        if (b.sounds.requests.size() > n) at.push_back(b.now() - start);
    }
    // Three pauses of at most about 25 seconds take some 75 seconds, which fits in the 80 seconds
    // watched.
    ASSERT_GE(at.size(), 3u);
    double previous = 0;
    for (double t : at) {
        const double gap = t - previous;
        EXPECT_GE(gap, 15 - 0.05);
        EXPECT_LE(gap, 25 + 1.5 / 30);
        EXPECT_NEAR(gap, std::round(gap), 1.5 / 30) << "whole seconds, to the tick";
        previous = t;
    }
    for (const auto& r : b.sounds.requests) EXPECT_TRUE(r.id == "Crickets" || r.id == "Owl") << r.id;
}

TEST_F(LevelObjects, BackgroundSoundsWithoutSoundsPlayNothing) {
    placed("background_sounds", {0, 0});
    // 1800 ticks are a minute at 1/30 second a tick, longer than two of the longest pauses.
    b.ticks(30 * 60);
    EXPECT_TRUE(b.sounds.requests.empty());
}

// The level editor's simulation: only the editor-script and render systems.
class EditorObjects : public ::testing::Test {
protected:
    EditorObjects()
        : stage(behaviour_test::registrations_of({&register_decor_behaviours}, {&level_test_templates}),
                /*allow_unbound_hooks=*/true) {
        systems["editor_script"] = make_editor_script_system(stage.hub);
        stage.start(systems, {"editor_script"});
    }
    EntityPtr tower_at(std::string_view name, Vec2 at) {
        EntityPtr e = stage.db.create_entity(name);
        e->pos->x = at.x;
        e->pos->y = at.y;
        return e;
    }
    // The tower keeps its marker's id in its editor fields. A missing id is looked up as 0, so
    // callers assert the result before they use it.
    EntityPtr marker_of(const EntityPtr& tower) {
        return find_entity(stage.store, static_cast<EntityId>(tower->editor->extra.get("rally_point_id").number_or(0)));
    }

    TestStage stage;
    SystemTable systems;
};

TEST_F(EditorObjects, TowerSharesOneRallyRecordWithItsMarker) {
    EntityPtr tower = tower_at("test_barrack_tower", {200, 300});
    Pos zero_y;
    zero_y.x = 0;
    zero_y.y = 120;
    tower->tower->default_rally_pos = Ref<Pos>::make(zero_y);
    tower->tower->flip_x = true;
    stage.sim.queue_insert_entity(tower);
    stage.ticks(2);
    const EntityPtr marker = marker_of(tower);
    ASSERT_TRUE(marker);
    // The expected marker is the tower's position plus (50, 50); the stored y of 120 is discarded
    // along with the zero x.
    EXPECT_EQ(marker->pos->x, 250) << "one coordinate was zero: a new default";
    EXPECT_EQ(marker->pos->y, 350);
    // These compare the `Ref` handles, not their x and y, since the tower, barrack and marker must
    // hold one record.
    EXPECT_TRUE(tower->tower->default_rally_pos == marker->pos);
    EXPECT_TRUE(tower->barrack->rally_pos == marker->pos);
    EXPECT_EQ(tower->tower->holder_id, std::to_string(tower->id));
    EXPECT_TRUE(tower->render->sprites[0]->flip_x);
    // The marker's line points at the tower.
    const Sprite& line = *marker->render->sprites[1];
    EXPECT_FALSE(line.hidden);
    // The marker is at (250, 350) and the tower at (200, 300), so the line runs by (-50, -50). Its
    // length of about 70.7 over an image width of 128 gives a scale of about 0.55.
    EXPECT_NEAR(line.r, std::atan2(-50, -50), 1e-9);
    EXPECT_NEAR(line.scale->x, std::hypot(50, 50) / 128, 1e-9);
}

TEST_F(EditorObjects, KeptRallyRecordAndDeletingEitherDeletesBoth) {
    EntityPtr tower = tower_at("tower", {200, 300});
    Pos kept;
    kept.x = 180;
    kept.y = 260;
    const Ref<Pos> rally = Ref<Pos>::make(kept);
    tower->tower->default_rally_pos = rally;
    stage.sim.queue_insert_entity(tower);
    stage.ticks(2);
    const EntityPtr marker = marker_of(tower);
    ASSERT_TRUE(marker);
    // Neither coordinate is zero here, so the record supplied by the test is kept and the marker
    // takes that same one.
    EXPECT_TRUE(marker->pos == rally);
    stage.sim.queue_remove_entity(marker);
    stage.ticks(3);
    EXPECT_FALSE(stage.in_world(marker));
    EXPECT_FALSE(stage.in_world(tower));

    EntityPtr other = tower_at("tower", {400, 300});
    stage.sim.queue_insert_entity(other);
    stage.ticks(2);
    const EntityPtr other_marker = marker_of(other);
    ASSERT_TRUE(other_marker);
    stage.sim.queue_remove_entity(other);
    stage.ticks(3);
    EXPECT_FALSE(stage.in_world(other_marker));
}

TEST_F(EditorObjects, WaveFlagDrawsItsLineAndHead) {
    EntityPtr flag = tower_at("editor_wave_flag", {100, 100});
    flag->editor->extra.set("r", std::acos(0.0));  // straight up
    flag->editor->extra.set("len", 64);
    stage.sim.queue_insert_entity(flag);
    stage.ticks(2);
    const Sprite& head = *flag->render->sprites[1];
    const Sprite& line = *flag->render->sprites[2];
    EXPECT_NEAR(head.offset.x, 0, 1e-9);
    // At a right angle the whole length of 64 goes into y, and the line's scale is 64 / 128 = 0.5.
    EXPECT_NEAR(head.offset.y, 64, 1e-9);
    EXPECT_NEAR(line.r, std::acos(0.0), 1e-12);
    EXPECT_NEAR(line.scale->x, 0.5, 1e-12);
}

}  // namespace
}  // namespace zq
