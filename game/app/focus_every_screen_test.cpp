// Keyboard and gamepad focus on every screen and room of the game, from one
// table: the consent gate, the start screen, the slots, the options pages,
// the map and every window over it (level select, difficulty, the rooms,
// the encyclopedia, the achievements, the star rewards and their claim
// cards, the shop), the stage's windows, and the battlefield's places
// (build spots, heroes, stage objects). Each is opened as a player opens it,
// on the game's own layouts, templates and art. For each, the keys and the
// pad reach every control, and the frame drawn by the software renderer
// changes round each control the focus lands on: a control whose focus
// draws nothing fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/app/map_slot_test_kit.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screen.hpp"
#include "game/menus/consent_screen.hpp"
#include "game/menus/map_options_host_test_kit.hpp"
#include "game/menus/menu_play_test_kit.hpp"
#include "game/menus/options_popup.hpp"
#include "game/menus/start_screen.hpp"
#include "game/rooms/room_classes.hpp"

namespace zq {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::empty_ground;
using menu_play_kit::MapOptionsHost;
using menu_play_kit::MenuPlay;
using menu_play_kit::MenuPlayOptions;

/// Where a screen lives: the menus before the map, the map with its rooms,
/// a window of the stage's GUI, or the battlefield's own places.
enum class Host { menus, map, stage, field };

/// What the battlefield's focus walks to on a field row.
enum Place : unsigned { spot = 1, hero = 2, object = 4 };

struct Screen {
    const char* name;
    Host host;
    std::size_t at_least;  ///< controls (places on a field row) the screen shows at the least
    std::function<void(MenuPlay&)> menu{};  ///< opens a menus or map row
    const char* target = "desktop";
    std::vector<std::string> exempt{};  ///< controls the pointer alone works, each with its reason at the row
    /// The shoulders walk every control; on the map itself they step from
    /// flag to flag and the d-pad goes on to the HUD; in a stage they pick powers.
    bool shoulders = true;
    std::function<void(GuiPlay&)> stage{};  ///< opens a stage row
    // Map rows: the slot the map opens on.
    bool difficulty = true;  ///< the slot's difficulty was chosen
    bool tutorial = false;   ///< the tower room's tutorial shows
    std::function<void(Table&)> fill{};  ///< changes the slot further
    // Field rows.
    const char* level = "level03";
    unsigned places = 0;  ///< the kinds of place that must be reached and marked
};

// ---- the menus before the map

void settle(MenuPlay& p) { p.frames(20); }

void open_start(MenuPlay& p) {
    p.open<StartScreen>();
    settle(p);
}
void open_slots(MenuPlay& p) {
    ASSERT_TRUE(p.storage->create_slot(2));
    open_start(p);
    p.click_view(p.view("button_start_desktop") ? "button_start_desktop" : "button_start");
    settle(p);
}
void open_start_options(MenuPlay& p, const char* page) {
    open_start(p);
    p.click_view("button_options");
    settle(p);
    if (page) p.click_view(page);
    settle(p);
}
void open_map_options(MenuPlay& p, const char* page) {
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    p.open<MapOptionsHost>();
    p.click_view("button_room_back");
    settle(p);
    if (page) p.click_view(page);
    settle(p);
}
void open_wheel(MenuPlay& p, const char* box) {
    p.open<ConsentScreen>();
    settle(p);
    p.click_view(box);
    settle(p);
}

std::function<void(MenuPlay&)> start_options(const char* page) {
    return [page](MenuPlay& p) { open_start_options(p, page); };
}
std::function<void(MenuPlay&)> map_options(const char* page) {
    return [page](MenuPlay& p) { open_map_options(p, page); };
}

// ---- the map and the windows over it: clicks from the map as it opens

std::function<void(MenuPlay&)> clicking(std::vector<std::string> ids) {
    return [ids](MenuPlay& p) {
        for (const std::string& id : ids) {
            p.click_view(id);
            p.frames(30);
        }
    };
}

// ---- the stage's windows

std::function<void(GuiPlay&)> pause_page(const char* page) {
    return [page](GuiPlay& p) {
        p.click_view("pause_button");
        p.frames(20);
        if (page) {
            p.click_view(page);
            p.frames(10);
        }
    };
}

// The battlefield takes taps anywhere, and the HUD stays drawn under the
// end views: their places are walked by the GUI's own keys (F-keys, the
// number keys, the arrows over the field), not by the window's focus.
const std::vector<std::string> k_field_and_hud{"touch_view",     "pause_button",   "hero_portrait_1", "hero_portrait_2",
                                               "power_button_1", "power_button_2", "power_button_3",  "bag_item_1",
                                               "bag_item_2",     "bag_item_3",     "bag_item_button", "wave_flag"};

std::vector<Screen> screens() {
    const Host M = Host::menus, P = Host::map, S = Host::stage, F = Host::field;
    return {
        // The menus before the map.
        {"the consent gate", M, 3, [](MenuPlay& p) { p.open<ConsentScreen>(); settle(p); }},
        {"the age gate's month wheel", M, 3, [](MenuPlay& p) { open_wheel(p, "button_agemonth"); }},
        {"the age gate's year wheel", M, 5, [](MenuPlay& p) { open_wheel(p, "button_ageyear"); }},
        {"the age gate's question whether to leave", M, 2,
         [](MenuPlay& p) {
             p.open<ConsentScreen>();
             settle(p);
             p.key("escape");
             settle(p);
             ASSERT_TRUE(p.shown("popup_message"));
         }},
        {"the start screen", M, 3, open_start},
        {"the start screen on a phone", M, 2, open_start, "phone"},
        {"the slots window", M, 5, open_slots},
        {"a slot's delete asked", M, 5,
         [](MenuPlay& p) {
             open_slots(p);
             ZView* del = p.view("slot_2") ? p.view("slot_2")->ci("slot_delete_request") : nullptr;
             ASSERT_TRUE(del);
             const PixelRect r = del->screen_rect();
             p.click({r.x + r.w / 2, r.y + r.h / 2});
             settle(p);
         }},
        {"the options, page 1, from the start", M, 5, start_options(nullptr)},
        {"the options, page 2, from the start", M, 3, start_options("button_page_02")},
        {"the options, page 3, from the start", M, 3, start_options("button_page_03")},
        {"the options, page 4, from the start", M, 3, start_options("button_page_04")},
        {"the options, page 5, from the start", M, 3, start_options("button_page_05")},
        {"the options, page 1, on the map", M, 5, map_options(nullptr)},
        {"the options, page 2, on the map", M, 3, map_options("button_page_02")},
        {"the options on a phone's map", M, 3, map_options(nullptr), "phone"},
        {"the advanced settings", M, 2,
         [](MenuPlay& p) {
             p.services.params = Table::make();
             open_map_options(p, nullptr);
             p.click_view("button_advanced_settings");
             settle(p);
         }},
        {"the language list", M, 5,
         [](MenuPlay& p) {
             open_start_options(p, nullptr);
             p.click_view("button_language");
             settle(p);
         }},
        // The map and the windows over it.
        {"the map", P, 8, clicking({}), "desktop", {}, false},
        {"the map on a phone", P, 8, clicking({}), "phone", {}, false},
        // The first window asks the difficulty first; once answered, the window.
        {"a stage's level select", P, 4, clicking({"flag_02", "toggle_difficulty_level_2"})},
        {"a won stage's level select in iron mode", P, 4,
         clicking({"flag_01", "toggle_difficulty_level_2", "toggle_level_select_iron"})},
        {.name = "the difficulty room over a first level select", .host = P, .at_least = 3,
         .menu = clicking({"flag_02"}), .difficulty = false},
        {"the hero room", P, 4, clicking({"button_map_heroes"})},
        {"the hero room's skill tree", P, 3, clicking({"button_map_heroes", "button_upgrade"})},
        {"the hero room's level bought with gems", P, 2, clicking({"button_map_heroes", "button_upgrades_lvlup_gems"})},
        // A tap on the darkening gives the pick up; escape does so by the keys.
        {.name = "the tower room's pick of a slot", .host = P, .at_least = 2,
         .menu = clicking({"button_map_towers", "button_roster_crossbows", "button_select"}),
         .exempt = {"towerhero_room_roster_sel_overlay"}},
        {"the tower room", P, 4, clicking({"button_map_towers"})},
        {"the power room", P, 4, clicking({"button_map_powers"})},
        {"the upgrades room", P, 4, clicking({"button_map_upgrades"})},
        {"the encyclopedia", P, 3, clicking({"button_map_encyclopedia"})},
        {"the encyclopedia's towers", P, 3, clicking({"button_map_encyclopedia", "button_tab_towers"})},
        {"the achievements' second page", P, 3, clicking({"button_map_achievements", "button_page_02"})},
        {"the difficulty room from the map's options", P, 3,
         clicking({"button_map_options", "options_difficulty_button"})},
        {"the achievements", P, 3, clicking({"button_map_achievements"})},
        // An earned reward waits: its card's claim button is a stop of its own.
        {.name = "the achievements with a reward to claim", .host = P, .at_least = 4,
         .menu = clicking({"button_map_achievements"}),
         .fill = [](Table& slot) { slot.get("achievements").as_table()->set("COWARD_SPIES", true); }},
        {"the star rewards", P, 1, clicking({"group_map_stars"})},
        // Stars won and never shown: the map opens on the claim cards.
        {.name = "the star rewards' claim cards", .host = P, .at_least = 1, .menu = clicking({}),
         .fill = [](Table& slot) { slot.get("progression").as_table()->set("last_stars", 0); }},
        {"the shop on a phone", P, 3, clicking({"button_map_shop"}), "phone"},
        // Its steps go on by return, space and the pad's A wherever the
        // focus is, as by a tap on its overlay: the overlay has no stops.
        {.name = "the tower room's tutorial", .host = P, .at_least = 1, .menu = clicking({}),
         .exempt = {"tutorial_overlay"}, .tutorial = true},
        // The stage's windows.
        {.name = "the pause menu", .host = S, .at_least = 4, .shoulders = false, .stage = pause_page(nullptr)},
        {.name = "the pause menu's page 2", .host = S, .at_least = 3, .shoulders = false, .stage = pause_page("button_page_02")},
        {.name = "the pause menu's page 3", .host = S, .at_least = 3, .shoulders = false, .stage = pause_page("button_page_03")},
        {.name = "the pause menu's page 4", .host = S, .at_least = 3, .shoulders = false, .stage = pause_page("button_page_04")},
        {.name = "the pause menu's page 5", .host = S, .at_least = 3, .shoulders = false, .stage = pause_page("button_page_05")},
        {.name = "the item shop", .host = S, .at_least = 3, .shoulders = false,
         .stage = [](GuiPlay& p) { p.click_view("bag_item_1"); p.frames(20); }},
        {.name = "the victory view", .host = S, .at_least = 2, .exempt = k_field_and_hud, .shoulders = false,
         .stage =
             [](GuiPlay& p) {
                 p.store().waves_finished = true;  // every wave beaten
                 ASSERT_TRUE(p.play_until([&] { return p.shown("victory_view"); }, 30));
                 p.frames(260);  // the buttons fall in
             }},
        {.name = "the defeat view", .host = S, .at_least = 2, .exempt = k_field_and_hud, .shoulders = false,
         .stage =
             [](GuiPlay& p) {
                 p.store().lives = 0;  // the last life lost
                 ASSERT_TRUE(p.play_until([&] { return p.shown("defeat_view"); }, 30));
                 p.frames(260);
             }},
        // The battlefield's places, walked by the arrows and the pad's cross.
        {.name = "stage 3's build spots and heroes", .host = F, .at_least = 5, .level = "level03", .places = spot | hero},
        {.name = "stage 9's build spots and heroes", .host = F, .at_least = 5, .level = "level09", .places = spot | hero},
        {.name = "stage 16's sprout and spots", .host = F, .at_least = 5, .level = "level16",
         .places = spot | hero | object},
    };
}

void PrintTo(const Screen& c, std::ostream* out) { *out << c.name; }

std::string test_name(const testing::TestParamInfo<Screen>& info) {
    std::string s;
    bool up = true;
    for (const char* c = info.param.name; *c; ++c) {
        if (*c == '\'') continue;  // "room's": one word
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            s += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            up = false;
        } else {
            up = true;
        }
    }
    return s;
}

