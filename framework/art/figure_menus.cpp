// The menus' art: tabs, check boxes, sliders, stars, stage flags, the map's
// dotted paths and alert dots, room backgrounds and loading scenes, the
// title's emblem and the world map with its border and clouds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/art/figure_parts.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

namespace {

// The number a name ends with ("MapBackground2" -> 2), or -1.
int last_number(std::string_view name) {
    std::size_t at = name.size();
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at == name.size() || name.size() - at > 6) return -1;
    int n = 0;
    for (std::size_t i = at; i < name.size(); ++i) n = n * 10 + (name[i] - '0');
    return n;
}

// On, checked or chosen by its name's words; frame 2 of a two-state strip too.
bool is_on(std::string_view lname, int frame) {
    if (has(lname, "_off") || has(lname, "false") || has(lname, "unchecked") || has(lname, "empty") ||
        has(lname, "nostar") || has(lname, "disabled"))
        return false;
    if (has(lname, "_on") || has(lname, "true") || has(lname, "checked") || has(lname, "selected") ||
        has(lname, "full") || has(lname, "active"))
        return true;
    return frame >= 2;
}

void draw_star_shape(Canvas& cv, double cx, double cy, double r) {
    Points p;
    for (int i = 0; i < 10; ++i) {
        const double a = -k_pi / 2 + i * k_pi / 5, rr = i % 2 ? r * 0.45 : r;
        p.emplace_back(cx + std::cos(a) * rr, cy + std::sin(a) * rr);
    }
    cv.polygon(p);
}

// A star, full (gold) or empty (a dark hollow); a strip's frames grow it in.
void draw_star(Canvas& cv, double w, double h, bool full, double grow) {
    const double r = std::min(w, h) * 0.46 * grow;
    if (r <= 0.5) return;
    draw_star_shape(cv, w / 2, h / 2, r);
    if (full) {
        cv.fill_radial(w / 2 - r * 0.2, h / 2 - r * 0.3, 0, r * 1.1, {1, 0.93, 0.55, 1}, {0.92, 0.62, 0.1, 1});
        draw_star_shape(cv, w / 2, h / 2, r);
        cv.stroke({0.45, 0.25, 0.05, 1}, std::max(1.0, r * 0.1));
    } else {
        cv.fill({0.16, 0.14, 0.18, 0.75});
        draw_star_shape(cv, w / 2, h / 2, r);
        cv.stroke({0.55, 0.5, 0.45, 1}, std::max(1.0, r * 0.09));
    }
}

// A padlock: shackle over a body with a keyhole.
void draw_padlock(Canvas& cv, double cx, double cy, double r) {
    const Colour body{0.78, 0.6, 0.22, 1}, edge{0.3, 0.2, 0.06, 1};
    cv.arc(cx, cy - r * 0.2, r * 0.42, k_pi, 2 * k_pi);
    cv.stroke({0.7, 0.7, 0.74, 1}, std::max(1.5, r * 0.18));
    cv.move_to(cx - r * 0.42, cy - r * 0.2);
    cv.line_to(cx - r * 0.42, cy);
    cv.move_to(cx + r * 0.42, cy - r * 0.2);
    cv.line_to(cx + r * 0.42, cy);
    cv.stroke({0.7, 0.7, 0.74, 1}, std::max(1.5, r * 0.18));
    cv.rounded_rect(cx - r * 0.7, cy - r * 0.05, r * 1.4, r * 1.0, r * 0.15);
    cv.fill_linear(0, cy, 0, cy + r, shade(body, 1.25), shade(body, 0.8));
    cv.rounded_rect(cx - r * 0.7, cy - r * 0.05, r * 1.4, r * 1.0, r * 0.15);
    cv.stroke(edge, std::max(1.0, r * 0.08));
    cv.ellipse(cx, cy + r * 0.35, r * 0.12, r * 0.12);
    cv.fill(edge);
    cv.rect(cx - r * 0.05, cy + r * 0.38, r * 0.1, r * 0.28);
    cv.fill(edge);
}

