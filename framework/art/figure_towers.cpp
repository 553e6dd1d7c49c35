// Towers as buildings by type, growing by level, with their emblems and flags.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/figure_parts.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

// Paints a tower from its Look: tower_shape turns type, level and optional deck height into
// measurements, and draw_tower builds footing, walls, top, emblem, level studs and flag from them,
// back to front, since later fills cover earlier ones. The drawing works from the ground point
// with y growing downward, so heights are negative, and lengths scale with u. Slab thicknesses and
// half widths appear both in tower_shape and in the drawing branches, and must change together or
// the reported deck leaves the painted one. An emblem of "none" draws nothing, while an unknown
// word still gets its backing disc.
void draw_emblem(Canvas& cv, std::string_view emblem, double x, double y, double r, const Colour& col) {
    const Colour edge = shade(col, 0.4);
    if (emblem == "none") return;
    cv.ellipse(x, y, r * 1.25, r * 1.25);
    cv.fill_edged(with_alpha(shade(col, 0.35), 0.9), col, r * 0.18);
    if (emblem == "bow") {
        cv.move_to(x - r * 0.2, y - r * 0.9);
        cv.curve_to(x + r * 0.8, y - r * 0.4, x + r * 0.8, y + r * 0.4, x - r * 0.2, y + r * 0.9);
        cv.stroke(col, r * 0.22);
        cv.move_to(x - r * 0.2, y - r * 0.9);
        cv.line_to(x - r * 0.2, y + r * 0.9);
        cv.stroke(col, r * 0.08);
        cv.move_to(x - r * 0.8, y);
        cv.line_to(x + r * 0.7, y);
        cv.stroke(col, r * 0.12);
    } else if (emblem == "star" || emblem == "sun") {
        Points p;
        const int n = emblem == "star" ? 5 : 8;
        for (int i = 0; i < n * 2; ++i) {
            // Points alternate between an outer radius of 0.95r and an inner one, starting
            // straight up at -pi/2. The star has 10 points 36 degrees apart, the sun 16 points
            // 22.5 degrees apart with shallower notches.
            const double a = -k_pi / 2 + i * k_pi / n, rr = i % 2 ? r * (emblem == "star" ? 0.4 : 0.6) : r * 0.95;
            p.emplace_back(x + std::cos(a) * rr, y + std::sin(a) * rr);
        }
        cv.polygon(p);
        cv.fill(col);
    } else if (emblem == "sword" || emblem == "hammer" || emblem == "cross") {
        cv.move_to(x, y - r * 0.9);
        cv.line_to(x, y + r * 0.9);
        cv.stroke(col, r * 0.25, false);
        // The cross carries its bar above the centre; the sword's guard sits below it, which
        // leaves the blade pointing up.
        cv.move_to(x - r * 0.5, y + (emblem == "cross" ? -r * 0.2 : r * 0.35));
        cv.line_to(x + r * 0.5, y + (emblem == "cross" ? -r * 0.2 : r * 0.35));
        cv.stroke(col, r * 0.22, false);
        if (emblem == "hammer") {
            cv.rect(x - r * 0.55, y - r * 0.9, r * 1.1, r * 0.5);
            cv.fill(col);
        }
    } else if (emblem == "bomb") {
        cv.ellipse(x, y + r * 0.15, r * 0.6, r * 0.6);
        cv.fill(col);
        cv.move_to(x + r * 0.3, y - r * 0.35);
        cv.line_to(x + r * 0.65, y - r * 0.8);
        cv.stroke(col, r * 0.12);
    } else if (emblem == "leaf") {
        cv.move_to(x, y + r * 0.9);
        cv.curve_to(x - r * 0.9, y, x - r * 0.3, y - r * 0.8, x, y - r * 0.9);
        cv.curve_to(x + r * 0.3, y - r * 0.8, x + r * 0.9, y, x, y + r * 0.9);
        cv.fill(col);
    } else if (emblem == "gear") {
        for (int i = 0; i < 8; ++i) {
            // Each tooth's angle is absolute, i * 45 degrees, so the transform is restored every
            // turn; otherwise the rotations and shifts would add up.
            cv.save();
            cv.translate(x, y);
            cv.rotate(i * k_pi / 4);
            cv.rect(-r * 0.15, -r * 0.95, r * 0.3, r * 0.4);
            cv.fill(col);
            cv.restore();
        }
        cv.ellipse(x, y, r * 0.6, r * 0.6);
        cv.stroke(col, r * 0.25);
    } else if (emblem == "flask") {
        cv.polygon({{x - r * 0.2, y - r * 0.9}, {x + r * 0.2, y - r * 0.9}, {x + r * 0.2, y - r * 0.3}, {x + r * 0.7, y + r * 0.7},
                    {x - r * 0.7, y + r * 0.7}, {x - r * 0.2, y - r * 0.3}});
        cv.fill(col);
    } else if (emblem == "paw") {
        cv.ellipse(x, y + r * 0.3, r * 0.45, r * 0.38);
        cv.fill(col);
        for (int i = 0; i < 4; ++i) {
            // The toes sit at -0.57r, -0.19r, 0.19r and 0.57r across, with the middle two raised
            // by 0.15r to make an arch over the pad.
            cv.ellipse(x + (i - 1.5) * r * 0.38, y - r * 0.35 - (i == 1 || i == 2 ? r * 0.15 : 0), r * 0.16, r * 0.2);
            cv.fill(col);
        }
    } else if (emblem == "eye") {
        cv.ellipse(x, y, r * 0.85, r * 0.45);
        cv.fill(col);
        cv.ellipse(x, y, r * 0.28, r * 0.28);
        cv.fill(edge);
    } else if (emblem == "skull") {
        cv.ellipse(x, y - r * 0.1, r * 0.6, r * 0.55);
        cv.fill(col);
        for (const double s : {-1.0, 1.0}) {
            cv.ellipse(x + s * r * 0.22, y - r * 0.1, r * 0.14, r * 0.16);
            cv.fill(edge);
        }
    }
}

