/*
 * Checks the look and placement of the stage markers and the dots of the drag line. Marker tests
 * build the entity by hand, set its editor fields and only then queue it, because the insert step
 * reads them. The drag tests write the controller's fields directly, run ticks and look at which
 * dots are visible and where they stand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "framework/core/math.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/world/level_files.hpp"
#include "game/powers/level_markers.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

TEST(LevelMarkers, TheDefendPointMarksNearPathsTakesItsLookAndGivesWayToTheAllianceSeal) {
    struct Case {
        const char* name;
        double dy;  // from the path's centre lane
        bool alliance;
        bool hidden_by_stage;
        bool marks;
        bool sealed;
    };
    // The marker claims the path's node only when it stands close enough: at 40 from the lane it
    // doesn't. The last row shows that a marker the stage has hidden still marks its path, though
    // no seal is spawned.
    const Case cases[] = {
        {"on the road", 0, false, false, true, false},
        {"beside the road", 40, false, false, false, false},
        {"with the alliance", 0, true, false, true, true},
        {"hidden by the stage keeps no seal", 0, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        scene.store().level = std::make_shared<StageScript>();
        // The controller has to be in the store before the marker is inserted, since the cover is
        // looked up only at that moment; hence the tick that follows.
        if (c.alliance) scene.spawn_at("controller_upgrades_alliance", {0, 0});
        scene.ticks(1);
        const Vec2 at = *scene.path_db.node_pos({1, 1, 90});
        EntityPtr marker = scene.db().create_entity("decal_defend_point5");
        marker->pos->x = at.x;
        marker->pos->y = at.y + c.dy;
        marker->editor->extra.set("alpha", 10);
        marker->editor->extra.set("flip", 1);
        marker->render->sprites[0]->hidden = c.hidden_by_stage;
        scene.stage.sim.queue_insert_entity(marker);
        scene.ticks(1);
        EXPECT_EQ(scene.path_db.get_defend_point_node(1) == 90, c.marks);
        // The edited alpha of 10 is multiplied by ten.
        EXPECT_EQ(marker->render->sprites[0]->alpha, 100);
        EXPECT_TRUE(marker->render->sprites[0]->flip_x);
        EXPECT_EQ(scene.made("power_test_seal").size(), c.sealed ? 1u : 0u);
        if (c.sealed) {
            EXPECT_TRUE(marker->render->sprites[0]->hidden);
        }
        // The exit is registered for the heroes.
        const Table* exits = scene.store().level->locations->get("exits").if_table();
        ASSERT_TRUE(exits);
        // Exactly one exit is expected in every row, including the one where the marker is too far
        // away to mark the path.
        EXPECT_EQ(exits->size(), 1u);
    }
}

TEST(LevelMarkers, TheDefenceFlagMirrorsAndTakesTheCoil) {
    PowerScene scene;
    scene.spawn_at("controller_upgrades_alliance", {0, 0});
    scene.ticks(1);
    EntityPtr flag = scene.db().create_entity("decal_defense_flag5");
    flag->editor->extra.set("flip", 1);
    scene.stage.sim.queue_insert_entity(flag);
    scene.ticks(1);
    EXPECT_TRUE(flag->render->sprites[0]->flip_x);
    EXPECT_EQ(scene.made("power_test_coil").size(), 1u);
}

// Adds a line controller to the scene. The base class is built first, so the member initialiser
// can already spawn into it.
struct DragScene : PowerScene {
    EntityPtr line = spawn_at("controller_path_direction", {0, 0});
    // Sets all three fields the line routine needs; with any of them missing it would draw
    // nothing.
    void drag(const EntityPtr& unit, Vec2 to) {
        line->extra.set("selected_entity", static_cast<double>(unit->id));
        line->extra.set("start_pos", Table::make_record({{"x", pos_of(*unit).x}, {"y", pos_of(*unit).y}}));
        line->extra.set("end_pos", Table::make_record({{"x", to.x}, {"y", to.y}}));
    }
    // Filters on the first sprite's hidden flag, because unused dots stay in the store as part of
    // the pool.
    std::vector<EntityPtr> shown() {
        std::vector<EntityPtr> out;
        for (const EntityPtr& d : made("decal_path_direction_dot")) {
            if (!d->render->sprites[0]->hidden) out.push_back(d);
        }
        return out;
    }
};

TEST(DragLine, DotsRunFromTheUnitToTheDragPointAndAreOnlyEverHidden) {
    DragScene scene;
    const EntityPtr unit = scene.spawn_at("power_test_enemy", {200, 200});
    scene.ticks(1);
    scene.drag(unit, {200 + 100, 200});  // 15 apart: 6 dots
    scene.ticks(2);
    std::vector<EntityPtr> dots = scene.shown();
    ASSERT_EQ(dots.size(), 6u);
    // The dots stand at x = 215, 230 and so on up to 290, on the unit's own height.
    for (std::size_t i = 0; i < dots.size(); ++i) {
        EXPECT_NEAR(pos_of(*dots[i]).x, 200 + 15.0 * static_cast<double>(i + 1), 1e-9);
        EXPECT_NEAR(pos_of(*dots[i]).y, 200, 1e-9);
    }
    const std::size_t pool = scene.made("decal_path_direction_dot").size();
    EXPECT_EQ(pool, 10u);  // one batch
    // Only 5 away, less than the spacing of 15, so all the dots are hidden while the unit stays
    // selected.
    scene.drag(unit, {205, 200});  // shorter than one spacing
    scene.ticks(1);
    EXPECT_TRUE(scene.shown().empty());
    scene.line->extra.set("selected_entity", Value());
    scene.ticks(1);
    EXPECT_TRUE(scene.shown().empty());
    // The pool keeps its size: dots are reused by later lines, neither removed nor made again.
    EXPECT_EQ(scene.made("decal_path_direction_dot").size(), pool);
}

TEST(DragLine, ASquadsLineStartsAtItsMiddle) {
    DragScene scene;
    scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks(2);
    const std::vector<EntityPtr> squad = scene.made("re_current");
    ASSERT_EQ(squad.size(), 2u);
    // The drag goes 45 straight down from here, which gives three dots at a spacing of 15.
    const Vec2 middle = (pos_of(*squad[0]) + pos_of(*squad[1])) * 0.5;
    scene.drag(squad[0], middle + Vec2{0, 45});
    scene.ticks(1);
    const std::vector<EntityPtr> dots = scene.shown();
    ASSERT_EQ(dots.size(), 3u);
    // The soldiers stand 14 units from their middle; they may step meanwhile.
    EXPECT_NEAR(pos_of(*dots[0]).x, middle.x, 3);
    // The first dot is one spacing below the middle. A line starting at the dragged soldier would
    // miss this tolerance.
    EXPECT_NEAR(pos_of(*dots[0]).y, middle.y + 15, 3);
}

}  // namespace
}  // namespace zq::game
