// Units as figures: a silhouette of parts (body, head, headgear, weapon,
// shield, wings) in its palette, posed by its action and phase.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/art/figure_parts.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

namespace {

// Paints one unit as a stack of flat shapes. draw_unit reads the palette and turns the pose into a
// Motion, opens a layer, moves the origin to the feet and hands over to the routine for the look's
// body word. Those routines measure in multiples of u with y growing downwards, so the ground is y
// = 0 and heights are negative, and they share the head, leg, wing, weapon and shield helpers.
// There is no depth: what is painted later covers what came before, so the order of calls is part
// of the picture. The canvas transform is shared state, and a save needs its restore before
// control returns to the caller.
UnitColours unit_colours(const FigureBook& book, const Look& unit) {
    UnitColours c;
    c.skin = book.unit_colour(unit, "skin", {0.8, 0.65, 0.5, 1});
    c.cloth = book.unit_colour(unit, "cloth", {0.5, 0.4, 0.3, 1});
    c.metal = book.unit_colour(unit, "metal", {0.65, 0.66, 0.7, 1});
    c.trim = book.unit_colour(unit, "trim", {0.8, 0.65, 0.2, 1});
    c.eye = book.unit_colour(unit, "eye", k_ink);
    // Derived from the cloth just resolved, so cloth must be set first.
    c.dark = book.unit_colour(unit, "dark", shade(c.cloth, 0.45));
    // The presence of a cloak colour is what gives a unit a cloak; there is no separate word for
    // it. The fallback to cloth keeps c.cloak defined for units without one.
    c.has_cloak = unit.colours.contains("cloak");
    c.cloak = unit.colour("cloak", c.cloth);
    return c;
}



// (hx, hy) is the centre of the skull and r its radius in pixels; u serves for line widths alone.
// Ears and horns are painted before the skull so that it hides their roots, then come face and
// headgear. An unlisted head word gives a plain round head.
void draw_head(Canvas& cv, const Look& unit, const UnitColours& c, double hx, double hy, double r, Facing facing,
               double u) {
    const std::string_view head = unit.word("head", "round");
    const std::string_view gear = unit.word("headgear", "none");
    const Colour skin = head == "skull" ? k_bone : c.skin;
    const Colour edge = shade(skin, 0.45);
    // A switch used as a factor: 1 in profile moves a feature towards +x, the way a profile looks,
    // and 0 leaves it centred.
    const double front = facing == Facing::side ? 1 : 0;
    if (head == "long_ears") {
        for (const double s : {-1.0, 1.0}) {
            // One ear in profile: the pass for s = 1 draws it, swept back towards -x.
            if (facing == Facing::side && s < 0) continue;
            const double ex = facing == Facing::side ? hx - r * 0.6 : hx + s * r * 0.8;
            const double dir = facing == Facing::side ? -1 : s;
            cv.polygon({{ex, hy - r * 0.3}, {ex + dir * r * 1.5, hy - r * 0.9}, {ex + dir * r * 0.2, hy + r * 0.3}});
            cv.fill_edged(skin, edge, 0.8 * u);
        }
    }
    if (head == "horns") {
        for (const double s : {-1.0, 1.0}) {
            cv.move_to(hx + s * r * 0.5, hy - r * 0.6);
            cv.curve_to(hx + s * r * 1.3, hy - r * 1.2, hx + s * r * 1.2, hy - r * 2.0, hx + s * r * 0.7, hy - r * 2.1);
            cv.stroke(k_bone, 1.8 * u);
        }
    }
    cv.ellipse(hx, hy, r, r * (head == "snout" ? 0.85 : 1.0));
    cv.fill_edged(skin, edge, 0.9 * u);
    if (head == "snout" || head == "beak") {
        const Colour tip = head == "beak" ? Colour{0.9, 0.7, 0.2, 1} : shade(skin, 0.85);
        if (facing == Facing::side) cv.polygon({{hx + r * 0.6, hy - r * 0.4}, {hx + r * 1.8, hy + r * 0.1}, {hx + r * 0.6, hy + r * 0.5}});
        else cv.ellipse(hx, hy + r * 0.35, r * 0.45, r * 0.3);
        cv.fill_edged(tip, shade(tip, 0.5), 0.6 * u);
    }
    if (head == "mandibles") {
        for (const double s : {-1.0, 1.0}) {
            // In profile both passes give the same line, from 0.4r to 0.9r ahead. Otherwise the
            // factor (1 - front) parts them, from 0.3r to 0.6r on either side.
            cv.move_to(hx + r * 0.4 * front + s * r * 0.3 * (1 - front), hy + r * 0.6);
            cv.line_to(hx + r * (0.9 * front + s * 0.6 * (1 - front)), hy + r * 1.2);
            cv.stroke(edge, 1.2 * u);
        }
    }
    // Eyes: one in profile, two from the front, none from behind.
    if (facing != Facing::back && head != "hood") {
        const Colour eye = head == "skull" ? Colour{0.9, 0.2, 0.1, 1} : c.eye;
        if (facing == Facing::side) {
            cv.ellipse(hx + r * 0.45, hy - r * 0.15, r * 0.18, r * 0.22);
            cv.fill(eye);
        } else {
            for (const double s : {-1.0, 1.0}) {
                cv.ellipse(hx + s * r * 0.38, hy - r * 0.15, r * 0.17, r * 0.21);
                cv.fill(eye);
            }
        }
    }
    if (head == "tusks" && facing != Facing::back) {
        for (const double s : {-1.0, 1.0}) {
            if (facing == Facing::side && s < 0) continue;
            const double tx = facing == Facing::side ? hx + r * 0.55 : hx + s * r * 0.35;
            // The base is at 0.45r below the centre and the tip at 0.05r, so the tusk points
            // upwards.
            cv.polygon({{tx - r * 0.12, hy + r * 0.45}, {tx + r * 0.12, hy + r * 0.45}, {tx, hy + r * 0.05}});
            cv.fill(k_white);
        }
    }
    // Headgear over the head.
    if (gear == "helmet" || gear == "horned_helmet") {
        cv.move_to(hx - r * 1.08, hy - r * 0.05);
        // With y downwards, the angles from pi to 2 pi run over the top of the head. The path
        // starts at the arc's left end, and closing it makes the straight brim.
        cv.arc(hx, hy - r * 0.05, r * 1.08, k_pi, 2 * k_pi);
        cv.close();
        cv.fill_edged(c.metal, shade(c.metal, 0.45), 0.8 * u);
        if (gear == "horned_helmet") {
            for (const double s : {-1.0, 1.0}) {
                cv.polygon({{hx + s * r * 0.7, hy - r * 0.6}, {hx + s * r * 1.6, hy - r * 1.7}, {hx + s * r * 1.0, hy - r * 0.3}});
                cv.fill_edged(k_bone, shade(k_bone, 0.5), 0.6 * u);
            }
        }
    } else if (gear == "hood" || head == "hood") {
        cv.move_to(hx - r * 1.2, hy + r * 0.9);
        cv.curve_to(hx - r * 1.4, hy - r * 1.6, hx + r * 1.4, hy - r * 1.6, hx + r * 1.2, hy + r * 0.9);
        // The return curve arches up between the two lower corners, which leaves the hem open over
        // the shoulders.
        cv.curve_to(hx + r * 0.5, hy + r * 0.2, hx - r * 0.5, hy + r * 0.2, hx - r * 1.2, hy + r * 0.9);
        cv.fill_edged(c.cloth, shade(c.cloth, 0.45), 0.8 * u);
        if (facing != Facing::back) {
            // The opening and its eyes shift 0.35r ahead in profile; from behind they are left out
            // and the cloth stays whole.
            cv.ellipse(hx + r * 0.35 * front, hy, r * 0.55, r * 0.45);
            cv.fill(with_alpha(k_ink, 0.85));
            for (const double s : {-1.0, 1.0}) {
                cv.ellipse(hx + r * 0.35 * front + s * r * 0.2, hy - r * 0.05, r * 0.1, r * 0.1);
                cv.fill(shade(c.trim, 1.3));
            }
        }
    } else if (gear == "crown") {
        cv.polygon({{hx - r * 0.8, hy - r * 0.6}, {hx - r * 0.9, hy - r * 1.5}, {hx - r * 0.45, hy - r * 1.0}, {hx, hy - r * 1.6},
                    {hx + r * 0.45, hy - r * 1.0}, {hx + r * 0.9, hy - r * 1.5}, {hx + r * 0.8, hy - r * 0.6}});
        cv.fill_edged(c.trim, shade(c.trim, 0.5), 0.6 * u);
    } else if (gear == "wizard_hat") {
        cv.ellipse(hx, hy - r * 0.7, r * 1.4, r * 0.35);
        cv.fill_edged(c.cloth, shade(c.cloth, 0.45), 0.6 * u);
        cv.polygon({{hx - r * 0.85, hy - r * 0.75}, {hx + r * 0.85, hy - r * 0.75}, {hx - r * 0.2, hy - r * 2.8}});
        cv.fill_edged(c.cloth, shade(c.cloth, 0.45), 0.6 * u);
        // The band goes on last, over the cone's lower end just above the brim.
        cv.rect(hx - r * 0.75, hy - r * 1.05, r * 1.5, r * 0.3);
        cv.fill(c.trim);
    } else if (gear == "bandana") {
        cv.move_to(hx - r, hy - r * 0.2);
        cv.arc(hx, hy - r * 0.2, r, k_pi, 2 * k_pi);
        cv.close();
        cv.fill(c.trim);
        cv.polygon({{hx - r * 0.9, hy - r * 0.3}, {hx - r * 1.8, hy + r * 0.2}, {hx - r * 1.6, hy - r * 0.6}});
        cv.fill(c.trim);
    } else if (gear == "plume") {
        cv.move_to(hx - r * 1.05, hy);
        cv.arc(hx, hy, r * 1.05, k_pi, 2 * k_pi);
        cv.close();
        cv.fill_edged(c.metal, shade(c.metal, 0.45), 0.8 * u);
        cv.move_to(hx, hy - r);
        cv.curve_to(hx - r * 0.5, hy - r * 2.2, hx - r * 1.5, hy - r * 2.0, hx - r * 1.9, hy - r * 1.0);
        cv.stroke(c.trim, 2.2 * u);
    } else if (gear == "antlers") {
        for (const double s : {-1.0, 1.0}) {
            cv.polyline({{hx + s * r * 0.4, hy - r * 0.8}, {hx + s * r * 1.0, hy - r * 1.9}, {hx + s * r * 1.6, hy - r * 2.2}}, k_bone, 1.4 * u);
            cv.polyline({{hx + s * r * 0.8, hy - r * 1.5}, {hx + s * r * 0.5, hy - r * 2.3}}, k_bone, 1.2 * u);
        }
    } else if (gear == "mask" && facing != Facing::back) {
        // The strip runs from -0.9r to 0.7r, and in profile from -0.6r to 1.0r, so it reaches the
        // front of the face.
        cv.rect(hx - r * 0.9 + r * 0.3 * front, hy - r * 0.35, r * 1.6, r * 0.45);
        cv.fill(with_alpha(k_ink, 0.85));
    }
}

// Legs from the hip at (0, -hip) to the ground at 0; `swing` in radians.
void draw_legs(Canvas& cv, const UnitColours& c, double hip, double swing, double spread, double u, double width) {
    for (const double s : {-1.0, 1.0}) {
        const double a = s * swing;
        const double fx = spread * s + std::sin(a) * hip, fy = -hip + std::cos(a) * hip;
        cv.move_to(spread * s, -hip);
        // The cosine cannot exceed 1, so the minimum holds the foot at the ground against
        // rounding.
        cv.line_to(fx, std::min(0.0, fy));
        // The far leg darker, so a stride shows which foot leads.
        cv.stroke(shade(c.cloth, s < 0 ? 0.4 : 0.65), width * u);
        cv.ellipse(fx + 1.2 * u, std::min(0.0, fy) - 0.6 * u, 2.4 * u, 1.3 * u);
        cv.fill(s < 0 ? shade(c.dark, 0.7) : c.dark);
    }
}

// The defaults are a figure standing still, and motion_of changes just the fields its action
// needs. draw_unit applies fall, alpha and flash to the whole figure; the rest is up to the body
// routines. Lean and breathe, for example, are read by the humanoid alone, while the bird and the
// blob take no Motion at all.
struct Motion {
    double swing = 0;      // legs
    double bob = 0;        // body up (pixels in u)
    double arm = 0.5;      // weapon angle, radians from up, forward positive
    double lean = 0;       // radians, forward positive
    double fall = 0;       // 0..1
    double alpha = 1;
    double flash = 0;      // 0..1 white
    double breathe = 0;
};

// Expects p.t to run from 0 to 1 over the action. Idle and walk use whole sine turns, so their
// last frame leads back into the first.
Motion motion_of(const Pose& p) {
    Motion m;
    const double s = std::sin(p.t * 2 * k_pi);
    switch (p.action) {
        case Action::idle:
            m.breathe = std::sin(p.t * 2 * k_pi) * 0.6;
            break;
        case Action::walk:
            m.swing = s * 0.5;
            // Highest when the legs pass each other and lowest at full stride: 1.6 at t = 0, where
            // swing is 0, and 0 at t = 0.25, where swing is 0.5. That makes two rises in one
            // cycle.
            m.bob = std::abs(std::cos(p.t * 2 * k_pi)) * 1.6;
            m.lean = 0.08;
            m.arm = 0.5 - s * 0.3;
            break;
        case Action::attack: {
            // Wind up for the first third, strike, recover.
            const double t = p.t;
            // The three pieces must meet at their borders or the weapon jumps. With an ease that
            // goes from 0 to 1, the arm moves from 0 to -1.6 at t = 0.35, to 1.8 at t = 0.55, and
            // settles at 0.5, the resting angle.
            m.arm = t < 0.35 ? -1.6 * ease(t / 0.35) : t < 0.55 ? -1.6 + 3.4 * ease((t - 0.35) / 0.2) : 1.8 - 1.3 * ease((t - 0.55) / 0.45);
            m.lean = t < 0.35 ? -0.1 : t < 0.6 ? 0.18 : 0.05;
            break;
        }
        case Action::shoot:
            m.arm = 1.5;
            m.lean = -0.04;
            break;
        case Action::cast:
            // The arm goes back from -0.3 to -0.7 at mid-action and returns, in step with the lift
            // of the body.
            m.arm = -0.3 - 0.4 * std::sin(p.t * k_pi);
            m.bob = std::sin(p.t * k_pi) * 2;
            break;
        case Action::hit:
            m.lean = -0.25 * std::sin(p.t * k_pi);
            m.flash = 0.6 * (1 - p.t);
            break;
        case Action::death:
            // The body is down by t = 0.625, while the fade begins at 0.5 and leaves 0.15 of the
            // opacity at t = 1.
            m.fall = ease(std::min(1.0, p.t * 1.6));
            m.alpha = p.t < 0.5 ? 1 : 1 - (p.t - 0.5) * 1.7;
            break;
        case Action::rise:
            // Death in reverse, but quicker to show than to stand: full opacity comes at about t =
            // 0.53, upright at about 0.77.
            m.fall = 1 - ease(std::min(1.0, p.t * 1.3));
            m.alpha = std::min(1.0, 0.2 + p.t * 1.5);
            break;
    }
    return m;
}

// (x, y) is where both wings join the body, and flap runs from -1 to 1. Any word other than "none"
// and "bat" gives the rounded wing in the cloth colour.
void draw_wings(Canvas& cv, std::string_view wings, const UnitColours& c, double x, double y, double u, double flap) {
    if (wings == "none") return;
    const Colour wc = wings == "bat" ? shade(c.skin, 0.7) : shade(c.cloth, 1.1);
    for (const double s : {-1.0, 1.0}) {
        // Flap 1 lifts the tip to 24u above the joint, and flap -1 lowers it to 4u above.
        const double tip = -14 * u - flap * 10 * u;
        cv.move_to(x, y);
        cv.curve_to(x + s * 8 * u, y + tip * 0.9, x + s * 18 * u, y + tip, x + s * 20 * u, y + tip * 0.4);
        if (wings == "bat") {
            // A bat wing returns in straight steps, which give it a ragged lower edge; the close
            // below brings it back to the joint.
            cv.line_to(x + s * 14 * u, y + 2 * u);
            cv.line_to(x + s * 9 * u, y - 1 * u);
            cv.line_to(x + s * 5 * u, y + 3 * u);
        } else {
            cv.curve_to(x + s * 16 * u, y + 4 * u, x + s * 8 * u, y + 5 * u, x, y + 3 * u);
        }
        cv.close();
        cv.fill_edged(with_alpha(wc, 0.95), shade(wc, 0.5), 0.8 * u);
    }
}

// Also draws the bulky, slim, robe and skeleton bodies, and any body word draw_unit does not know.
// It paints from back to front: cloak, wings, profile shield, legs, torso, head, arm, weapon, then
// the shield of the other facings.
void draw_humanoid(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const std::string_view body = unit.word("body", "humanoid");
    const bool bulky = body == "bulky", slim = body == "slim" || body == "skeleton", robe = body == "robe";
    const double bw = (bulky ? 11 : slim ? 5.5 : 7.5) * u;  // half width
    const double hip = (bulky ? 13 : 12) * u;
    // Breathing moves the top of the torso by up to 0.6u while the hip stays put. Head, arm, wings
    // and cloak hang from `top`, so they follow. An ordinary body has its hip at 12u and its top
    // at 27u.
    const double top = hip + (bulky ? 17 : 15) * u + m.breathe * u;
    const double hr = (bulky ? 6.5 : 6.0) * u;
    const bool side = pose.facing == Facing::side;
    const std::string_view weapon = unit.word("weapon", "none");
    const std::string_view shield = unit.word("shield", "none");
    cv.save();
    cv.translate(0, -m.bob * u);
    // Turns about the feet, since the origin is on the ground; a positive lean moves the head
    // towards +x.
    cv.rotate(m.lean);
    // The cloak flows behind everything else.
    if (c.has_cloak) {
        const double wave = std::sin(pose.t * 2 * k_pi) * 2 * u;
        // In profile the hem trails up to 8u behind the body. From the front or behind this is 0,
        // and the wave just widens and narrows the hem evenly.
        const double back = side ? -1 : 0;
        cv.move_to(-bw * 0.9, -top + 2 * u);
        cv.line_to(bw * 0.9, -top + 2 * u);
        cv.curve_to(bw * 1.2 + back * 3 * u, -hip, bw * 1.4 + back * 6 * u + wave, -3 * u, bw * 1.2 + back * 8 * u + wave, -1 * u);
        cv.line_to(-bw * 1.5 + back * 8 * u - wave, -1 * u);
        cv.curve_to(-bw * 1.6 + back * 6 * u, -hip, -bw * 1.3, -top + 6 * u, -bw * 0.9, -top + 2 * u);
        cv.fill_edged(c.cloak, shade(c.cloak, 0.45), 0.9 * u);
    }
    draw_wings(cv, unit.word("wings", "none"), c, 0, -top + 4 * u, u, std::sin(pose.t * 2 * k_pi));
    // The back arm's shield.
    if (side) draw_shield(cv, shield, c, -bw * 0.6, -hip - 7 * u, u);
    // A robe reaches the ground and sways its hem instead of showing legs. Seen from the front or
    // behind, the stride is cut to 0.3, as the legs then move towards or away from the viewer.
    if (!robe) draw_legs(cv, c, hip, side ? m.swing : m.swing * 0.3, side ? 1.5 * u : bw * 0.45, u, slim ? 2.2 : bulky ? 4.2 : 3.2);
    // Torso.
    if (robe) {
        cv.polygon({{-bw * 0.8, -top}, {bw * 0.8, -top}, {bw * 1.35 + m.swing * 2 * u, 0}, {-bw * 1.35 + m.swing * 2 * u, 0}});
        cv.fill_linear(0, -top, 0, 0, shade(c.cloth, 1.1), shade(c.cloth, 0.75));
        // The same outline as the fill above, laid again for its edge. Change both together, or
        // the line leaves the cloth.
        cv.polygon({{-bw * 0.8, -top}, {bw * 0.8, -top}, {bw * 1.35 + m.swing * 2 * u, 0}, {-bw * 1.35 + m.swing * 2 * u, 0}});
        cv.stroke(shade(c.cloth, 0.4), 0.9 * u);
        cv.move_to(0, -top + 2 * u);
        cv.line_to(m.swing * 1.5 * u, -1 * u);
        cv.stroke(c.trim, 1.4 * u);
    } else if (body == "skeleton") {
        cv.move_to(0, -hip);
        cv.line_to(0, -top + 1 * u);
        cv.stroke(k_bone, 2.2 * u);
        for (int i = 0; i < 3; ++i) {
            const double y = -top + (4 + i * 3.2) * u;
            cv.move_to(-bw, y);
            cv.curve_to(-bw * 0.3, y - 1.5 * u, bw * 0.3, y - 1.5 * u, bw, y);
            cv.stroke(k_bone, 1.4 * u);
        }
    } else {
        // The torso goes 2u below the hip, over the tops of the legs already painted, and the belt
        // then covers the hip line.
        cv.rounded_rect(-bw, -top, bw * 2, top - hip + 2 * u, (bulky ? 5 : 3) * u);
        cv.fill_linear(-bw, 0, bw, 0, shade(c.cloth, 1.15), shade(c.cloth, 0.8));
        cv.rounded_rect(-bw, -top, bw * 2, top - hip + 2 * u, (bulky ? 5 : 3) * u);
        cv.stroke(shade(c.cloth, 0.4), 0.9 * u);
        cv.rect(-bw, -hip - 1 * u, bw * 2, 2.2 * u);
        cv.fill(c.trim);
        if (bulky) {
            for (const double s : {-1.0, 1.0}) {
                cv.ellipse(s * bw * 0.9, -top + 3 * u, 4 * u, 3.2 * u);
                cv.fill_edged(c.metal, shade(c.metal, 0.45), 0.7 * u);
            }
        }
    }
    // Head.
    draw_head(cv, unit, c, side ? 1.5 * u : 0, -top - hr * 0.8, hr, pose.facing, u);
    // The front arm with its weapon; claws are the arm itself.
    const double sx = side ? bw * 0.4 : bw * 0.95, sy = -top + 3 * u;
    const double reach = 8 * u;
    // The arm hangs from the shoulder, so its angle counts from straight down, unlike the
    // weapon's, which counts from up. At the resting 0.5 the angle is 1.1, which puts the hand
    // about 7.1u ahead of the shoulder and 3.3u below it.
    const double ax = sx + std::sin(m.arm + 0.6) * reach, ay = sy + std::cos(m.arm + 0.6) * reach * 0.9;
    cv.move_to(sx, sy);
    cv.line_to(ax, ay);
    cv.stroke(weapon == "claws" ? shade(c.skin, 0.9) : shade(c.skin, 0.95), (bulky ? 3.6 : 2.6) * u);
    if (weapon == "claws") {
        for (int i = -1; i <= 1; ++i) {
            cv.move_to(ax, ay);
            // Three claws fan out 0.4 radians apart, with m.arm counted from +x here.
            cv.line_to(ax + 3 * u * std::cos(m.arm + i * 0.4), ay + 3 * u * std::sin(m.arm + i * 0.4));
            cv.stroke(k_bone, 0.8 * u);
        }
    }
    cv.save();
    // draw_weapon turns about the origin, so the origin must be in the hand first. The inner save
    // keeps this move from reaching the shield below.
    cv.translate(ax, ay);
    draw_weapon(cv, weapon, c, m.arm, u, pose);
    cv.restore();
    // From the front or behind the shield is painted last, over body and arm; in profile it went
    // in before the legs.
    if (!side) draw_shield(cv, shield, c, -bw * 1.1, -hip - 7 * u, u);
    cv.restore();
}

// Also the mount of a horse_rider. Coat, tail and legs use the skin colour; lean, breathe and arm
// have no effect here.
void draw_beast(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const double len = 14 * u, hip = 9 * u;
    const bool side = pose.facing == Facing::side;
    const bool patches = unit.word("coat", "plain") == "patches";
    cv.save();
    cv.translate(0, -m.bob * u * 0.6);
    if (side) {
        for (const double x : {-len * 0.7, len * 0.6}) {
            for (const double s : {-1.0, 1.0}) {
                // The signs make diagonal legs move together: the hind leg with s = 1 and the fore
                // leg with s = -1 both get -swing. The s = -1 leg is painted first and darker, as
                // the far one.
                const double a = s * m.swing * (x > 0 ? 1 : -1);
                cv.move_to(x, -hip);
                cv.line_to(x + std::sin(a) * hip, -hip + std::cos(a) * hip);
                cv.stroke(shade(c.skin, s > 0 ? 0.85 : 0.6), 2.8 * u);
            }
        }
        cv.move_to(-len, -hip - 4 * u);
        cv.curve_to(-len - 6 * u, -hip - 8 * u + m.swing * 4 * u, -len - 9 * u, -hip - 2 * u, -len - 10 * u, -hip - 6 * u);
        cv.stroke(c.skin, 2.4 * u);
        cv.ellipse(0, -hip - 4 * u, len, 6.5 * u);
        cv.fill_linear(0, -hip - 10 * u, 0, -hip + 2 * u, shade(c.skin, 1.15), shade(c.skin, 0.75));
        if (patches) {
            // A cow's dark patches, inside the body's outline.
            for (const auto& [x, y, rx, ry] : {std::array{-7.0, -5.0, 4.0, 3.0}, std::array{2.0, -3.0, 3.5, 3.5},
                                                std::array{8.0, -6.0, 2.5, 2.0}}) {
                // The table holds units measured from the hip line, so they are scaled and shifted
                // here.
                cv.ellipse(x * u, -hip + y * u, rx * u, ry * u);
                cv.fill(k_ink);
            }
        }
        // The outline comes after the patches, so that it stays unbroken over them.
        cv.ellipse(0, -hip - 4 * u, len, 6.5 * u);
        cv.stroke(shade(c.skin, 0.4), 0.9 * u);
        draw_head(cv, unit, c, len + 2 * u, -hip - 9 * u, 5.5 * u, Facing::side, u);
    } else {
        draw_legs(cv, c, hip, m.swing * 0.3, 4 * u, u, 3);
        cv.ellipse(0, -hip - 5 * u, 8 * u, 8.5 * u);
        cv.fill_edged(c.skin, shade(c.skin, 0.4), 0.9 * u);
        if (patches) {
            cv.ellipse(-3 * u, -hip - 3 * u, 3.5 * u, 3 * u);
            cv.fill(k_ink);
        }
        draw_head(cv, unit, c, 0, pose.facing == Facing::front ? -hip - 8 * u : -hip - 13 * u, 5.5 * u, pose.facing, u);
    }
    cv.restore();
}

// A sheep: a cloud of white wool on short dark legs, a dark face with
// drooping ears; the wool is the cloth colour, face and legs the skin.
void draw_sheep(Canvas& cv, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const bool side = pose.facing == Facing::side;
    const double len = side ? 12 * u : 8.5 * u, tall = 8.5 * u;
    // The fleece ends a leg's length over the ground.
    const double cy = -14.5 * u - m.bob * u * 0.5;
    const Colour wool = c.cloth, wool_edge = shade(c.cloth, 0.62), face = c.skin;
    cv.save();
    // Legs: two pairs in profile, two seen from the front or behind.
    const std::vector<double> legs = side ? std::vector<double>{-len * 0.6, -len * 0.35, len * 0.4, len * 0.65}
                                          : std::vector<double>{-len * 0.4, len * 0.4};
    for (std::size_t i = 0; i < legs.size(); ++i) {
        // Neighbouring legs swing in opposite directions. In a walk a profile leg turns by up to
        // 0.4 radians, which moves its foot about 2.3u.
        const double a = (i % 2 ? 1 : -1) * m.swing * (side ? 0.8 : 0.2);
        // The leg starts at the fleece's centre, which bobs, and ends at a fixed height, so the
        // feet stay on the ground while the wool moves. The fleece painted later hides the upper
        // part.
        cv.move_to(legs[i], cy);
        cv.line_to(legs[i] + std::sin(a) * 6 * u, -0.5 * u);
        cv.stroke(i % 2 ? face : shade(face, 1.35), 2.6 * u);
    }
    // The fleece: lobes round an oval, outlined as one shape, then a few curls.
    std::vector<std::array<double, 3>> lobes;
    constexpr int k_lobes = 11;
    for (int i = 0; i < k_lobes; ++i) {
        const double a = 2 * k_pi * i / k_lobes;
        // Lobes alternate between radius 4.8u and 4.2u. As 11 is odd, the first and the last,
        // which are neighbours, are both large.
        lobes.push_back({std::cos(a) * len * 0.78, cy + std::sin(a) * tall * 0.55, (i % 2 ? 4.2 : 4.8) * u});
    }
    // All the dark discs go down before any wool. Done lobe by lobe, each rim would cut across its
    // neighbour; this way the edge shows round the outside of the whole fleece.
    for (const auto& [x, y, r] : lobes) {
        cv.ellipse(x, y, r + 0.9 * u, r + 0.9 * u);
        cv.fill(wool_edge);
    }
    // Fills the middle that the ring of lobes leaves open and hides the dark rims there.
    cv.ellipse(0, cy, len * 0.82, tall * 0.78);
    cv.fill(wool);
    for (const auto& [x, y, r] : lobes) {
        cv.ellipse(x, y, r, r);
        cv.fill_radial(x - r * 0.3, y - r * 0.4, 0, r * 1.3, shade(wool, 1.08), wool);
    }
    for (const double x : {-len * 0.35, len * 0.1, -len * 0.05}) {
        cv.arc(x, cy + (x > 0 ? -tall * 0.2 : tall * 0.15), 2.2 * u, 0.3, 2.6);
        cv.stroke(shade(wool, 0.8), 0.7 * u);
    }
    // The head: in front in profile, low and facing out from the front, hidden from behind.
    if (pose.facing != Facing::back) {
        const double hx = side ? len + 1.5 * u : 0, hy = side ? cy - tall * 0.3 : cy + tall * 0.15;
        const double rx = side ? 4.4 * u : 3.9 * u, ry = side ? 3.4 * u : 4.4 * u;
        for (const double s : {-1.0, 1.0}) {
            if (side && s > 0) continue;
            const double ex = side ? hx - 1.5 * u : hx + s * rx * 1.1;
            cv.ellipse(ex + (side ? -1 : s) * 1.6 * u, hy - 0.6 * u, 2.4 * u, 1.1 * u);
            cv.fill_edged(face, shade(face, 0.5), 0.5 * u);
        }
        cv.save();
        // Moves to the head's centre before turning, so the tilt of 0.35 radians lowers the muzzle
        // without shifting the head.
        cv.translate(hx, hy);
        if (side) cv.rotate(0.35);
        cv.ellipse(0, 0, rx, ry);
        cv.fill_edged(face, shade(face, 0.5), 0.6 * u);
        cv.restore();
        // A tuft of wool on the crown.
        cv.ellipse(hx - (side ? 1 : 0) * u, hy - ry * 0.95, rx * 0.8, 1.7 * u);
        cv.fill_edged(wool, wool_edge, 0.5 * u);
        // A fixed pale colour, not the palette's eye, whose default is ink and would be lost on a
        // dark face.
        const Colour eye = {0.95, 0.92, 0.8, 1};
        if (side) {
            cv.ellipse(hx + 1.2 * u, hy - 0.6 * u, 0.8 * u, 0.8 * u);
            cv.fill(eye);
        } else {
            for (const double s : {-1.0, 1.0}) {
                cv.ellipse(hx + s * 1.3 * u, hy - 0.5 * u, 0.7 * u, 0.8 * u);
                cv.fill(eye);
            }
        }
    } else {
        cv.ellipse(0, cy - tall * 0.2, 2 * u, 1.6 * u);
        cv.fill(shade(wool, 0.85));
    }
    cv.restore();
}

// Works out its own beat from the phase. The action changes just the speed here, one beat when
// idle and two otherwise; falling, fading and flashing still come from draw_unit.
void draw_bird(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, double u) {
    const double flap = std::sin(pose.t * 2 * k_pi * (pose.action == Action::idle ? 1 : 2));
    const double hover = -22 * u - flap * 2 * u;
    // The shadow stays at the ground while the body hovers 20u to 24u up. draw_unit leaves out its
    // own shadow for this body.
    cv.ellipse(0, -1 * u, 7 * u, 2 * u);
    cv.fill(with_alpha(k_ink, 0.25));
    // A bird without wings makes no sense in the air, so "none" turns into "feather" here.
    draw_wings(cv, unit.word("wings", "feather") == "none" ? "feather" : unit.word("wings", "feather"), c, 0, hover, u * 0.8, flap);
    cv.ellipse(0, hover, 7 * u, 5 * u);
    cv.fill_edged(c.cloth, shade(c.cloth, 0.4), 0.9 * u);
    draw_head(cv, unit, c, pose.facing == Facing::side ? 6 * u : 0, hover - 5 * u, 4 * u, pose.facing, u);
}

void draw_spider(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const double cy = -8 * u - m.bob * u * 0.5;
    for (int i = 0; i < 4; ++i) {
        for (const double s : {-1.0, 1.0}) {
            const double ph = m.swing * ((i % 2) ? 1 : -1);
            // From the first pair to the last, the feet spread from 12u to 19.5u and the knees
            // from 9u to 15u. The step `ph` has no factor s, so both legs of a pair move the same
            // way, and the next pair moves the other.
            const double bx = s * (2 + i) * u, kx = s * (9 + i * 2) * u, fx = s * (12 + i * 2.5) * u + ph * 3 * u;
            cv.polyline({{bx, cy}, {kx, cy - (7 - i) * u}, {fx, -0.5 * u}}, shade(c.skin, 0.6), 1.5 * u);
        }
    }
    cv.ellipse(-5 * u, cy - 2 * u, 9 * u, 7.5 * u);
    cv.fill_edged(c.skin, shade(c.skin, 0.4), 0.9 * u);
    cv.ellipse(-5 * u, cy - 3 * u, 3 * u, 3 * u);
    cv.fill(c.trim);
    draw_head(cv, unit, c, 5 * u, cy, 4.5 * u, pose.facing, u);
}

// Width works against height: at w = 1 the blob is 20u high with a radius of 10u, at w = -1 it is
// 16u high with 12u. The base stays on the ground throughout.
void draw_blob(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, double u) {
    const double w = std::sin(pose.t * 2 * k_pi);
    const double h = (18 + w * 2) * u, r = (11 - w) * u;
    cv.move_to(-r, 0);
    cv.curve_to(-r * 1.2, -h * 0.6, -r * 0.6, -h, 0, -h);
    cv.curve_to(r * 0.6, -h, r * 1.2, -h * 0.6, r, 0);
    cv.close();
    cv.fill_linear(0, -h, 0, 0, shade(c.skin, 1.25), shade(c.skin, 0.7));
    for (const double s : {-1.0, 1.0}) {
        cv.ellipse(s * r * 0.35 + (pose.facing == Facing::side ? r * 0.3 : 0), -h * 0.65, 1.8 * u, 2.2 * u);
        // From behind the eyes are filled with zero opacity, so nothing shows.
        cv.fill(pose.facing == Facing::back ? with_alpha(c.eye, 0) : c.eye);
    }
    (void)unit;
}

void draw_insect(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    draw_legs(cv, c, 10 * u, m.swing, 2 * u, u, 1.6);
    cv.ellipse(-4 * u, -13 * u, 8 * u, 4 * u);
    cv.fill_edged(c.skin, shade(c.skin, 0.4), 0.8 * u);
    cv.move_to(2 * u, -14 * u);
    cv.line_to(5 * u, -26 * u);
    cv.stroke(c.skin, 3.5 * u);
    // Scythe arms swing on the attack.
    for (const double s : {0.0, 0.4}) {
        // Both joints are placed from the shoulder at (5u, -23u), with angles counted from
        // straight down. The second arm runs 0.4 radians ahead of the first. m.arm also changes in
        // walk, shoot and cast, so the arms move then too.
        const double a = m.arm + s;
        cv.polyline({{5 * u, -23 * u}, {5 * u + std::sin(a) * 7 * u, -23 * u + std::cos(a) * 5 * u},
                     {5 * u + std::sin(a + 1.2) * 11 * u, -23 * u + std::cos(a + 1.2) * 9 * u}},
                    shade(c.skin, 1.2), 1.5 * u);
    }
    draw_head(cv, unit, c, 7 * u, -30 * u, 4 * u, pose.facing, u);
}

}  // namespace