// ---- opening a row

MenuPlayOptions menu_options(const Screen& c, Renderer* r) { return MenuPlayOptions{.target = c.target, .renderer = r}; }

void open_menu_row(MenuPlay& p, const Screen& c) {
    if (c.host == Host::map) {
        add_room_classes(p.services);
        add_level_select_classes(p.services);
        map_slot_kit::start_slot(p, c.difficulty, c.tutorial, c.fill);
        p.open<MapScreen>();
        p.frames(30);
    }
    c.menu(p);
}

void open_stage_row(GuiPlay& p, const Screen& c) {
    p.frames(60);
    if (c.stage) c.stage(p);
}

// ---- the battlefield's places

/// A place of the battlefield the focus must reach: what it is and where.
struct Target {
    std::string name;
    Place kind;
    Vec2 screen;
};

std::vector<Target> field_targets(GuiPlay& play, unsigned kinds) {
    std::vector<Target> out;
    Store& s = play.store();
    for (const auto& [id, e] : s.entities) {
        if (!e->pos || !in_play(s, e)) continue;
        std::optional<Place> kind;
        Vec2 at{e->pos->x, e->pos->y};
        if (e->tower && e->tower->holder_id) kind = spot;
        else if (e->hero && e->nav_rally) kind = hero;
        else if (const std::optional<Vec2> o = stage_object_focus(s, e)) kind = object, at = *o;
        if (kind && (kinds & *kind))
            out.push_back({e->template_name.str() + " " + std::to_string(id), *kind, play.screen_of(at)});
    }
    return out;
}

