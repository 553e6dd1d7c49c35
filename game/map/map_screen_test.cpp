// The map screen on the game's layouts, locale and art over a real save
// folder, driven as a player drives it: the flags a slot shows, the reveal
// of a victory on the screen's clock, the drag and zoom limits, a flag's
// click, the HUD's rooms by click, key and pad, and a restart.
#include "game/map/map_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "framework/core/constants.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "game/map/level_select_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_touch_view.hpp"
#include "game/map/room_tutorial_view.hpp"
#include "game/map/stage_flag.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/room_view.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {
namespace {

using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

// A slot a player has reached: its stage records (stage -> {mode = difficulty}, stars).
struct Stage {
    int idx;
    std::vector<double> modes;
    std::optional<double> stars;
};

TablePtr start_slot(MenuPlay& p, std::initializer_list<Stage> stages = {{1, {}, {}}}) {
    TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    TablePtr levels = Table::make();
    for (const Stage& s : stages) {
        TablePtr r = Table::make();
        for (double m : s.modes) r->set(Key(m), DIFFICULTY_NORMAL);
        if (s.stars) r->set("stars", *s.stars);
        levels->set(Key(static_cast<double>(s.idx)), Value(r));
    }
    slot->set("levels", Value(levels));
    p.storage->save_slot(slot);
    return slot;
}

// The stage a stage's run just won, as the level system leaves it.
void won_run(MenuPlay& p, int stage, double stars, double mode = GAME_MODE_CAMPAIGN) {
    TablePtr slot = p.storage->load_slot();
    slot->set("last_victory", Value(Table::make_record({{"level_idx", stage},
                                                         {"level_mode", mode},
                                                         {"level_difficulty", DIFFICULTY_NORMAL},
                                                         {"stars", stars}})));
    p.storage->save_slot(slot);
}

StageFlag5& flag(MenuPlay& p, int i) {
    auto* f = dynamic_cast<StageFlag5*>(p.view(i < 10 ? "flag_0" + std::to_string(i) : "flag_" + std::to_string(i)));
    EXPECT_TRUE(f);
    return *f;
}

int lit_stars(StageFlag5& f) {
    int n = 0;
    for (GGAni* s : f.vstars) n += s && !s->hidden && s->frame_shown() == 22;
    return n;
}

int dots_shown(MenuPlay& p, const char* path) {
    auto* t = dynamic_cast<GGTimeline*>(p.view(path));
    if (!t || t->hidden) return 0;
    int n = 0;
    for (const auto& d : t->children()) n += !d->hidden;
    return n;
}

MapView& map_of(MenuPlay& p) { return *dynamic_cast<MapView*>(p.view("map_view")); }

void no_errors(MenuPlay& p) {
    for (const std::string& l : p.lines(LogLevel::error)) ADD_FAILURE() << l;
}

TEST(MapScreen, FlagsPathsAndDotsShowTheSlotsProgress) {
    struct Case {
        const char* what;
        std::vector<Stage> stages;
        std::vector<std::string> seen;
        int shown_flags;
        std::vector<std::pair<int, std::string>> modes;  // flag, mode
        std::vector<std::pair<int, int>> stars;          // flag, lit stars
        std::vector<std::pair<int, bool>> dots;          // flag, notification dot
        std::vector<std::pair<const char*, int>> paths;  // path, dots shown
    };
    const Case cases[] = {
        {"a fresh slot", {{1, {}, {}}}, {}, 1, {{1, "nostar"}}, {{1, 0}}, {{1, true}}, {{"path_02", 0}}},
        {"stage 1 won with two stars",
         {{1, {GAME_MODE_CAMPAIGN}, 2}, {2, {}, {}}},
         {"flag_1"},
         2,
         {{1, "campaign"}, {2, "nostar"}},
         {{1, 2}},
         {{1, false}, {2, true}},
         {{"path_02", 13}, {"path_03", 0}}},
        {"an iron win shows the iron flag",
         {{1, {GAME_MODE_CAMPAIGN, GAME_MODE_IRON}, 3}, {2, {GAME_MODE_CAMPAIGN}, 1}, {3, {}, {}}},
         {},
         3,
         {{1, "iron"}, {2, "campaign"}, {3, "nostar"}},
         {{1, 3}, {2, 1}},
         {{1, false}, {2, true}, {3, true}},
         {{"path_02", 13}, {"path_03", 9}, {"path_04", 0}}},
        {"the second range starts without a path",
         {{8, {GAME_MODE_CAMPAIGN}, 3}, {9, {}, {}}, {19, {}, {}}},
         {"flag_8", "flag_9", "flag_19"},
         3,
         {{19, "nostar"}, {9, "nostar"}},
         {{8, 3}},
         {{19, false}},
         {{"path_09", 11}, {"path_20", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuPlay p;
        TablePtr slot = start_slot(p, {});
        TablePtr levels = Table::make();
        for (const Stage& s : c.stages) {
            TablePtr r = Table::make();
            for (double m : s.modes) r->set(Key(m), DIFFICULTY_NORMAL);
            if (s.stars) r->set("stars", *s.stars);
            levels->set(Key(static_cast<double>(s.idx)), Value(r));
        }
        slot->set("levels", Value(levels));
        TablePtr seen = Table::make();
        for (const std::string& k : c.seen) seen->set(k, true);
        slot->set("seen", Value(seen));
        p.storage->save_slot(slot);
        p.open<MapScreen>();
        int shown = 0;
        for (int i = 1; i <= 24; ++i) shown += !flag(p, i).hidden;
        EXPECT_EQ(shown, c.shown_flags);
        for (const auto& [i, mode] : c.modes) EXPECT_EQ(flag(p, i).mode, mode) << "flag " << i;
        for (const auto& [i, n] : c.stars) EXPECT_EQ(lit_stars(flag(p, i)), n) << "flag " << i;
        for (const auto& [i, dot] : c.dots) EXPECT_EQ(flag(p, i).noti_shown(), dot) << "flag " << i;
        for (const auto& [path, n] : c.paths) EXPECT_EQ(dots_shown(p, path), n) << path;
        EXPECT_TRUE(p.shown("group_map_hud"));
        no_errors(p);
    }
}

// The reveal of a first win of stage 1 with three stars: the stars after
// 0.5 s and the flag's 1 s, 0.43 s apart; then path 2 dot by dot on its
// frames; then flag 2 rises; then the input and the HUD come back.
TEST(MapScreen, AVictoryIsRevealedInOrderOnTheScreensClock) {
    for (const double dt : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(dt);
        MenuPlay p;
        start_slot(p);
        won_run(p, 1, 3);
        p.open<MapScreen>();
        const double opened = dt;  // the kit's first frame
        (void)opened;
        // The victory is in the slot at once, and only once.
        const TablePtr slot = p.storage->load_slot();
        EXPECT_FALSE(slot->has("last_victory"));
        EXPECT_TRUE(stage_record(slot.get(), 2));
        EXPECT_FALSE(p.shown("group_map_hud"));
        EXPECT_TRUE(p.view_as<MapTouchView>("map_touch_view").disabled());
        EXPECT_TRUE(flag(p, 2).hidden);
        double t = 1.0 / 30;
        std::vector<double> star_at(3, -1);
        std::vector<double> dot_at;
        double flag2_at = -1, hud_at = -1;
        while (t < 10 && hud_at < 0) {
            p.frames(1, dt);
            t += dt;
            for (int s = 0; s < 3; ++s) {
                GGAni* st = flag(p, 1).vstars[s];
                if (star_at[s] < 0 && st->frame_shown() > 1) star_at[s] = t;
            }
            const int dots = dots_shown(p, "path_02");
            while (static_cast<int>(dot_at.size()) < dots) dot_at.push_back(t);
            if (flag2_at < 0 && !flag(p, 2).hidden) flag2_at = t;
            if (hud_at < 0 && p.shown("group_map_hud")) hud_at = t;
        }
        const double tol = 2.5 / 30;
        // Stars: 0.5 s, the flag's 1 s, then one each 0.43 s.
        EXPECT_NEAR(star_at[0], 1.5, tol);
        EXPECT_NEAR(star_at[1], 1.93, tol);
        EXPECT_NEAR(star_at[2], 2.36, tol);
        const double path_start = 1.5 + 3 * 0.43;
        ASSERT_EQ(dot_at.size(), 13u);
        const int frames[] = {8, 15, 22, 29, 36, 43, 50, 57, 64, 71, 78, 85, 92};
        for (std::size_t i = 0; i < 13; ++i) EXPECT_NEAR(dot_at[i], path_start + (frames[i] - 1) / 30.0, tol) << i;
        EXPECT_NEAR(flag2_at, path_start + 112 / 30.0, tol);
        EXPECT_NEAR(hud_at, flag2_at + 1, tol);
        EXPECT_EQ(flag(p, 1).mode, "campaign");
        EXPECT_EQ(lit_stars(flag(p, 1)), 3);
        EXPECT_EQ(flag(p, 2).mode, "nostar") << "the new flag rose and rests";
        EXPECT_FALSE(p.view_as<MapTouchView>("map_touch_view").disabled());
        // Sounds in order: the stars, the dots, the new flag.
        std::vector<std::string> cues;
        for (const auto& r : p.sounds.requests) {
            if (r.id == "zq4_map_star" || r.id == "zqm_sfx_ui_mapDotsAppear_op2_v2" || r.id == "zqm_sfx_ui_stageFlagAppear")
                cues.push_back(r.id);
        }
        std::vector<std::string> want(3, "zq4_map_star");
        want.insert(want.end(), 13, "zqm_sfx_ui_mapDotsAppear_op2_v2");
        want.push_back("zqm_sfx_ui_stageFlagAppear");
        EXPECT_EQ(cues, want);
        no_errors(p);
    }
}

TEST(MapScreen, TheMapDragsAndZoomsWithinItsLimits) {
    for (const std::string target : {"desktop", "phone"}) {
        SCOPED_TRACE(target);
        MenuPlay p(MenuPlayOptions{.target = target});
        start_slot(p);
        p.open<MapScreen>();
        MapView& map = map_of(p);
        auto* touch = dynamic_cast<MapTouchView*>(p.view("map_touch_view"));
        const Vec2 win = p.window().size;
        // The smallest zoom covers the window; desktop starts there, phones in the middle.
        const double fit = win.y / 1339.5;
        const double lo = std::max(target == "phone" ? 1.0 : 0.2, fit), hi = lo + (target == "phone" ? 0.4 : 0.2);
        EXPECT_NEAR(touch->min_zoom, lo, 1e-9);
        EXPECT_NEAR(touch->max_zoom, hi, 1e-9);
        EXPECT_NEAR(map.scale.x, target == "phone" ? (lo + hi) / 2 : lo, 1e-9);
        auto inside = [&] {
            const double s = map.scale.x;
            EXPECT_LE(map.pos.x, 1e-6);
            EXPECT_GE(map.pos.x, win.x - 2486 * s - 1e-6);
            EXPECT_LE(map.pos.y, 1e-6);
            EXPECT_GE(map.pos.y, win.y - 1339.5 * s - 1e-6);
        };
        // Far drags stop at the edges; a fling glides on and stops there too.
        const Vec2 at{p.options.width * 0.5, p.options.height * 0.3};
        p.drag(at, {at.x - 3000, at.y - 3000}, 4);
        inside();
        EXPECT_NEAR(map.pos.x, win.x - 2486 * map.scale.x, 1e-6);
        p.drag(at, {at.x + 24, at.y}, 4);
        const double after_drag = map.pos.x;
        p.frames(3);
        EXPECT_GT(map.pos.x, after_drag) << "the fling goes on after the release";
        p.frames(90);
        EXPECT_EQ(map.velocity().x, 0) << "and stops";
        inside();
        // The wheel zooms within its range, about the pointer.
        for (int i = 0; i < 30; ++i) p.wheel(at, 1);
        EXPECT_NEAR(map.scale.x, hi, 1e-9);
        inside();
        for (int i = 0; i < 30; ++i) p.wheel(at, -1);
        EXPECT_NEAR(map.scale.x, lo, 1e-9);
        inside();
        // Two fingers pinch apart: the zoom grows by at most 5 % a move, up to the top.
        p.screen->touchpressed(7, 600, 300, 0, 0, 1);
        p.screen->touchpressed(8, 700, 300, 0, 0, 1);
        const double before = map.scale.x;
        p.screen->touchmoved(8, 900, 300, 200, 0, 1);
        EXPECT_NEAR(map.scale.x, std::min(hi, before * 1.05), 1e-9);
        for (int i = 0; i < 40; ++i) p.screen->touchmoved(8, 900 + 10 * i, 300, 10, 0, 1);
        EXPECT_NEAR(map.scale.x, hi, 1e-9);
        EXPECT_FALSE(map.can_drag) << "no drag while two fingers are down";
        p.screen->touchreleased(8, 1200, 300, 0, 0, 1);
        p.screen->touchreleased(7, 600, 300, 0, 0, 1);
        EXPECT_TRUE(map.can_drag);
        p.frames(1);
        inside();
        no_errors(p);
    }
}

TEST(MapScreen, AFlagsClickMarksItSeenAndOpensItsLevelSelect) {
    MenuPlay p;
    add_level_select_classes(p.services);
    start_slot(p);
    auto& screen = p.open<MapScreen>();
    ASSERT_TRUE(flag(p, 1).noti_shown());
    p.click_view("flag_01");
    EXPECT_FALSE(flag(p, 1).noti_shown());
    EXPECT_TRUE(p.storage->load_slot()->get("seen").if_table()->get("flag_1").truthy());
    ASSERT_EQ(screen.popups().size(), 2u) << "the level select is open, the difficulty room over it the first time";
    p.click(level_select_kit::centre(*p.view("toggle_difficulty_level_2")));
    p.frames(15);
    ASSERT_EQ(screen.popups().size(), 1u) << "the level select stays";
    // Its fight button starts the stage in campaign mode.
    p.click(level_select_kit::centre(*p.view("button_select")));
    ASSERT_TRUE(p.outcome);
    const Table* o = p.outcome->if_table();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->get("next_item_name").string_or(""), "game");
    EXPECT_EQ(o->get("level_idx").number_or(0), 1);
    EXPECT_EQ(o->get("level_mode").number_or(0), GAME_MODE_CAMPAIGN);
    EXPECT_EQ(o->get("level_difficulty").number_or(0), DIFFICULTY_NORMAL);
    no_errors(p);
}

// The difficulty the room lets a player choose is the one the stage starts
// on: the room and the level select share one rule for impossible (the last
// main stage won in any slot).
TEST(MapScreen, TheDifficultyChosenInTheRoomIsTheStagesOne) {
    struct Case {
        const char* why;
        int slot_won_18;  // 0: none
        int chosen, stage_gets;
    };
    const Case cases[] = {
        {"another slot won stage 18", 2, 4, 4},
        {"the active slot won stage 18", 1, 4, 4},
        {"no slot won it: impossible stays locked", 0, 4, 0},
        {"veteran needs nothing", 0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MenuPlay p;
        add_level_select_classes(p.services);
        start_slot(p);
        if (c.slot_won_18) {
            TablePtr other = c.slot_won_18 == 1 ? p.storage->load_slot(1) : p.storage->create_slot(c.slot_won_18);
            level_select_kit::win(*other, 18, GAME_MODE_CAMPAIGN, 1);
            p.storage->save_slot(other, c.slot_won_18);
        }
        auto& screen = p.open<MapScreen>();
        p.click_view("flag_01");
        ASSERT_EQ(screen.popups().size(), 2u) << "the difficulty room over the level select";
        p.click(level_select_kit::centre(*p.view("toggle_difficulty_level_" + std::to_string(c.chosen))));
        p.frames(15);
        if (!c.stage_gets) {
            EXPECT_EQ(screen.popups().size(), 2u) << "a locked card takes no click";
            continue;
        }
        ASSERT_EQ(screen.popups().size(), 1u);
        p.click(level_select_kit::centre(*p.view("button_select")));
        ASSERT_TRUE(p.outcome && p.outcome->if_table());
        EXPECT_EQ(p.outcome->if_table()->get("level_difficulty").number_or(0), c.stage_gets);
        EXPECT_EQ(p.storage->load_slot()->get("difficulty").number_or(0), c.stage_gets);
        no_errors(p);
    }
}

// The HUD announces a tower, hero or power a claimed star reward granted, on
// its room's button, until the player opens that room; a restart remembers.
TEST(MapScreen, ANewUnitIsAnnouncedOnItsButtonUntilItsRoomIsOpened) {
    struct Case {
        double claimed_stars;
        std::vector<std::string> announced;  // tower, hero, power
    };
    const Case cases[] = {
        {0, {}},
        {5, {"tower"}},
        {16, {"tower", "hero"}},
        {22, {"tower", "hero", "power"}},
    };
    const std::pair<std::string, std::string> notices[] = {
        {"tower", "towers"}, {"hero", "heroes"}, {"power", "powers"}};
    const auto announced = [&notices](MenuPlay& p) {
        std::vector<std::string> out;
        for (const auto& [unit, button] : notices) {
            const bool tip = p.shown("timeline_tooltip_new_" + unit), alert = p.shown("alert_" + button);
            EXPECT_EQ(tip, alert) << unit << ": the bubble and the dot go together";
            if (tip) out.push_back(unit);
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed_stars);
        MenuPlay p;
        TablePtr slot = start_slot(p, {{1, {GAME_MODE_CAMPAIGN}, 3}, {2, {GAME_MODE_CAMPAIGN}, 3}, {3, {}, {}}});
        slot->set("progression", Value(Table::make_record({{"last_stars", c.claimed_stars}})));
        p.storage->save_slot(slot);
        p.open<MapScreen>();
        EXPECT_EQ(announced(p), c.announced);
        EXPECT_FALSE(p.shown("timeline_tooltip_new_encyclopedia"));
        if (c.announced.empty()) continue;
        auto* label = dynamic_cast<ZLabel*>(p.view_at("timeline_tooltip_new_tower").ci("label_tooltip_new_item"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text, p.locale.lookup()("UNLOCK_NEW_TOWER"));
        // The tower room seen: its notice goes, the others stay, also after a restart.
        p.click_view("button_map_towers");
        p.frames(10);
        p.click_view("button_room_back");
        p.frames(10);
        std::vector<std::string> rest(c.announced.begin() + 1, c.announced.end());
        EXPECT_EQ(announced(p), rest);
        p.open<MapScreen>();
        EXPECT_EQ(announced(p), rest);
        no_errors(p);
    }
}

// Tab walks the open flags in stage order, then the HUD; the arrows move
// between the map and the HUD by place; a focused flag is brought into view.
TEST(MapScreen, TheKeysAndThePadWalkTheFlagsAndTheHud) {
    MenuPlay p(MenuPlayOptions{.target = "tablet"});
    start_slot(p, {{1, {GAME_MODE_CAMPAIGN}, 3}, {2, {GAME_MODE_CAMPAIGN}, 3}, {3, {GAME_MODE_CAMPAIGN}, 3},
                   {4, {GAME_MODE_CAMPAIGN}, 3}, {5, {GAME_MODE_CAMPAIGN}, 3}, {6, {GAME_MODE_CAMPAIGN}, 3},
                   {7, {GAME_MODE_CAMPAIGN}, 3}, {8, {GAME_MODE_CAMPAIGN}, 3}, {9, {}, {}}, {19, {}, {}}});
    p.open<MapScreen>();
    MapView& map = map_of(p);
    std::vector<std::string> order;
    for (int i = 0; i < 12; ++i) {
        p.key("tab");
        order.push_back(p.focused());
    }
    const std::vector<std::string> flags{"flag_01", "flag_02", "flag_03", "flag_04", "flag_05",
                                         "flag_06", "flag_07", "flag_08", "flag_09", "flag_19"};
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 10), flags);
    EXPECT_EQ(order[10], "button_map_heroes") << "after the flags the HUD";
    // Back to flag 19, far from flag 1 where the map began: the map pans to it.
    p.key("tab");  // towers
    for (int i = 0; i < 3; ++i) p.pad("leftshoulder");
    while (p.focused() != "flag_19" && order.size() < 40) {
        p.key("tab");
        order.push_back(p.focused());
    }
    ASSERT_EQ(p.focused(), "flag_19");
    p.frames(20);
    const Vec2 screen = p.window().size;
    const StageFlag5& f19 = flag(p, 19);
    const double sx = map.pos.x + f19.pos.x * map.scale.x, sy = map.pos.y + f19.pos.y * map.scale.y;
    EXPECT_GT(sx, 0);
    EXPECT_LT(sx, screen.x);
    EXPECT_GT(sy, 0);
    EXPECT_LT(sy, screen.y);
    // Down from a flag reaches the HUD's bottom bar; return there opens its room.
    for (int i = 0; i < 6 && p.focused().rfind("button_map", 0) != 0; ++i) {
        p.pad("dpdown");
        p.frames(20);  // the map pans to each flag on the way
    }
    EXPECT_EQ(p.focused().rfind("button_map", 0), 0u) << p.focused();
    no_errors(p);
}

// On desktop the whole height of the map shows at the start zoom and cannot
// scroll, so a flag low on the map must stand clear of the HUD's button
// bar, its stars too, on every usual window shape.
TEST(MapScreen, EveryFlagAndItsStarsStandAboveTheHudBarOnDesktop) {
    const std::pair<int, int> windows[] = {{1024, 768}, {1280, 800}, {1280, 720}, {1366, 768}};
    for (const auto& [w, h] : windows) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        MenuPlay p(MenuPlayOptions{.target = "desktop", .width = w, .height = h});
        TablePtr slot = p.storage->create_slot(1);
        p.storage->set_active_slot(1);
        TablePtr levels = Table::make();
        for (int i = 1; i <= 24; ++i) {
            TablePtr r = Table::make();
            r->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
            r->set("stars", 3.0);
            levels->set(Key(static_cast<double>(i)), Value(r));
        }
        slot->set("levels", Value(levels));
        p.storage->save_slot(slot);
        p.open<MapScreen>();
        p.frames(10);
        const ZView* bar = nullptr;
        const std::function<void(const ZView&)> find = [&](const ZView& v) {
            if (v.image_name == "screen_map_image_map_btn_bg_" && !v.hidden) bar = &v;
            for (const auto& c : v.children()) find(*c);
        };
        find(*p.root());
        ASSERT_TRUE(bar) << "the HUD's button bar";
        const double bar_top = bar->screen_rect().y;
        for (int i = 1; i <= 24; ++i) {
            SCOPED_TRACE(i);
            StageFlag5& f = flag(p, i);
            ASSERT_FALSE(f.hidden);
            double bottom = f.screen_rect().y;
            for (GGAni* s : f.vstars)
                if (s) bottom = std::max(bottom, s->screen_rect().y + s->screen_rect().h);
            EXPECT_LE(bottom, bar_top) << "the flag's stars end under the bar's top";
        }
        no_errors(p);
    }
}

// The pad's shoulders step from shown flag to shown flag in stage order and
// pan to each; at either end the focus stays and the refusal sound plays.
TEST(MapScreen, TheShouldersStepFromFlagToFlagWithASoundAtEitherEnd) {
    MenuPlay p(MenuPlayOptions{.target = "tablet"});
    start_slot(p, {{1, {GAME_MODE_CAMPAIGN}, 3}, {2, {GAME_MODE_CAMPAIGN}, 3}, {3, {GAME_MODE_CAMPAIGN}, 3},
                   {9, {}, {}}, {19, {}, {}}});
    p.open<MapScreen>();
    p.frames(5);
    const auto refusals = [&p] {
        return std::count_if(p.sounds.requests.begin(), p.sounds.requests.end(),
                             [](const auto& r) { return r.id == "GUIButtonCommon"; });
    };
    p.key("tab");
    ASSERT_EQ(p.focused(), "flag_01");
    const auto before = refusals();
    p.pad("leftshoulder");
    EXPECT_EQ(p.focused(), "flag_01") << "no flag before the first";
    EXPECT_EQ(refusals(), before + 1);
    std::vector<std::string> walk;
    for (int i = 0; i < 5; ++i) {
        p.pad("rightshoulder");
        walk.push_back(p.focused());
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"flag_02", "flag_03", "flag_09", "flag_19", "flag_19"}))
        << "hidden flags are stepped over; the last shown one stays";
    EXPECT_EQ(refusals(), before + 2);
    p.frames(20);
    MapView& map = map_of(p);
    const StageFlag5& f19 = flag(p, 19);
    const Vec2 screen = p.window().size;
    const double sx = map.pos.x + f19.pos.x * map.scale.x;
    EXPECT_GT(sx, 0);
    EXPECT_LT(sx, screen.x) << "the map pans to the flag the shoulder focused";
    p.pad("leftshoulder");
    EXPECT_EQ(p.focused(), "flag_09");
    no_errors(p);
}

