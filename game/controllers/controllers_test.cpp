/*
 * Runs the controllers through a simulated stage and checks what they leave behind: pixels, image
 * records, signals, tween flags and shader arguments. Tests that set free fields create the
 * entity, fill them in and only then queue it, because the insert handlers read them once. Time
 * advances only through explicit ticks, and the timed tests repeat at two tick lengths to show
 * that the outcome does not depend on the rate.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/controllers/controller_templates.hpp"
#include "game/controllers/controllers.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::Lane;
using behaviour_test::SignalLog;

// Builds a stage with both registrations and two straight paths. The debug flag is set before the
// start, so it is in place before any entity's insert handler reads it.
struct ControllerStage {
    BehaviourStage b{{&register_game_controller_behaviours}, {&register_game_controller_templates},
                     {Lane{{100, 300}, {6, 0}, 100}, Lane{{500, 700}, {0, -6}, 60}}};
    explicit ControllerStage(bool debug, double tick = 1.0 / 30) {
        b.store().services.dev.debug = debug;
        b.start(tick);
    }
};

// Flips y to find the row: world y 300 is row 468 with a reference height of 768. It subtracts no
// left or bottom edge, so it fits only a visible area that starts at (0, 0).
std::array<std::uint8_t, 4> pixel(const RgbaImage& image, Vec2 world) {
    RgbaImage copy = image;
    const std::uint8_t* p = copy.at(static_cast<int>(world.x), static_cast<int>(REF_H - world.y));
    return {p[0], p[1], p[2], p[3]};
}

TEST(DebugPathRenderer, DrawsTheValidNodesOfEveryPathAndWritesThePicture) {
    ControllerStage s(true);
    // The range has to be marked before the renderer is inserted, because the picture is drawn
    // once and does not follow later changes.
    ASSERT_TRUE(s.b.store().services.path_db->add_invalid_range(2, 1, 20));
    EntityPtr e = s.b.db().create_entity("debug_path_renderer");
    e->extra.set("path_debug", Value(Table::make_record({{"background_color", Value(Table::make({0, 0, 64, 255}))},
                                                  {"path_color", Value(Table::make({250, 200, 0, 255}))}})));
    s.b.stage.sim.queue_insert_entity(e);
    s.b.ticks(1);
    const std::shared_ptr<const RgbaImage> image = generated_images().find(k_path_image_name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->w, 1024);
    EXPECT_EQ(image->h, 768);
    const std::filesystem::path out = std::filesystem::path(ZQ_TEST_OUT_DIR) / "debug_path_image.png";
    std::string error;
    ASSERT_TRUE(save_png(*image, out.string(), &error)) << error;
    std::cout << "debug path image: " << out.string() << "\n";

    struct Case {
        const char* name;
        Vec2 at;
        std::array<std::uint8_t, 4> rgba;
    };
    // The rim point lies 44 above a node: outside the fill radius of 42 but inside the rim's 46.2.
    // Its colour is 0.6 of the path colour, so 250 and 200 become 150 and 120, with alpha
    // unchanged.
    const Case cases[] = {
        {"a node of the first path", {400, 300}, {250, 200, 0, 255}},
        {"the rim beyond the path's width", {400, 300 + 44}, {150, 120, 0, 255}},
        {"background far from every path", {900, 100}, {0, 0, 64, 255}},
        {"a node of the second path inside its invalid range", {500, 650}, {0, 0, 64, 255}},
        {"a valid node of the second path", {500, 500}, {250, 200, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(*image, c.at), c.rgba);
    }
    EXPECT_EQ(pos_of(*e), (Vec2{0, 0}));
    EXPECT_FALSE(e->render->sprites.front()->hidden);

    // A second renderer replaces the picture instead of adding another.
    s.b.spawn_at("debug_path_renderer", {0, 0});
    s.b.ticks(1);
    EXPECT_EQ(s.b.images.images.size(), 1u);
    // The handler calls remove before each add, even the first time, when there is no earlier
    // picture, so two renderers make two removals and leave one image.
    EXPECT_EQ(s.b.images.removed.size(), 2u);
}

TEST(DebugPathRenderer, StaysHiddenOutsideDebugRuns) {
    ControllerStage s(false);
    // Taken before the spawn, so the later comparison counts only images added by the hidden
    // renderer.
    const std::size_t before = s.b.images.added.size();
    const EntityPtr e = s.b.spawn_at("debug_path_renderer", {0, 0});
    s.b.ticks(1);
    EXPECT_TRUE(e->render->sprites.front()->hidden);
    EXPECT_EQ(s.b.images.added.size(), before);
}

TEST(DragTutorial, ReportsADragOnlyWhenTheRallyPointMovedInTime) {
    enum class Hero { stays, leaves, loses_its_rally };
    struct Case {
        const char* name;
        std::optional<Vec2> drag_to;  // none: never dragged
        bool reported;
        Hero hero = Hero::stays;
    };
    const Case cases[] = {
        {"dragged away", Vec2{300, 300}, true},
        {"dragged back onto the spawn point", Vec2{200, 300}, false},
        {"never dragged", std::nullopt, false},
        {"the hero gone", std::nullopt, false, Hero::leaves},
        {"the hero without a rally point", std::nullopt, false, Hero::loses_its_rally},
    };
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " tick " << tick);
            ControllerStage s(false, tick);
            SignalLog steps(*s.b.store().services.signals, "ftue-step");
            const EntityPtr hero = s.b.spawn_at("decal", {200, 300});
            hero->nav_rally = Ref<NavRally>::make();
            hero->nav_rally->center = Vec2{200, 300};
            // Lets the hero enter the world first, since the hint finds it by id through the
            // store.
            s.b.ticks(1);
            EntityPtr hint = s.b.db().create_entity("stage_01_drag_tutorial");
            hint->extra.set("hero_ref", static_cast<double>(hero->id));
            hint->extra.set("hero_initial_pos", Value(Table::make_record({{"x", 200.0}, {"y", 300.0}})));
            hint->extra.set("time_limit", 1);
            s.b.stage.sim.queue_insert_entity(hint);
            // Ten ticks are about 0.33 s or 0.17 s, well under the limit of 1 s, so the hint is
            // still waiting when the hero is changed below.
            s.b.ticks(10);
            // Moved and, in the back case, brought back before the next tick.
            if (c.drag_to) hero->nav_rally->center = Vec2{300, 300};
            if (c.drag_to) hero->nav_rally->center = *c.drag_to;
            if (c.hero == Hero::leaves) queue_remove(s.b.store(), hero);
            if (c.hero == Hero::loses_its_rally) hero->nav_rally.reset();
            // Another 1.5 s takes every case past the limit, so the undragged ones end by timeout.
            s.b.ticks(static_cast<int>(1.5 / tick));
            // A drag is reported once, although the rally point stays moved for the remaining
            // ticks, because the routine ends after its signal.
            EXPECT_EQ(steps.calls.size(), c.reported ? 1u : 0u);
            EXPECT_TRUE(hint->tween->remove);
        }
    }
}

// A screen of 1280 x 720 at game scale 0.9375, its camera at `zoom`.
struct FixedProjection final : ScreenProjection {
    double camera_zoom = 1;
    // At zoom 1 the world point (512, 384) maps to (480, 360), the middle of the height; at zoom 2
    // it maps to (960, 720).
    std::pair<double, double> g2s(double x, double y) const override {
        return {x * 0.9375 * camera_zoom, (REF_H - y) * 0.9375 * camera_zoom};
    }
    std::pair<double, double> screen_size() const override { return {1280, 720}; }
    std::pair<double, double> virtual_size() const override { return {1280 / 0.9375, 720 / 0.9375}; }
    double zoom() const override { return camera_zoom; }
    double game_scale() const override { return 0.9375; }
};

TEST(FocusCircle, FollowsTheCameraEveryTickInScreenTerms) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        ControllerStage s(false, tick);
        FixedProjection screen;
        s.b.store().services.screen = &screen;
        EntityPtr e = s.b.db().create_entity("screen_focus_circle");
        e->extra.set("circle_pos", Value(Table::make_record({{"x", 512}, {"y", 384}})));
        s.b.stage.sim.queue_insert_entity(e);
        s.b.ticks(1);
        // Holding the value keeps the table alive for the reference below and gives the later
        // identity check something to compare with.
        const Value args = e->render->sprites.front()->extra.get("shader_args");
        const Table& a = *args.if_table();
        EXPECT_EQ(pos_of(*e), (Vec2{512, 384}));
        EXPECT_NEAR(a.get("norm_center").if_table()->get(Key(1.0)).as_number(), 480.0 / 1280, 1e-12);
        EXPECT_NEAR(a.get("norm_center").if_table()->get(Key(2.0)).as_number(), 360.0 / 720, 1e-12);
        EXPECT_DOUBLE_EQ(a.get("norm_radius").as_number(), 60);
        screen.camera_zoom = 2;
        s.b.ticks(1);
        // The same table, so the render frame sees it change.
        EXPECT_EQ(e->render->sprites.front()->extra.get("shader_args").if_table(), args.if_table());
        // The template's radius of 60 times the zoom of 2.
        EXPECT_DOUBLE_EQ(a.get("norm_radius").as_number(), 120);
        EXPECT_NEAR(a.get("norm_center").if_table()->get(Key(1.0)).as_number(), 960.0 / 1280, 1e-12);
        // Tells the update's arguments from the insertion's: 1280 / 0.9375 multiplied by the game
        // scale is 1280 again, whereas insertion would have left about 1365.3.
        EXPECT_DOUBLE_EQ(a.get("virtual_size").if_table()->get(Key(1.0)).as_number(), 1280);
        s.b.ticks(10);
        // The update loop does not finish and the template keeps tween removal off, so the overlay
        // outlives the extra ticks.
        EXPECT_TRUE(s.b.in_world(e));
    }
}

}  // namespace
}  // namespace zq::game