// A banner on a pole: the stage's flag. Its strip's frames say its state:
// 1 open, 2-25 rising (a new stage), 26-73 flapping, 74-149 won (a gold
// star on it), 150-221 every mode won (gold with a laurel); "locked" in
// the name: furled and grey with a padlock.
void draw_stage_flag(Canvas& cv, std::string_view lname, int frame, double w, double h) {
    const bool locked = has(lname, "locked") || has(lname, "disabled");
    const bool shadow = has(lname, "shadow");
    double rise = 1, wave = 0;
    int state = 0;  // 0 open, 1 won, 2 all won
    if (!locked && frame >= 2 && frame <= 25) rise = ease((frame - 2) / 23.0);
    if (frame >= 26) wave = std::fmod(frame / 24.0, 1.0);
    if (frame >= 74) state = 1;
    if (frame >= 150) state = 2;
    if (has(lname, "won") || has(lname, "campaign")) state = std::max(state, 1);
    if (has(lname, "complete")) state = 2;
    const double u = std::min(w / 40.0, h / 48.0);
    const double foot_x = w * 0.35, foot_y = h - 4 * u;
    cv.ellipse(foot_x, foot_y, 9 * u, 3 * u);
    cv.fill(with_alpha(k_ink, 0.3));
    const double pole = 38 * u * (0.25 + 0.75 * rise);
    cv.rect(foot_x - 1.2 * u, foot_y - pole, 2.4 * u, pole);
    cv.fill_edged({0.45, 0.3, 0.16, 1}, {0.22, 0.14, 0.06, 1}, 0.5 * u);
    cv.ellipse(foot_x, foot_y - pole, 2.2 * u, 2.2 * u);
    cv.fill({0.95, 0.8, 0.3, 1});
    Colour cloth = shadow ? Colour{0.45, 0.25, 0.6, 1} : Colour{0.2, 0.4, 0.8, 1};
    if (state == 1) cloth = {0.75, 0.18, 0.15, 1};
    if (state == 2) cloth = {0.95, 0.72, 0.2, 1};
    if (locked) {
        cv.polygon({{foot_x + 1 * u, foot_y - pole + 3 * u}, {foot_x + 5 * u, foot_y - pole + 6 * u},
                    {foot_x + 3 * u, foot_y - pole * 0.45}, {foot_x + 1 * u, foot_y - pole * 0.4}});
        cv.fill_edged({0.5, 0.5, 0.52, 1}, {0.25, 0.25, 0.27, 1}, 0.6 * u);
        draw_padlock(cv, foot_x + 10 * u, foot_y - 9 * u, 7 * u);
        return;
    }
    // The banner: a swallow-tailed cloth whose edge waves with the phase.
    const double top = foot_y - pole + 2 * u, len = 24 * u * rise, deep = 15 * u;
    const double s = std::sin(wave * 2 * k_pi) * 2 * u;
    const auto banner = [&] {
        cv.move_to(foot_x + 1.2 * u, top);
        cv.curve_to(foot_x + len * 0.35, top - s, foot_x + len * 0.7, top + s, foot_x + len, top);
        cv.line_to(foot_x + len * 0.82, top + deep / 2);
        cv.line_to(foot_x + len, top + deep);
        cv.curve_to(foot_x + len * 0.7, top + deep + s, foot_x + len * 0.35, top + deep - s, foot_x + 1.2 * u, top + deep);
        cv.close();
    };
    banner();
    cv.fill_linear(foot_x, top, foot_x, top + deep, shade(cloth, 1.2), shade(cloth, 0.8));
    banner();
    cv.stroke(state == 2 ? Colour{0.5, 0.32, 0.05, 1} : Colour{0.95, 0.85, 0.5, 1}, 0.9 * u);
    if (rise < 0.6) return;
    // Its device: a tower for an open stage, a star once won, a laurel when all is won.
    const double cx = foot_x + len * 0.42, cy = top + deep / 2;
    if (state == 0) {
        cv.rect(cx - 3 * u, cy - 3 * u, 6 * u, 7 * u);
        cv.fill({0.95, 0.92, 0.85, 1});
        for (int i = -1; i <= 1; ++i) {
            cv.rect(cx + i * 2.2 * u - 0.8 * u, cy - 4.5 * u, 1.6 * u, 1.6 * u);
            cv.fill({0.95, 0.92, 0.85, 1});
        }
    } else {
        draw_star_shape(cv, cx, cy, 4.8 * u);
        cv.fill_edged(state == 2 ? Colour{0.85, 0.2, 0.15, 1} : Colour{1, 0.85, 0.3, 1}, {0.35, 0.2, 0.05, 1}, 0.5 * u);
        if (state == 2) {
            for (const double side : {-1.0, 1.0}) {
                cv.arc(cx, cy + 0.5 * u, 6.5 * u, side < 0 ? k_pi * 0.55 : -k_pi * 0.45, side < 0 ? k_pi * 1.2 : k_pi * 0.2);
                cv.stroke({0.3, 0.55, 0.2, 1}, 1.2 * u);
            }
        }
    }
}

// A dot of a dotted path; a strip's frames pop it in and settle it.
void draw_path_dot(Canvas& cv, int frame, double w, double h) {
    double k = 1;
    if (frame >= 1) k = std::min(1.0, 0.3 + frame * 0.18) * (frame >= 4 && frame <= 6 ? 1.15 : 1.0);
    const double r = std::min(w, h) * 0.32 * k;
    cv.ellipse(w / 2, h / 2 + r * 0.25, r, r * 0.7);
    cv.fill(with_alpha(k_ink, 0.3));
    cv.ellipse(w / 2, h / 2, r, r * 0.75);
    cv.fill_edged({0.62, 0.18, 0.12, 1}, {0.98, 0.92, 0.8, 1}, std::max(1.0, r * 0.28));
}

