// The in-game GUI moves the camera, on the game's real stages: the stage
// scripts' camera moves, the player's drag, wheel and pinch, held keys, the
// pad's right stick and its button, all through the screen's input within
// the camera's limits; the view following the keys' focus; and after every
// opening cinematic a view that holds all the stage's build spots again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::empty_ground;

// The window the program opens: 4:3, where the view at zoom 1 is narrower
// than the stage's visible width and so can pan.
GuiPlayOptions window_4_3(std::string level, std::vector<std::string> switches = {}) {
    return GuiPlayOptions{.level = std::move(level), .width = 1024, .height = 768, .start_switches = std::move(switches)};
}

Value world_point(double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); }

ScreenCamera& camera(GuiPlay& play) {
    ScreenCamera* c = play.game->camera();
    EXPECT_TRUE(c);
    return *c;
}

// The world rectangle the camera passes show.
struct WorldView {
    double left, right, bottom, top;
    bool holds(Vec2 p) const { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; }
};

WorldView world_view(GuiPlay& play) {
    const Vec2 tl = *play.gui->s2g(0, 0);
    const Vec2 br = *play.gui->s2g(play.options.width, play.options.height);
    return {tl.x, br.x, br.y, tl.y};
}

std::vector<EntityPtr> build_spots(GuiPlay& play) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : play.store().entities)
        if (e->tower && e->tower->holder_id && e->pos && !e->pending_removal) out.push_back(e);
    return out;
}

// A drag of the left button or of one finger, in `steps` moves, one frame each.
void drag(GuiPlay& play, Vec2 from, Vec2 to, bool finger, int steps = 8) {
    GameScreen& s = *play.game;
    if (finger) {
        s.touchpressed(1, from.x, from.y, 0, 0, 1);
    } else {
        s.mousemoved(from.x, from.y, 0, 0, false);
        s.mousepressed(from.x, from.y, 1, false);
    }
    Vec2 last = from;
    for (int i = 1; i <= steps; ++i) {
        const Vec2 p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        if (finger) {
            s.touchmoved(1, p.x, p.y, p.x - last.x, p.y - last.y, 1);
        } else {
            s.mousemoved(p.x, p.y, p.x - last.x, p.y - last.y, false);
        }
        last = p;
        play.frames(1);
    }
    if (finger) {
        s.touchreleased(1, to.x, to.y, 0, 0, 1);
    } else {
        s.mousereleased(to.x, to.y, 1, false);
    }
    play.frames(1);
}

struct TweenCase {
    double seconds;
    Vec2 world;
    double zoom;
    const char* ease;  ///< empty: none given
    double dt;
    // Where the camera ends, in camera units per game scale, and its zoom.
    Vec2 end;
    double end_zoom;
};