// The pole's foot is at (x, y) and it rises by h. `wave` moves the cloth's free end and the
// curves' control points, but not the two corners on the pole, so the flag ripples without coming
// loose.
void draw_flag(Canvas& cv, double x, double y, double h, const Colour& c, double u, double wave) {
    cv.move_to(x, y);
    cv.line_to(x, y - h);
    cv.stroke({0.35, 0.25, 0.15, 1}, 1.2 * u);
    cv.move_to(x, y - h);
    cv.curve_to(x + 4 * u, y - h - 2 * u + wave, x + 8 * u, y - h + 2 * u + wave, x + 11 * u, y - h + wave);
    cv.line_to(x + 11 * u, y - h + 6 * u + wave);
    cv.curve_to(x + 8 * u, y - h + 8 * u + wave, x + 4 * u, y - h + 4 * u + wave, x, y - h + 6 * u);
    cv.close();
    cv.fill_edged(c, shade(c, 0.5), 0.6 * u);
}

namespace {

// A flat roof `hw` either side at height `h`: a slab in the roof's colour and
// a low parapet of trim posts, more by level.
void draw_roof_terrace(Canvas& cv, double hw, double h, const Colour& roof, const Colour& trim, int level, double u) {
    cv.rect(-hw - 2 * u, -h - 3 * u, 2 * hw + 4 * u, 3 * u);
    cv.fill_edged(roof, shade(roof, 0.45), 0.7 * u);
    // Dividing by one less than the post count puts the first post at -hw and the last at +hw. At
    // level 2 that is 5 posts, half of hw apart.
    for (int i = 0; i < 3 + level; ++i) {
        const double x = -hw + i * 2 * hw / (2 + level);
        cv.rect(x - 1.2 * u, -h - 6 * u, 2.4 * u, 3 * u);
        cv.fill_edged(shade(trim, 0.9), shade(trim, 0.4), 0.4 * u);
    }
}

// A workshop's chimney from `top` down to `bottom` at `x`, its smoke
// puffing out by the phase.
void draw_chimney(Canvas& cv, double x, double top, double bottom, const Colour& wall, double phase, double u) {
    cv.rect(x, top, 5 * u, bottom - top);
    cv.fill_edged(shade(wall, 0.7), shade(wall, 0.35), 0.6 * u);
    // As phase runs from 0 to 1 the puff grows from 2u to 5u in radius, its centre climbs from 5u
    // to 8u above the chimney, and its opacity falls from 0.6 to nothing.
    const double puff = 2 + phase * 3;
    cv.ellipse(x + 2.5 * u, top - 3 * u - puff * u, puff * u, puff * u);
    cv.fill(with_alpha({0.85, 0.85, 0.85, 1}, 0.6 * (1 - phase)));
}

}  // namespace