// Where the GUI's own focus is on the screen: the pointer it shows there.
std::optional<Vec2> field_focus(GuiPlay& play) {
    ZView* p = play.view("mouse_pointer");
    if (!p || p->hidden || !p->parent()) return std::nullopt;
    const Affine t = p->parent()->world_transform();
    return Vec2{t.apply_x(p->pos.x, p->pos.y), t.apply_y(p->pos.x, p->pos.y)};
}

/// The places the arrows (or the cross) reach from the first focus, each
/// with the shortest walk found to it. Each place found is walked from
/// again: the focus is let go by a click on empty ground, and the walk
/// that found it is pressed again.
std::vector<std::pair<Vec2, std::vector<std::string>>> walk_field(GuiPlay& play, bool pad) {
    const std::vector<std::string> dirs = pad ? std::vector<std::string>{"dpup", "dpdown", "dpleft", "dpright"}
                                              : std::vector<std::string>{"up", "down", "left", "right"};
    const Vec2 ground = empty_ground(play);
    std::vector<std::pair<Vec2, std::vector<std::string>>> found;
    std::deque<std::vector<std::string>> todo{{dirs[0]}};
    while (!todo.empty() && found.size() < 80) {
        const std::vector<std::string> path = todo.front();
        todo.pop_front();
        play.click(ground);
        for (const std::string& d : path) pad ? play.pad(d) : play.key(d);
        const std::optional<Vec2> at = field_focus(play);
        if (!at) continue;
        const bool known = std::any_of(found.begin(), found.end(), [&](const auto& f) {
            return std::hypot(f.first.x - at->x, f.first.y - at->y) < 2;
        });
        if (known && path.size() > 1) continue;
        if (!known) found.emplace_back(*at, path);
        for (const std::string& d : dirs) {
            std::vector<std::string> next = path;
            next.push_back(d);
            todo.push_back(std::move(next));
        }
    }
    if (std::getenv("ZQ_FOCUS_LIST")) std::printf("%zu places found\n", found.size());
    return found;
}