void draw_alert_dot(Canvas& cv, int frame, double w, double h) {
    const double k = frame >= 1 ? std::min(1.0, 0.35 + frame * 0.08) : 1;
    const double r = std::min(w, h) * 0.44 * k;
    cv.ellipse(w / 2, h / 2, r, r);
    cv.fill_radial(w / 2 - r * 0.3, h / 2 - r * 0.3, 0, r * 1.2, {1, 0.45, 0.35, 1}, {0.75, 0.08, 0.06, 1});
    cv.ellipse(w / 2, h / 2, r, r);
    cv.stroke({1, 0.95, 0.85, 1}, std::max(1.0, r * 0.16));
    cv.rounded_rect(w / 2 - r * 0.13, h / 2 - r * 0.55, r * 0.26, r * 0.7, r * 0.12);
    cv.fill(k_white);
    cv.ellipse(w / 2, h / 2 + r * 0.45, r * 0.14, r * 0.14);
    cv.fill(k_white);
}

// A tab: a panel with rounded top corners; the chosen one lighter and taller.
void draw_tab(Canvas& cv, const Colour& face, const Colour& edge, bool chosen, int state, double w, double h) {
    const double top = chosen ? 0 : h * 0.12, r = std::min(w, h) * 0.25, lw = std::max(1.0, std::min(w, h) * 0.05);
    Colour f = chosen ? shade(face, 1.35) : shade(face, 0.85);
    if (state == 1) f = shade(f, 1.15);
    if (state == 3) f = mix(f, {0.45, 0.45, 0.45, 1}, 0.7);
    cv.move_to(lw, h);
    cv.line_to(lw, top + r);
    cv.arc(lw + r, top + r, r, k_pi, 1.5 * k_pi);
    cv.line_to(w - lw - r, top);
    cv.arc(w - lw - r, top + r, r, 1.5 * k_pi, 2 * k_pi);
    cv.line_to(w - lw, h);
    cv.close();
    cv.fill_edged(f, edge, lw);
    if (chosen) {
        cv.rect(w * 0.2, top + lw * 1.5, w * 0.6, std::max(1.0, h * 0.06));
        cv.fill({1, 0.85, 0.4, 0.9});
    }
}

// The mark of the keyboard's focus, cut as a nine-slice by the UI kit: a
// line of `face` a sixth of the image in from its edge, haloed by `edge`
// on both sides and outlined dark, so it reads on light and dark ground.
void draw_focus_ring(Canvas& cv, const Colour& face, const Colour& edge, double w, double h) {
    const double in = std::min(w, h) / 6, r = std::min(w, h) / 4;
    for (int i = 3; i >= 1; --i) {
        cv.rounded_rect(in, in, w - 2 * in, h - 2 * in, r);
        cv.stroke(with_alpha(edge, edge.a * 0.3 * (4 - i)), in * 0.62 * i);
    }
    cv.rounded_rect(in, in, w - 2 * in, h - 2 * in, r);
    cv.stroke({0.1, 0.05, 0.02, 0.95}, std::max(2.0, in * 0.8));
    cv.rounded_rect(in, in, w - 2 * in, h - 2 * in, r);
    cv.stroke(face, std::max(1.0, in * 0.5));
}

void draw_check(Canvas& cv, bool on, int state, double w, double h) {
    const double s = std::min(w, h) * 0.86, x = (w - s) / 2, y = (h - s) / 2, lw = std::max(1.0, s * 0.08);
    // The focused state glows round its box.
    if (state == 1) {
        cv.rounded_rect(x - lw * 0.5, y - lw * 0.5, s + lw, s + lw, s * 0.2);
        cv.stroke({1, 0.85, 0.3, 0.9}, lw * 2.2);
    }
    cv.rounded_rect(x, y, s, s, s * 0.18);
    Colour face{0.93, 0.88, 0.76, 1};
    if (state == 1) face = shade(face, 1.08);
    if (state == 3) face = {0.6, 0.6, 0.6, 1};
    cv.fill_linear(0, y, 0, y + s, face, shade(face, 0.82));
    cv.rounded_rect(x, y, s, s, s * 0.18);
    cv.stroke({0.35, 0.22, 0.1, 1}, lw);
    if (on)
        cv.polyline({{x + s * 0.22, y + s * 0.52}, {x + s * 0.43, y + s * 0.74}, {x + s * 0.8, y + s * 0.25}},
                    {0.2, 0.6, 0.15, 1}, s * 0.16);
}

