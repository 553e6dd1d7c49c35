#pragma once
// What the figure files share: constants, a little randomness, and the
// drawing of each family of look, one file each (units, towers, things,
// GUI, ground); figures.cpp picks the one an image needs.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/art/canvas.hpp"
#include "framework/art/figure_book.hpp"
#include "framework/art/figures.hpp"

namespace zq::art::parts {

constexpr double k_pi = 3.14159265358979323846;

inline const Colour k_ink{0.12, 0.10, 0.10, 1};
inline const Colour k_white{1, 1, 1, 1};
inline const Colour k_bone{0.90, 0.87, 0.78, 1};

inline bool has(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }
inline double ease(double t) { return t * t * (3 - 2 * t); }

// A small deterministic generator for speckles and jitter.
struct Dice {
    std::uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// A unit's colours, from its own fields and its palette.
struct UnitColours {
    Colour skin, cloth, metal, trim, eye, dark, cloak;
    bool has_cloak = false;
};

// figure_units.cpp: a unit posed, its feet at (gx, gy), `u` pixels a unit.
void draw_unit(Canvas& cv, const FigureBook& book, const Look& unit, const Pose& pose, double gx, double gy, double u);
// A weapon held at `angle`, a shield at (x, y): units' and icons'.
void draw_weapon(Canvas& cv, std::string_view weapon, const UnitColours& c, double angle, double u, const Pose& pose);
void draw_shield(Canvas& cv, std::string_view shield, const UnitColours& c, double x, double y, double u);

// figure_towers.cpp: a tower of `level` on the ground at (gx, gy); its emblem and flag serve other looks too.
/// A tower's body at a level drawn `u` pixels a unit: its width, its walls'
/// height, and for a look with a `deck` (pixels at a tower image's own size,
/// the height its templates' shooters stand at) the deck's height and half
/// width, in pixels; the deck stays at that height at every level.
struct TowerShape {
    double w = 0, h = 0, deck = 0, deck_half_width = 0;
};
TowerShape tower_shape(const Look& t, int level, double u);
void draw_tower(Canvas& cv, const Look& t, int level, double gx, double gy, double u, double phase);
void draw_emblem(Canvas& cv, std::string_view emblem, double x, double y, double r, const Colour& col);
void draw_flag(Canvas& cv, double x, double y, double h, const Colour& c, double u, double wave);
void draw_bricks(Canvas& cv, double x, double y, double w, double h, const Colour& wall, double u);

// figure_ground.cpp: the stage a texture group is of ("go_stage16_bg" -> 16), 0 for none.
int stage_of_group(std::string_view group);

// figure_things.cpp: shots, effects and stage objects.
void draw_shot(Canvas& cv, const Look& s, double cx, double cy, double u, double phase);
void draw_effect(Canvas& cv, const Look& e, double cx, double cy, double phase, std::uint32_t seed);
void draw_object(Canvas& cv, const Look& o, double gx, double gy, double u, double phase, std::uint32_t seed);
// A treant killer's oak as its animation shows it: how far corrupt, awake or asleep, its maw open.
struct OakState {
    double corrupt = 0;
    bool awake = true;
    double mouth = 0;
};
OakState oak_state(std::string_view animation, double t);
void draw_oak(Canvas& cv, const Look& o, double gx, double gy, double u, const OakState& s, double phase);
// Stage 10's great gate as its animation shows it: how far its doors stand
// open, how much frost holds its bell, how far the hand behind it reaches out.
struct GateState {
    double open = 0;
    double frost = 1;
    double reach = 0;
};
GateState gate_state(std::string_view animation, double t);
void draw_great_gate(Canvas& cv, const Look& o, double gx, double gy, double u, const GateState& s);
// A cage with the unit its look's `figure` names inside, three of them: `who` 1-3 one, 0 all.
void draw_captives(Canvas& cv, const FigureBook& book, const Look& o, double gx, double gy, double u, int who, const Pose& pose);

// figure_gui.cpp: icons, panels (a button's `state`: 0 normal, 1 over, 2 pressed, 3 disabled; `max_line`
// caps the edge's width, 0: none), the HUD.
void draw_panel(Canvas& cv, double x, double y, double w, double h, const Colour& face, const Colour& edge, int state,
                bool hollow, double max_line = 0);
// `rule_state` ("on", "off", "focus" or empty) is the state its looks rule gives.
void draw_gui(Canvas& cv, const FigureBook& book, const Look& look, const ArtImage& image, std::string_view rule_state = {});
// The mark of a state ("focus", "on", "off") over any picture that draws
// none of its own (icons and check boxes do).
void draw_state_mark(Canvas& cv, std::string_view state);

// figure_map_decos.cpp: a piece of a world map decoration (kind "deco"), centred in its w x h image.
void draw_map_deco(Canvas& cv, const FigureBook& book, const Look& look, double w, double h, std::uint32_t seed);

// figure_menus.cpp: the menus' pieces (tabs, checks, sliders, stars, stage
// flags, path dots, scenes, the emblem, the world map); false when `look`
// is none of them. `state` is a button's (0 normal ... 3 disabled); `on`, a
// toggle's value when its looks rule gives it (none: its name's words).
bool draw_menu_piece(Canvas& cv, const Look& look, const ArtImage& image, std::string_view lname, int state,
                     std::optional<bool> on = std::nullopt);
// The size a menu piece takes when its layout gives none.
PixelSize menu_size(const Look& look, std::string_view lname);

// figure_gui.cpp: an icon's symbol ("heart", "skull" ...) of radius `r` about (cx, cy).
void draw_symbol(Canvas& cv, std::string_view symbol, double cx, double cy, double r, const Colour& col);
// portraits.cpp: a notification's round badge or a framed card with `unit`'s head and shoulders.
void draw_portrait(Canvas& cv, const FigureBook& book, const Look& frame, const Look& unit, bool round);

// figure_ground.cpp: a stage's ground with its roads and the things on it.
void draw_ground(Canvas& cv, const FigureBook& book, const ArtImage& image, const RoadLines& roads,
                 const std::vector<ArtDecoration>& things);

}  // namespace zq::art::parts