const std::vector<std::string>* walk_to(const std::vector<std::pair<Vec2, std::vector<std::string>>>& found,
                                        Vec2 at) {
    for (const auto& f : found)
        if (std::hypot(f.first.x - at.x, f.first.y - at.y) < 3) return &f.second;
    return nullptr;
}

void expect_every_place_reached(GuiPlay& play, const Screen& c) {
    const std::vector<Target> targets = field_targets(play, c.places);
    ASSERT_GE(targets.size(), c.at_least);
    for (const Place kind : {spot, hero, object}) {
        if (!(c.places & kind)) continue;
        EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [&](const Target& t) { return t.kind == kind; }))
            << "the stage shows no place of kind " << kind;
    }
    for (const bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "the cross" : "the arrows");
        const auto found = walk_field(play, pad);
        std::vector<std::string> missed;
        for (const Target& t : targets)
            if (!walk_to(found, t.screen)) missed.push_back(t.name);
        EXPECT_TRUE(missed.empty()) << "not reached: " << focus_kit::joined(missed);
    }
}

// The mark rings each place's tap box round the point the focus is on: the
// frame with the mark and the frame without it differ round the place.
void expect_every_place_marked(GuiPlay& play, Renderer& r, const Screen& c) {
    const std::vector<Target> targets = field_targets(play, c.places);
    ASSERT_GE(targets.size(), c.at_least);
    const auto found = walk_field(play, false);
    const Vec2 ground = empty_ground(play);
    std::vector<std::string> unseen;
    for (const Target& t : targets) {
        const std::vector<std::string>* path = walk_to(found, t.screen);
        if (!path) {
            unseen.push_back(t.name + ": not reached");
            continue;
        }
        play.click(ground);
        for (const std::string& d : *path) play.key(d);
        ZView* pointer = play.view("mouse_pointer");
        const std::optional<Vec2> at = field_focus(play);
        if (!pointer || !at) {
            unseen.push_back(t.name + ": no mark");
            continue;
        }
        const PixelRect box = pointer->screen_rect();
        if (!(at->x >= box.x && at->x <= box.x + box.w && at->y >= box.y && at->y <= box.y + box.h))
            unseen.push_back(t.name + ": the mark lies beside the place");
        const RgbaImage with = focus_kit::drawn(*play.root(), r);
        pointer->hidden = true;
        const RgbaImage without = focus_kit::drawn(*play.root(), r);
        pointer->hidden = false;
        const auto [changed, all] = focus_kit::changed_round(with, without, box, 14);
        if (changed < (box.w + box.h) / 2)
            unseen.push_back(t.name + ": " + std::to_string(changed) + " of " + std::to_string(all) + " pixels changed");
    }
    EXPECT_TRUE(unseen.empty()) << "the focus cannot be seen on " << unseen.size() << " of " << targets.size()
                                << " places: " << focus_kit::joined(unseen);
}