TEST(GuiCamera, AScriptsCameraMoveTweensToTheConvertedPointOverItsTime) {
    // 4:3 on the desktop: x may lie 341.3..682.7, y 320..448 at zoom 1.2
    // (the desktop's largest) and only 384 at zoom 1.
    const TweenCase cases[] = {
        {2, {400, 410}, 1.2, "", 1.0 / 30, {400, 768 - 410}, 1.2},
        {2, {400, 410}, 1.2, "in-out-sine", 1.0 / 60, {400, 768 - 410}, 1.2},
        {1.5, {600, 440}, 2, "", 1.0 / 30, {600, 768 - 440}, 1.2},  // above the largest zoom
        {1, {100, 700}, 1, "", 1.0 / 60, {1024.0 / 3, 384}, 1},      // past the edges
        {0, {660, 390}, 1.2, "", 1.0 / 30, {660, 768 - 390}, 1.2},  // at once
    };
    for (const TweenCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.world.x) + "," + std::to_string(c.world.y) + " in " + std::to_string(c.seconds) +
                     " s at dt " + std::to_string(c.dt));
        GuiPlay play(window_4_3("level03"));
        // In the play: the first wave called.
        ASSERT_TRUE(play.play_until([&] { return play.shown("wave_flag"); }, 5));
        play.click_view("wave_flag");
        ASSERT_GE(play.store().wave_group_number, 1);
        ScreenCamera& cam = camera(play);
        const double g = cam.game_scale;
        const double x0 = cam.x, zoom0 = cam.zoom;
        if (*c.ease) {
            emit_signal(play.store(), "pan-zoom-camera", c.seconds, world_point(c.world.x, c.world.y), c.zoom,
                        std::string(c.ease));
        } else {
            emit_signal(play.store(), "pan-zoom-camera", c.seconds, world_point(c.world.x, c.world.y), c.zoom);
        }
        const int frames = static_cast<int>(std::lround(c.seconds / c.dt));
        if (frames > 1) {
            play.frames(frames / 2, c.dt);
            EXPECT_GT(std::abs(cam.x - x0) + std::abs(cam.zoom - zoom0), 1e-3) << "half way it has moved";
            EXPECT_GT(std::abs(cam.x - c.end.x * g) + std::abs(cam.zoom - c.end_zoom), 1e-3) << "and is not there yet";
            play.frames(frames - frames / 2, c.dt);
        } else {
            play.frames(1, c.dt);
        }
        EXPECT_NEAR(cam.x, c.end.x * g, 1e-6);
        EXPECT_NEAR(cam.y, c.end.y * g, 1e-6);
        EXPECT_NEAR(cam.zoom, c.end_zoom, 1e-9);
        EXPECT_FALSE(cam.tweening()) << "done on time";
        const Vec2 centre = *play.gui->s2g(512, 384);
        if (c.end_zoom > 1) {
            EXPECT_NEAR(centre.x, c.world.x, 1e-6) << "the point stands at the screen's centre";
            EXPECT_NEAR(centre.y, c.world.y, 1e-6);
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(GuiCamera, StageTwosOpeningCloseUpIsTheCameraMoveItsScriptSends) {
    GuiPlay play(window_4_3("level02"));
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 3));
    play.frames(2);
    const ScreenCamera& cam = camera(play);
    // The mage tower at (400, 410), as close as the desktop lets it come.
    EXPECT_NEAR(cam.zoom, 1.2, 1e-9);
    const Vec2 centre = *play.gui->s2g(512, 384);
    EXPECT_NEAR(centre.x, 400, 1e-6);
    EXPECT_NEAR(centre.y, 410, 1e-6);
}