TEST(MapScreen, EveryHudRoomOpensAndClosesByClickKeyAndPad) {
    struct Case {
        const char* target;
        const char* button;
        const char* room;
    };
    const Case cases[] = {
        {"desktop", "button_map_heroes", "hero_room_view"},
        {"desktop", "button_map_towers", "tower_room_view"},
        {"desktop", "button_map_powers", "power_room_view"},
        {"desktop", "button_map_upgrades", "upgrades_room_view"},
        {"desktop", "button_map_achievements", "achievements_room_view"},
        {"desktop", "button_map_encyclopedia", "encyclopedia_room_view"},
        {"phone", "button_map_shop", "shop_room_view"},
        {"tablet", "button_map_encyclopedia", "encyclopedia_room_view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button + std::string(" on ") + c.target);
        MenuPlay p(MenuPlayOptions{.target = c.target});
        start_slot(p);
        auto& screen = p.open<MapScreen>();
        auto* room = dynamic_cast<RoomView*>(p.view(c.room));
        ASSERT_TRUE(room);
        // Click open, click the way back.
        p.click_view(c.button);
        ASSERT_TRUE(room->is_shown());
        EXPECT_TRUE(p.shown("label_room_coming_title"));
        if (std::string(c.target) == "desktop") {
            EXPECT_TRUE(p.shown("modal_bg_rooms"));
        }
        p.frames(10);
        p.click_view("button_room_back");
        EXPECT_FALSE(room->is_shown());
        p.frames(10);
        EXPECT_FALSE(p.shown(c.room)) << "faded out";
        EXPECT_FALSE(p.shown("modal_bg_rooms"));
        // Keys: tab walks to the button, return opens, escape closes.
        for (int i = 0; i < 40 && p.focused() != c.button; ++i) p.key("tab");
        ASSERT_EQ(p.focused(), c.button);
        p.key("return");
        ASSERT_TRUE(room->is_shown());
        p.key("down");  // the first step shows the focus where the room put it
        EXPECT_EQ(p.focused(), "button_room_back");
        p.key("escape");
        EXPECT_FALSE(room->is_shown());
        // The pad: down from a flag to the HUD, the shoulders walk its
        // buttons one way, then, back on a flag (where they step from flag
        // to flag), the other way; A opens, B closes.
        p.frames(10);
        std::string trail;
        bool rightwards = false;
        for (int i = 0; i < 40 && p.focused() != c.button; ++i) {
            const bool on_flag = p.focused().rfind("flag_", 0) == 0;
            if (on_flag) rightwards = !rightwards;
            p.pad(on_flag ? "dpdown" : rightwards ? "rightshoulder" : "leftshoulder");
            trail += p.focused() + " ";
        }
        SCOPED_TRACE(trail);
        ASSERT_EQ(p.focused(), c.button);
        p.pad("a");
        ASSERT_TRUE(room->is_shown());
        p.pad("b");
        EXPECT_FALSE(room->is_shown());
        EXPECT_TRUE(screen.popups().empty());
        no_errors(p);
    }
}

TEST(MapScreen, TheOptionsButtonOpensTheOptions) {
    MenuPlay p;
    start_slot(p);
    auto& screen = p.open<MapScreen>();
    p.click_view("button_map_options");
    EXPECT_EQ(screen.popups().size(), 1u);
    p.key("escape");
    EXPECT_TRUE(screen.popups().empty());
    no_errors(p);
}

// A new screen on the same save folder shows what the last one ended with.
TEST(MapScreen, ARestartShowsTheSameMapWithoutTheReveal) {
    MenuPlay p;
    start_slot(p);
    won_run(p, 1, 2);
    p.open<MapScreen>();
    p.play_until([&] { return p.shown("group_map_hud"); }, 10);
    struct Seen {
        std::vector<std::string> modes;
        std::vector<int> stars;
        int dots;
    };
    auto state = [&] {
        Seen s;
        for (int i = 1; i <= 24; ++i) {
            s.modes.push_back(flag(p, i).hidden ? "hidden" : flag(p, i).mode);
            s.stars.push_back(lit_stars(flag(p, i)));
        }
        s.dots = dots_shown(p, "path_02");
        return s;
    };
    const Seen before = state();
    EXPECT_EQ(before.modes[0], "campaign");
    EXPECT_EQ(before.modes[1], "nostar");
    EXPECT_EQ(before.stars[0], 2);
    EXPECT_EQ(before.dots, 13);
    p.open<MapScreen>();
    EXPECT_TRUE(p.shown("group_map_hud")) << "nothing left to reveal";
    const Seen after = state();
    EXPECT_EQ(after.modes, before.modes);
    EXPECT_EQ(after.stars, before.stars);
    EXPECT_EQ(after.dots, before.dots);
    no_errors(p);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// A tower room with the places the tower tutorial points at, standing in for
// the room its own engineer builds.
class TutorialTowerRoom final : public RoomView {
public:
    TutorialTowerRoom(MenuScreen& s, int& presses) : RoomView(s, "TowerRoomView"), m_presses(presses) {}
    void built() override {
        RoomView::built();
        auto add = [this](ZView& parent, const char* name, Vec2 at, bool button) -> ZView& {
            std::unique_ptr<ZView> v = button ? std::make_unique<GG5Button>() : std::make_unique<ZView>();
            v->id = name;
            v->pos = at;
            v->size = {80, 60};
            return parent.add_child(std::move(v));
        };
        add(*this, "hero_room_tutorial_focus_circle_step_1", {200, 200}, false);
        add(*this, "button_select", {400, 200}, true).on_click_fn = [](ZView&) {};
        add(*this, "group_tower_skills", {600, 200}, false);
        add(*this, "hero_room_tutorial_focus_circle_step_4", {200, 400}, false);
        add(*this, "group_unit_info", {700, 400}, false);
        add(*this, "button_close_popup", {900, 40}, true).on_click_fn = [this](ZView&) { ++m_presses; };
    }

private:
    int& m_presses;
};

// The map of a slot that has just won stage 1, whose tower room is the
// stand-in above: the tower tutorial starts on it.
void open_map_after_stage_one(MenuPlay& p, int& presses) {
    p.services.classes.push_back([&presses](UiFactory& f, MenuScreen& s) {
        f.add("TowerRoomView", {{}, [&s, &presses](const std::vector<Value>&) {
                                     return std::make_unique<TutorialTowerRoom>(s, presses);
                                 }});
    });
    start_slot(p, {{1, {GAME_MODE_CAMPAIGN}, 3}, {2, {}, {}}});
    p.open<MapScreen>();
}

// The tutorial darkens the map round a soft circle: clear at its middle,
// half dark on its edge, dark beyond, coming in by a fade rather than at
// once, drawn by the pixel renderer as the player sees it.
TEST(MapScreen, TheTutorialsDarkeningIsASoftCircleThatFadesIn) {
    // Held for the whole test, so the image memory SDL was handed is given back.
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    MenuPlay p(MenuPlayOptions{.renderer = r.get()});
    int presses = 0;
    open_map_after_stage_one(p, presses);
    auto* dark = dynamic_cast<TutorialFocusView*>(p.view("tutorial_overlay"));
    ASSERT_TRUE(dark);
    const auto shot = [&] {
        r->clear({0, 0, 0, 255});
        p.root()->draw_root(*r);
        std::optional<RgbaImage> px = r->read_pixels();
        return px ? std::move(*px) : RgbaImage(1, 1);
    };
    // How much darker than the map alone a pixel at `d` radii from the circle's middle, to the right, is drawn.
    const auto darkening = [&](const RgbaImage& with, const RgbaImage& without, double d) {
        const PixelRect box = dark->screen_rect();
        const double k = box.w / std::max(1.0, dark->size.x);
        const int x = std::clamp(static_cast<int>(box.x + (dark->center->x + d * dark->radius) * k), 0, with.w - 1);
        const int y = std::clamp(static_cast<int>(box.y + dark->center->y * k), 0, with.h - 1);
        int lit = 0, now = 0;
        for (int c = 0; c < 3; ++c) lit += without.at(x, y)[c], now += with.at(x, y)[c];
        return lit > 0 ? 1 - static_cast<double>(now) / lit : 0;
    };
    const auto measure = [&](std::vector<double> ds) {
        const RgbaImage with = shot();
        dark->hidden = true;
        const RgbaImage without = shot();
        dark->hidden = false;
        std::vector<double> out;
        for (double d : ds) out.push_back(darkening(with, without, d));
        return out;
    };
    p.play_until([&] { return dark->center.has_value(); }, 2, 1.0 / 60);
    ASSERT_TRUE(dark->center) << "step 1 focuses the towers button";
    p.frames(2, 1.0 / 60);
    const std::vector<double> early = measure({0, 2.5});
    p.frames(40, 1.0 / 60);
    const std::vector<double> full = measure({0, 0.85, 2.5});
    EXPECT_LT(early[1], full[2] * 0.5) << "it fades in, not at once";
    EXPECT_GT(full[2], 0.6) << "dark beyond the circle";
    EXPECT_LT(full[0], 0.05) << "clear in its middle";
    EXPECT_GT(full[1], 0.1) << "soft at its edge";
    EXPECT_LT(full[1], full[2] - 0.1);
    no_errors(p);
}

// The tower tutorial after stage 1: step 1 waits for the towers button, whose
// click opens the room; the room's steps wait for taps or their buttons; it
// ends clear and never shows again.
TEST(MapScreen, TheTowerTutorialWalksIntoTheRoomOnce) {
    MenuPlay p;
    int presses = 0;
    open_map_after_stage_one(p, presses);
    ASSERT_TRUE(p.view("tutorial_overlay")) << "it starts on the map";
    EXPECT_TRUE(p.storage->load_slot()->get("seen").if_table()->get("tower_room_tutorial").truthy())
        << "marked seen when it starts";
    p.frames(45);  // 1.3 s: step 1 waits
    EXPECT_TRUE(p.shown("timeline_room_tutorial_screen_map_tooltip"));
    // A tap on the dark does nothing; a tap on the towers button opens the room.
    p.click({20, 20});
    EXPECT_FALSE(p.view_as<RoomView>("tower_room_view").is_shown());
    p.click_view("tutorial_stub_button");
    ASSERT_TRUE(p.view_as<RoomView>("tower_room_view").is_shown());
    // Steps 2 to 6 (the roster, select, the skills, the points, the panel) wait for a tap on the dark.
    for (int step = 2; step <= 6; ++step) {
        p.frames(60);
        ASSERT_TRUE(p.view("tutorial_overlay")) << "step " << step;
        p.click({20, 20});
    }
    EXPECT_EQ(presses, 0) << "a tap on the dark presses nothing of the room";
    p.play_until([&] { return !p.view("tutorial_overlay"); }, 3);
    EXPECT_FALSE(p.view("tutorial_overlay")) << "after the last step the screen is clear";
    EXPECT_FALSE(p.shown("room_tutorial_view"));
    no_errors(p);
    p.open<MapScreen>();
    EXPECT_FALSE(p.view("tutorial_overlay")) << "once only";
}

TEST(MapScreen, NoTutorialBeforeStageOneNorForARoomStillToCome) {
    for (const bool won : {false, true}) {
        MenuPlay p;
        start_slot(p, won ? std::initializer_list<Stage>{{1, {GAME_MODE_CAMPAIGN}, 3}, {2, {}, {}}}
                          : std::initializer_list<Stage>{{1, {}, {}}});
        p.open<MapScreen>();
        p.frames(60);
        EXPECT_FALSE(p.view("tutorial_overlay"));
        no_errors(p);
    }
}

}  // namespace
}  // namespace zq