// ---- the ring round the control as drawn

void collect_labels(ZView& v, std::vector<ZView*>& out) {
    for (const auto& c : v.children()) {
        if (c->hidden) continue;
        if (dynamic_cast<ZLabel*>(c.get())) out.push_back(c.get());
        else collect_labels(*c, out);
    }
}

std::string text_of(const PixelRect& r) {
    return std::to_string(int(r.w)) + "x" + std::to_string(int(r.h)) + " at " + std::to_string(int(r.x)) + "," +
           std::to_string(int(r.y));
}

// Tab walks the screen; on each control the frame with the focus shown is
// compared with the frame without it (what the focus adds: the ring and
// the focused look) and with the frame with the control hidden (the
// control as drawn). What the focus adds surrounds the control as drawn:
// the ring marks the button the player sees, not a box beside it.
template <class Kit>
void expect_ring_round_every_control(Kit& p, Renderer& r, std::size_t at_least) {
    ZWindow* w = p.root();
    ASSERT_TRUE(w);
    std::vector<std::string> off;
    std::set<const ZView*> seen;
    p.key("tab");
    for (int i = 0; i < 200; ++i) {
        ZView* f = focus_kit::focused_view(p);
        if (!f || !seen.insert(f).second) break;
        // The control's own art: a caption under an icon is no part of what
        // the ring marks.
        std::vector<ZView*> captions;
        collect_labels(*f, captions);
        for (ZView* l : captions) l->hidden = true;
        const RgbaImage with = focus_kit::drawn(*w, r);
        w->focus_view(nullptr);
        const RgbaImage without = focus_kit::drawn(*w, r);
        f->hidden = true;
        const RgbaImage gone = focus_kit::drawn(*w, r);
        f->hidden = false;
        for (ZView* l : captions) l->hidden = false;
        const std::optional<PixelRect> ring = focus_kit::changed_box(with, without),
                                       drawn = focus_kit::changed_box(without, gone);
        if (ring && drawn) {
            const double slack = 2;
            const bool surrounds = ring->x <= drawn->x + slack && ring->y <= drawn->y + slack &&
                                   ring->x + ring->w >= drawn->x + drawn->w - slack &&
                                   ring->y + ring->h >= drawn->y + drawn->h - slack;
            if (!surrounds)
                off.push_back(focus_kit::describe(*f) + ": the ring is " + text_of(*ring) + ", the control " +
                              text_of(*drawn));
        }
        w->focus_view(f);
        p.key("tab");
        if (focus_kit::focused_view(p) != f) break;
        p.key("tab");
    }
    EXPECT_GE(seen.size(), at_least);
    EXPECT_TRUE(off.empty()) << "the ring does not surround " << off.size() << " of " << seen.size()
                             << " controls: " << focus_kit::joined(off);
}