// A slider's track (its fill on the left when the name says "fill" or
// "bar_fill"), or its knob.
void draw_slider(Canvas& cv, std::string_view lname, double w, double h) {
    if (has(lname, "knob") || has(lname, "handle") || has(lname, "thumb") || has(lname, "button")) {
        const double r = std::min(w, h) * 0.45;
        cv.ellipse(w / 2, h / 2, r, r);
        cv.fill_radial(w / 2 - r * 0.3, h / 2 - r * 0.35, 0, r * 1.2, {1, 0.92, 0.65, 1}, {0.75, 0.5, 0.15, 1});
        cv.ellipse(w / 2, h / 2, r, r);
        cv.stroke({0.35, 0.2, 0.05, 1}, std::max(1.0, r * 0.14));
        return;
    }
    const bool fill = has(lname, "fill") || has(lname, "progress") || has(lname, "_on");
    const double th = std::max(4.0, h * 0.45), y = (h - th) / 2;
    cv.rounded_rect(1, y, w - 2, th, th / 2);
    if (fill) cv.fill_linear(0, y, 0, y + th, {0.55, 0.85, 0.35, 1}, {0.25, 0.55, 0.15, 1});
    else cv.fill_linear(0, y, 0, y + th, {0.12, 0.1, 0.1, 0.9}, {0.3, 0.25, 0.2, 0.9});
    cv.rounded_rect(1, y, w - 2, th, th / 2);
    cv.stroke({0.35, 0.22, 0.1, 1}, std::max(1.0, th * 0.15));
}

// A castle of our own against the sky: the game's bastion, its tower's
// beacon alight. (x, y) its foot's middle, `u` pixels a unit.
void draw_bastion(Canvas& cv, double x, double y, double u, const Colour& stone, const Colour& fire) {
    const Colour edge = shade(stone, 0.5);
    const auto merlons = [&](double left, double top, double width) {
        for (double mx = left; mx + 3 * u <= left + width + 0.1; mx += 6 * u) {
            cv.rect(mx, top - 3 * u, 3 * u, 3 * u);
            cv.fill_edged(stone, edge, 0.4 * u);
        }
    };
    cv.rect(x - 40 * u, y - 22 * u, 80 * u, 22 * u);
    cv.fill_edged(stone, edge, 0.8 * u);
    merlons(x - 40 * u, y - 22 * u, 80 * u);
    for (const double side : {-1.0, 1.0}) {
        cv.rect(x + side * 40 * u - 8 * u, y - 36 * u, 16 * u, 36 * u);
        cv.fill_edged(shade(stone, 1.08), edge, 0.8 * u);
        merlons(x + side * 40 * u - 8 * u, y - 36 * u, 16 * u);
    }
    cv.rect(x - 11 * u, y - 56 * u, 22 * u, 56 * u);
    cv.fill_edged(shade(stone, 1.15), edge, 0.8 * u);
    merlons(x - 11 * u, y - 56 * u, 22 * u);
    cv.move_to(x - 6 * u, 0 + y);
    cv.line_to(x - 6 * u, y - 10 * u);
    cv.arc(x, y - 10 * u, 6 * u, k_pi, 2 * k_pi);
    cv.line_to(x + 6 * u, y);
    cv.close();
    cv.fill(shade(stone, 0.3));
    // The beacon's ember on the keep.
    cv.ellipse(x, y - 64 * u, 14 * u, 14 * u);
    cv.fill_radial(x, y - 64 * u, 0, 14 * u, with_alpha(fire, 0.7), with_alpha(fire, 0));
    cv.move_to(x - 4 * u, y - 59 * u);
    cv.curve_to(x - 6 * u, y - 64 * u, x, y - 66 * u, x, y - 72 * u);
    cv.curve_to(x + 2 * u, y - 66 * u, x + 6 * u, y - 64 * u, x + 4 * u, y - 59 * u);
    cv.close();
    cv.fill_edged(fire, shade(fire, 0.5), 0.5 * u);
    for (const double side : {-1.0, 1.0}) draw_flag(cv, x + side * 40 * u, y - 39 * u, 14 * u, {0.2, 0.4, 0.8, 1}, u, 0.2);
}

