#include "framework/art/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/canvas.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art {

namespace {

constexpr double k_pi = 3.14159265358979323846;
/// The side of a GUI icon no layout sizes (the tower ring's buttons).
constexpr int k_gui_icon_side = 64;

bool has(std::string_view s, std::string_view w) { return s.find(w) != std::string_view::npos; }

const Colour k_ink{0.12, 0.10, 0.10, 1};
const Colour k_white{1, 1, 1, 1};
const Colour k_bone{0.90, 0.87, 0.78, 1};

double ease(double t) { return t * t * (3 - 2 * t); }

// A small deterministic generator for speckles and jitter.
struct Dice {
    std::uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0;
    }
};

// ---------------------------------------------------------------- units

struct UnitColours {
    Colour skin, cloth, metal, trim, eye, dark, cloak;
    bool has_cloak = false;
};

UnitColours unit_colours(const FigureBook& book, const Look& unit) {
    UnitColours c;
    c.skin = book.unit_colour(unit, "skin", {0.8, 0.65, 0.5, 1});
    c.cloth = book.unit_colour(unit, "cloth", {0.5, 0.4, 0.3, 1});
    c.metal = book.unit_colour(unit, "metal", {0.65, 0.66, 0.7, 1});
    c.trim = book.unit_colour(unit, "trim", {0.8, 0.65, 0.2, 1});
    c.eye = book.unit_colour(unit, "eye", k_ink);
    c.dark = book.unit_colour(unit, "dark", shade(c.cloth, 0.45));
    c.has_cloak = unit.colours.contains("cloak");
    c.cloak = unit.colour("cloak", c.cloth);
    return c;
}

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