// ---- the tests over the table

class FocusOnEveryScreen : public testing::TestWithParam<Screen> {};

// Tab, the pad's shoulder (where it walks controls), the arrows and the
// d-pad reach every control a pointer can use; on the battlefield the
// arrows and the cross reach every place of the row's kinds.
TEST_P(FocusOnEveryScreen, TheKeysAndThePadReachEveryControl) {
    const Screen& c = GetParam();
    if (c.host == Host::menus || c.host == Host::map) {
        MenuPlay p(menu_options(c, nullptr));
        open_menu_row(p, c);
        if (HasFatalFailure()) return;
        if (c.host == Host::map && !c.fill) {
            ASSERT_FALSE(p.shown("claim_rewards_overlay"));
        }
        focus_kit::expect_every_control_reached(p, p.options.width, p.options.height, c.exempt, c.at_least,
                                                c.shoulders);
        EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
        return;
    }
    GuiPlay play(GuiPlayOptions{.level = c.level});
    open_stage_row(play, c);
    if (HasFatalFailure()) return;
    if (c.host == Host::field) expect_every_place_reached(play, c);
    else
        focus_kit::expect_every_control_reached(play, play.options.width, play.options.height, c.exempt, c.at_least,
                                                c.shoulders);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The same screens drawn with the build's art: wherever the focus lands
// (a button, a flag, a card, a thumbnail, a tree node, a portrait, a build
// spot, a hero), the frame changes round it. The rows are walked by tab and
// by the pad's shoulder in turn (where the shoulder walks controls); on the
// menus the ring also surrounds the control as drawn.
TEST_P(FocusOnEveryScreen, TheFocusCanBeSeenOnEveryControl) {
    SdlContext sdl;
    const std::unique_ptr<Renderer> r = make_software_renderer({1280, 720});
    const Screen& c = GetParam();
    const std::vector<Screen> all = screens();
    const std::size_t row = static_cast<std::size_t>(
        std::find_if(all.begin(), all.end(), [&](const Screen& s) { return std::string(s.name) == c.name; }) - all.begin());
    const char* walk = row % 2 && c.shoulders ? "pad:rightshoulder" : "tab";
    SCOPED_TRACE(std::string("by ") + walk);
    // The tutorial's overlay has no stops of its own: its steps go on by
    // return wherever the focus is.
    const std::size_t at_least = !c.tutorial || c.host == Host::stage ? c.at_least : 0;
    if (c.host == Host::menus || c.host == Host::map) {
        MenuPlay p(menu_options(c, r.get()));
        open_menu_row(p, c);
        if (HasFatalFailure()) return;
        focus_kit::expect_focus_seen_on_every_control(p, *r, at_least, 14, 200, walk);
        if (c.host == Host::menus) {
            expect_ring_round_every_control(p, *r, c.at_least);
            EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
        }
        // The map's labels are measured without the program's fonts here,
        // so only the walk above checks its log.
        return;
    }
    GuiPlay play(GuiPlayOptions{.level = c.level, .gui_renderer = r.get()});
    open_stage_row(play, c);
    if (HasFatalFailure()) return;
    if (c.host == Host::field) expect_every_place_marked(play, *r, c);
    else focus_kit::expect_focus_seen_on_every_control(play, *r, at_least);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The tower room's pick of a slot started by the keys: the select button
// pressed by return, the next tab goes to a slot to pick, not to the
// darkening under the slots (a ring round the whole window).
TEST(TowerRoomFocus, TheTabAfterSelectByTheKeysLandsOnASlotNotOnTheWholeWindow) {
    const std::vector<Screen> all = screens();
    const auto row = std::find_if(all.begin(), all.end(),
                                  [](const Screen& s) { return std::string(s.name) == "the tower room"; });
    ASSERT_NE(row, all.end());
    MenuPlay p(menu_options(*row, nullptr));
    open_menu_row(p, *row);
    if (HasFatalFailure()) return;
    p.click_view("button_roster_crossbows");
    p.frames(30);
    for (int i = 0; i < 60; ++i) {
        const ZView* f = focus_kit::focused_view(p);
        if (f && f->id == "button_select") break;
        p.key("tab");
    }
    const ZView* select = focus_kit::focused_view(p);
    ASSERT_TRUE(select && select->id == "button_select") << "tab never reaches the select button";
    p.key("return");
    p.frames(10);
    ASSERT_TRUE(p.shown("towerhero_room_roster_sel_overlay")) << "return on select starts no pick";
    p.key("tab");
    const ZView* f = focus_kit::focused_view(p);
    ASSERT_TRUE(f) << "the tab focuses nothing";
    const PixelRect box = f->screen_rect();
    EXPECT_FALSE(box.w >= 0.9 * p.options.width && box.h >= 0.9 * p.options.height)
        << "the tab rings " << focus_kit::describe(*f) << " of a " << p.options.width << "x" << p.options.height
        << " window";
    // On the desktop the equipped slots are the tower ring's places.
    EXPECT_TRUE(f->id.find("slot") != std::string::npos || f->id.find("ring_sel") != std::string::npos)
        << "the tab lands on " << focus_kit::describe(*f);
    p.key("return");
    p.frames(10);
    EXPECT_FALSE(p.shown("towerhero_room_roster_sel_overlay")) << "return on the slot ends no pick";
}

INSTANTIATE_TEST_SUITE_P(Table, FocusOnEveryScreen, testing::ValuesIn(screens()), test_name);

// The options, walked forward by the arrows alone, on each page wherever
// they open (a stage's are walked in game/gui's focus test).
TEST(OptionsFocus, DownAndRightWalkEveryControlOfEachOptionsPage) {
    struct Where {
        const char* name;
        void (*open)(MenuPlay&, const char* page);
    };
    for (const Where where : {Where{"the start screen", open_start_options}, Where{"the map", open_map_options}}) {
        for (const char* page : {"button_page_01", "button_page_02", "button_page_03", "button_page_04",
                                 "button_page_05"}) {
            SCOPED_TRACE(std::string(where.name) + ", " + page);
            MenuPlay p(MenuPlayOptions{.target = "desktop"});
            where.open(p, page);
            if (HasFatalFailure()) return;
            focus_kit::expect_down_and_right_reach_every_control(p, p.options.width, p.options.height, 6);
            EXPECT_EQ(p.lines(LogLevel::error), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace zq