// A scene behind a room or a loading screen: sky, far hills, the bastion.
// Its mood by the name's number (loading_00, 01, 02 ...): dusk, day, snow;
// a room's background is the bastion's hall: stone, arches and banners.
void draw_scene(Canvas& cv, std::string_view lname, double w, double h) {
    Dice dice{name_hash(lname) | 1u};
    if (has(lname, "room") || has(lname, "modal") || has(lname, "credits")) {
        cv.rect(0, 0, w, h);
        cv.fill_linear(0, 0, 0, h, {0.28, 0.24, 0.26, 1}, {0.14, 0.12, 0.14, 1});
        const double bw = std::max(24.0, w / 28), bh = bw * 0.5;
        for (double y = 0, row = 0; y < h; y += bh, ++row) {
            for (double x = (static_cast<int>(row) % 2) * -bw / 2; x < w; x += bw) {
                cv.rect(x + 1, y + 1, bw - 2, bh - 2);
                cv.fill(with_alpha(shade({0.34, 0.3, 0.3, 1}, 0.85 + dice.next() * 0.3), 0.6));
            }
        }
        const int arches = 3;
        for (int i = 0; i < arches; ++i) {
            const double cx = w * (i + 0.5) / arches, aw = w / arches * 0.36, top = h * 0.25;
            cv.move_to(cx - aw, h);
            cv.line_to(cx - aw, top + aw);
            cv.arc(cx, top + aw, aw, k_pi, 2 * k_pi);
            cv.line_to(cx + aw, h);
            cv.close();
            cv.fill_linear(0, top, 0, h, {0.12, 0.1, 0.14, 1}, {0.05, 0.04, 0.06, 1});
            draw_flag(cv, cx + aw * 1.4, h * 0.7, h * 0.45, i % 2 ? Colour{0.75, 0.2, 0.15, 1} : Colour{0.2, 0.4, 0.8, 1},
                      h / 90, 0.3);
        }
        cv.rect(0, 0, w, h);
        cv.fill_radial(w / 2, h * 0.45, std::min(w, h) * 0.2, std::max(w, h) * 0.75, {0, 0, 0, 0}, {0, 0, 0, 0.55});
        return;
    }
    const int mood = std::max(0, [&] {
        const std::size_t at = lname.find("loading_");
        return at == std::string_view::npos || at + 10 > lname.size() ? 0
                                                                       : (lname[at + 8] - '0') * 10 + (lname[at + 9] - '0');
    }()) % 3;
    const Colour sky_top = mood == 0 ? Colour{0.25, 0.16, 0.35, 1} : mood == 1 ? Colour{0.35, 0.6, 0.9, 1} : Colour{0.55, 0.65, 0.78, 1};
    const Colour sky_low = mood == 0 ? Colour{0.95, 0.5, 0.25, 1} : mood == 1 ? Colour{0.8, 0.9, 0.98, 1} : Colour{0.9, 0.93, 0.97, 1};
    const Colour land = mood == 0 ? Colour{0.25, 0.3, 0.2, 1} : mood == 1 ? Colour{0.35, 0.6, 0.25, 1} : Colour{0.88, 0.92, 0.96, 1};
    cv.rect(0, 0, w, h);
    cv.fill_linear(0, 0, 0, h * 0.7, sky_top, sky_low);
    if (mood == 2) {
        for (int i = 0; i < 120; ++i) {
            cv.ellipse(dice.next() * w, dice.next() * h, 1.5, 1.5);
            cv.fill({1, 1, 1, 0.8});
        }
    }
    // Far hills, then near ones.
    for (int layer = 0; layer < 2; ++layer) {
        const double base = h * (0.6 + layer * 0.1);
        Points p{{0, h}};
        for (double x = 0; x <= w + 40; x += 40) p.emplace_back(x, base - std::sin(x / w * 6 + layer * 2 + dice.next()) * h * 0.05 - h * 0.04);
        p.emplace_back(w, h);
        cv.polygon(p);
        cv.fill(shade(land, layer ? 1.0 : 0.75));
    }
    const double u = std::min(w / 260, h / 150);
    draw_bastion(cv, w * 0.5, h * 0.72, u, mood == 2 ? Colour{0.7, 0.72, 0.78, 1} : Colour{0.62, 0.58, 0.52, 1},
                 {1, 0.55, 0.15, 1});
    cv.rect(0, h * 0.72, w, h * 0.28);
    cv.fill_linear(0, h * 0.72, 0, h, shade(land, 0.95), shade(land, 0.7));
}

// The title's emblem: a kite shield with the bastion's tower and its ember
// over crossed swords; no letters.
void draw_logo(Canvas& cv, double w, double h) {
    const double u = std::min(w / 120, h / 120), cx = w / 2, cy = h * 0.52;
    // Two swords crossed behind the shield, hilts low.
    for (const double side : {-1.0, 1.0}) {
        const double hx = cx - side * 44 * u, hy = cy + 46 * u, tx = cx + side * 46 * u, ty = cy - 52 * u;
        cv.polyline({{hx, hy}, {tx, ty}}, {0.35, 0.35, 0.4, 1}, 7 * u);
        cv.polyline({{hx, hy}, {tx, ty}}, {0.88, 0.9, 0.95, 1}, 5 * u);
        const double gx = hx + (tx - hx) * 0.12, gy = hy + (ty - hy) * 0.12;
        cv.polyline({{gx - 9 * u, gy - side * 7 * u}, {gx + 9 * u, gy + side * 7 * u}}, {0.75, 0.55, 0.2, 1}, 4 * u);
        cv.ellipse(hx, hy, 4 * u, 4 * u);
        cv.fill_edged({0.75, 0.55, 0.2, 1}, {0.35, 0.22, 0.05, 1}, u);
    }
    const Points shield{{cx - 38 * u, cy - 44 * u}, {cx + 38 * u, cy - 44 * u}, {cx + 36 * u, cy + 4 * u},
                        {cx, cy + 50 * u},          {cx - 36 * u, cy + 4 * u}};
    cv.polygon(shield);
    cv.fill_linear(cx, cy - 44 * u, cx, cy + 50 * u, {0.25, 0.4, 0.75, 1}, {0.1, 0.18, 0.4, 1});
    cv.polygon(shield);
    cv.stroke({0.95, 0.78, 0.3, 1}, 4 * u);
    draw_bastion(cv, cx, cy + 28 * u, 0.55 * u, {0.85, 0.82, 0.75, 1}, {1, 0.5, 0.12, 1});
    // Embers rising from the beacon.
    Dice dice{7u};
    for (int i = 0; i < 7; ++i) {
        const double ex = cx + (dice.next() - 0.5) * 30 * u, ey = cy - 20 * u - dice.next() * 26 * u;
        cv.ellipse(ex, ey, 1.4 * u, 1.4 * u);
        cv.fill({1, 0.7 - dice.next() * 0.3, 0.2, 0.9});
    }
}