void draw_head(Canvas& cv, const Look& unit, const UnitColours& c, double hx, double hy, double r, Facing facing,
               double u) {
    const std::string_view head = unit.word("head", "round");
    const std::string_view gear = unit.word("headgear", "none");
    const Colour skin = head == "skull" ? k_bone : c.skin;
    const Colour edge = shade(skin, 0.45);
    const double front = facing == Facing::side ? 1 : 0;
    if (head == "long_ears") {
        for (const double s : {-1.0, 1.0}) {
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
            cv.polygon({{tx - r * 0.12, hy + r * 0.45}, {tx + r * 0.12, hy + r * 0.45}, {tx, hy + r * 0.05}});
            cv.fill(k_white);
        }
    }
    // Headgear over the head.
    if (gear == "helmet" || gear == "horned_helmet") {
        cv.move_to(hx - r * 1.08, hy - r * 0.05);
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
        cv.curve_to(hx + r * 0.5, hy + r * 0.2, hx - r * 0.5, hy + r * 0.2, hx - r * 1.2, hy + r * 0.9);
        cv.fill_edged(c.cloth, shade(c.cloth, 0.45), 0.8 * u);
        if (facing != Facing::back) {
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
        cv.line_to(fx, std::min(0.0, fy));
        // The far leg darker, so a stride shows which foot leads.
        cv.stroke(shade(c.cloth, s < 0 ? 0.4 : 0.65), width * u);
        cv.ellipse(fx + 1.2 * u, std::min(0.0, fy) - 0.6 * u, 2.4 * u, 1.3 * u);
        cv.fill(s < 0 ? shade(c.dark, 0.7) : c.dark);
    }
}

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

Motion motion_of(const Pose& p) {
    Motion m;
    const double s = std::sin(p.t * 2 * k_pi);
    switch (p.action) {
        case Action::idle:
            m.breathe = std::sin(p.t * 2 * k_pi) * 0.6;
            break;
        case Action::walk:
            m.swing = s * 0.5;
            m.bob = std::abs(std::cos(p.t * 2 * k_pi)) * 1.6;
            m.lean = 0.08;
            m.arm = 0.5 - s * 0.3;
            break;
        case Action::attack: {
            // Wind up for the first third, strike, recover.
            const double t = p.t;
            m.arm = t < 0.35 ? -1.6 * ease(t / 0.35) : t < 0.55 ? -1.6 + 3.4 * ease((t - 0.35) / 0.2) : 1.8 - 1.3 * ease((t - 0.55) / 0.45);
            m.lean = t < 0.35 ? -0.1 : t < 0.6 ? 0.18 : 0.05;
            break;
        }
        case Action::shoot:
            m.arm = 1.5;
            m.lean = -0.04;
            break;
        case Action::cast:
            m.arm = -0.3 - 0.4 * std::sin(p.t * k_pi);
            m.bob = std::sin(p.t * k_pi) * 2;
            break;
        case Action::hit:
            m.lean = -0.25 * std::sin(p.t * k_pi);
            m.flash = 0.6 * (1 - p.t);
            break;
        case Action::death:
            m.fall = ease(std::min(1.0, p.t * 1.6));
            m.alpha = p.t < 0.5 ? 1 : 1 - (p.t - 0.5) * 1.7;
            break;
        case Action::rise:
            m.fall = 1 - ease(std::min(1.0, p.t * 1.3));
            m.alpha = std::min(1.0, 0.2 + p.t * 1.5);
            break;
    }
    return m;
}

void draw_wings(Canvas& cv, std::string_view wings, const UnitColours& c, double x, double y, double u, double flap) {
    if (wings == "none") return;
    const Colour wc = wings == "bat" ? shade(c.skin, 0.7) : shade(c.cloth, 1.1);
    for (const double s : {-1.0, 1.0}) {
        const double tip = -14 * u - flap * 10 * u;
        cv.move_to(x, y);
        cv.curve_to(x + s * 8 * u, y + tip * 0.9, x + s * 18 * u, y + tip, x + s * 20 * u, y + tip * 0.4);
        if (wings == "bat") {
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

void draw_humanoid(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const std::string_view body = unit.word("body", "humanoid");
    const bool bulky = body == "bulky", slim = body == "slim" || body == "skeleton", robe = body == "robe";
    const double bw = (bulky ? 11 : slim ? 5.5 : 7.5) * u;  // half width
    const double hip = (bulky ? 13 : 12) * u;
    const double top = hip + (bulky ? 17 : 15) * u + m.breathe * u;
    const double hr = (bulky ? 6.5 : 6.0) * u;
    const bool side = pose.facing == Facing::side;
    const std::string_view weapon = unit.word("weapon", "none");
    const std::string_view shield = unit.word("shield", "none");
    cv.save();
    cv.translate(0, -m.bob * u);
    cv.rotate(m.lean);
    // The cloak flows behind everything else.
    if (c.has_cloak) {
        const double wave = std::sin(pose.t * 2 * k_pi) * 2 * u;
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
    if (!robe) draw_legs(cv, c, hip, side ? m.swing : m.swing * 0.3, side ? 1.5 * u : bw * 0.45, u, slim ? 2.2 : bulky ? 4.2 : 3.2);
    // Torso.
    if (robe) {
        cv.polygon({{-bw * 0.8, -top}, {bw * 0.8, -top}, {bw * 1.35 + m.swing * 2 * u, 0}, {-bw * 1.35 + m.swing * 2 * u, 0}});
        cv.fill_linear(0, -top, 0, 0, shade(c.cloth, 1.1), shade(c.cloth, 0.75));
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
    const double ax = sx + std::sin(m.arm + 0.6) * reach, ay = sy + std::cos(m.arm + 0.6) * reach * 0.9;
    cv.move_to(sx, sy);
    cv.line_to(ax, ay);
    cv.stroke(weapon == "claws" ? shade(c.skin, 0.9) : shade(c.skin, 0.95), (bulky ? 3.6 : 2.6) * u);
    if (weapon == "claws") {
        for (int i = -1; i <= 1; ++i) {
            cv.move_to(ax, ay);
            cv.line_to(ax + 3 * u * std::cos(m.arm + i * 0.4), ay + 3 * u * std::sin(m.arm + i * 0.4));
            cv.stroke(k_bone, 0.8 * u);
        }
    }
    cv.save();
    cv.translate(ax, ay);
    draw_weapon(cv, weapon, c, m.arm, u, pose);
    cv.restore();
    if (!side) draw_shield(cv, shield, c, -bw * 1.1, -hip - 7 * u, u);
    cv.restore();
}

void draw_beast(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, const Motion& m, double u) {
    const double len = 14 * u, hip = 9 * u;
    const bool side = pose.facing == Facing::side;
    cv.save();
    cv.translate(0, -m.bob * u * 0.6);
    if (side) {
        for (const double x : {-len * 0.7, len * 0.6}) {
            for (const double s : {-1.0, 1.0}) {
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
        cv.ellipse(0, -hip - 4 * u, len, 6.5 * u);
        cv.stroke(shade(c.skin, 0.4), 0.9 * u);
        draw_head(cv, unit, c, len + 2 * u, -hip - 9 * u, 5.5 * u, Facing::side, u);
    } else {
        draw_legs(cv, c, hip, m.swing * 0.3, 4 * u, u, 3);
        cv.ellipse(0, -hip - 5 * u, 8 * u, 8.5 * u);
        cv.fill_edged(c.skin, shade(c.skin, 0.4), 0.9 * u);
        draw_head(cv, unit, c, 0, pose.facing == Facing::front ? -hip - 8 * u : -hip - 13 * u, 5.5 * u, pose.facing, u);
    }
    cv.restore();
}

void draw_bird(Canvas& cv, const Look& unit, const UnitColours& c, const Pose& pose, double u) {
    const double flap = std::sin(pose.t * 2 * k_pi * (pose.action == Action::idle ? 1 : 2));
    const double hover = -22 * u - flap * 2 * u;
    cv.ellipse(0, -1 * u, 7 * u, 2 * u);
    cv.fill(with_alpha(k_ink, 0.25));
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
        const double a = m.arm + s;
        cv.polyline({{5 * u, -23 * u}, {5 * u + std::sin(a) * 7 * u, -23 * u + std::cos(a) * 5 * u},
                     {5 * u + std::sin(a + 1.2) * 11 * u, -23 * u + std::cos(a + 1.2) * 9 * u}},
                    shade(c.skin, 1.2), 1.5 * u);
    }
    draw_head(cv, unit, c, 7 * u, -30 * u, 4 * u, pose.facing, u);
}

void draw_unit(Canvas& cv, const FigureBook& book, const Look& unit, const Pose& pose, double gx, double gy, double u) {
    const UnitColours c = unit_colours(book, unit);
    const Motion m = motion_of(pose);
    const std::string_view body = unit.word("body", "humanoid");
    u *= unit.number("size", 1.0);
    cv.push_layer();
    cv.save();
    cv.translate(gx, gy);
    if (body != "bird") {
        cv.ellipse(0, 0, 10 * u, 3 * u);
        cv.fill(with_alpha(k_ink, 0.3 * (1 - m.fall)));
    }
    // Falls backwards about the feet.
    cv.rotate(-m.fall * k_pi / 2 * 0.95);
    if (body == "beast") draw_beast(cv, unit, c, pose, m, u);
    else if (body == "horse_rider") {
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
    if (m.flash > 0) cv.tint(with_alpha({1, 0.85, 0.8, 1}, m.flash));
    cv.pop_layer(m.alpha);
}

// ---------------------------------------------------------------- towers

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
            const double a = -k_pi / 2 + i * k_pi / n, rr = i % 2 ? r * (emblem == "star" ? 0.4 : 0.6) : r * 0.95;
            p.emplace_back(x + std::cos(a) * rr, y + std::sin(a) * rr);
        }
        cv.polygon(p);
        cv.fill(col);
    } else if (emblem == "sword" || emblem == "hammer" || emblem == "cross") {
        cv.move_to(x, y - r * 0.9);
        cv.line_to(x, y + r * 0.9);
        cv.stroke(col, r * 0.25, false);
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

void draw_bricks(Canvas& cv, double x, double y, double w, double h, const Colour& wall, double u) {
    cv.rect(x, y, w, h);
    cv.fill_linear(x, 0, x + w, 0, shade(wall, 1.15), shade(wall, 0.78));
    const Colour line = with_alpha(shade(wall, 0.55), 0.6);
    const double bh = 5 * u;
    int row = 0;
    for (double yy = y + bh; yy < y + h - 0.5; yy += bh, ++row) {
        cv.move_to(x, yy);
        cv.line_to(x + w, yy);
        cv.stroke(line, 0.5 * u, false);
        for (double xx = x + (row % 2 ? 4 : 8) * u; xx < x + w; xx += 8 * u) {
            cv.move_to(xx, yy);
            cv.line_to(xx, std::min(y + h, yy + bh));
            cv.stroke(line, 0.5 * u, false);
        }
    }
    cv.rect(x, y, w, h);
    cv.stroke(shade(wall, 0.4), 0.9 * u, false);
}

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

void draw_tower(Canvas& cv, const Look& t, int level, double gx, double gy, double u, double phase) {
    const std::string_view shape = t.word("shape", "keep");
    const Colour wall = t.colour("wall", {0.62, 0.6, 0.56, 1});
    const Colour roof = t.colour("roof", {0.6, 0.2, 0.15, 1});
    const Colour trim = t.colour("trim", {0.85, 0.7, 0.25, 1});
    const std::string_view emblem = t.word("emblem", "none");
    const double g = 0.8 + 0.1 * level;  // grows by level
    const double w = 24 * u * (0.9 + 0.05 * level), h = 26 * u * g;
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
        cv.rect(-w * 0.62, -h - 6 * u, w * 1.24, 6 * u);
        cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.8 * u);
        for (int i = 0; i < 4; ++i) {
            cv.rect(-w * 0.62 + i * w * 0.36, -h - 10 * u, w * 0.16, 4 * u);
            cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.6 * u);
        }
        if (shape == "treehouse") {
            for (int i = 0; i < 3 + level; ++i) {
                const double a = i * 2.1;
                cv.ellipse(std::cos(a) * w * 0.55, -h - 16 * u + std::sin(a) * 5 * u, 9 * u, 7 * u);
                cv.fill_edged(shade(roof, 1.0 + 0.05 * (i % 3)), shade(roof, 0.5), 0.7 * u);
            }
        } else if (level >= 2) {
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
        cv.polygon({{-w * 0.52, -h}, {w * 0.52, -h}, {w * 0.05, -h - rh}, {-w * 0.05, -h - rh}});
        cv.fill_linear(-w * 0.5, 0, w * 0.5, 0, shade(roof, 1.2), shade(roof, 0.7));
        cv.ellipse(0, -h - rh - 2 * u, 2.5 * u + level * 0.4 * u, 2.5 * u + level * 0.4 * u);
        cv.fill_radial(0, -h - rh - 2 * u, 0, 4 * u + level * u, shade(trim, 1.5), with_alpha(trim, 0.2));
        for (int i = 0; i < 2; ++i) {
            cv.rounded_rect(-2 * u + (i ? 0 : 0), -h * (0.35 + 0.35 * i) - 4 * u, 4 * u, 7 * u, 2 * u);
            cv.fill(with_alpha(shade(trim, 1.3), 0.85));
        }
        draw_emblem(cv, emblem, 0, -h * 0.18 - 4 * u, 3.5 * u, trim);
    } else if (shape == "hall") {
        const double hw = w * 0.75, hh = h * 0.6;
        draw_bricks(cv, -hw, -hh, hw * 2, hh, wall, u);
        cv.polygon({{-hw - 3 * u, -hh}, {hw + 3 * u, -hh}, {0, -hh - (12 + 2 * level) * u}});
        cv.fill_edged(roof, shade(roof, 0.45), 0.9 * u);
        // The door the soldiers come out of, and the banner over it.
        cv.move_to(-5 * u, 0);
        cv.line_to(-5 * u, -9 * u);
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
            cv.rect(-fw + i * fw * 0.45, -fh - 4 * u, fw * 0.2, 4 * u);
            cv.fill_edged(shade(wall, 0.9), shade(wall, 0.4), 0.6 * u);
        }
        // The gun or arm on top, bigger by level.
        cv.save();
        cv.translate(0, -fh - 5 * u);
        cv.rotate(-0.5);
        cv.rounded_rect(-2 * u, -4 * u * (1 + level * 0.12), (16 + level * 2) * u, 8 * u * (1 + level * 0.12), 3 * u);
        cv.fill_linear(0, -5 * u, 0, 5 * u, shade(roof, 1.3), shade(roof, 0.6));
        cv.restore();
        cv.ellipse(0, -fh - 5 * u, 5 * u, 5 * u);
        cv.fill_edged(shade(roof, 0.8), k_ink, 0.6 * u);
        draw_emblem(cv, emblem, 0, -fh * 0.5, 3.5 * u, trim);
    } else if (shape == "dome") {
        draw_bricks(cv, -w * 0.5, -h * 0.7, w, h * 0.7, wall, u);
        cv.move_to(-w * 0.55, -h * 0.7);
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
        cv.rect(ww * 0.35, -wh - 9 * u - level * 3 * u, 5 * u, 9 * u + level * 3 * u);
        cv.fill_edged(shade(wall, 0.7), shade(wall, 0.35), 0.6 * u);
        const double puff = 2 + phase * 3;
        cv.ellipse(ww * 0.35 + 2.5 * u, -wh - 12 * u - level * 3 * u - puff * u, puff * u, puff * u);
        cv.fill(with_alpha({0.85, 0.85, 0.85, 1}, 0.6 * (1 - phase)));
        draw_emblem(cv, emblem, -ww * 0.3, -wh * 0.5, 4 * u, trim);
    }
    // Level marks: gold studs, one per level.
    for (int i = 0; i < level; ++i) {
        cv.ellipse((i - (level - 1) / 2.0) * 4.5 * u, -2.5 * u, 1.6 * u, 1.6 * u);
        cv.fill_edged(trim, shade(trim, 0.4), 0.4 * u);
    }
    if (level >= 4) draw_flag(cv, w * 0.55, -h * 0.7, 14 * u, trim, u, wave);
    cv.restore();
}

// ---------------------------------------------------------------- shots, effects, objects

void draw_shot(Canvas& cv, const Look& s, double cx, double cy, double u, double phase) {
    const std::string_view shape = s.word("shape", "orb");
    const Colour col = s.colour("colour", {0.9, 0.8, 0.5, 1});
    const Colour glow = s.colour("glow", with_alpha(col, 0.5));
    const double len = s.number("length", 1.0) * 9 * u;
    cv.save();
    cv.translate(cx, cy);
    if (shape == "arrow" || shape == "bolt" || shape == "spear") {
        const double t = shape == "bolt" ? 1.6 * u : 0.9 * u;
        cv.move_to(-len, 0);
        cv.line_to(len * 0.7, 0);
        cv.stroke(col, t * 1.4, false);
        cv.polygon({{len * 0.6, -2 * u}, {len, 0}, {len * 0.6, 2 * u}});
        cv.fill(shade(col, 1.35));
        if (shape == "arrow") {
            cv.polygon({{-len, 0}, {-len - 2.5 * u, -2.2 * u}, {-len + 3 * u, 0}, {-len - 2.5 * u, 2.2 * u}});
            cv.fill(glow);
        }
    } else if (shape == "bomb" || shape == "rock") {
        cv.rotate(phase * 2 * k_pi);
        if (shape == "bomb") {
            cv.ellipse(0, 0, 6 * u, 6 * u);
            cv.fill_radial(-2 * u, -2 * u, 0, 8 * u, shade(col, 1.6), col);
            cv.move_to(3 * u, -4 * u);
            cv.line_to(5 * u, -7 * u);
            cv.stroke({0.7, 0.55, 0.3, 1}, 1.2 * u);
            cv.ellipse(5 * u, -7.5 * u, 1.8 * u, 1.8 * u);
            cv.fill(glow);
        } else {
            cv.polygon({{-6 * u, -2 * u}, {-3 * u, -6 * u}, {3 * u, -5.5 * u}, {6.5 * u, -1 * u}, {4 * u, 5 * u}, {-3 * u, 5.5 * u}});
            cv.fill_edged(col, shade(col, 0.45), 0.8 * u);
        }
    } else if (shape == "fireball" || shape == "orb" || shape == "bullet") {
        const double r = (shape == "bullet" ? 3 : shape == "orb" ? 5.5 : 6.5) * u;
        if (shape == "fireball") {
            cv.move_to(-r * 2.6, 0);
            cv.curve_to(-r, -r * 1.3, r * 0.5, -r, r, 0);
            cv.curve_to(r * 0.5, r, -r, r * 1.3, -r * 2.6, 0);
            cv.fill_linear(-r * 2.6, 0, r, 0, with_alpha(glow, 0), glow);
        }
        cv.ellipse(0, 0, r * 1.6, r * 1.6);
        cv.fill_radial(0, 0, r * 0.3, r * 1.6, with_alpha(glow, 0.8), with_alpha(glow, 0));
        cv.ellipse(0, 0, r, r);
        cv.fill_radial(-r * 0.3, -r * 0.3, 0, r * 1.2, shade(col, 1.7), col);
    } else if (shape == "ray") {
        const double w = cv.width();
        cv.rect(-w / 2, -3.5 * u, w, 7 * u);
        cv.fill_linear(0, -3.5 * u, 0, 3.5 * u, with_alpha(glow, 0), with_alpha(glow, 0));
        for (const double k : {3.5, 2.0, 0.8}) {
            cv.rounded_rect(-w / 2, -k * u, w, k * 2 * u, k * u);
            cv.fill(k < 1 ? with_alpha(k_white, 0.95) : with_alpha(k > 3 ? glow : col, k > 3 ? 0.45 : 0.8));
        }
    } else if (shape == "blade") {
        cv.rotate(phase * 2 * k_pi);
        for (int i = 0; i < 2; ++i) {
            cv.rotate(k_pi);
            cv.polygon({{0, -1 * u}, {7 * u, -3 * u}, {6 * u, 2 * u}, {0, 1 * u}});
            cv.fill_edged(col, shade(col, 0.45), 0.6 * u);
        }
        cv.ellipse(0, 0, 1.5 * u, 1.5 * u);
        cv.fill(glow);
    }
    cv.restore();
}

void draw_effect(Canvas& cv, const Look& e, double cx, double cy, double phase, std::uint32_t seed) {
    const std::string_view shape = e.word("shape", "spark");
    const Colour col = e.colour("colour", {1, 0.8, 0.4, 1});
    const Colour glow = e.colour("glow", with_alpha(col, 0.5));
    const double r = std::min(cv.width(), cv.height()) * 0.45;
    const double fade = 1 - phase * 0.8;
    Dice dice{seed};
    cv.save();
    cv.translate(cx, cy);
    if (shape == "burst") {
        const double g = 0.35 + 0.65 * ease(phase);
        cv.ellipse(0, 0, r * g, r * g * 0.9);
        cv.fill_radial(0, 0, 0, r * g, with_alpha(shade(col, 1.6), fade), with_alpha(glow, 0));
        cv.ellipse(0, 0, r * g * 0.95, r * g * 0.85);
        cv.stroke(with_alpha(col, fade * 0.7), std::max(1.0, r * 0.08 * (1 - phase)));
        for (int i = 0; i < 7; ++i) {
            const double a = dice.next() * 2 * k_pi, d = r * g * (0.5 + 0.5 * dice.next());
            cv.ellipse(std::cos(a) * d, std::sin(a) * d * 0.8, r * 0.12 * (1 - phase) + 0.5, r * 0.12 * (1 - phase) + 0.5);
            cv.fill(with_alpha(shade(col, 0.7), fade));
        }
    } else if (shape == "spark" || shape == "zap") {
        const int n = 8;
        for (int i = 0; i < n; ++i) {
            const double a = i * 2 * k_pi / n + dice.next() * 0.4;
            const double d0 = r * 0.15 * (1 + phase), d1 = r * (0.45 + 0.5 * dice.next()) * (0.6 + 0.4 * phase);
            if (shape == "zap") {
                const double mid = (d0 + d1) / 2;
                cv.polyline({{std::cos(a) * d0, std::sin(a) * d0}, {std::cos(a + 0.3) * mid, std::sin(a + 0.3) * mid},
                             {std::cos(a) * d1, std::sin(a) * d1}},
                            with_alpha(col, fade), std::max(1.0, r * 0.07));
            } else {
                cv.move_to(std::cos(a) * d0, std::sin(a) * d0);
                cv.line_to(std::cos(a) * d1, std::sin(a) * d1);
                cv.stroke(with_alpha(col, fade), std::max(1.0, r * 0.08 * (1 - phase * 0.5)));
            }
        }
        cv.ellipse(0, 0, r * 0.3, r * 0.3);
        cv.fill_radial(0, 0, 0, r * 0.3, with_alpha(k_white, fade), with_alpha(glow, 0));
    } else if (shape == "splat") {
        const double g = 0.5 + 0.5 * ease(std::min(1.0, phase * 2));
        for (int i = 0; i < 9; ++i) {
            const double a = dice.next() * 2 * k_pi, d = r * g * 0.6 * dice.next(), s = r * (0.12 + 0.2 * dice.next()) * g;
            cv.ellipse(std::cos(a) * d, std::sin(a) * d * 0.6, s, s * 0.8);
            cv.fill(with_alpha(col, fade));
        }
        cv.ellipse(0, 0, r * 0.35 * g, r * 0.25 * g);
        cv.fill(with_alpha(shade(col, 0.8), fade));
    } else if (shape == "ring") {
        // A soft ring: the aura round a unit or a place.
        const double pulse = 1 + 0.06 * std::sin(phase * 2 * k_pi);
        cv.ellipse(0, 0, r * pulse, r * 0.6 * pulse);
        cv.fill_radial(0, 0, r * 0.55, r * pulse, with_alpha(glow, 0), with_alpha(col, 0.55));
        cv.ellipse(0, 0, r * 0.92 * pulse, r * 0.55 * pulse);
        cv.stroke(with_alpha(shade(col, 1.3), 0.7), std::max(1.0, r * 0.05));
    } else if (shape == "smoke" || shape == "cloud") {
        for (int i = 0; i < 6; ++i) {
            const double a = dice.next() * 2 * k_pi, d = r * 0.35 * dice.next() * (1 + phase);
            const double s = r * (0.3 + 0.15 * dice.next()) * (0.7 + 0.5 * phase);
            cv.ellipse(std::cos(a) * d, std::sin(a) * d * 0.7 - phase * r * 0.2, s, s);
            cv.fill_radial(std::cos(a) * d, std::sin(a) * d * 0.7 - phase * r * 0.2, 0, s, with_alpha(col, 0.7 * fade), with_alpha(col, 0));
        }
    } else if (shape == "mark" || shape == "shadow") {
        const double a = shape == "shadow" ? 0.45 : 0.6;
        cv.ellipse(0, 0, r, r * 0.5);
        cv.fill_radial(0, 0, r * 0.2, r, with_alpha(col, a), with_alpha(col, 0));
        if (shape == "mark") {
            for (int i = 0; i < 5; ++i) {
                const double ang = dice.next() * 2 * k_pi;
                cv.move_to(std::cos(ang) * r * 0.2, std::sin(ang) * r * 0.1);
                cv.line_to(std::cos(ang) * r * 0.75, std::sin(ang) * r * 0.38);
                cv.stroke(with_alpha(shade(col, 0.6), 0.5), std::max(1.0, r * 0.05));
            }
        }
    } else if (shape == "trail") {
        cv.move_to(-r, 0);
        cv.curve_to(-r * 0.3, -r * 0.25, r * 0.4, -r * 0.2, r, 0);
        cv.curve_to(r * 0.4, r * 0.2, -r * 0.3, r * 0.25, -r, 0);
        cv.fill_linear(-r, 0, r, 0, with_alpha(glow, 0), with_alpha(col, 0.8 * fade));
    } else if (shape == "dot") {
        cv.ellipse(0, 0, r * 0.5, r * 0.5);
        cv.fill_radial(0, 0, 0, r * 0.5, with_alpha(shade(col, 1.5), fade), with_alpha(col, 0));
    } else if (shape == "flame") {
        for (int i = 0; i < 3; ++i) {
            const double k = 1 - i * 0.3, sway = std::sin(phase * 2 * k_pi + i) * r * 0.12;
            cv.move_to(-r * 0.5 * k, r * 0.5);
            cv.curve_to(-r * 0.6 * k, -r * 0.1, sway, -r * 0.4 * k, sway, -r * 0.9 * k);
            cv.curve_to(sway, -r * 0.4 * k, r * 0.6 * k, -r * 0.1, r * 0.5 * k, r * 0.5);
            cv.close();
            cv.fill(i == 0 ? with_alpha(glow, 0.85) : i == 1 ? col : shade(col, 1.6));
        }
    } else if (shape == "cross") {
        cv.ellipse(0, 0, r * 0.8, r * 0.8);
        cv.fill_radial(0, 0, 0, r * 0.8, with_alpha(glow, 0.6 * fade), with_alpha(glow, 0));
        cv.rect(-r * 0.12, -r * 0.45, r * 0.24, r * 0.9);
        cv.fill(with_alpha(col, fade));
        cv.rect(-r * 0.45, -r * 0.12, r * 0.9, r * 0.24);
        cv.fill(with_alpha(col, fade));
    } else if (shape == "shard") {
        for (int i = 0; i < 5; ++i) {
            const double a = -k_pi / 2 + (i - 2) * 0.45, l = r * (0.5 + 0.35 * dice.next());
            cv.save();
            cv.rotate(a + k_pi / 2);
            cv.polygon({{-r * 0.1, 0}, {0, -l}, {r * 0.1, 0}});
            cv.fill_edged(with_alpha(col, 0.9 * fade), with_alpha(shade(col, 0.6), fade), 0.8);
            cv.restore();
        }
    }
    cv.restore();
}

void draw_object(Canvas& cv, const Look& o, double gx, double gy, double u, double phase, std::uint32_t seed) {
    const std::string_view shape = o.word("shape", "rock");
    const Colour col = o.colour("colour", {0.6, 0.55, 0.5, 1});
    const Colour trim = o.colour("trim", shade(col, 0.5));
    const Colour edge = shade(col, 0.4);
    Dice dice{seed};
    cv.save();
    cv.translate(gx, gy);
    if (shape == "plinth") {
        // A raised stone ring with a dirt top: where a tower goes.
        cv.ellipse(0, 2 * u, 26 * u, 11 * u);
        cv.fill(with_alpha(k_ink, 0.3));
        cv.ellipse(0, 0, 24 * u, 10 * u);
        cv.fill_edged(shade(col, 0.8), edge, 1 * u);
        cv.ellipse(0, -3 * u, 24 * u, 10 * u);
        cv.fill_linear(0, -13 * u, 0, 7 * u, shade(col, 1.2), shade(col, 0.85));
        cv.ellipse(0, -3 * u, 24 * u, 10 * u);
        cv.stroke(edge, 1 * u);
        for (int i = 0; i < 10; ++i) {
            const double a = i * k_pi / 5;
            cv.move_to(std::cos(a) * 24 * u, -3 * u + std::sin(a) * 10 * u);
            cv.line_to(std::cos(a) * 17 * u, -3 * u + std::sin(a) * 7 * u);
            cv.stroke(with_alpha(edge, 0.6), 0.7 * u);
        }
        cv.ellipse(0, -3 * u, 17 * u, 7 * u);
        cv.fill(trim);
    } else if (shape == "door" || shape == "gate") {
        const double w = (shape == "gate" ? 16 : 8) * u, h = (shape == "gate" ? 22 : 14) * u;
        const double open = std::sin(phase * k_pi);
        cv.move_to(-w, 0);
        cv.line_to(-w, -h + w);
        cv.arc(0, -h + w, w, k_pi, 2 * k_pi);
        cv.line_to(w, 0);
        cv.close();
        cv.fill(k_ink);
        cv.rect(-w, -h, w * 2 * (1 - open * 0.8), h);
        cv.fill_edged(col, edge, 0.8 * u);
        for (int i = 1; i < 4; ++i) {
            cv.move_to(-w + i * w * 0.5 * (1 - open * 0.8), -h);
            cv.line_to(-w + i * w * 0.5 * (1 - open * 0.8), 0);
            cv.stroke(edge, 0.6 * u);
        }
        cv.rect(-w, -h * 0.7, w * 2 * (1 - open * 0.8), 1.5 * u);
        cv.fill(trim);
    } else if (shape == "flag") {
        draw_flag(cv, 0, 0, 22 * u, col, u, std::sin(phase * 2 * k_pi) * 2 * u);
    } else if (shape == "wall" || shape == "pillar") {
        const double w = (shape == "wall" ? 22 : 6) * u, h = (shape == "wall" ? 14 : 26) * u;
        draw_bricks(cv, -w, -h, w * 2, h, col, u);
    } else if (shape == "bell") {
        cv.move_to(0, -30 * u);
        cv.line_to(0, -26 * u);
        cv.stroke(edge, 1.5 * u);
        cv.move_to(-9 * u, -6 * u);
        cv.curve_to(-8 * u, -20 * u, -5 * u, -27 * u, 0, -27 * u);
        cv.curve_to(5 * u, -27 * u, 8 * u, -20 * u, 9 * u, -6 * u);
        cv.close();
        cv.fill_linear(-9 * u, 0, 9 * u, 0, shade(col, 1.4), shade(col, 0.7));
        cv.ellipse(std::sin(phase * 2 * k_pi) * 3 * u, -5 * u, 2 * u, 2 * u);
        cv.fill(edge);
    } else if (shape == "cart" || shape == "boat") {
        cv.polygon({{-16 * u, -14 * u}, {16 * u, -14 * u}, {13 * u, -5 * u}, {-13 * u, -5 * u}});
        cv.fill_edged(col, edge, 0.9 * u);
        if (shape == "cart") {
            for (const double x : {-9.0, 9.0}) {
                cv.ellipse(x * u, -4 * u, 4.5 * u, 4.5 * u);
                cv.fill_edged(trim, edge, 0.9 * u);
                cv.save();
                cv.translate(x * u, -4 * u);
                cv.rotate(phase * 2 * k_pi);
                cv.move_to(-4 * u, 0);
                cv.line_to(4 * u, 0);
                cv.stroke(edge, 0.7 * u);
                cv.restore();
            }
        }
    } else if (shape == "cauldron") {
        cv.ellipse(0, -9 * u, 11 * u, 9 * u);
        cv.fill_edged(col, edge, 0.9 * u);
        cv.ellipse(0, -16 * u, 10 * u, 3 * u);
        cv.fill(trim);
        for (int i = 0; i < 3; ++i) {
            const double p = std::fmod(phase + i / 3.0, 1.0);
            cv.ellipse((i - 1) * 4 * u, -18 * u - p * 10 * u, (1 + p * 2) * u, (1 + p * 2) * u);
            cv.fill(with_alpha(shade(trim, 1.3), 1 - p));
        }
    } else if (shape == "tree") {
        cv.rect(-2.5 * u, -14 * u, 5 * u, 14 * u);
        cv.fill({0.4, 0.27, 0.15, 1});
        for (int i = 0; i < 5; ++i) {
            cv.ellipse((dice.next() - 0.5) * 14 * u, -20 * u - dice.next() * 10 * u, 8 * u, 7 * u);
            cv.fill_edged(shade(col, 0.85 + 0.3 * dice.next()), edge, 0.7 * u);
        }
    } else if (shape == "house") {
        draw_bricks(cv, -14 * u, -14 * u, 28 * u, 14 * u, col, u);
        cv.polygon({{-17 * u, -14 * u}, {17 * u, -14 * u}, {0, -27 * u}});
        cv.fill_edged(trim, shade(trim, 0.45), 0.9 * u);
        cv.rect(-3 * u, -9 * u, 6 * u, 9 * u);
        cv.fill(shade(col, 0.35));
    } else if (shape == "crate" || shape == "book") {
        cv.rect(-8 * u, -14 * u, 16 * u, 14 * u);
        cv.fill_edged(col, edge, 0.9 * u);
        cv.move_to(-8 * u, -14 * u);
        cv.line_to(8 * u, 0);
        cv.stroke(trim, 1.2 * u);
    } else if (shape == "statue") {
        cv.rect(-7 * u, -6 * u, 14 * u, 6 * u);
        cv.fill_edged(shade(col, 0.85), edge, 0.8 * u);
        cv.ellipse(0, -16 * u, 5 * u, 9 * u);
        cv.fill_edged(col, edge, 0.8 * u);
        cv.ellipse(0, -28 * u, 4 * u, 4 * u);
        cv.fill_edged(col, edge, 0.8 * u);
    } else if (shape == "portal" || shape == "cage") {
        cv.ellipse(0, -14 * u, 11 * u, 14 * u);
        if (shape == "portal") {
            cv.fill_radial(0, -14 * u, 0, 14 * u, with_alpha(shade(col, 1.6), 0.9), with_alpha(col, 0.3));
            cv.ellipse(0, -14 * u, 11 * u, 14 * u);
            cv.stroke(trim, 2 * u);
        } else {
            cv.stroke(trim, 1.5 * u);
            for (int i = -2; i <= 2; ++i) {
                cv.move_to(i * 4 * u, -27 * u);
                cv.line_to(i * 4 * u, -1 * u);
                cv.stroke(trim, 1 * u);
            }
        }
    } else if (shape == "animal") {
        const double bob = std::sin(phase * 2 * k_pi) * u;
        for (const double x : {-7.0, 6.0}) {
            cv.move_to(x * u, -6 * u);
            cv.line_to(x * u, 0);
            cv.stroke(edge, 2 * u);
        }
        cv.ellipse(0, -10 * u + bob, 11 * u, 6 * u);
        cv.fill_edged(col, edge, 0.8 * u);
        cv.ellipse(12 * u, -14 * u + bob, 4.5 * u, 3.5 * u);
        cv.fill_edged(trim, edge, 0.8 * u);
        cv.ellipse(13.5 * u, -15 * u + bob, 0.8 * u, 0.8 * u);
        cv.fill(k_ink);
    } else if (shape == "egg") {
        cv.ellipse(0, -9 * u, 7 * u, 9 * u);
        cv.fill_radial(-2 * u, -12 * u, 0, 10 * u, shade(col, 1.4), col);
        cv.ellipse(0, -9 * u, 7 * u, 9 * u);
        cv.stroke(edge, 0.8 * u);
    } else {  // rock
        cv.polygon({{-12 * u, 0}, {-10 * u, -8 * u}, {-3 * u, -13 * u}, {6 * u, -11 * u}, {12 * u, -4 * u}, {11 * u, 0}});
        cv.fill_edged(col, edge, 0.9 * u);
    }
    cv.restore();
}

// ---------------------------------------------------------------- GUI

// The state a button image shows: 0 normal, 1 over, 2 pressed, 3 disabled.
int button_state(std::string_view lname, int frame) {
    if (has(lname, "disabled") || has(lname, "_off") || has(lname, "locked")) return 3;
    if (has(lname, "click") || has(lname, "press") || has(lname, "down")) return 2;
    if (has(lname, "hover") || has(lname, "over") || has(lname, "focus")) return 1;
    std::size_t n = lname.size();
    if (frame == 0 && n > 5 && lname[n - 5] == '_' && std::all_of(lname.end() - 4, lname.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        frame = std::stoi(std::string(lname.substr(n - 4)));
    return frame >= 2 && frame <= 4 ? frame - 1 : 0;
}

void draw_symbol(Canvas& cv, std::string_view symbol, double cx, double cy, double r, const Colour& col) {
    const Colour edge = shade(col, 0.35);
    const double lw = std::max(1.0, r * 0.12);
    if (symbol == "heart") {
        cv.move_to(cx, cy + r * 0.8);
        cv.curve_to(cx - r * 1.2, cy - r * 0.1, cx - r * 0.6, cy - r * 1.0, cx, cy - r * 0.35);
        cv.curve_to(cx + r * 0.6, cy - r * 1.0, cx + r * 1.2, cy - r * 0.1, cx, cy + r * 0.8);
        cv.fill_edged(col, edge, lw);
    } else if (symbol == "coin") {
        cv.ellipse(cx, cy, r * 0.8, r * 0.8);
        cv.fill_radial(cx - r * 0.3, cy - r * 0.3, 0, r, shade(col, 1.5), col);
        cv.ellipse(cx, cy, r * 0.8, r * 0.8);
        cv.stroke(edge, lw);
        cv.ellipse(cx, cy, r * 0.5, r * 0.5);
        cv.stroke(with_alpha(edge, 0.6), lw * 0.7);
    } else if (symbol == "skull") {
        cv.ellipse(cx, cy - r * 0.15, r * 0.7, r * 0.62);
        cv.fill_edged(col, edge, lw);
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
                const double a = -k_pi / 2 + i * k_pi / 5, rr = i % 2 ? r * 0.4 : r * 0.95;
                p.emplace_back(cx + std::cos(a) * rr, cy + std::sin(a) * rr);
            }
        } else {
            p = {{cx - r * 0.8, cy - r * 0.25}, {cx - r * 0.4, cy - r * 0.7}, {cx + r * 0.4, cy - r * 0.7}, {cx + r * 0.8, cy - r * 0.25}, {cx, cy + r * 0.85}};
        }
        cv.polygon(p);
        cv.fill_edged(col, edge, lw);
        if (symbol == "gem") {
            cv.polyline({{cx - r * 0.8, cy - r * 0.25}, {cx + r * 0.8, cy - r * 0.25}}, with_alpha(k_white, 0.6), lw * 0.6);
        }
    } else if (symbol == "lock") {
        cv.rounded_rect(cx - r * 0.6, cy - r * 0.1, r * 1.2, r * 0.9, r * 0.15);
        cv.fill_edged(col, edge, lw);
        cv.arc(cx, cy - r * 0.15, r * 0.38, k_pi, 2 * k_pi);
        cv.stroke(col, lw * 1.6);
    } else if (symbol == "upgrade" || symbol == "play" || symbol == "speed") {
        if (symbol == "upgrade") cv.polygon({{cx, cy - r * 0.85}, {cx + r * 0.75, cy}, {cx + r * 0.3, cy}, {cx + r * 0.3, cy + r * 0.8}, {cx - r * 0.3, cy + r * 0.8}, {cx - r * 0.3, cy}, {cx - r * 0.75, cy}});
        else cv.polygon({{cx - r * 0.5, cy - r * 0.7}, {cx + r * 0.7, cy}, {cx - r * 0.5, cy + r * 0.7}});
        cv.fill_edged(col, edge, lw);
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
        UnitColours c;
        c.metal = col;
        c.trim = shade(col, 0.7);
        c.cloth = col;
        Pose p;
        p.action = Action::cast;
        p.t = 0.5;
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
        const double ex = cx + std::cos(-k_pi * 0.35) * r * 0.55, ey = cy + std::sin(-k_pi * 0.35) * r * 0.55;
        cv.polygon({{ex - r * 0.35, ey - r * 0.05}, {ex + r * 0.2, ey - r * 0.35}, {ex + r * 0.12, ey + r * 0.3}});
        cv.fill(col);
    } else {  // dot
        cv.ellipse(cx, cy, r * 0.45, r * 0.45);
        cv.fill_edged(col, edge, lw);
    }
}

// A panel face over the whole of (x, y, w, h).
void draw_panel(Canvas& cv, double x, double y, double w, double h, const Colour& face, const Colour& edge, int state,
                bool hollow) {
    const double r = std::min({w, h, 40.0}) * 0.22;
    const double lw = std::max(1.0, std::min(w, h) * 0.05);
    Colour f = face;
    if (state == 1) f = shade(face, 1.2);
    if (state == 2) f = shade(face, 0.8);
    if (state == 3) f = mix(face, {0.45, 0.45, 0.45, face.a}, 0.75);
    cv.rounded_rect(x + lw / 2, y + lw / 2, w - lw, h - lw, r);
    if (hollow) {
        cv.stroke(edge, lw * 1.4);
        return;
    }
    if (state == 2) cv.fill_linear(0, y, 0, y + h, shade(f, 0.85), shade(f, 1.1));
    else cv.fill_linear(0, y, 0, y + h, shade(f, 1.18), shade(f, 0.82));
    cv.rounded_rect(x + lw / 2, y + lw / 2, w - lw, h - lw, r);
    cv.stroke(state == 3 ? mix(edge, {0.3, 0.3, 0.3, 1}, 0.7) : edge, lw);
    if (h > 8 && w > 8) {
        cv.rounded_rect(x + lw * 1.8, y + lw * 1.8, w - lw * 3.6, h - lw * 3.6, std::max(0.0, r - lw));
        cv.stroke(with_alpha(shade(f, 1.5), 0.35), std::max(0.6, lw * 0.5));
    }
}

// Nine-slice pieces ("..._lt" ... "..._rb"): the part of a panel three pieces wide.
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

void draw_gui(Canvas& cv, const FigureBook& book, const Look& look, const ArtImage& image) {
    const std::string lname = ascii_lower(image.name);
    const double w = cv.width(), h = cv.height();
    if (look.kind == "icon") {
        const Colour back = look.colour("back", {0.22, 0.2, 0.26, 0.95});
        const double r = std::min(w, h) * 0.46;
        const int state = button_state(lname, image.frame);
        cv.ellipse(w / 2, h / 2, r, r);
        cv.fill_radial(w / 2, h / 2 - r * 0.3, 0, r * 1.2, shade(back, state == 1 ? 1.5 : 1.25), shade(back, state == 2 ? 0.6 : 0.85));
        cv.ellipse(w / 2, h / 2, r * 0.96, r * 0.96);
        cv.stroke(shade(look.colour("colour", {0.9, 0.8, 0.4, 1}), 0.6), std::max(1.0, r * 0.08));
        Colour col = look.colour("colour", {0.95, 0.85, 0.4, 1});
        if (state == 3) col = mix(col, {0.5, 0.5, 0.5, 1}, 0.8);
        draw_symbol(cv, look.word("symbol", "dot"), w / 2, h / 2, r * 0.72, col);
        return;
    }
    const std::string_view shape = look.word("shape", "panel");
    const Colour face = look.colour("face", {0.45, 0.33, 0.22, 0.96});
    const Colour edge = look.colour("edge", {0.2, 0.13, 0.08, 1});
    int col = 0, row = 0;
    if (slice_of(lname, col, row)) {
        cv.save();
        cv.translate(-col * w, -row * h);
        draw_panel(cv, 0, 0, w * 3, h * 3, face, edge, 0, false);
        cv.restore();
        return;
    }
    if (shape == "bar") {
        draw_panel(cv, 0, 0, w, h, face, edge, 0, false);
        return;
    }
    if (shape == "hud") {
        // The top plate with the icons beside its lives, gold and wave
        // counts (the layout's labels at 48,12 / 120,12 / 48,42 of 200 x 70).
        draw_panel(cv, 0, 0, w, h, face, edge, 0, false);
        const double sx = w / 200.0, sy = h / 70.0, r = 10 * std::min(sx, sy);
        const std::pair<const char*, std::pair<double, double>> icons[] = {
            {"icon.lives", {30, 24}}, {"icon.gold", {108, 24}}, {"icon.wave", {30, 54}}};
        for (const auto& [which, at] : icons) {
            if (const Look* icon = book.find(which))
                draw_symbol(cv, icon->word("symbol", "dot"), at.first * sx, at.second * sy, r, icon->colour("colour", k_white));
        }
        return;
    }
    if (shape == "slot") {
        cv.rounded_rect(w * 0.05, h * 0.05, w * 0.9, h * 0.9, std::min(w, h) * 0.2);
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
    draw_panel(cv, 0, 0, w, h, face, edge, shape == "button" ? button_state(lname, image.frame) : 0, shape == "frame");
}

// A portrait: the head and shoulders of a walking figure (a beast, bird or
// crawler whole), facing the viewer, over a backdrop in the frame. Where
// the figure's pixels lie is measured on a scratch drawing, so every body
// fits the same way.
void draw_bust(Canvas& cv, const FigureBook& book, const Look& unit, double x, double y, double w, double h) {
    const std::string_view body = unit.word("body", "humanoid");
    const bool whole = body == "beast" || body == "bird" || body == "spider" || body == "blob" || body == "insect";
    const Pose pose{Action::idle, whole ? Facing::side : Facing::front, 0};
    constexpr int k_side = 256;
    constexpr double k_u = 2.5, k_feet_x = k_side / 2.0, k_feet_y = k_side - 16.0;
    const double u0 = k_u / unit.number("size", 1.0);
    Canvas scratch(k_side, k_side);
    draw_unit(scratch, book, unit, pose, k_feet_x, k_feet_y, u0);
    const RgbaImage drawn = scratch.image();
    int x0 = k_side, y0 = k_side, x1 = 0, y1 = 0;
    for (int py = 0; py < drawn.h; ++py) {
        for (int px = 0; px < drawn.w; ++px) {
            if (drawn.at(px, py)[3] < 40) continue;
            x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        }
    }
    if (x1 <= x0 || y1 <= y0) return;
    // The part shown: a humanoid from the top of its head down a little
    // past the shoulders, about its middle; anything else whole.
    double cx = whole ? (x0 + x1) / 2.0 : k_feet_x, top = y0, ch = (y1 - y0) * (whole ? 1.15 : 0.5);
    if (whole) top -= (y1 - y0) * 0.08;
    const double s = whole ? std::min(w / ((x1 - x0) * 1.15), h / ch) : h / ch;
    cv.save();
    cv.rect(x, y, w, h);
    cv.clip();
    const double tx = x + w / 2 + (k_feet_x - cx) * s;
    const double ty = y + (whole ? (h - ch * s) / 2 : 0) + (k_feet_y - top) * s;
    draw_unit(cv, book, unit, pose, tx, ty, u0 * s);
    cv.restore();
}

// A portrait picture: a notification's round badge or a framed card, the
// figure inside.
void draw_portrait(Canvas& cv, const FigureBook& book, const Look& frame, const Look& unit, bool round) {
    const double w = cv.width(), h = cv.height();
    const Colour face = frame.colour("face", {0.29, 0.35, 0.48, 1});
    const Colour edge = frame.colour("edge", {0.88, 0.75, 0.31, 1});
    const Colour sky = mix(face, {0.75, 0.8, 0.9, 1}, 0.35);
    if (round) {
        const double r = std::min(w, h) * 0.46;
        cv.ellipse(w / 2, h / 2, r, r);
        cv.fill_radial(w / 2, h * 0.35, 0, r * 1.2, sky, shade(face, 0.6));
        cv.save();
        cv.ellipse(w / 2, h / 2, r * 0.9, r * 0.9);
        cv.clip();
        draw_bust(cv, book, unit, w / 2 - r * 0.9, h / 2 - r * 0.75, r * 1.8, r * 1.65);
        cv.restore();
        cv.ellipse(w / 2, h / 2, r * 0.93, r * 0.93);
        cv.stroke(edge, std::max(1.5, r * 0.1));
        return;
    }
    draw_panel(cv, 0, 0, w, h, shade(edge, 0.8), shade(edge, 0.4), 0, false);
    const double m = std::max(2.0, std::min(w, h) * 0.08);
    cv.rect(m, m, w - 2 * m, h - 2 * m);
    cv.fill_linear(0, m, 0, h - m, sky, shade(face, 0.7));
    draw_bust(cv, book, unit, m, m, w - 2 * m, h - 2 * m);
}

// ---------------------------------------------------------------- ground

int stage_number(std::string_view group) {
    const std::size_t at = group.find("stage");
    if (at == std::string_view::npos) return 0;
    int n = 0;
    for (std::size_t i = at + 5; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) n = n * 10 + (group[i] - '0');
    return n;
}

void draw_ground(Canvas& cv, const FigureBook& book, const ArtImage& image, const RoadLines& roads) {
    const int stage = stage_number(image.group);
    const Look* g = book.ground_for(stage);
    const Colour field = g ? g->colour("field", {0.35, 0.5, 0.25, 1}) : Colour{0.35, 0.5, 0.25, 1};
    const Colour speck = g ? g->colour("speck", shade(field, 1.2)) : shade(field, 1.2);
    const Colour road = g ? g->colour("road", {0.62, 0.5, 0.34, 1}) : Colour{0.62, 0.5, 0.34, 1};
    const Colour edge = g ? g->colour("edge", shade(road, 0.6)) : shade(road, 0.6);
    const std::string_view style = g ? g->word("style", "grass") : "grass";
    const double w = cv.width(), h = cv.height();
    cv.rect(0, 0, w, h);
    cv.fill_linear(0, 0, w, h, shade(field, 1.08), shade(field, 0.9));
    Dice dice{name_hash(image.name) ^ static_cast<std::uint32_t>(stage * 7919)};
    // Broad soft patches, then small marks of the ground's kind.
    for (int i = 0; i < 40; ++i) {
        const double x = dice.next() * w, y = dice.next() * h, r = 30 + dice.next() * 90;
        cv.ellipse(x, y, r, r * 0.6);
        cv.fill_radial(x, y, 0, r, with_alpha(dice.next() < 0.5 ? shade(field, 0.85) : shade(field, 1.12), 0.5), with_alpha(field, 0));
    }
    for (int i = 0; i < 900; ++i) {
        const double x = dice.next() * w, y = dice.next() * h, s = 1 + dice.next() * 2.5;
        if (style == "grass" || style == "swamp") {
            cv.move_to(x, y);
            cv.line_to(x - s * 0.6, y - s * 2);
            cv.move_to(x, y);
            cv.line_to(x + s * 0.6, y - s * 2.2);
            cv.stroke(with_alpha(speck, 0.55), 1.0);
        } else {
            cv.ellipse(x, y, s, s * 0.7);
            cv.fill(with_alpha(speck, 0.45));
        }
    }
    // The roads: an edge, the road, a worn middle, stones along it. The
    // image's bottom row is the world's y = 0.
    std::vector<Points> lines;
    for (const auto& line : roads) {
        Points p;
        for (const auto& [x, y] : line) p.emplace_back(x, h - 1 - y);
        lines.push_back(std::move(p));
    }
    for (const Points& p : lines) cv.polyline(p, with_alpha(edge, 0.9), 46);
    for (const Points& p : lines) cv.polyline(p, road, 38);
    for (const Points& p : lines) cv.polyline(p, with_alpha(shade(road, 1.12), 0.6), 18);
    for (const Points& p : lines) {
        for (std::size_t i = 1; i < p.size(); ++i) {
            const double dx = p[i].first - p[i - 1].first, dy = p[i].second - p[i - 1].second;
            const double len = std::hypot(dx, dy);
            for (double d = 0; d < len; d += 23) {
                const double t = d / len, side = (dice.next() - 0.5) * 34;
                const double nx = -dy / std::max(1e-6, len), ny = dx / std::max(1e-6, len);
                const double x = p[i - 1].first + dx * t + nx * side, y = p[i - 1].second + dy * t + ny * side;
                if (x < -10 || y < -10 || x > w + 10 || y > h + 10) continue;
                cv.ellipse(x, y, 1.5 + dice.next() * 2, 1 + dice.next() * 1.2);
                cv.fill(with_alpha(shade(road, 0.7), 0.6));
            }
        }
    }
}

}  // namespace

Resolved resolve_image(const FigureBook& book, const ArtImage& image) {
    // A GUI sheet's frames are often icons of their own ("..._icon_0006"),
    // so the GUI goes by the whole name.
    const std::string_view name = image.family == ArtFamily::gui ? std::string_view(image.name) : sheet_of(image);
    return book.resolve(name, image.group, image.family);
}

Pose pose_of(const ArtImage& image) {
    Pose p;
    if (image.phases > 0) p.t = image.phases > 1 ? static_cast<double>(image.phase) / image.phases : 0;
    std::string_view key = image.animation.empty() ? std::string_view(image.name) : std::string_view(image.animation);
    const std::string_view sheet = sheet_of(image);
    // The words after the sheet's own name say what the frames do; a key
    // that is its sheet's name says it in the name.
    if (key.starts_with(sheet) && key.size() > sheet.size()) key = key.substr(sheet.size());
    const auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word(key, w); });
    };
    if (any({"death", "die", "dead", "fall"})) p.action = Action::death;
    else if (any({"respawn", "spawn", "raise", "rise", "in", "summoned"}) && !any({"inst", "ind", "ins"})) p.action = Action::rise;
    else if (any({"shoot", "shot", "ranged", "range", "throw"})) p.action = Action::shoot;
    else if (any({"cast", "spell", "summon", "heal", "skill", "special", "ulti", "power"})) p.action = Action::cast;
    else if (any({"attack", "melee", "mele", "slash", "bite", "strike", "smash"})) p.action = Action::attack;
    else if (any({"hit", "hurt", "stun"})) p.action = Action::hit;
    else if (any({"walk", "run", "fly", "move", "jump"})) p.action = Action::walk;
    if (any({"up", "back"})) p.facing = Facing::back;
    else if (any({"down", "front"})) p.facing = Facing::front;
    return p;
}

int tower_level(std::string_view name) {
    const std::string l = ascii_lower(name);
    for (std::string_view word : {"lvl", "level", "tower", "_l"}) {
        for (std::size_t at = l.find(word); at != std::string::npos; at = l.find(word, at + 1)) {
            std::size_t i = at + word.size();
            if (i < l.size() && l[i] == '_') ++i;
            if (i < l.size() && l[i] >= '1' && l[i] <= '4' && (i + 1 == l.size() || l[i + 1] < '0' || l[i + 1] > '9'))
                return l[i] - '0';
        }
    }
    return 1;
}

namespace {

// How much larger than its family's image a figure is: a rule's scale, and
// for units their family's size too.
double growth(const Resolved& look) {
    if (!look.look) return 1;
    if (look.look->kind == "unit") return look.scale * look.look->number("size", 1.0);
    return look.look->kind == "tower" ? look.scale : 1;
}

}  // namespace

PixelSize figure_size(const ArtImage& image, const Resolved& look) {
    // A GUI image the layout gives no size: an icon or a figure on a badge
    // is a button's size; panels keep the size their name asks.
    if (image.family == ArtFamily::gui && image.size.w == 0 && look.look &&
        (look.look->kind == "icon" || look.look->kind == "unit" || look.look->kind == "tower" ||
         look.look->kind == "object" || look.look->kind == "shot" || look.look->kind == "effect"))
        return {k_gui_icon_side, k_gui_icon_side};
    PixelSize s = placeholder_size(image);
    const double k = growth(look);
    if (image.size.w > 0 || k <= 1) return s;
    s.w = static_cast<int>(std::lround(s.w * k));
    s.h = static_cast<int>(std::lround(s.h * k));
    return s;
}

RgbaImage draw_figure(const FigureBook& book, const ArtImage& image, const RoadLines& roads) {
    return draw_look(book, resolve_image(book, image), image, roads);
}

RgbaImage draw_look(const FigureBook& book, const Resolved& r, const ArtImage& image, const RoadLines& roads) {
    const std::string_view sheet = sheet_of(image);
    const PixelSize size = figure_size(image, r);
    Canvas cv(size.w, size.h);
    const double w = size.w, h = size.h;
    double ax = 0.5, ay = 0.5;
    family_anchor(image.family, ax, ay);
    double gx = w * ax, gy = h * (1 - ay);
    const Pose pose = pose_of(image);
    const std::uint32_t seed = name_hash(sheet);
    if (!r.look) return cv.image();
    const Look& look = *r.look;
    if (image.family == ArtFamily::gui && (look.kind == "unit" || look.kind == "tower" || look.kind == "object")) {
        // A figure on a button or in a menu: on a round badge, standing in it.
        const double rr = std::min(w, h) * 0.47;
        cv.ellipse(w / 2, h / 2, rr, rr);
        cv.fill_radial(w / 2, h * 0.35, 0, rr * 1.2, {0.45, 0.42, 0.5, 0.95}, {0.18, 0.16, 0.22, 0.95});
        cv.ellipse(w / 2, h / 2, rr * 0.95, rr * 0.95);
        cv.stroke({0.85, 0.7, 0.35, 1}, std::max(1.0, rr * 0.07));
        gx = w / 2;
        gy = h * 0.82;
    }
    if (const Look* subject = book.portrait_subject(image, r); subject && subject->kind == "unit") {
        const Look* frame = look.kind == "gui" ? &look : book.find("gui.portrait");
        draw_portrait(cv, book, frame ? *frame : look, *subject, has_word(image.name, "notification"));
        return cv.image();
    }
    if (look.kind == "ground" || (image.family == ArtFamily::decal && w >= 512 && h >= 384)) {
        draw_ground(cv, book, image, roads);
    } else if (look.kind == "unit") {
        // Feet on the anchor; the figure fills the room above it.
        // Drawn at its growth; an image that could not grow (a fixed GUI
        // size) shrinks the figure to fit.
        const double k = growth(r);
        const double u = std::min(w / 44.0, gy / 52.0) * r.scale / std::max(1.0, k);
        draw_unit(cv, book, look, pose, gx, gy, u);
    } else if (look.kind == "tower") {
        // On a button the building fills its badge.
        const double u = image.family == ArtFamily::gui ? std::min(w / 46.0, gy / 62.0) : std::min(w / 64.0, gy / 72.0);
        draw_tower(cv, look, tower_level(image.name), gx, gy, u, pose.t);
    } else if (look.kind == "shot") {
        draw_shot(cv, look, w / 2, h / 2, std::min(w, h) / 24.0, pose.t);
    } else if (look.kind == "effect") {
        draw_effect(cv, look, w / 2, h / 2, pose.t, seed);
    } else if (look.kind == "object") {
        // A build spot spreads over its whole image; other things stand on the anchor.
        const bool plinth = look.word("shape", "") == "plinth";
        const double u = plinth ? std::min(w / 52.0, h / 28.0) : std::min(w / 56.0, gy / 32.0);
        draw_object(cv, look, gx, plinth ? h / 2 + 4 * u : gy, u, pose.t, seed);
    } else {
        draw_gui(cv, book, look, image);
    }
    return cv.image();
}

}  // namespace zq::art