// Gives the body's width and wall height, and for a decked tower the height and half width of the
// standing surface. Both painter and placement of standing figures can rely on it only while each
// branch matches what draw_tower paints.
TowerShape tower_shape(const Look& t, int level, double u) {
    // A tower image's units per pixel at its family's own size (96 pixels).
    constexpr double k_own_unit = 96 * 0.8 / 72;
    TowerShape s;
    // Level 1 gives a width of 22.8u and a height of 23.4u; level 3 gives 25.2u and 28.6u. The
    // height is replaced below when the tower has a deck.
    s.w = 24 * u * (0.9 + 0.05 * level);
    s.h = 26 * u * (0.8 + 0.1 * level);  // grows by level
    // A tower its shooters stand on keeps its deck where they stand at every
    // level, open to the sky: it grows only wider.
    const double deck = t.number("deck", 0) / k_own_unit * u;
    // The deck is written in pixels of the tower's own 96-pixel image, so it is divided back into
    // units before scaling: 64 becomes 60u.
    const std::string_view shape = t.word("shape", "keep");
    if (deck > 0 && (shape == "keep" || shape == "treehouse")) {
        // The platform painted on the walls is 6u thick, so the walls stop that much short: a deck
        // at 60u leaves walls of 54u. Walls never go below 8u, so a deck asked for under 14u ends
        // up at 14u.
        s.h = std::max(deck - 6 * u, 8 * u);
        s.deck = s.h + 6 * u;
        s.deck_half_width = s.w * 0.62;
    } else if (deck > 0 && shape == "spire") {
        // The spire's walls end in a round deck under the sky.
        s.h = std::max(deck, 8 * u);
        s.deck = s.h;
        s.deck_half_width = s.w * 0.5;
    } else if (deck > 0 && (shape == "dome" || shape == "workshop")) {
        // A flat roof with a low parapet, its keeper standing on it.
        s.h = std::max(deck - 3 * u, 8 * u);
        s.deck = s.h + 3 * u;
        s.deck_half_width = s.w * (shape == "dome" ? 0.5 : 0.7);
    }
    // A hall, a fort or any other word takes none of the branches: it keeps the height grown by
    // level, and its deck fields stay as TowerShape sets them.
    return s;
}