// --- The world map -------------------------------------------------------

constexpr double k_map_w = 2486, k_map_h = 1340;

// The river's course from the northern mountains to the western coast,
// smoothed through its bends (Catmull-Rom, a few points a bend).
const Points& river_course() {
    static const Points p = [] {
        const Points bends{{1180, 250}, {1150, 380}, {1040, 470}, {900, 520}, {820, 620}, {720, 740}, {560, 800}, {430, 890}, {300, 900}, {100, 930}};
        Points out;
        for (std::size_t i = 0; i + 1 < bends.size(); ++i) {
            const auto& p0 = bends[i == 0 ? 0 : i - 1];
            const auto& p1 = bends[i];
            const auto& p2 = bends[i + 1];
            const auto& p3 = bends[std::min(bends.size() - 1, i + 2)];
            for (int k = 0; k < 8; ++k) {
                const double t = k / 8.0, t2 = t * t, t3 = t2 * t;
                const auto at = [&](double a, double b, double c, double d) {
                    return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
                };
                out.emplace_back(at(p0.first, p1.first, p2.first, p3.first), at(p0.second, p1.second, p2.second, p3.second));
            }
        }
        out.push_back(bends.back());
        return out;
    }();
    return p;
}

// The coast's line: the sea lies west of it.
double coast_x(double y) { return 105 + std::sin(y / 140) * 30 + std::sin(y / 53) * 10; }

