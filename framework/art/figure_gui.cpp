// The GUI skin: icons on badges, nine-slice panels and buttons with their
// states, frames, slots, badges, the HUD plate.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/figure_parts.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

namespace {

// Reads a button's state from its lowercased name and frame number and gives the code that
// draw_panel, draw_hex and the icon badges share: 0 normal, 1 hovered or focused, 2 pressed, 3
// disabled. Words in the name win over any number, and they are tested in the order disabled,
// pressed, hovered, so a name with both "hover" and "disabled" in it gives 3.
int button_state(std::string_view lname, int frame) {
    if (has(lname, "disabled") || has(lname, "_off") || has(lname, "locked")) return 3;
    if (has(lname, "click") || has(lname, "press") || has(lname, "down")) return 2;
    if (has(lname, "hover") || has(lname, "over") || has(lname, "focus")) return 1;
    std::size_t n = lname.size();
    // A frame of 0 leaves the number to the name, if it ends in an underscore and four digits. The
    // length test has to come first: n is unsigned, so on a shorter name n - 5 would wrap round
    // and index far outside the view. Since the last four characters are known to be digits, stoi
    // always has a number to read and can't overflow.
    if (frame == 0 && n > 5 && lname[n - 5] == '_' && std::all_of(lname.end() - 4, lname.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        frame = std::stoi(std::string(lname.substr(n - 4)));
    // Frames count from 1 and states from 0: "button_0003" gives frame 3 and so state 2, pressed.
    // Frame 1, a frame still at 0 and numbers above 4 all come out as the normal state.
    return frame >= 2 && frame <= 4 ? frame - 1 : 0;
}


}  // namespace

// Draws the named symbol around (cx, cy), with r as roughly its half-size and a dark shade of col
// for its outlines. Names are compared exactly, and one that matches no branch ends in the last
// else, so an unknown symbol shows a plain dot instead of failing. Offsets take y as growing
// downwards: cy - r * 0.8 lies above the centre. A branch that moves or turns the canvas saves it
// first and must restore it, or whatever the caller draws next would be displaced.
void draw_symbol(Canvas& cv, std::string_view symbol, double cx, double cy, double r, const Colour& col) {
    const Colour edge = shade(col, 0.35);
    // The base line width follows the size but has a floor of 1: r = 50 gives 6, while r = 5 would
    // give 0.6 and is raised to 1. Many branches scale lw afterwards, so their finer lines can
    // still be thinner than that.
    const double lw = std::max(1.0, r * 0.12);
    if (symbol == "heart") {
        cv.move_to(cx, cy + r * 0.8);
        cv.curve_to(cx - r * 1.2, cy - r * 0.1, cx - r * 0.6, cy - r * 1.0, cx, cy - r * 0.35);
        cv.curve_to(cx + r * 0.6, cy - r * 1.0, cx + r * 1.2, cy - r * 0.1, cx, cy + r * 0.8);
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "coin") {
        cv.ellipse(cx, cy, r * 0.8, r * 0.8);
        // The gradient starts up and to the left of the coin's middle, so the light seems to fall
        // from there. The same ellipse is then laid again for the rim, because a path is built
        // anew for each paint here.
        cv.fill_radial(cx - r * 0.3, cy - r * 0.3, 0, r, shade(col, 1.5), col);
        cv.ellipse(cx, cy, r * 0.8, r * 0.8);
        cv.stroke(edge, lw);
        cv.ellipse(cx, cy, r * 0.5, r * 0.5);
        cv.stroke(with_alpha(edge, 0.6), lw * 0.7);
    } else if (symbol == "skull") {
        cv.ellipse(cx, cy - r * 0.15, r * 0.7, r * 0.62);
        cv.fill_edged(col, edge, lw);
        // The jaw starts 0.3 r below the centre, inside the cranium, which reaches down to 0.47 r
        // (0.62 - 0.15), so the two overlap and read as one bone.
        cv.rect(cx - r * 0.35, cy + r * 0.3, r * 0.7, r * 0.4);
        cv.fill_edged(col, edge, lw);
        for (const double s : {-1.0, 1.0}) {
            cv.ellipse(cx + s * r * 0.27, cy - r * 0.15, r * 0.17, r * 0.2);
            cv.fill(edge);
        }
    } else if (symbol == "star" || symbol == "gem") {
        Points p;
        if (symbol == "star") {
            for (int i = 0; i < 10; ++i) {
                // Ten points, 36 degrees apart, alternate between the outer and the inner radius.
                // Starting at -pi / 2 puts point 0 straight up; point 1 is an inner one at -54
                // degrees and point 2 the next tip at -18.
                const double a = -k_pi / 2 + i * k_pi / 5, rr = i % 2 ? r * 0.4 : r * 0.95;
                p.emplace_back(cx + std::cos(a) * rr, cy + std::sin(a) * rr);
            }
        } else {
            p = {{cx - r * 0.8, cy - r * 0.25}, {cx - r * 0.4, cy - r * 0.7}, {cx + r * 0.4, cy - r * 0.7}, {cx + r * 0.8, cy - r * 0.25}, {cx, cy + r * 0.85}};
        }
        cv.polygon(p);
        cv.fill_edged(col, edge, lw);
        if (symbol == "gem") {
            // The light line joins the two widest corners of the gem, the first and fourth points
            // of the outline above, so those corners have to be changed in both places.
            cv.polyline({{cx - r * 0.8, cy - r * 0.25}, {cx + r * 0.8, cy - r * 0.25}}, with_alpha(k_white, 0.6), lw * 0.6);
        }
    } else if (symbol == "lock") {
        cv.rounded_rect(cx - r * 0.6, cy - r * 0.1, r * 1.2, r * 0.9, r * 0.15);
        cv.fill_edged(col, edge, lw);
        // With y growing downwards, the sweep from pi to 2 pi passes over the top and gives the
        // shackle. It is only stroked, which keeps its inside open.
        cv.arc(cx, cy - r * 0.15, r * 0.38, k_pi, 2 * k_pi);
        cv.stroke(col, lw * 1.6);
    } else if (symbol == "upgrade" || symbol == "play" || symbol == "speed" || symbol == "previous") {
        if (symbol == "upgrade") cv.polygon({{cx, cy - r * 0.85}, {cx + r * 0.75, cy}, {cx + r * 0.3, cy}, {cx + r * 0.3, cy + r * 0.8}, {cx - r * 0.3, cy + r * 0.8}, {cx - r * 0.3, cy}, {cx - r * 0.75, cy}});
        // The way back through pages: the way on, mirrored.
        else if (symbol == "previous") cv.polygon({{cx + r * 0.5, cy - r * 0.7}, {cx - r * 0.7, cy}, {cx + r * 0.5, cy + r * 0.7}});
        else cv.polygon({{cx - r * 0.5, cy - r * 0.7}, {cx + r * 0.7, cy}, {cx - r * 0.5, cy + r * 0.7}});
        cv.fill_edged(col, edge, lw);
        // Speed is the play triangle with a second one over it, its base 0.45 r and its tip 0.3 r
        // further right. The second goes on after the first, so its outline separates the two.
        if (symbol == "speed") {
            cv.polygon({{cx - r * 0.05, cy - r * 0.7}, {cx + r * 1.0, cy}, {cx - r * 0.05, cy + r * 0.7}});
            cv.fill_edged(col, edge, lw);
        }
    } else if (symbol == "sell") {
        cv.ellipse(cx, cy, r * 0.75, r * 0.75);
        cv.fill_edged(col, edge, lw);
        cv.move_to(cx - r * 0.35, cy);
        cv.line_to(cx + r * 0.35, cy);
        cv.stroke(edge, lw * 1.8);
    } else if (symbol == "flag") {
        draw_flag(cv, cx - r * 0.4, cy + r * 0.8, r * 1.6, col, r / 8, 0);
    } else if (symbol == "sword" || symbol == "bow" || symbol == "wand" || symbol == "hammer" || symbol == "bolt") {
        // The single symbol colour is spread over the parts that draw_weapon colours separately.
        // The pose is fixed halfway through a cast, so the icon doesn't depend on any animation.
        // The bolt and the bow draw their own shapes and use neither.
        UnitColours c;
        c.metal = col;
        c.trim = shade(col, 0.7);
        c.cloth = col;
        Pose p;
        p.action = Action::cast;
        p.t = 0.5;
        // This save serves all three branches below and is undone by the one restore after them,
        // so none of them may return early.
        cv.save();
        if (symbol == "bolt") {
            cv.translate(cx, cy + r * 0.55);
            cv.polygon({{r * 0.1, -r * 1.45}, {-r * 0.45, -r * 0.4}, {r * 0.05, -r * 0.4}, {-r * 0.2, r * 0.35}, {r * 0.5, -r * 0.75}, {r * 0.05, -r * 0.75}});
            cv.fill_edged(col, edge, lw);
        } else if (symbol == "bow") {
            // A bow drawn across the badge with an arrow nocked.
            cv.translate(cx, cy);
            cv.rotate(-k_pi / 4);
            cv.move_to(-r * 0.15, -r * 0.8);
            cv.curve_to(r * 0.55, -r * 0.45, r * 0.55, r * 0.45, -r * 0.15, r * 0.8);
            cv.stroke(col, lw * 1.8);
            cv.move_to(-r * 0.15, -r * 0.8);
            cv.line_to(-r * 0.15, r * 0.8);
            cv.stroke(shade(col, 1.5), lw * 0.6);
            cv.move_to(-r * 0.7, 0);
            cv.line_to(r * 0.7, 0);
            cv.stroke(shade(col, 1.3), lw);
            cv.polygon({{r * 0.85, 0}, {r * 0.6, -r * 0.15}, {r * 0.6, r * 0.15}});
            cv.fill(shade(col, 1.3));
        } else {
            // The hand low on the left, the weapon up to the right.
            const double size = symbol == "sword" ? r / 9 : r / 11;
            cv.translate(cx - r * 0.45, cy + r * 0.5);
            // The wand is handed on under the name "staff", while sword and hammer go by their own
            // names. The origin has been moved to the hand, which is why no position from cx and
            // cy is passed.
            draw_weapon(cv, symbol == "wand" ? "staff" : symbol, c, k_pi / 4, size, p);
        }
        cv.restore();
    } else if (symbol == "shield") {
        UnitColours c;
        c.cloth = col;
        c.metal = edge;
        c.trim = shade(col, 1.4);
        draw_shield(cv, "kite", c, cx, cy, r / 8);
    } else if (symbol == "bomb") {
        cv.ellipse(cx, cy + r * 0.1, r * 0.6, r * 0.6);
        cv.fill_edged(col, edge, lw);
        // The fuse keeps its own orange whatever col is, so it stays coloured when the caller
        // passes a greyed col.
        cv.polyline({{cx + r * 0.35, cy - r * 0.35}, {cx + r * 0.65, cy - r * 0.8}}, {0.9, 0.6, 0.2, 1}, lw);
    } else if (symbol == "pause") {
        for (const double s : {-1.0, 1.0}) {
            cv.rect(cx + s * r * 0.3 - r * 0.15, cy - r * 0.6, r * 0.3, r * 1.2);
            cv.fill_edged(col, edge, lw * 0.6);
        }
    } else if (symbol == "gear" || symbol == "eye" || symbol == "paw" || symbol == "leaf") {
        draw_emblem(cv, symbol, cx, cy, r * 0.75, col);
    } else if (symbol == "cross" || symbol == "plus" || symbol == "check") {
        if (symbol == "check") {
            cv.polyline({{cx - r * 0.6, cy}, {cx - r * 0.15, cy + r * 0.5}, {cx + r * 0.65, cy - r * 0.55}}, col, lw * 2.2);
        } else {
            cv.save();
            cv.translate(cx, cy);
            // A cross is the plus turned by 45 degrees, so both share the two bars below.
            if (symbol == "cross") cv.rotate(k_pi / 4);
            cv.rect(-r * 0.15, -r * 0.7, r * 0.3, r * 1.4);
            cv.fill(col);
            cv.rect(-r * 0.7, -r * 0.15, r * 1.4, r * 0.3);
            cv.fill(col);
            cv.restore();
        }
    } else if (symbol == "fire") {
        cv.move_to(cx - r * 0.5, cy + r * 0.7);
        cv.curve_to(cx - r * 0.8, cy, cx, cy - r * 0.3, cx, cy - r * 0.9);
        cv.curve_to(cx + r * 0.3, cy - r * 0.3, cx + r * 0.8, cy, cx + r * 0.5, cy + r * 0.7);
        cv.close();
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "snow") {
        // Three strokes right through the centre, 60 degrees apart, make six arms. Saving and
        // restoring for each one keeps the turns from adding up.
        for (int i = 0; i < 3; ++i) {
            cv.save();
            cv.translate(cx, cy);
            cv.rotate(i * k_pi / 3);
            cv.move_to(0, -r * 0.85);
            cv.line_to(0, r * 0.85);
            cv.stroke(col, lw * 1.3);
            cv.restore();
        }
    } else if (symbol == "book" || symbol == "bag") {
        if (symbol == "book") cv.rounded_rect(cx - r * 0.7, cy - r * 0.6, r * 1.4, r * 1.2, r * 0.1);
        else cv.ellipse(cx, cy + r * 0.15, r * 0.7, r * 0.6);
        cv.fill_edged(col, edge, lw);
        cv.move_to(cx, cy - r * 0.6);
        cv.line_to(cx, cy + r * 0.6);
        cv.stroke(edge, lw);
    } else if (symbol == "hero") {
        cv.ellipse(cx, cy - r * 0.35, r * 0.35, r * 0.35);
        cv.fill_edged(col, edge, lw);
        cv.move_to(cx - r * 0.7, cy + r * 0.8);
        cv.curve_to(cx - r * 0.7, cy, cx + r * 0.7, cy, cx + r * 0.7, cy + r * 0.8);
        cv.close();
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "clock") {
        cv.ellipse(cx, cy, r * 0.75, r * 0.75);
        cv.fill_edged(col, edge, lw);
        cv.polyline({{cx, cy - r * 0.5}, {cx, cy}, {cx + r * 0.35, cy + r * 0.2}}, edge, lw);
    } else if (symbol == "question") {
        // The hook runs from the left (pi) over the top and on to 2.4 pi, which is 72 degrees past
        // the right-hand side. It therefore ends almost under its own centre, above the dot.
        cv.arc(cx, cy - r * 0.25, r * 0.35, k_pi, k_pi * 2.4);
        cv.stroke(col, lw * 1.8);
        cv.ellipse(cx, cy + r * 0.6, r * 0.12, r * 0.12);
        cv.fill(col);
    } else if (symbol == "home") {
        cv.polygon({{cx - r * 0.7, cy}, {cx, cy - r * 0.7}, {cx + r * 0.7, cy}, {cx + r * 0.5, cy}, {cx + r * 0.5, cy + r * 0.7}, {cx - r * 0.5, cy + r * 0.7}, {cx - r * 0.5, cy}});
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "music" || symbol == "sound") {
        cv.polygon({{cx - r * 0.7, cy - r * 0.25}, {cx - r * 0.35, cy - r * 0.25}, {cx + r * 0.1, cy - r * 0.65}, {cx + r * 0.1, cy + r * 0.65}, {cx - r * 0.35, cy + r * 0.25}, {cx - r * 0.7, cy + r * 0.25}});
        cv.fill_edged(col, edge, lw);
        cv.arc(cx + r * 0.1, cy, r * 0.5, -0.7, 0.7);
        cv.stroke(col, lw);
    } else if (symbol == "restart") {
        cv.arc(cx, cy, r * 0.55, -k_pi * 0.35, k_pi * 1.45);
        cv.stroke(col, lw * 1.8);
        // The ring covers 1.8 pi, from -0.35 pi to 1.45 pi, and leaves a gap of a tenth of a turn
        // at the top. The head sits where the arc starts, so ex and ey repeat the arc's first
        // angle and its radius; a change to the arc must be made here too.
        const double ex = cx + std::cos(-k_pi * 0.35) * r * 0.55, ey = cy + std::sin(-k_pi * 0.35) * r * 0.55;
        cv.polygon({{ex - r * 0.35, ey - r * 0.05}, {ex + r * 0.2, ey - r * 0.35}, {ex + r * 0.12, ey + r * 0.3}});
        cv.fill(col);
    } else if (symbol == "minus") {
        cv.rect(cx - r * 0.7, cy - r * 0.15, r * 1.4, r * 0.3);
        cv.fill(col);
    } else if (symbol == "back") {
        // An arrow pointing left: the way out of a room.
        cv.polygon({{cx - r * 0.75, cy}, {cx - r * 0.1, cy - r * 0.6}, {cx - r * 0.1, cy - r * 0.25}, {cx + r * 0.7, cy - r * 0.25},
                    {cx + r * 0.7, cy + r * 0.25}, {cx - r * 0.1, cy + r * 0.25}, {cx - r * 0.1, cy + r * 0.6}});
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "trash") {
        // A bin with its lid: deleting something for good.
        cv.polygon({{cx - r * 0.5, cy - r * 0.35}, {cx + r * 0.5, cy - r * 0.35}, {cx + r * 0.4, cy + r * 0.75}, {cx - r * 0.4, cy + r * 0.75}});
        cv.fill_edged(col, edge, lw);
        cv.rect(cx - r * 0.65, cy - r * 0.6, r * 1.3, r * 0.18);
        cv.fill_edged(col, edge, lw * 0.7);
        cv.rect(cx - r * 0.18, cy - r * 0.75, r * 0.36, r * 0.15);
        cv.fill_edged(col, edge, lw * 0.7);
        for (const double s : {-0.2, 0.0, 0.2}) {
            cv.move_to(cx + r * s, cy - r * 0.15);
            // The ribs lean inwards like the sides of the bin: the outer ones start 0.2 r from the
            // middle and end 0.17 r from it.
            cv.line_to(cx + r * s * 0.85, cy + r * 0.6);
            cv.stroke(edge, lw * 0.8);
        }
    } else if (symbol == "quill") {
        // A feather pen, slanted as in a hand.
        cv.save();
        cv.translate(cx, cy);
        cv.rotate(k_pi / 4);
        cv.move_to(0, r * 0.85);
        cv.curve_to(-r * 0.45, r * 0.2, -r * 0.4, -r * 0.5, 0, -r * 0.9);
        cv.curve_to(r * 0.4, -r * 0.5, r * 0.45, r * 0.2, 0, r * 0.85);
        cv.close();
        cv.fill_edged(col, edge, lw);
        // The shaft begins 0.1 r below the end of the feather (0.95 against 0.85), and that bare
        // piece is the pen's point.
        cv.move_to(0, r * 0.95);
        cv.line_to(0, -r * 0.6);
        cv.stroke(edge, lw * 0.8);
        cv.restore();
    } else if (symbol == "link") {
        // Two links of a chain: a page outside the game.
        for (const double s : {-1.0, 1.0}) {
            cv.save();
            // The links are shifted along the same diagonal they are turned to, one up and to the
            // right, the other down and to the left. Their centres lie about 0.79 r apart and each
            // is 0.9 r long, so the ends overlap by about 0.1 r and look joined.
            cv.translate(cx + s * r * 0.28, cy - s * r * 0.28);
            cv.rotate(-k_pi / 4);
            cv.rounded_rect(-r * 0.45, -r * 0.22, r * 0.9, r * 0.44, r * 0.22);
            cv.stroke(col, lw * 1.5);
            cv.restore();
        }
    } else if (symbol == "tower") {
        // A keep: a battlemented top over a tapering wall with a door,
        // readable beside the arrow of the upgrades at a glance.
        const double top = cy - r * 0.8, base = cy + r * 0.8, wt = r * 0.62, wb = r * 0.72;
        cv.polygon({{cx - wt, top + r * 0.32}, {cx - wt, top}, {cx - wt * 0.6, top}, {cx - wt * 0.6, top + r * 0.16},
                    {cx - wt * 0.2, top + r * 0.16}, {cx - wt * 0.2, top}, {cx + wt * 0.2, top}, {cx + wt * 0.2, top + r * 0.16},
                    {cx + wt * 0.6, top + r * 0.16}, {cx + wt * 0.6, top}, {cx + wt, top}, {cx + wt, top + r * 0.32},
                    {cx + wt * 0.78, top + r * 0.45}, {cx + wb, base}, {cx - wb, base}, {cx - wt * 0.78, top + r * 0.45}});
        cv.move_to(cx - r * 0.22, base);
        cv.line_to(cx - r * 0.22, cy + r * 0.3);
        cv.arc(cx, cy + r * 0.3, r * 0.22, k_pi, 2 * k_pi);
        cv.line_to(cx + r * 0.22, base);
        cv.fill(edge);
        cv.rect(cx - r * 0.08, cy - r * 0.3, r * 0.16, r * 0.3);
        cv.fill(edge);
    } else if (symbol == "warning") {
        // A rounded triangle with its mark: read before going on.
        cv.polygon({{cx, cy - r * 0.9}, {cx + r * 0.95, cy + r * 0.75}, {cx - r * 0.95, cy + r * 0.75}});
        cv.fill_edged(col, edge, lw * 1.4);
        cv.polygon({{cx - r * 0.1, cy - r * 0.4}, {cx + r * 0.1, cy - r * 0.4}, {cx + r * 0.06, cy + r * 0.25}, {cx - r * 0.06, cy + r * 0.25}});
        cv.fill(edge);
        cv.ellipse(cx, cy + r * 0.48, r * 0.1, r * 0.1);
        cv.fill(edge);
    } else if (symbol == "chevron") {
        // A list that opens downwards.
        cv.polygon({{cx - r * 0.8, cy - r * 0.35}, {cx - r * 0.45, cy - r * 0.7}, {cx, cy - r * 0.25}, {cx + r * 0.45, cy - r * 0.7},
                    {cx + r * 0.8, cy - r * 0.35}, {cx, cy + r * 0.45}});
        // Unturned, the chevron points down. draw_gui counts on that when it turns the symbol for
        // the arrow keys, so a new default direction would need new angles there.
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "gamepad") {
        // A pad held in two hands: its shoulder buttons, body and grips, the
        // cross left, four buttons right, back and start between them, the
        // left stick on its grip (the help page's leader lines end on these).
        for (const double s : {-1.0, 1.0}) {
            // The shoulder buttons come before the body. They reach down to cy - 0.42 r, just
            // below the body's top edge at cy - 0.45 r, so the body covers their lower ends and
            // they seem to sit behind it.
            cv.rounded_rect(cx + s * r * 0.62 - r * 0.2, cy - r * 0.58, r * 0.4, r * 0.16, r * 0.06);
            cv.fill_edged(shade(col, 0.8), edge, lw * 0.7);
        }
        cv.move_to(cx - r * 0.55, cy - r * 0.45);
        cv.line_to(cx + r * 0.55, cy - r * 0.45);
        // The outline runs from the top edge down the right grip, through the hollow between the
        // grips and up the left one. Each curve on the left mirrors one on the right, so a control
        // point moved on one side has to be moved on the other, or the pad goes lopsided.
        cv.curve_to(cx + r * 1.05, cy - r * 0.45, cx + r * 1.1, cy + r * 0.7, cx + r * 0.75, cy + r * 0.7);
        cv.curve_to(cx + r * 0.5, cy + r * 0.7, cx + r * 0.45, cy + r * 0.25, cx + r * 0.2, cy + r * 0.25);
        cv.line_to(cx - r * 0.2, cy + r * 0.25);
        cv.curve_to(cx - r * 0.45, cy + r * 0.25, cx - r * 0.5, cy + r * 0.7, cx - r * 0.75, cy + r * 0.7);
        cv.curve_to(cx - r * 1.1, cy + r * 0.7, cx - r * 1.05, cy - r * 0.45, cx - r * 0.55, cy - r * 0.45);
        cv.close();
        cv.fill_edged(col, edge, lw);
        // Both bars of the cross share their centre and sizes: a is half a bar's length and t half
        // its thickness, hence the doubling in the rectangles.
        const double px = cx - r * 0.5, py = cy - r * 0.08, a = r * 0.28, t = r * 0.09;
        cv.rect(px - a, py - t, a * 2, t * 2);
        cv.fill(edge);
        cv.rect(px - t, py - a, t * 2, a * 2);
        cv.fill(edge);
        const Colour buttons[] = {{0.3, 0.8, 0.35, 1}, {0.9, 0.3, 0.25, 1}, {0.3, 0.5, 0.95, 1}, {0.95, 0.8, 0.25, 1}};
        const double bx = cx + r * 0.5, by = cy - r * 0.08, d = r * 0.2;
        // Places and colours are matched by index: green below, red right, blue left, yellow on
        // top. The colours are fixed and don't follow col.
        const std::pair<double, double> at[] = {{0, d}, {d, 0}, {-d, 0}, {0, -d}};
        for (int i = 0; i < 4; ++i) {
            cv.ellipse(bx + at[i].first, by + at[i].second, r * 0.1, r * 0.1);
            cv.fill_edged(buttons[i], edge, lw * 0.5);
        }
        for (const double s : {-1.0, 1.0}) {
            cv.ellipse(cx + s * r * 0.16, cy - r * 0.28, r * 0.07, r * 0.045);
            cv.fill(edge);
        }
        cv.ellipse(cx - r * 0.75, cy + r * 0.45, r * 0.13, r * 0.13);
        cv.fill_edged(shade(col, 0.7), edge, lw * 0.7);
    } else if (symbol == "swap") {
        // Two arrows turning round each other: trade this one for another.
        for (const double s : {-1.0, 1.0}) {
            cv.save();
            cv.translate(cx, cy);
            // Half a turn about the centre makes the second arrow out of the first. Each arc
            // covers 0.75 pi, so the pair leaves two gaps of 0.25 pi, and the heads sit where
            // those gaps begin.
            cv.rotate(s > 0 ? 0 : k_pi);
            cv.arc(0, 0, r * 0.58, k_pi * 1.1, k_pi * 1.85);
            cv.stroke(col, lw * 1.8);
            const double ex = std::cos(k_pi * 1.85) * r * 0.58, ey = std::sin(k_pi * 1.85) * r * 0.58;
            cv.polygon({{ex - r * 0.3, ey - r * 0.2}, {ex + r * 0.3, ey - r * 0.1}, {ex + r * 0.05, ey + r * 0.35}});
            cv.fill_edged(col, edge, lw * 0.5);
            cv.restore();
        }
    } else if (symbol == "lion") {
        // A lion's head: a ragged mane round a face with ears, eyes and muzzle.
        Points mane;
        for (int i = 0; i < 24; ++i) {
            // 24 points, 15 degrees apart and alternately 0.98 r and 0.78 r from the centre, give
            // the mane twelve tufts. The parts are painted from back to front: mane, ears, then
            // the face, which covers the inner part of the ears, and the features last.
            const double a = i * k_pi / 12, rr = i % 2 ? r * 0.78 : r * 0.98;
            mane.emplace_back(cx + std::cos(a) * rr, cy + std::sin(a) * rr);
        }
        cv.polygon(mane);
        cv.fill_edged(shade(col, 0.7), edge, lw);
        for (const double s : {-1.0, 1.0}) {
            cv.ellipse(cx + s * r * 0.38, cy - r * 0.42, r * 0.14, r * 0.14);
            cv.fill_edged(col, edge, lw * 0.6);
        }
        cv.ellipse(cx, cy + r * 0.02, r * 0.55, r * 0.58);
        cv.fill_edged(shade(col, 1.2), edge, lw * 0.8);
        for (const double s : {-1.0, 1.0}) {
            cv.ellipse(cx + s * r * 0.2, cy - r * 0.12, r * 0.07, r * 0.07);
            cv.fill(edge);
        }
        cv.ellipse(cx, cy + r * 0.25, r * 0.26, r * 0.2);
        cv.fill(shade(col, 1.45));
        cv.polygon({{cx - r * 0.11, cy + r * 0.12}, {cx + r * 0.11, cy + r * 0.12}, {cx, cy + r * 0.24}});
        cv.fill(edge);
    } else if (symbol == "notch") {
        // A mark on a progress line: a diamond with a lit middle.
        cv.polygon({{cx, cy - r * 0.9}, {cx + r * 0.6, cy}, {cx, cy + r * 0.9}, {cx - r * 0.6, cy}});
        cv.fill_edged(col, edge, lw);
        cv.polygon({{cx, cy - r * 0.4}, {cx + r * 0.25, cy}, {cx, cy + r * 0.4}, {cx - r * 0.25, cy}});
        cv.fill(shade(col, 1.5));
    } else if (symbol == "henge") {
        // A ring of standing stones under a lintel.
        for (const double s : {-1.0, 1.0}) {
            cv.rounded_rect(cx + s * r * 0.5 - r * 0.2, cy - r * 0.35, r * 0.4, r * 1.1, r * 0.08);
            cv.fill_edged(col, edge, lw);
        }
        cv.rounded_rect(cx - r * 0.85, cy - r * 0.7, r * 1.7, r * 0.35, r * 0.08);
        cv.fill_edged(col, edge, lw);
        // The middle stone is shorter and darker than the outer two but ends at the same height,
        // cy + 0.75 r, so it seems to stand further back in the ring.
        cv.rounded_rect(cx - r * 0.14, cy - r * 0.05, r * 0.28, r * 0.8, r * 0.08);
        cv.fill_edged(shade(col, 0.8), edge, lw);
    } else {  // dot
        cv.ellipse(cx, cy, r * 0.45, r * 0.45);
        cv.fill_edged(col, edge, lw);
    }
}

// A panel face over the whole of (x, y, w, h).
void draw_panel(Canvas& cv, double x, double y, double w, double h, const Colour& face, const Colour& edge, int state,
                bool hollow, double max_line) {
    // The corner radius and the line both follow the shorter side, but the radius stops growing
    // once that side reaches 40. A 200 x 60 panel gets a radius of 8.8 and a line of 3; a 20 x 20
    // one gets 4.4 and 1. max_line caps the line alone, and 0 means no cap.
    const double r = std::min({w, h, 40.0}) * 0.22;
    double lw = std::max(1.0, std::min(w, h) * 0.05);
    if (max_line > 0) lw = std::min(lw, max_line);
    Colour f = face;
    if (state == 1) f = shade(face, 1.2);
    if (state == 2) f = shade(face, 0.8);
    // The grey takes over the alpha of the face, so that disabling a see-through panel changes its
    // colour and not how much shows through.
    if (state == 3) f = mix(face, {0.45, 0.45, 0.45, face.a}, 0.75);
    // The path lies half a line's width inside the given area, because a stroke is centred on its
    // path and its outer half would otherwise fall outside.
    cv.rounded_rect(x + lw / 2, y + lw / 2, w - lw, h - lw, r);
    // A hollow panel is its outline alone. It returns before the face and the state come into
    // play, so it looks the same in every state.
    if (hollow) {
        cv.stroke(edge, lw * 1.4);
        return;
    }
    // A pressed face has its light turned over, darker at the top and lighter at the bottom, so it
    // looks pushed in; the other states are lit from above.
    if (state == 2) cv.fill_linear(0, y, 0, y + h, shade(f, 0.85), shade(f, 1.1));
    else cv.fill_linear(0, y, 0, y + h, shade(f, 1.18), shade(f, 0.82));
    cv.rounded_rect(x + lw / 2, y + lw / 2, w - lw, h - lw, r);
    cv.stroke(state == 3 ? mix(edge, {0.3, 0.3, 0.3, 1}, 0.7) : edge, lw);
    // Tiny pieces go without the light inner line. The inset takes 3.6 lw off each side length,
    // which stays positive above 8 pixels as lw is at most 1 or a twentieth of the shorter side.
    // The radius needs its floor of 0: a 200 x 200 panel without a cap has lw = 10 and r = 8.8, so
    // r - lw would be -1.2.
    if (h > 8 && w > 8) {
        cv.rounded_rect(x + lw * 1.8, y + lw * 1.8, w - lw * 3.6, h - lw * 3.6, std::max(0.0, r - lw));
        cv.stroke(with_alpha(shade(f, 1.5), 0.35), std::max(0.6, lw * 0.5));
    }
}
namespace {


// Nine-slice pieces ("..._lt" ... "..._rb"): the part of a panel three pieces wide.
// A flat-topped hexagon filling the image: a node of the upgrade trees. A
// clear face draws the outline alone (the frames laid over a node).
void draw_hex(Canvas& cv, double w, double h, const Colour& face, const Colour& edge, int state) {
    // An outline without a face gets a line half as thick again as a filled node. The inset i then
    // keeps the flat sides whole with one pixel to spare: an 100 x 80 node has lw = 4 and i = 3,
    // so its line covers pixels 1 to 5.
    const double lw = std::max(1.5, std::min(w, h) * (face.a > 0 ? 0.05 : 0.075));
    const double i = lw / 2 + 1;
    const Points p = {{i, h / 2}, {w * 0.25 + i / 2, i}, {w * 0.75 - i / 2, i}, {w - i, h / 2}, {w * 0.75 - i / 2, h - i}, {w * 0.25 + i / 2, h - i}};
    Colour f = face, e = edge;
    // The edge changes along with the face, because a frame with a clear face has only its edge to
    // show the state. State 2 has no colours of its own here and is drawn like state 0.
    if (state == 1) f = shade(face, 1.35), e = shade(edge, 1.6);
    if (state == 3) f = mix(face, {0.4, 0.4, 0.4, face.a}, 0.7), e = mix(edge, {0.35, 0.35, 0.35, edge.a}, 0.7);
    if (f.a > 0) {
        cv.polygon(p);
        cv.fill_radial(w / 2, h * 0.38, 0, std::max(w, h) * 0.6, shade(f, 1.3), shade(f, 0.75));
    }
    cv.polygon(p);
    cv.stroke(e, lw);
}

// Finds which cell of a 3 x 3 panel an image is from the last three characters of its name. The
// table runs row by row, so the index splits into column and row: "_rc" is entry 5, which gives
// column 2 and row 1. Without a matching ending it returns false and leaves col and row untouched.
bool slice_of(std::string_view lname, int& col, int& row) {
    static constexpr std::string_view k_suffixes[] = {"_lt", "_ct", "_rt", "_lc", "_cc", "_rc", "_lb", "_cb", "_rb"};
    for (int i = 0; i < 9; ++i) {
        if (lname.ends_with(k_suffixes[i])) {
            col = i % 3;
            row = i / 3;
            return true;
        }
    }
    return false;
}

}  // namespace

// Draws one GUI image over the whole canvas. The cases run from special to general, and the first
// that fits draws and returns: icon, nine-slice piece, menu piece, the named shapes, and at the
// end a panel for whatever is left. The order therefore decides: an image whose name ends in "_cc"
// becomes a slice whatever shape its look asks for, unless it is an icon.
void draw_gui(Canvas& cv, const FigureBook& book, const Look& look, const ArtImage& image, std::string_view rule_state) {
    const std::string lname = ascii_lower(image.name);
    const double w = cv.width(), h = cv.height();
    const bool focus = rule_state == "focus", off = rule_state == "off";
    // Three answers are kept apart for draw_menu_piece: true for on, false for off, and empty when
    // the rule state says nothing about a toggle, as with focus.
    const std::optional<bool> on = rule_state == "on" ? std::optional<bool>(true) : off ? std::optional<bool>(false) : std::nullopt;
    // A focus rule goes before the name: it gives state 1 even where the name alone would give
    // disabled.
    const int button = focus ? 1 : button_state(lname, image.frame);
    if (look.kind == "icon") {
        const Colour back = look.colour("back", {0.22, 0.2, 0.26, 0.95});
        const double r = std::min(w, h) * 0.46;
        const int state = button;
        if (back.a <= 0) {
            // A sign of its own, not a badge: the symbol fills the image.
            Colour col = look.colour("colour", {0.95, 0.85, 0.4, 1});
            if (state == 3 || off) col = mix(col, {0.5, 0.5, 0.5, 1}, 0.8);
            // An arrow key's chevron points the way its name says.
            const double turn = has(lname, "arrow_up") ? k_pi : has(lname, "arrow_left") ? k_pi / 2 : has(lname, "arrow_right") ? -k_pi / 2 : 0;
            // The origin moves to the middle of the image before the turn, so the symbol spins in
            // place; that is why it is drawn at (0, 0). A turn of 0 leaves the chevron pointing
            // down, pi points it up and pi / 2 to the left.
            cv.save();
            cv.translate(w / 2, h / 2);
            cv.rotate(turn);
            draw_symbol(cv, look.word("symbol", "dot"), 0, 0, r, col);
            cv.restore();
            return;
        }
        cv.ellipse(w / 2, h / 2, r, r);
        // Hover brightens the middle of the badge and a press darkens its outer part, while the
        // gradient's raised centre keeps the light coming from above.
        cv.fill_radial(w / 2, h / 2 - r * 0.3, 0, r * 1.2, shade(back, state == 1 ? 1.5 : 1.25), shade(back, state == 2 ? 0.6 : 0.85));
        cv.ellipse(w / 2, h / 2, r * 0.96, r * 0.96);
        // The focused state wears a bright rim; the others their colour's dark one.
        const Colour rim = focus ? Colour{1, 0.93, 0.55, 1} : shade(look.colour("colour", {0.9, 0.8, 0.4, 1}), 0.6);
        // The wide focus rim still fits the image. At 100 x 100, r is 46, the rim's path has a
        // radius of 44.16 and its line is 7.36 wide, so it reaches 47.84 of the 50 available.
        cv.stroke(rim, std::max(1.0, r * (focus ? 0.16 : 0.08)));
        Colour col = look.colour("colour", {0.95, 0.85, 0.4, 1});
        if (state == 3 || off) col = mix(col, {0.5, 0.5, 0.5, 1}, 0.8);
        draw_symbol(cv, look.word("symbol", "dot"), w / 2, h / 2, r * 0.72, col);
        // A toggle turned off is struck through: muted music, muted effects.
        if (off) {
            // The same diagonal is drawn twice, first dark and then red and thinner. The dark line
            // shows on both sides of the red one, by 0.05 r at larger sizes, and sets it off from
            // the symbol beneath.
            cv.move_to(w / 2 - r * 0.62, h / 2 + r * 0.62);
            cv.line_to(w / 2 + r * 0.62, h / 2 - r * 0.62);
            cv.stroke({0.12, 0.04, 0.02, 1}, std::max(2.0, r * 0.24));
            cv.move_to(w / 2 - r * 0.62, h / 2 + r * 0.62);
            cv.line_to(w / 2 + r * 0.62, h / 2 - r * 0.62);
            cv.stroke({0.9, 0.2, 0.15, 1}, std::max(1.0, r * 0.14));
        }
        return;
    }
    const std::string_view shape = look.word("shape", "panel");
    const Colour face = look.colour("face", {0.45, 0.33, 0.22, 0.96});
    const Colour edge = look.colour("edge", {0.2, 0.13, 0.08, 1});
    int col = 0, row = 0;
    if (slice_of(lname, col, row)) {
        cv.save();
        // Each piece draws the whole panel, three images wide and high, shifted so that its own
        // cell falls on the canvas. For a 20 x 20 "_rc" the shift is (-40, -20) within a 60 x 60
        // panel. Lines and shading meet across the pieces only if all nine have the same size. The
        // state is fixed at 0, so slices have no hover or pressed form.
        cv.translate(-col * w, -row * h);
        draw_panel(cv, 0, 0, w * 3, h * 3, face, edge, 0, false);
        cv.restore();
        return;
    }
    // A true result means the image has already been drawn, so nothing below may paint over it.
    if (draw_menu_piece(cv, look, image, lname, button, on)) return;
    if (shape == "hex") {
        draw_hex(cv, w, h, face, edge, button);
        return;
    }
    if (shape == "bar") {
        draw_panel(cv, 0, 0, w, h, face, edge, 0, false);
        return;
    }
    if (shape == "ledge") {
        // A plate along the bottom of a tall backdrop: the portraits and
        // buttons stand on it, the map shows through above.
        const double band = h * 0.46;
        draw_panel(cv, 0, h - band, w, band, face, edge, 0, false);
        return;
    }
    if (shape == "hud") {
        // The top plate with the icons beside its lives, gold and wave
        // counts (the layout's labels at 48,12 / 120,12 / 48,42 of 200 x 70).
        draw_panel(cv, 0, 0, w, h, face, edge, 0, false);
        // The places scale with width and height separately, to stay beside their labels, but the
        // radius takes the smaller scale so the icons aren't stretched over each other. At 400 x
        // 140 both scales are 2: the radius is 20 and the lives icon sits at (60, 48).
        const double sx = w / 200.0, sy = h / 70.0, r = 10 * std::min(sx, sy);
        const std::pair<const char*, std::pair<double, double>> icons[] = {
            {"icon.lives", {30, 24}}, {"icon.gold", {108, 24}}, {"icon.wave", {30, 54}}};
        for (const auto& [which, at] : icons) {
            // Symbol and colour come from the icons' own looks in the book, so the plate matches
            // the badges. An icon the book doesn't have is left out and the others are still
            // drawn.
            if (const Look* icon = book.find(which))
                draw_symbol(cv, icon->word("symbol", "dot"), at.first * sx, at.second * sy, r, icon->colour("colour", k_white));
        }
        return;
    }
    if (shape == "slot") {
        cv.rounded_rect(w * 0.05, h * 0.05, w * 0.9, h * 0.9, std::min(w, h) * 0.2);
        // The middle is shaded darker than the rim (0.4 against 0.6 of the face), which makes the
        // slot look sunken.
        cv.fill_radial(w / 2, h / 2, 0, std::max(w, h) * 0.6, with_alpha(shade(face, 0.4), 0.9), with_alpha(shade(face, 0.6), 0.9));
        cv.rounded_rect(w * 0.05, h * 0.05, w * 0.9, h * 0.9, std::min(w, h) * 0.2);
        cv.stroke(edge, std::max(1.0, std::min(w, h) * 0.05));
        return;
    }
    if (shape == "badge") {
        const double r = std::min(w, h) * 0.46;
        cv.ellipse(w / 2, h / 2, r, r);
        cv.fill_edged(face, edge, std::max(1.0, r * 0.1));
        return;
    }
    // A nine-slice image repeats its middle: its edge lines stay inside the
    // corners the layouts cut (12 pixels and more), whatever its size.
    const double max_line = lname.find("9slice") != std::string::npos ? 5 : 0;
    // The condition groups as (button shape or focus) ? button : 0, so state words in the name of
    // an ordinary panel or frame have no effect unless the focus rule is set. With a cap of 5, the
    // inner line runs 9 pixels in and is 2.5 wide, so it ends at 10.25, inside the 12 pixel
    // corners.
    draw_panel(cv, 0, 0, w, h, face, edge, shape == "button" || focus ? button : 0, shape == "frame", max_line);
}

// Adds the mark of a rule state on top of what the canvas already holds, so it has to run after
// the image itself is drawn. Any state but focus, on and off leaves the canvas as it was. The
// sizes stop growing on large images: the line at 4.2 and the corner radius at 8.
void draw_state_mark(Canvas& cv, std::string_view state) {
    const double w = cv.width(), h = cv.height(), lw = std::max(2.0, std::min({w, h, 60.0}) * 0.07);
    const double r = std::min({w, h, 40.0}) * 0.2;
    if (state == "focus") {
        // A bright line inside the edge, on a dark one so it reads on any face.
        cv.rounded_rect(lw * 1.6, lw * 1.6, w - lw * 3.2, h - lw * 3.2, r);
        // Both lines follow the same path, and the dark one is 1.6 times as wide, so 0.3 lw of it
        // shows on each side of the bright line.
        cv.stroke({0.15, 0.08, 0.02, 0.8}, lw * 1.6);
        cv.rounded_rect(lw * 1.6, lw * 1.6, w - lw * 3.2, h - lw * 3.2, r);
        cv.stroke({1, 0.92, 0.5, 1}, lw);
    } else if (state == "on") {
        // Chosen: a gold frame at the edge.
        cv.rounded_rect(lw * 0.7, lw * 0.7, w - lw * 1.4, h - lw * 1.4, r);
        cv.stroke({1, 0.78, 0.2, 1}, lw * 1.4);
    } else if (state == "off") {
        // Not chosen: greyed.
        cv.tint({0.12, 0.12, 0.14, 0.5});
    }
}

}  // namespace zq::art::parts