// Everything between the outer save and restore is drawn relative to (gx, gy), the middle of the
// tower's foot. A shape word that matches no branch is drawn as a workshop without a deck.
void draw_tower(Canvas& cv, const Look& t, int level, double gx, double gy, double u, double phase) {
    const std::string_view shape = t.word("shape", "keep");
    const Colour wall = t.colour("wall", {0.62, 0.6, 0.56, 1});
    const Colour roof = t.colour("roof", {0.6, 0.2, 0.15, 1});
    const Colour trim = t.colour("trim", {0.85, 0.7, 0.25, 1});
    const std::string_view emblem = t.word("emblem", "none");
    const TowerShape body = tower_shape(t, level, u);
    const double deck = body.deck, w = body.w, h = body.h;
    // A full sine turn per phase, so the flag stands alike at phase 0 and 1 and the loop closes
    // without a jump.
    const double wave = std::sin(phase * 2 * k_pi) * 1.5 * u;
    cv.save();
    cv.translate(gx, gy);
    // Its footing.
    cv.ellipse(0, 0, w * 1.35, 7 * u);
    cv.fill(with_alpha(k_ink, 0.3));
    cv.ellipse(0, -1 * u, w * 1.2, 6 * u);
    cv.fill_edged({0.55, 0.52, 0.48, 1}, {0.3, 0.28, 0.26, 1}, 0.8 * u);
    if (shape == "keep" || shape == "treehouse") {
        if (shape == "treehouse") {
            cv.polygon({{-w * 0.35, 0}, {w * 0.35, 0}, {w * 0.22, -h}, {-w * 0.22, -h}});
            cv.fill_linear(-w * 0.3, 0, w * 0.3, 0, {0.5, 0.35, 0.2, 1}, {0.3, 0.2, 0.1, 1});
        } else {
            // Timber legs on wood, stone on stone.
            draw_bricks(cv, -w * 0.45, -h, w * 0.9, h, wall, u);
        }
        // This platform's 6u thickness and 0.62w half width are the figures tower_shape uses for
        // the deck; its top edge is the deck height.
        cv.rect(-w * 0.62, -h - 6 * u, w * 1.24, 6 * u);
        cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.8 * u);
        for (int i = 0; i < 4; ++i) {
            // Four merlons, each 0.16w wide and 0.36w apart: the last runs from 0.46w to 0.62w and
            // ends flush with the platform's edge.
            cv.rect(-w * 0.62 + i * w * 0.36, -h - 10 * u, w * 0.16, 4 * u);
            cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.6 * u);
        }
        if (shape == "treehouse") {
            for (int i = 0; i < 3 + level; ++i) {
                // Steps of 2.1 radians, about 120 degrees, spread the first three clumps of leaves
                // round the crown; the flattened sine keeps them in a low ring above the platform.
                const double a = i * 2.1;
                cv.ellipse(std::cos(a) * w * 0.55, -h - 16 * u + std::sin(a) * 5 * u, 9 * u, 7 * u);
                cv.fill_edged(shade(roof, 1.0 + 0.05 * (i % 3)), shade(roof, 0.5), 0.7 * u);
            }
        } else if (level >= 2 && deck <= 0) {
            // The pitched roof rests on the merlon tops at 10u and peaks 24u above the walls at
            // level 2. A decked keep goes without it, as it would cover whoever stands there.
            cv.polygon({{-w * 0.55, -h - 10 * u}, {w * 0.55, -h - 10 * u}, {0, -h - (18 + 3 * level) * u}});
            cv.fill_edged(roof, shade(roof, 0.45), 0.9 * u);
        }
        cv.rect(-3 * u, -10 * u, 6 * u, 10 * u);
        cv.fill(shade(wall, 0.35));
        draw_emblem(cv, emblem, 0, -h * 0.6, 4 * u, trim);
    } else if (shape == "spire") {
        draw_bricks(cv, -w * 0.38, -h, w * 0.76, h, wall, u);
        cv.ellipse(0, -h, w * 0.5, 3 * u);
        cv.fill_edged(shade(wall, 1.1), shade(wall, 0.45), 0.7 * u);
        const double rh = (16 + 4 * level) * u;
        if (deck > 0) {
            // Merlons round the deck's rim, more by level, the roof's colour on them.
            for (int i = 0; i < 3 + level; ++i) {
                // The merlons span -0.45w to 0.45w whatever their number: level 1 has four, 0.3w
                // apart.
                const double x = -w * 0.45 + i * w * 0.9 / (2 + level);
                cv.rect(x - 1.6 * u, -h - 4 * u, 3.2 * u, 4 * u);
                cv.fill_edged(shade(roof, 1.1), shade(roof, 0.45), 0.5 * u);
            }
        } else {
            cv.polygon({{-w * 0.52, -h}, {w * 0.52, -h}, {w * 0.05, -h - rh}, {-w * 0.05, -h - rh}});
            cv.fill_linear(-w * 0.5, 0, w * 0.5, 0, shade(roof, 1.2), shade(roof, 0.7));
            // The orb's centre is 2u above the roof's blunt tip and its radius at least 2.5u, so
            // it overlaps the tip and hides the flat cut.
            cv.ellipse(0, -h - rh - 2 * u, 2.5 * u + level * 0.4 * u, 2.5 * u + level * 0.4 * u);
            cv.fill_radial(0, -h - rh - 2 * u, 0, 4 * u + level * u, shade(trim, 1.5), with_alpha(trim, 0.2));
        }
        for (int i = 0; i < 2; ++i) {
            cv.rounded_rect(-2 * u + (i ? 0 : 0), -h * (0.35 + 0.35 * i) - 4 * u, 4 * u, 7 * u, 2 * u);
            cv.fill(with_alpha(shade(trim, 1.3), 0.85));
        }
        draw_emblem(cv, emblem, 0, -h * 0.18 - 4 * u, 3.5 * u, trim);
    } else if (shape == "hall") {
        // The hall is lower and broader than the common body, so its parts are placed from hw and
        // hh, not from w and h.
        const double hw = w * 0.75, hh = h * 0.6;
        draw_bricks(cv, -hw, -hh, hw * 2, hh, wall, u);
        cv.polygon({{-hw - 3 * u, -hh}, {hw + 3 * u, -hh}, {0, -hh - (12 + 2 * level) * u}});
        cv.fill_edged(roof, shade(roof, 0.45), 0.9 * u);
        // The door the soldiers come out of, and the banner over it.
        cv.move_to(-5 * u, 0);
        cv.line_to(-5 * u, -9 * u);
        // From pi to 2 pi the arc passes over the top, joining the two door posts at 9u into a
        // round arch.
        cv.arc(0, -9 * u, 5 * u, k_pi, 2 * k_pi);
        cv.line_to(5 * u, 0);
        cv.close();
        cv.fill_edged({0.4, 0.25, 0.12, 1}, {0.2, 0.12, 0.05, 1}, 0.8 * u);
        cv.polygon({{hw * 0.45, -hh + 2 * u}, {hw * 0.85, -hh + 2 * u}, {hw * 0.85, -hh + 14 * u}, {hw * 0.65, -hh + 11 * u}, {hw * 0.45, -hh + 14 * u}});
        cv.fill_edged(trim, shade(trim, 0.5), 0.6 * u);
        draw_flag(cv, -hw * 0.6, -hh - 2 * u, 12 * u + level * 2 * u, trim, u, wave);
        draw_emblem(cv, emblem, 0, -hh - 5 * u, 3 * u, trim);
    } else if (shape == "fort") {
        const double fw = w * 0.8, fh = h * 0.5;
        draw_bricks(cv, -fw, -fh, fw * 2, fh, wall, u);
        for (int i = 0; i < 5; ++i) {
            // Steps of 0.45fw with a width of 0.2fw bring the fifth merlon from 0.8fw to fw, level
            // with the wall's right end.
            cv.rect(-fw + i * fw * 0.45, -fh - 4 * u, fw * 0.2, 4 * u);
            cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.6 * u);
        }
        // The gun or arm on top, bigger by level.
        cv.save();
        // The origin moves to the mount first, so the barrel turns about it; -0.5 radians lifts
        // the muzzle by about 29 degrees. At level 3 the barrel is 22u long and starts 2u behind
        // the pivot, where the round hub painted afterwards covers it.
        cv.translate(0, -fh - 5 * u);
        cv.rotate(-0.5);
        cv.rounded_rect(-2 * u, -4 * u * (1 + level * 0.12), (16 + level * 2) * u, 8 * u * (1 + level * 0.12), 3 * u);
        cv.fill_linear(0, -5 * u, 0, 5 * u, shade(roof, 1.3), shade(roof, 0.6));
        cv.restore();
        cv.ellipse(0, -fh - 5 * u, 5 * u, 5 * u);
        cv.fill_edged(shade(roof, 0.8), k_ink, 0.6 * u);
        draw_emblem(cv, emblem, 0, -fh * 0.5, 3.5 * u, trim);
    } else if (shape == "dome" && deck > 0) {
        // With a deck the walls take the full h, so the terrace slab on them tops out at the deck
        // height. The domed form further down uses only 0.7h for walls.
        draw_bricks(cv, -w * 0.5, -h, w, h, wall, u);
        draw_roof_terrace(cv, w * 0.5, h, roof, trim, level, u);
        draw_emblem(cv, emblem, 0, -h * 0.45, 4 * u, trim);
    } else if (shape == "workshop" && deck > 0) {
        const double ww = w * 0.7;
        draw_bricks(cv, -ww, -h, ww * 2, h, wall, u);
        draw_roof_terrace(cv, ww, h, roof, trim, level, u);
        // The chimney at the back corner, clear of the deck's middle.
        draw_chimney(cv, ww * 0.55, -h - 9 * u - level * 2 * u, -h - 3 * u, wall, phase, u);
        draw_emblem(cv, emblem, -ww * 0.3, -h * 0.5, 4 * u, trim);
    } else if (shape == "dome") {
        draw_bricks(cv, -w * 0.5, -h * 0.7, w, h * 0.7, wall, u);
        cv.move_to(-w * 0.55, -h * 0.7);
        // The dome's radius of 0.55w is wider than the walls' half width of 0.5w, which leaves a
        // small eave on both sides.
        cv.arc(0, -h * 0.7, w * 0.55, k_pi, 2 * k_pi);
        cv.close();
        cv.fill_linear(-w * 0.5, 0, w * 0.5, 0, shade(roof, 1.3), shade(roof, 0.75));
        cv.ellipse(0, -h * 0.7 - w * 0.55 - 2 * u, 2.5 * u, 2.5 * u);
        cv.fill(trim);
        draw_emblem(cv, emblem, 0, -h * 0.35, 4 * u, trim);
    } else {  // workshop
        const double ww = w * 0.7, wh = h * 0.65;
        draw_bricks(cv, -ww, -wh, ww * 2, wh, wall, u);
        cv.polygon({{-ww - 2 * u, -wh}, {ww + 2 * u, -wh}, {ww * 0.6, -wh - 9 * u}, {-ww * 0.6, -wh - 9 * u}});
        cv.fill_edged(roof, shade(roof, 0.45), 0.8 * u);
        // The chimney is painted after the roof and runs down to the eaves, so it appears to stand
        // in front of the slope; its top clears the ridge by 3u per level.
        draw_chimney(cv, ww * 0.35, -wh - 9 * u - level * 3 * u, -wh, wall, phase, u);
        draw_emblem(cv, emblem, -ww * 0.3, -wh * 0.5, 4 * u, trim);
    }
    // Level marks: gold studs, one per level.
    for (int i = 0; i < level; ++i) {
        // The row is centred on the door line: level 3 puts studs at -4.5u, 0 and 4.5u, level 2 at
        // -2.25u and 2.25u. Dividing by 2.0 matters, as whole-number division would push even rows
        // off centre.
        cv.ellipse((i - (level - 1) / 2.0) * 4.5 * u, -2.5 * u, 1.6 * u, 1.6 * u);
        cv.fill_edged(trim, shade(trim, 0.4), 0.4 * u);
    }
    if (level >= 4) draw_flag(cv, w * 0.55, -h * 0.7, 14 * u, trim, u, wave);
    cv.restore();
}