void draw_world(Canvas& cv) {
    Dice dice{20240601u};
    const double w = k_map_w, h = k_map_h;
    // Grassland over all, warmer to the south.
    cv.rect(0, 0, w, h);
    cv.fill_linear(0, 0, 0, h, {0.42, 0.6, 0.3, 1}, {0.5, 0.66, 0.32, 1});
    for (int i = 0; i < 160; ++i) {
        const double x = dice.next() * w, y = dice.next() * h, r = 40 + dice.next() * 120;
        cv.ellipse(x, y, r, r * 0.6);
        cv.fill_radial(x, y, 0, r, with_alpha(dice.next() < 0.5 ? Colour{0.36, 0.54, 0.26, 1} : Colour{0.56, 0.7, 0.36, 1}, 0.45),
                       {0.45, 0.62, 0.3, 0});
    }
    // The desert to the south-east, the swamp south of the middle, snow over the north.
    const auto region = [&](double x, double y, double rx, double ry, const Colour& c, int blobs) {
        for (int i = 0; i < blobs; ++i) {
            const double bx = x + (dice.next() - 0.5) * rx * 1.2, by = y + (dice.next() - 0.5) * ry * 1.2;
            const double br = (0.45 + dice.next() * 0.4) * std::max(rx, ry);
            cv.ellipse(bx, by, br, br * ry / rx);
            cv.fill_radial(bx, by, br * 0.55, br, c, with_alpha(c, 0));
        }
    };
    region(2150, 1130, 420, 260, {0.86, 0.76, 0.5, 1}, 18);
    region(1380, 1180, 260, 150, {0.34, 0.42, 0.27, 0.8}, 14);
    cv.rect(0, 0, w, 360);
    cv.fill_linear(0, 0, 0, 360, {0.93, 0.95, 0.98, 1}, {0.93, 0.95, 0.98, 0});
    // Dunes.
    for (int i = 0; i < 40; ++i) {
        const double x = 1850 + dice.next() * 600, y = 930 + dice.next() * 380;
        cv.arc(x, y + 30, 40 + dice.next() * 30, k_pi * 1.15, k_pi * 1.85);
        cv.stroke({0.72, 0.6, 0.36, 0.7}, 3);
    }
    // Swamp pools and reeds.
    for (int i = 0; i < 30; ++i) {
        const double x = 1180 + dice.next() * 400, y = 1080 + dice.next() * 220;
        cv.ellipse(x, y, 14 + dice.next() * 26, 6 + dice.next() * 10);
        cv.fill({0.22, 0.3, 0.28, 0.85});
        for (int k = 0; k < 3; ++k) {
            const double rx = x + (dice.next() - 0.5) * 40;
            cv.move_to(rx, y - 4);
            cv.line_to(rx + (dice.next() - 0.5) * 4, y - 16 - dice.next() * 8);
            cv.stroke({0.45, 0.5, 0.25, 1}, 1.6);
        }
    }
    // The sea to the west, shallows along the coast, waves on it.
    Points sea{{0, 0}};
    for (double y = 0; y <= h; y += 20) sea.emplace_back(coast_x(y), y);
    sea.emplace_back(0, h);
    cv.polygon(sea);
    cv.fill({0.85, 0.8, 0.6, 1});
    Points water{{0, 0}};
    for (double y = 0; y <= h; y += 20) water.emplace_back(coast_x(y) - 22, y);
    water.emplace_back(0, h);
    cv.polygon(water);
    cv.fill_linear(0, 0, 200, 0, {0.12, 0.3, 0.55, 1}, {0.3, 0.6, 0.8, 1});
    for (int i = 0; i < 60; ++i) {
        const double y = dice.next() * h, x = dice.next() * (coast_x(y) - 50);
        cv.arc(x, y, 8, k_pi * 1.1, k_pi * 1.9);
        cv.stroke({0.85, 0.93, 1, 0.6}, 1.5);
    }
    // The river, from the mountains to the sea.
    const Points& river = river_course();
    cv.polyline(river, {0.2, 0.35, 0.5, 1}, 30);
    cv.polyline(river, {0.3, 0.58, 0.82, 1}, 22);
    cv.polyline(river, {0.55, 0.78, 0.95, 0.5}, 6);
    // The mountains across the north, snow on their tops; the far ones first.
    for (int row = 0; row < 3; ++row) {
        for (double x = 520 + row * 30; x < w - 40; x += 90 + dice.next() * 50) {
            const double base = 150 + row * 90 + dice.next() * 40, mh = 120 + dice.next() * 90 - row * 15, mw = mh * 0.9;
            if (x > 1080 && x < 1240 && row == 2) continue;  // where the river springs
            cv.polygon({{x - mw, base}, {x, base - mh}, {x + mw, base}});
            cv.fill_linear(x - mw, 0, x + mw, 0, {0.55, 0.52, 0.5, 1}, {0.35, 0.33, 0.34, 1});
            cv.polygon({{x - mw * 0.38, base - mh * 0.62}, {x, base - mh}, {x + mw * 0.38, base - mh * 0.62},
                        {x + mw * 0.12, base - mh * 0.55}, {x - mw * 0.1, base - mh * 0.66}});
            cv.fill({0.96, 0.97, 1, 1});
            cv.polygon({{x - mw, base}, {x, base - mh}, {x + mw, base}});
            cv.stroke({0.25, 0.23, 0.24, 0.8}, 2);
        }
    }
    // The forest in the middle east, and groves over the grassland.
    const auto tree = [&](double x, double y, double s, bool pine) {
        cv.ellipse(x, y + 2, 9 * s, 3 * s);
        cv.fill({0, 0, 0, 0.2});
        if (pine) {
            cv.polygon({{x - 8 * s, y}, {x + 8 * s, y}, {x, y - 22 * s}});
            cv.fill_edged({0.16, 0.36, 0.22, 1}, {0.08, 0.18, 0.1, 1}, 1);
        } else {
            cv.rect(x - 1.5 * s, y - 8 * s, 3 * s, 8 * s);
            cv.fill({0.4, 0.27, 0.15, 1});
            cv.ellipse(x, y - 13 * s, 9 * s, 8 * s);
            cv.fill_edged({0.25, 0.5 + dice.next() * 0.12, 0.2, 1}, {0.12, 0.26, 0.1, 1}, 1);
        }
    };
    std::vector<std::tuple<double, double, double, bool>> trees;
    // Two woods: a great one east of the middle, a smaller one to the south-west.
    for (const auto& [fx, fy, rx, ry, n] : {std::tuple{1620.0, 600.0, 330.0, 170.0, 380}, std::tuple{840.0, 1180.0, 200.0, 110.0, 160}}) {
        for (int i = 0; i < n; ++i) {
            const double a = dice.next() * 2 * k_pi, r = std::sqrt(dice.next());
            trees.emplace_back(fx + std::cos(a) * r * rx, fy + std::sin(a) * r * ry, 1 + dice.next() * 0.5, dice.next() < 0.5);
        }
    }
    for (int g = 0; g < 14; ++g) {
        const double gx = 320 + dice.next() * 1500, gy = 420 + dice.next() * 600;
        for (int i = 0; i < 8; ++i)
            trees.emplace_back(gx + (dice.next() - 0.5) * 110, gy + (dice.next() - 0.5) * 60, 0.9 + dice.next() * 0.4, false);
    }
    for (int i = 0; i < 50; ++i) trees.emplace_back(560 + dice.next() * 1800, 330 + dice.next() * 90, 1, true);
    std::sort(trees.begin(), trees.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });
    for (const auto& [x, y, s, pine] : trees) {
        if (x < coast_x(y) + 20) continue;
        tree(x, y, s, pine);
    }
    // Cacti and rocks of the desert.
    for (int i = 0; i < 26; ++i) {
        const double x = 1900 + dice.next() * 560, y = 950 + dice.next() * 360;
        cv.rect(x - 2.5, y - 18, 5, 18);
        cv.fill_edged({0.35, 0.55, 0.25, 1}, {0.18, 0.3, 0.12, 1}, 1);
    }
}