TEST(GuiCamera, DragWheelAndPinchMoveTheViewWithinTheCamerasLimits) {
    for (const bool finger : {false, true}) {
        SCOPED_TRACE(finger ? "touch" : "mouse");
        GuiPlay play(window_4_3("level03"));
        play.frames(10);
        ScreenCamera& cam = camera(play);
        const double g = cam.game_scale;
        ASSERT_NEAR(cam.zoom, 1, 1e-9);
        const double x0 = cam.x;

        // A drag to the right shows more of the left: the ground follows the pointer.
        const Vec2 ground_before = *play.gui->s2g(600, 300);
        drag(play, {600, 300}, {700, 300}, finger);
        play.frames(30);
        EXPECT_NEAR(cam.x, x0 - 100, 1e-6);
        const Vec2 ground_after = *play.gui->s2g(700, 300);
        EXPECT_NEAR(ground_after.x, ground_before.x, 1e-6) << "the point under the press stays under it";
        EXPECT_EQ(play.gui->menu_entity(), nullptr);

        // Far past the edge: held where the view meets the visible area's edge.
        drag(play, {100, 300}, {1000, 300}, finger);
        play.frames(30);
        EXPECT_NEAR(cam.x, (-170.6667 + 512) * g, 1e-3 * g) << "the left limit at zoom 1";
        EXPECT_NEAR(cam.y, 384 * g, 1e-9) << "at zoom 1 the whole height shows, so y is held";
        drag(play, {1000, 300}, {0, 300}, finger);
        drag(play, {1000, 300}, {0, 300}, finger);
        play.frames(30);
        EXPECT_NEAR(cam.x, (1194.6667 - 512) * g, 1e-3 * g) << "the right limit";

        if (!finger) {
            // Wheel steps about the pointer, up to the desktop's largest zoom.
            play.move_mouse({700, 400});
            const Vec2 under = *play.gui->s2g(700, 400);
            play.game->wheelmoved(0, 1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, 1.1, 1e-9);
            const Vec2 still = *play.gui->s2g(700, 400);
            EXPECT_NEAR(still.x, under.x, 1e-6) << "the ground under the pointer stays under it";
            EXPECT_NEAR(still.y, under.y, 1e-6);
            for (int i = 0; i < 5; ++i) play.game->wheelmoved(0, 1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, cam.max_zoom, 1e-9);
            EXPECT_NEAR(cam.max_zoom, 1.2, 1e-9);
            for (int i = 0; i < 9; ++i) play.game->wheelmoved(0, -1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, cam.min_zoom_clamp, 1e-9) << "no further out than the clamp's floor";
        } else {
            // Two fingers spread by a tenth zoom by a tenth, around their midpoint.
            GameScreen& s = *play.game;
            s.touchpressed(1, 400, 400, 0, 0, 1);
            s.touchpressed(2, 600, 400, 0, 0, 1);
            s.touchmoved(2, 620, 400, 20, 0, 1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, 1.1, 1e-9);
            s.touchmoved(2, 900, 400, 280, 0, 1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, 1.2, 1e-9) << "a wide spread stops at the largest zoom";
            s.touchreleased(2, 900, 400, 0, 0, 1);
            s.touchreleased(1, 400, 400, 0, 0, 1);
            play.frames(1);
            s.touchpressed(1, 300, 400, 0, 0, 1);
            s.touchpressed(2, 700, 400, 0, 0, 1);
            s.touchmoved(2, 420, 400, -280, 0, 1);
            s.touchreleased(2, 420, 400, 0, 0, 1);
            s.touchreleased(1, 300, 400, 0, 0, 1);
            play.frames(1);
            EXPECT_NEAR(cam.zoom, 1, 1e-9) << "a pinch stops at the smallest zoom";
            EXPECT_EQ(play.gui->menu_entity(), nullptr) << "a pinch taps nothing";
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(GuiCamera, ADragFromABuildSpotPansWithoutOpeningItsMenuAndATapStillOpensIt) {
    GuiPlay play(window_4_3("level03"));
    play.frames(10);
    const std::vector<EntityPtr> spots = build_spots(play);
    ASSERT_FALSE(spots.empty());
    const EntityPtr spot = spots.front();
    const double x0 = camera(play).x;
    const Vec2 at = play.screen_of({spot->pos->x, spot->pos->y});
    drag(play, at, {at.x + (at.x < 512 ? 60 : -60), at.y}, false);
    EXPECT_EQ(play.gui->menu_entity(), nullptr) << "the drag panned instead";
    play.frames(30);
    EXPECT_GT(std::abs(camera(play).x - x0), 50);
    // A small tremble under the threshold is still a tap.
    const Vec2 now = play.screen_of({spot->pos->x, spot->pos->y});
    drag(play, now, {now.x + 4, now.y}, false, 2);
    EXPECT_EQ(play.gui->menu_entity(), spot);
}

TEST(GuiCamera, NoGestureMovesTheCameraDuringACinematic) {
    GuiPlay play(window_4_3("level02"));
    ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 3));
    play.frames(5);
    ScreenCamera& cam = camera(play);
    const double x = cam.x, zoom = cam.zoom;
    play.move_mouse({500, 400});
    play.game->wheelmoved(0, -3);
    play.frames(1);
    EXPECT_NEAR(cam.zoom, zoom, 1e-9);
    EXPECT_NEAR(cam.x, x, 1e-9);
}

// On phones and tablets the opening ends at the zoom the stage picks for
// them (within the target's largest), centred on the build spots as far as
// that view allows.
TEST(GuiCamera, OnPhonesAndTabletsTheOpeningEndsAtTheStagesOwnZoom) {
    struct Case {
        const char* target;
        int w, h;
        double zoom;
    };
    for (const Case& c : {Case{"phone", 2340, 1080, 1.3}, Case{"tablet", 2048, 1536, 1.25}}) {
        SCOPED_TRACE(c.target);
        GuiPlayOptions o = window_4_3("level08");
        o.target = c.target;
        o.width = c.w;
        o.height = c.h;
        GuiPlay play(o);
        ASSERT_TRUE(play.play_until([&] { return play.store().cinematic; }, 8));
        ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 120));
        play.play_until([&] { return !camera(play).tweening(); }, 10);
        EXPECT_NEAR(camera(play).zoom, c.zoom, 1e-9);
        const WorldView view = world_view(play);
        int inside = 0;
        const std::vector<EntityPtr> spots = build_spots(play);
        for (const EntityPtr& s : spots) inside += view.holds({s->pos->x, s->pos->y});
        EXPECT_GT(inside, static_cast<int>(spots.size()) / 2) << "the view stands over the spots";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// A restart from the pause's options frames the stage again without its
// opening; at 4:3 the view keeps within the visible area and, where the
// spots and heroes allow, within the reference stage the stage art covers
// (stage 2 once pushed its view 26 px past the art for the margin of its
// rightmost spot).
TEST(GuiCamera, AfterARestartTheViewStaysOnTheStagesGround) {
    for (const char* level : {"level02", "level03"}) {
        SCOPED_TRACE(level);
        GuiPlay play(window_4_3(level));
        const bool opening = play.play_until([&] { return play.store().cinematic; }, 8);
        if (opening) {
            ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 120));
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first start" : "after the restart");
            if (run == 1) {
                play.click_view("pause_button");
                ASSERT_TRUE(play.gui->options_view());
                play.click_view("button_page_01");
                play.click_view("options_restart_button");
                ASSERT_TRUE(play.store().restarted);
                play.frames(2);
            }
            play.play_until([&] { return !camera(play).tweening(); }, 10);
            play.frames(2);
            const ScreenCamera& cam = camera(play);
            const WorldView view = world_view(play);
            const double g = cam.game_scale;
            EXPECT_GE(view.left, cam.wl / g - 1e-6);
            EXPECT_LE(view.right, cam.wr / g + 1e-6);
            EXPECT_GE(view.left, -1e-6) << "no ground shown left of the stage art";
            EXPECT_LE(view.right, REF_W + 1e-6) << "no ground shown right of the stage art";
            for (const EntityPtr& s : build_spots(play)) EXPECT_TRUE(view.holds({s->pos->x, s->pos->y}));
            for (const EntityPtr& h : play.store().hero_team) {
                if (!h || !h->pos || !play.store().entities.count(h->id)) continue;
                EXPECT_TRUE(view.holds({h->pos->x, h->pos->y})) << h->template_name.str();
            }
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// The camera record of the game's own GUI data.
double camera_number(std::string_view field) {
    const Value gui_data = gui_play_kit::read_game_table("data/game_gui_data.tbl");
    const Table* cam = gui_data.is_table() ? gui_data.as_table()->get("camera").if_table() : nullptr;
    EXPECT_TRUE(cam);
    const double* n = cam ? cam->get(field).if_number() : nullptr;
    EXPECT_TRUE(n) << field;
    return n ? *n : 0;
}

// A key held down for `seconds` of frames of `dt`, then let go; as a
// keyboard does, it repeats from a quarter of a second on.
void hold_key(GuiPlay& play, std::string_view key, double seconds, double dt = 1.0 / 30) {
    GameScreen& s = *play.game;
    s.keypressed(key, false);
    const int frames = static_cast<int>(std::lround(seconds / dt));
    for (int i = 1; i <= frames; ++i) {
        play.frames(1, dt);
        if (i * dt >= 0.25 && i < frames) s.keypressed(key, true);
    }
    s.keyreleased(key);
    play.frames(1, dt);
}

// The visible area's edges in world units.
// The shown HUD panels' screen rectangles, each with whether it stands at
// the bottom of the screen.
std::vector<std::pair<PixelRect, bool>> hud_panels(GuiPlay& play) {
    std::vector<std::pair<PixelRect, bool>> out;
    const auto add = [&](const ZView& v) {
        const PixelRect r = v.screen_rect();
        out.emplace_back(r, r.y + r.h / 2 > play.options.height / 2.0);
    };
    if (const ZView* hud = play.view("hud_view"); hud && play.shown("hud_view")) add(*hud);
    for (const char* row : {"pause_button_view", "hero_portraits_view", "powers_view", "bag_view"}) {
        const ZView* v = play.view(row);
        if (!v || !play.shown(row)) continue;
        for (const auto& c : v->children())
            if (!c->hidden) add(*c);
    }
    return out;
}

WorldView visible_area(const ScreenCamera& cam) {
    const double g = cam.game_scale;
    return {cam.wl / g, cam.wr / g, REF_H - cam.wb / g, REF_H - cam.wt / g};
}

TEST(GuiCamera, ZoomKeysStepAboutTheCentreAndHeldPanKeysStopAtTheVisibleAreasEdges) {
    const double step = camera_number("wheel_zoom_step");
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1024, 768}, Size{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        GuiPlayOptions o = window_4_3("level03");
        o.width = size.w;
        o.height = size.h;
        GuiPlay play(o);
        play.frames(10);
        ScreenCamera& cam = camera(play);
        ASSERT_NEAR(cam.zoom, 1, 1e-9);
        const Vec2 centre{size.w / 2.0, size.h / 2.0};

        // At zoom 1 a 16:9 window shows the whole visible width: the keys cannot pan it.
        if (size.w * 9 == size.h * 16) {
            const double x0 = cam.x, y0 = cam.y;
            hold_key(play, "d", 1);
            hold_key(play, "w", 1);
            play.frames(10);
            EXPECT_NEAR(cam.x, x0, 1e-9);
            EXPECT_NEAR(cam.y, y0, 1e-9);
        }

        const Vec2 under = *play.gui->s2g(centre.x, centre.y);
        play.key("=");
        EXPECT_NEAR(cam.zoom, step, 1e-9);
        const Vec2 still = *play.gui->s2g(centre.x, centre.y);
        EXPECT_NEAR(still.x, under.x, 1e-6) << "the ground at the centre stays there";
        EXPECT_NEAR(still.y, under.y, 1e-6);
        for (const char* k : {"kp+", "+", "="}) play.key(k);
        EXPECT_NEAR(cam.zoom, cam.max_zoom, 1e-9) << "no closer than the largest zoom";

        // Zoomed in, each held pan key runs the view up to the visible area's edge.
        struct PanCase {
            const char* key;
            double WorldView::*edge;
        };
        const PanCase pans[] = {{"a", &WorldView::left}, {"w", &WorldView::top}, {"d", &WorldView::right},
                                {"s", &WorldView::bottom}};
        const WorldView area = visible_area(cam);
        for (const PanCase& p : pans) {
            SCOPED_TRACE(p.key);
            const WorldView before = world_view(play);
            hold_key(play, p.key, 3);
            play.frames(15);
            const WorldView after = world_view(play);
            EXPECT_NEAR(after.*p.edge, area.*p.edge, 1e-6);
            EXPECT_GT(std::abs(after.*p.edge - before.*p.edge), 1) << "it moved";
            const bool across = p.edge == &WorldView::left || p.edge == &WorldView::right;
            EXPECT_NEAR(across ? after.top : after.left, across ? before.top : before.left, 1e-6) << "only its way";
            EXPECT_NEAR(cam.zoom, cam.max_zoom, 1e-9);
        }

        for (int i = 0; i < 6; ++i) play.key(i % 2 ? "-" : "kp-");
        EXPECT_NEAR(cam.zoom, cam.min_zoom_clamp, 1e-9) << "no further out than the clamp's floor";
        const WorldView out = world_view(play);
        EXPECT_GE(out.left, area.left - 1e-6);
        EXPECT_LE(out.right, area.right + 1e-6);
        EXPECT_GE(out.bottom, area.bottom - 1e-6);
        EXPECT_LE(out.top, area.top + 1e-6);
        EXPECT_EQ(play.gui->menu_entity(), nullptr) << "the camera keys tap nothing";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// A camera key is the player's only where nothing else has it: a binding
// the player gave it, or a popup that holds the input.
TEST(GuiCamera, ACameraKeyTakenByABindingOrAPopupMovesNothing) {
    struct Case {
        const char* name;
        std::function<void(GuiPlay&)> before;
        std::function<void(GuiPlay&)> after_pan;   ///< after "d" held
        std::function<void(GuiPlay&)> after_zoom;  ///< after "="
    };
    const Case cases[] = {
        {"bound to a power and a hero",
         [](GuiPlay& p) { p.gui->set_key_bindings({{"key_pow_1", "d"}, {"key_hero_1", "="}}); },
         [](GuiPlay& p) { EXPECT_EQ(p.gui->aim(), GuiAim::power) << "the power is in hand"; },
         [](GuiPlay& p) { EXPECT_EQ(p.gui->aim(), GuiAim::hero) << "the hero is picked"; }},
        {"the pause menu up",
         [](GuiPlay& p) {
             p.click_view("pause_button");
             ASSERT_TRUE(p.gui->options_view());
         },
         [](GuiPlay& p) { EXPECT_TRUE(p.gui->options_view()) << "still up"; },
         [](GuiPlay& p) { EXPECT_TRUE(p.gui->options_view()) << "still up"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(window_4_3("level03"));
        play.frames(10);
        c.before(play);
        ScreenCamera& cam = camera(play);
        const double x0 = cam.x, zoom0 = cam.zoom;
        hold_key(play, "d", 0.5);
        play.frames(10);
        EXPECT_NEAR(cam.x, x0, 1e-9) << "no pan";
        c.after_pan(play);
        play.key("=");
        EXPECT_NEAR(cam.zoom, zoom0, 1e-9) << "no zoom";
        c.after_zoom(play);
    }
}

TEST(GuiCamera, TheRightStickPansByItsPushAtEitherTickLength) {
    const double speed = camera_number("stick_pan_speed");
    const double dead = camera_number("stick_dead_zone");
    ASSERT_GT(speed, 0);
    ASSERT_LT(dead, 0.6);
    struct Case {
        const char* axis;
        double push;
        double dt;
        double px_per_s;  ///< window pixels a second at zoom 1
    };
    const Case cases[] = {
        {"rightx", -1, 1.0 / 30, -speed},
        {"rightx", -1, 1.0 / 60, -speed},
        {"rightx", 0.6, 1.0 / 60, (0.6 - dead) / (1 - dead) * speed},
        {"rightx", dead * 0.75, 1.0 / 30, 0},  // at rest within the dead zone
        {"righty", 1, 1.0 / 30, 0},             // at zoom 1 the whole height shows
    };
    const double seconds = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.axis) + " " + std::to_string(c.push) + " at dt " + std::to_string(c.dt));
        GuiPlay play(window_4_3("level03"));
        play.frames(10);
        ScreenCamera& cam = camera(play);
        ASSERT_NEAR(cam.zoom, 1, 1e-9);
        // Room both ways: the view stands in the middle of its range.
        hold_key(play, "d", 3);
        play.frames(10);
        hold_key(play, "a", (cam.wr - cam.wl - cam.ww) / 2 / camera_number("key_pan_speed"));
        play.frames(15);
        const double x0 = cam.x, y0 = cam.y;
        play.game->gamepadaxis(1, c.axis, c.push);
        play.frames(static_cast<int>(std::lround(seconds / c.dt)), c.dt);
        play.game->gamepadaxis(1, c.axis, 0);
        play.frames(static_cast<int>(std::lround(0.5 / c.dt)), c.dt);
        EXPECT_NEAR(cam.x - x0, c.px_per_s * seconds, 1e-6);
        EXPECT_NEAR(cam.y, y0, 1e-9);
        EXPECT_FALSE(cam.damped_x) << "at rest once the stick is";
    }
}

// A pan ends when its input ends, however it ends: the pan key let go after
// it was bound to an action, the window losing the focus, the pad pulled out.
TEST(GuiCamera, APanStopsWhenItsInputGoes) {
    struct Case {
        const char* name;
        std::function<void(GameScreen&)> start, end;
        std::function<void(GuiPlay&)> between = [](GuiPlay&) {};
    };
    const Case cases[] = {
        {"a key bound while held",
         [](GameScreen& s) { s.keypressed("d", false); },
         [](GameScreen& s) { s.keyreleased("d"); },
         [](GuiPlay& p) { p.gui->set_key_bindings({{"key_pow_1", "d"}}); }},
        {"the window's focus lost",
         [](GameScreen& s) { s.keypressed("d", false); },
         [](GameScreen& s) { s.focus(false); }},
        {"the pad pulled out",
         [](GameScreen& s) { s.gamepadaxis(1, "rightx", 0.5); },
         [](GameScreen& s) { s.joystickremoved(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuiPlay play(window_4_3("level03"));
        play.frames(10);
        ScreenCamera& cam = camera(play);
        // From the left edge, with the whole range to go.
        hold_key(play, "a", 2);
        play.frames(10);
        const double x0 = cam.x;
        c.start(*play.game);
        play.frames(3);
        c.between(play);
        c.end(*play.game);
        play.frames(10);
        const double x1 = cam.x;
        EXPECT_GT(x1, x0 + 1) << "it panned";
        play.frames(10);
        EXPECT_NEAR(cam.x, x1, 1e-9) << "and stopped";
    }
}

TEST(GuiCamera, TheRightSticksButtonZoomsAllTheWayInAndBackOut) {
    const double time = camera_number("follow_time");
    for (const double dt : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(dt);
        GuiPlay play(window_4_3("level03"));
        play.frames(10);
        ScreenCamera& cam = camera(play);
        const Vec2 centre = *play.gui->s2g(512, 384);
        play.pad("rightstick");
        EXPECT_LT(cam.zoom, cam.max_zoom) << "it moves over time";
        play.frames(static_cast<int>(std::ceil(time / dt)), dt);
        EXPECT_NEAR(cam.zoom, cam.max_zoom, 1e-9);
        const Vec2 in = *play.gui->s2g(512, 384);
        EXPECT_NEAR(in.x, centre.x, 1e-6) << "about the centre where the limits allow";
        play.pad("rightstick");
        play.frames(static_cast<int>(std::ceil(time / dt)), dt);
        EXPECT_NEAR(cam.zoom, cam.min_zoom_clamp, 1e-9);
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// Zoomed in by key on a 4:3 window, where the view is much smaller than the
// stage, the arrows and the cross walk every build spot; after each step the
// focus stands inside the view, the margin kept where the visible area
// leaves room, and the view never zooms by itself.
TEST(GuiCamera, TheViewFollowsTheKeysFocusAcrossEveryBuildSpot) {
    const double margin = camera_number("follow_margin");
    const double time = camera_number("follow_time");
    for (const char* level : {"level03", "level09"}) {
        for (const bool pad : {false, true}) {
            SCOPED_TRACE(std::string(level) + (pad ? " by the cross" : " by the arrows"));
            GuiPlay play(window_4_3(level));
            play.frames(30);
            for (int i = 0; i < 3; ++i) play.key("=");
            ScreenCamera& cam = camera(play);
            ASSERT_NEAR(cam.zoom, cam.max_zoom, 1e-9);
            const double zoom = cam.zoom;
            const std::vector<std::string> dirs = pad ? std::vector<std::string>{"dpup", "dpdown", "dpleft", "dpright"}
                                                      : std::vector<std::string>{"up", "down", "left", "right"};
            const auto press = [&](const std::string& d) {
                pad ? play.pad(d) : play.key(d);
                play.frames(static_cast<int>(std::ceil(time * 30)) + 1);
            };
            const WorldView area = visible_area(cam);
            std::vector<Vec2> found;
            // The reference stage and every place focused so far.
            WorldView reach{0, REF_W, 0, REF_H};
            int checked = 0;
            double moved = 0;
            std::deque<std::vector<std::string>> todo{{dirs[0]}};
            while (!todo.empty() && found.size() < 60) {
                const std::vector<std::string> path = todo.front();
                todo.pop_front();
                // The focus let go by a click on empty ground, then the walk that found the place.
                play.click(empty_ground(play));
                for (const std::string& d : path) {
                    const double x = cam.x, y = cam.y;
                    press(d);
                    moved += std::abs(cam.x - x) + std::abs(cam.y - y);
                    const std::optional<Vec2> f = play.gui->focus_point();
                    ASSERT_TRUE(f);
                    const WorldView v = world_view(play);
                    // The margin, or as much of it as the reference stage
                    // (the ground the art covers) and the visible area leave.
                    const auto room = [&](double to_ground, double to_area) {
                        return std::min({margin, std::max(0.0, to_ground), std::max(0.0, to_area)}) - 1e-6;
                    };
                    EXPECT_GE(f->x - v.left, room(f->x, f->x - area.left)) << f->x << "," << f->y;
                    EXPECT_GE(v.right - f->x, room(REF_W - f->x, area.right - f->x)) << f->x << "," << f->y;
                    EXPECT_GE(f->y - v.bottom, room(f->y, f->y - area.bottom)) << f->x << "," << f->y;
                    EXPECT_GE(v.top - f->y, room(REF_H - f->y, area.top - f->y)) << f->x << "," << f->y;
                    EXPECT_TRUE(v.holds(*f)) << f->x << "," << f->y;
                    // Nor does it stand under a shown HUD panel, unless the
                    // camera's limits keep the view from moving it clear.
                    const Vec2 at = play.gui->g2s(f->x, f->y);
                    for (const auto& [r, below] : hud_panels(play)) {
                        if (at.x < r.x || at.x > r.x + r.w || at.y < r.y || at.y > r.y + r.h) continue;
                        const double clear = below ? cam.y + 1 : cam.y - 1;
                        EXPECT_NEAR(cam.limit_centre(cam.x, clear, zoom).y, cam.y, 1e-6)
                            << f->x << "," << f->y << " under a panel at " << r.x << "," << r.y;
                    }
                    // The view moves no further than it must, so it shows no
                    // ground past the stage's art unless a place stands there.
                    reach = {std::min(reach.left, f->x), std::max(reach.right, f->x), std::min(reach.bottom, f->y),
                             std::max(reach.top, f->y)};
                    EXPECT_GE(v.left, reach.left - 1e-6) << f->x << "," << f->y;
                    EXPECT_LE(v.right, reach.right + 1e-6) << f->x << "," << f->y;
                    EXPECT_GE(v.bottom, reach.bottom - 1e-6) << f->x << "," << f->y;
                    EXPECT_LE(v.top, reach.top + 1e-6) << f->x << "," << f->y;
                    EXPECT_NEAR(cam.zoom, zoom, 1e-9) << "the focus never zooms";
                    ++checked;
                }
                const Vec2 at = *play.gui->focus_point();
                const bool known = std::any_of(found.begin(), found.end(),
                                               [&](Vec2 p) { return std::hypot(p.x - at.x, p.y - at.y) < 2; });
                if (known && path.size() > 1) continue;
                if (!known) found.push_back(at);
                for (const std::string& d : dirs) {
                    std::vector<std::string> next = path;
                    next.push_back(d);
                    todo.push_back(std::move(next));
                }
            }
            int spots = 0;
            for (const EntityPtr& s : build_spots(play)) {
                ++spots;
                const bool reached = std::any_of(found.begin(), found.end(), [&](Vec2 p) {
                    return std::hypot(p.x - s->pos->x, p.y - s->pos->y) < 2;
                });
                EXPECT_TRUE(reached) << "spot " << *s->tower->holder_id << " not walked to";
            }
            EXPECT_GE(spots, 5);
            EXPECT_GT(moved, 100) << "the walk needed the view to pan";
            EXPECT_GT(checked, spots);
            EXPECT_EQ(play.gui->menu_entity(), nullptr);
            EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
        }
    }
}

// Every stage: its opening cinematic, watched to its end through the GUI,
// gives the player back a view with every build spot and hero in it.
class GuiCameraAfterTheOpening : public testing::TestWithParam<int> {};

TEST_P(GuiCameraAfterTheOpening, EveryBuildSpotAndHeroIsInView) {
    const Value gui_data = gui_play_kit::read_game_table("data/game_gui_data.tbl");
    const Table* camera_data = gui_data.is_table() ? gui_data.as_table()->get("camera").if_table() : nullptr;
    ASSERT_TRUE(camera_data);
    const double margin = camera_data->get("frame_margin").number_or(0);
    char level[16];
    std::snprintf(level, sizeof level, "level%02d", GetParam());
    struct Case {
        int w, h;
        bool skip;  ///< cutscenes switched off: the opening's end state at once
    };
    for (const Case& c : {Case{1024, 768, false}, Case{1280, 720, false}, Case{1024, 768, true}}) {
        SCOPED_TRACE(std::string(level) + " at " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                     (c.skip ? " without cutscenes" : ""));
        GuiPlayOptions o = window_4_3(level, c.skip ? std::vector<std::string>{"skip_cutscenes"} : std::vector<std::string>{});
        o.width = c.w;
        o.height = c.h;
        GuiPlay play(o);
        // The opening begins within its first seconds, before any wave is called.
        const bool opening = play.play_until([&] { return play.store().cinematic; }, 8);
        if (opening) {
            ASSERT_TRUE(play.play_until([&] { return !play.store().cinematic; }, 120)) << "the opening ends";
        }
        play.play_until([&] { return !camera(play).tweening(); }, 10);
        play.frames(2);
        const WorldView view = world_view(play);
        const std::vector<EntityPtr> spots = build_spots(play);
        ASSERT_FALSE(spots.empty());
        // Each point in view with the framing's margin around it, where the
        // reference stage (the ground the art covers) reaches that far.
        const auto check = [&](const std::string& what, Vec2 p) {
            EXPECT_TRUE(view.holds(p)) << what << " at (" << p.x << ", " << p.y << ") outside x " << view.left << ".."
                                       << view.right << ", y " << view.bottom << ".." << view.top
                                       << (opening ? " after the opening" : " at the start");
            EXPECT_GE(p.x - view.left, std::clamp(p.x, 0.0, margin) - 1e-6) << what << ": room on the left";
            EXPECT_GE(view.right - p.x, std::clamp(REF_W - p.x, 0.0, margin) - 1e-6) << what << ": room on the right";
            EXPECT_GE(p.y - view.bottom, std::clamp(p.y, 0.0, margin) - 1e-6) << what << ": room below";
            EXPECT_GE(view.top - p.y, std::clamp(REF_H - p.y, 0.0, margin) - 1e-6) << what << ": room above";
        };
        for (const EntityPtr& s : spots) check("spot " + *s->tower->holder_id, {s->pos->x, s->pos->y});
        int heroes = 0;
        for (const EntityPtr& h : play.store().hero_team) {
            if (!h || !h->pos || !play.store().entities.count(h->id)) continue;
            check("hero " + h->template_name.str(), {h->pos->x, h->pos->y});
            ++heroes;
        }
        EXPECT_GT(heroes, 0) << "the stage starts with its heroes";
        if (opening) {
            EXPECT_NEAR(camera(play).zoom, 1, 1e-9) << "the desktop comes back to zoom 1";
        }
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, GuiCameraAfterTheOpening, testing::Range(1, 25),
                         [](const testing::TestParamInfo<int>& i) { return "stage" + std::to_string(i.param); });

}  // namespace
}  // namespace zq