// Fills a wall whose top left corner is (x, y), lit from the left, then lays the joints over it. u
// must be above zero, because both loops advance by multiples of it.
void draw_bricks(Canvas& cv, double x, double y, double w, double h, const Colour& wall, double u) {
    cv.rect(x, y, w, h);
    cv.fill_linear(x, 0, x + w, 0, shade(wall, 1.15), shade(wall, 0.78));
    const Colour line = with_alpha(shade(wall, 0.55), 0.6);
    const double bh = 5 * u;
    int row = 0;
    // Bed joints start one course below the top, and the half-unit margin keeps a last joint from
    // doubling the bottom edge.
    for (double yy = y + bh; yy < y + h - 0.5; yy += bh, ++row) {
        cv.move_to(x, yy);
        cv.line_to(x + w, yy);
        cv.stroke(line, 0.5 * u, false);
        // Upright joints begin at 8u in even rows and 4u in odd ones, so they are staggered by
        // half a brick of 8u.
        for (double xx = x + (row % 2 ? 4 : 8) * u; xx < x + w; xx += 8 * u) {
            cv.move_to(xx, yy);
            // The last course may be shorter than 5u, so its joints are cut at the wall's foot.
            cv.line_to(xx, std::min(y + h, yy + bh));
            cv.stroke(line, 0.5 * u, false);
        }
    }
    // The outline comes last so that it covers the ends of the joints.
    cv.rect(x, y, w, h);
    cv.stroke(shade(wall, 0.4), 0.9 * u, false);
}

}  // namespace zq::art::parts