// (gx, gy) is the ground point between the feet, in canvas pixels, and u is the number of pixels
// to a unit. The figure is drawn in a layer so that flash and fade act once on the finished
// picture; fading part by part would let the body show through the arm.
void draw_unit(Canvas& cv, const FigureBook& book, const Look& unit, const Pose& pose, double gx, double gy, double u) {
    const UnitColours c = unit_colours(book, unit);
    const Motion m = motion_of(pose);
    const std::string_view body = unit.word("body", "humanoid");
    // draw_look divides its u by the growth, which includes this same size, once that growth is
    // over 1. A unit of size 1.5 and scale 1 therefore still fits its image; change the two
    // together.
    u *= unit.number("size", 1.0);
    cv.push_layer();
    cv.save();
    cv.translate(gx, gy);
    if (body != "bird") {
        // Drawn before the turn below, so the shadow stays flat, and it fades away as the body
        // falls.
        cv.ellipse(0, 0, 10 * u, 3 * u);
        cv.fill(with_alpha(k_ink, 0.3 * (1 - m.fall)));
    }
    // Falls backwards about the feet.
    cv.rotate(-m.fall * k_pi / 2 * 0.95);
    if (body == "beast") draw_beast(cv, unit, c, pose, m, u);
    else if (body == "sheep") draw_sheep(cv, c, pose, m, u);
    else if (body == "horse_rider") {
        // Mount and rider are drawn from the same look, so its head and headgear words shape both
        // heads.
        draw_beast(cv, unit, c, pose, m, u);
        cv.save();
        cv.translate(0, -16 * u);
        Motion rider = m;
        rider.swing = 0;
        draw_humanoid(cv, unit, c, pose, rider, u * 0.8);
        cv.restore();
    } else if (body == "bird") draw_bird(cv, unit, c, pose, u);
    else if (body == "spider") draw_spider(cv, unit, c, pose, m, u);
    else if (body == "blob") draw_blob(cv, unit, c, pose, u);
    else if (body == "insect") draw_insect(cv, unit, c, pose, m, u);
    else draw_humanoid(cv, unit, c, pose, m, u);
    cv.restore();
    // The tint must come while the layer is still open, so that it colours the figure alone and
    // not what is already on the canvas.
    if (m.flash > 0) cv.tint(with_alpha({1, 0.85, 0.8, 1}, m.flash));
    cv.pop_layer(m.alpha);
}