void draw_world_map(Canvas& cv, std::string_view lname, double w) {
    // The map is two images side by side: the first its left 2048 units, the second the rest.
    const int part = last_number(lname);
    cv.save();
    if (part == 2) cv.translate(-2048, 0);
    else if (w < 2048 && part != 1) cv.scale(w / k_map_w, w / k_map_w);
    draw_world(cv);
    cv.restore();
}

}  // namespace

PixelSize menu_size(const Look& look, std::string_view lname) {
    if (look.word("shape", "") == "world_map") {
        const int part = last_number(lname);
        if (part == 2) return {static_cast<int>(k_map_w) - 2048, static_cast<int>(k_map_h)};
        if (part == 1) return {2048, static_cast<int>(k_map_h)};
    }
    return {static_cast<int>(look.number("width", 64)), static_cast<int>(look.number("height", 64))};
}

bool draw_menu_piece(Canvas& cv, const Look& look, const ArtImage& image, std::string_view lname, int state,
                     std::optional<bool> on) {
    const std::string_view shape = look.word("shape", "panel");
    const double w = cv.width(), h = cv.height();
    const Colour face = look.colour("face", {0.45, 0.33, 0.22, 0.96});
    const Colour edge = look.colour("edge", {0.2, 0.13, 0.08, 1});
    if (shape == "tab") {
        draw_tab(cv, face, edge, is_on(lname, 0), state, w, h);
        // A tab that names what it opens by a symbol (the encyclopedia's towers and enemies).
        if (const std::string_view symbol = look.word("symbol", ""); !symbol.empty())
            draw_symbol(cv, symbol, w / 2, h * 0.56, std::min(w, h) * 0.3, {1, 0.85, 0.4, 1});
    } else if (shape == "check") draw_check(cv, on.value_or(is_on(lname, image.frame)), state, w, h);
    else if (shape == "focus_ring") draw_focus_ring(cv, face, edge, w, h);
    else if (shape == "slider") draw_slider(cv, lname, w, h);
    else if (shape == "star") draw_star(cv, w, h, is_on(lname, image.frame), image.frame >= 2 ? std::min(1.0, 0.4 + (image.frame - 2) * 0.1) : 1);
    else if (shape == "padlock") draw_padlock(cv, w / 2, h * 0.45, std::min(w, h) * 0.42);
    else if (shape == "stage_flag") draw_stage_flag(cv, lname, image.frame, w, h);
    else if (shape == "path_dot") draw_path_dot(cv, image.frame, w, h);
    else if (shape == "alert_dot") draw_alert_dot(cv, image.frame, w, h);
    else if (shape == "scene") draw_scene(cv, lname, w, h);
    else if (shape == "logo") draw_logo(cv, w, h);
    else if (shape == "world_map") draw_world_map(cv, lname, w);
    else if (shape == "pointer") {
        // A tooltip's pointer: a triangle to the side its name says (down unless "up").
        const bool up = has(lname, "_up");
        cv.polygon(up ? Points{{0, h}, {w, h}, {w / 2, 0}} : Points{{0, 0}, {w, 0}, {w / 2, h}});
        cv.fill_edged(face, edge, std::max(1.0, std::min(w, h) * 0.08));
    } else if (shape == "vignette") {
        cv.rect(0, 0, w, h);
        cv.fill_radial(w / 2, h / 2, std::min(w, h) * 0.35, std::max(w, h) * 0.62, {0.1, 0.06, 0.02, 0}, {0.1, 0.06, 0.02, 0.65});
    } else if (shape == "clouds") {
        Dice dice{99u};
        for (int i = 0; i < 60; ++i) {
            // Clouds gather at the map's edges, thin in its middle.
            const double t = dice.next();
            const double x = t < 0.5 ? dice.next() * w : (dice.next() < 0.5 ? dice.next() * w * 0.12 : w - dice.next() * w * 0.12);
            const double y = t < 0.5 ? (dice.next() < 0.5 ? dice.next() * h * 0.12 : h - dice.next() * h * 0.1) : dice.next() * h;
            const double r = std::min(w, h) * (0.04 + dice.next() * 0.06);
            cv.ellipse(x, y, r * 1.6, r);
            cv.fill_radial(x, y, 0, r * 1.6, {1, 1, 1, 0.7}, {1, 1, 1, 0});
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace zq::art::parts