// The caller puts the origin in the hand; `angle` is counted from straight up. Claws return at
// once because draw_humanoid draws them with the arm. An unlisted word draws nothing but still
// reaches the restore.
void draw_weapon(Canvas& cv, std::string_view weapon, const UnitColours& c, double angle, double u, const Pose& pose) {
    if (weapon == "none" || weapon == "claws") return;
    const Colour wood{0.45, 0.3, 0.16, 1};
    const double lw = 1.6 * u;
    cv.save();
    cv.rotate(angle);
    // The weapon points along -y (up) from the hand at the origin.
    if (weapon == "sword" || weapon == "dagger") {
        const double len = (weapon == "sword" ? 16 : 9) * u;
        cv.polygon({{-1.4 * u, 0}, {1.4 * u, 0}, {1.2 * u, -len}, {0, -len - 2.5 * u}, {-1.2 * u, -len}});
        cv.fill_edged(shade(c.metal, 1.25), shade(c.metal, 0.5), 0.7 * u);
        cv.rect(-3.5 * u, -0.8 * u, 7 * u, 1.8 * u);
        cv.fill(c.trim);
    } else if (weapon == "axe" || weapon == "hammer" || weapon == "club" || weapon == "scythe") {
        // One shaft serves these four weapons, from 4u behind the hand to 15u beyond it; the
        // branches below add the head.
        cv.move_to(0, 4 * u);
        cv.line_to(0, -15 * u);
        cv.stroke(wood, lw * 1.2);
        if (weapon == "axe") {
            cv.move_to(0, -15 * u);
            cv.curve_to(7 * u, -18 * u, 8 * u, -10 * u, 6 * u, -8 * u);
            cv.line_to(0, -11 * u);
            cv.close();
            cv.fill_edged(c.metal, shade(c.metal, 0.5), 0.6 * u);
        } else if (weapon == "hammer") {
            cv.rect(-4.5 * u, -18 * u, 9 * u, 5 * u);
            cv.fill_edged(c.metal, shade(c.metal, 0.5), 0.6 * u);
        } else if (weapon == "club") {
            cv.ellipse(0, -14 * u, 3.2 * u, 5 * u);
            cv.fill_edged(shade(wood, 1.2), shade(wood, 0.6), 0.6 * u);
        } else {
            cv.move_to(0, -15 * u);
            cv.curve_to(8 * u, -18 * u, 12 * u, -12 * u, 12 * u, -7 * u);
            cv.curve_to(9 * u, -12 * u, 5 * u, -13 * u, 0, -12 * u);
            cv.close();
            cv.fill_edged(c.metal, shade(c.metal, 0.5), 0.6 * u);
        }
    } else if (weapon == "spear") {
        cv.move_to(0, 8 * u);
        cv.line_to(0, -20 * u);
        cv.stroke(wood, lw);
        cv.polygon({{-2 * u, -19 * u}, {2 * u, -19 * u}, {0, -26 * u}});
        cv.fill(c.metal);
    } else if (weapon == "staff") {
        cv.move_to(0, 10 * u);
        cv.line_to(0, -18 * u);
        cv.stroke(wood, lw);
        // The glow swells in the middle of a cast: 1.5 at t = 0.5 gives a radius of 9.5u, against
        // 4.5u at rest. The gradient ends at the same radius as the ellipse, so the light fades
        // out without an edge.
        const double glow = pose.action == Action::cast ? 0.6 + 0.9 * std::sin(pose.t * k_pi) : 0.5;
        cv.ellipse(0, -20 * u, 5 * u * glow + 2 * u, 5 * u * glow + 2 * u);
        cv.fill_radial(0, -20 * u, 0, 5 * u * glow + 2 * u, with_alpha(shade(c.trim, 1.5), 0.95), with_alpha(c.trim, 0));
        cv.ellipse(0, -20 * u, 2 * u, 2 * u);
        cv.fill(shade(c.trim, 1.3));
    } else if (weapon == "bow" || weapon == "crossbow") {
        // Held across: the bow bends towards the front.
        cv.rotate(k_pi / 2);
        if (weapon == "bow") {
            cv.move_to(-2 * u, -10 * u);
            cv.curve_to(6 * u, -6 * u, 6 * u, 6 * u, -2 * u, 10 * u);
            cv.stroke(wood, lw * 1.2);
            // The string is drawn furthest, 5u, at about t = 0.36 and is back at rest by about
            // 0.71, where the minimum holds it for the remaining frames.
            const double pull = pose.action == Action::shoot ? 5 * u * std::sin(std::min(1.0, pose.t * 1.4) * k_pi) : 0;
            cv.move_to(-2 * u, -10 * u);
            cv.line_to(-2 * u - pull, 0);
            cv.line_to(-2 * u, 10 * u);
            cv.stroke(with_alpha(k_bone, 0.9), 0.6 * u);
        } else {
            cv.rect(-6 * u, -1 * u, 14 * u, 2.4 * u);
            cv.fill(wood);
            cv.move_to(6 * u, -7 * u);
            cv.curve_to(9 * u, -3 * u, 9 * u, 3 * u, 6 * u, 7 * u);
            cv.stroke(c.metal, lw);
        }
    } else if (weapon == "gun") {
        cv.rotate(k_pi / 2);
        cv.rect(-4 * u, -1.5 * u, 18 * u, 3 * u);
        cv.fill_edged(shade(c.metal, 0.7), k_ink, 0.5 * u);
    }
    cv.restore();
}

// (x, y) is the shield's centre. The branches just lay the outline, and the fill and boss below
// are common to them. Any word other than "none", "round" and "kite" gives the tall rounded
// shield.
void draw_shield(Canvas& cv, std::string_view shield, const UnitColours& c, double x, double y, double u) {
    if (shield == "none") return;
    if (shield == "round") {
        cv.ellipse(x, y, 6 * u, 6 * u);
    } else if (shield == "kite") {
        cv.polygon({{x - 5.5 * u, y - 7 * u}, {x + 5.5 * u, y - 7 * u}, {x + 5 * u, y + 1 * u}, {x, y + 8 * u}, {x - 5 * u, y + 1 * u}});
    } else {
        cv.rounded_rect(x - 6 * u, y - 9 * u, 12 * u, 17 * u, 2 * u);
    }
    cv.fill_edged(c.cloth, shade(c.metal, 0.6), 1.3 * u);
    cv.ellipse(x, y, 1.8 * u, 1.8 * u);
    cv.fill(c.trim);
}

}  // namespace zq::art::parts
