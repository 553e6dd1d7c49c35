// Shots, effects and stage objects (build spots, gates, walls, bells, carts ...).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/figure_parts.hpp"
#include "framework/core/constants.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

// Draws a shot centred on (cx, cy) and pointing along +x. The save and restore pair keeps the move
// to its centre, and any spin, from whatever the caller draws next. `phase` matters to the shapes
// that spin (bomb, rock, blade); the others look the same at every phase. A look with no shape
// word is an orb, while a word that no branch knows draws nothing.
void draw_shot(Canvas& cv, const Look& s, double cx, double cy, double u, double phase) {
    const std::string_view shape = s.word("shape", "orb");
    const Colour col = s.colour("colour", {0.9, 0.8, 0.5, 1});
    const Colour glow = s.colour("glow", with_alpha(col, 0.5));
    // Half the length of a shaft: a `length` of 1 gives 9u, so an arrow's tip lies 9u ahead of the
    // centre and its shaft starts 9u behind it. The round shapes and the ray take their size from
    // `u` instead.
    const double len = s.number("length", 1.0) * 9 * u;
    cv.save();
    cv.translate(cx, cy);
    if (shape == "arrow" || shape == "bolt" || shape == "spear") {
        const double t = shape == "bolt" ? 1.6 * u : 0.9 * u;
        cv.move_to(-len, 0);
        cv.line_to(len * 0.7, 0);
        cv.stroke(col, t * 1.4, false);
        // The head starts at 0.6 of the half length while the shaft runs to 0.7, so the two
        // overlap and no gap shows between them.
        cv.polygon({{len * 0.6, -2 * u}, {len, 0}, {len * 0.6, 2 * u}});
        cv.fill(shade(col, 1.35));
        if (shape == "arrow") {
            cv.polygon({{-len, 0}, {-len - 2.5 * u, -2.2 * u}, {-len + 3 * u, 0}, {-len - 2.5 * u, 2.2 * u}});
            cv.fill(glow);
        }
    } else if (shape == "bomb" || shape == "rock") {
        // One whole turn as the phase goes from 0 to 1, so the last frame meets the first. The
        // turn comes before the drawing, so a bomb's highlight and fuse go round with its body.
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
        // The body's radius: 3u for a bullet, 5.5u for an orb, 6.5u for a fireball. Tail and halo
        // are both measured from it, so a change here scales the whole shot.
        const double r = (shape == "bullet" ? 3 : shape == "orb" ? 5.5 : 6.5) * u;
        if (shape == "fireball") {
            // The tail comes to a point 2.6 radii behind the centre. The second curve ends where
            // the first began, so the outline is whole without a close, and the gradient runs from
            // clear at the point to full glow at the front.
            cv.move_to(-r * 2.6, 0);
            cv.curve_to(-r, -r * 1.3, r * 0.5, -r, r, 0);
            cv.curve_to(r * 0.5, r, -r, r * 1.3, -r * 2.6, 0);
            cv.fill_linear(-r * 2.6, 0, r, 0, with_alpha(glow, 0), glow);
        }
        // The halo reaches 1.6 radii and goes down before the body, which then covers its middle;
        // the other way round it would wash out the body's shading.
        cv.ellipse(0, 0, r * 1.6, r * 1.6);
        cv.fill_radial(0, 0, r * 0.3, r * 1.6, with_alpha(glow, 0.8), with_alpha(glow, 0));
        cv.ellipse(0, 0, r, r);
        cv.fill_radial(-r * 0.3, -r * 0.3, 0, r * 1.2, shade(col, 1.7), col);
    } else if (shape == "ray") {
        // The beam is as wide as the canvas and centred on cx, so it spans the image from side to
        // side when cx is its middle. `u` sets its thickness alone.
        const double w = cv.width();
        cv.rect(-w / 2, -3.5 * u, w, 7 * u);
        cv.fill_linear(0, -3.5 * u, 0, 3.5 * u, with_alpha(glow, 0), with_alpha(glow, 0));
        // Widest band first, each narrower one over it: a faint glow 7u thick, the shot's colour
        // 4u thick, then a nearly white core 1.6u thick. The tests on `k` below choose the colour,
        // so new widths must still fall on the right side of 1 and 3.
        for (const double k : {3.5, 2.0, 0.8}) {
            cv.rounded_rect(-w / 2, -k * u, w, k * 2 * u, k * u);
            cv.fill(k < 1 ? with_alpha(k_white, 0.95) : with_alpha(k > 3 ? glow : col, k > 3 ? 0.45 : 0.8));
        }
    } else if (shape == "blade") {
        cv.rotate(phase * 2 * k_pi);
        for (int i = 0; i < 2; ++i) {
            // Turns add up, so the two passes lay the blades half a turn apart, and after the
            // second the canvas is back at the angle the phase gave it.
            cv.rotate(k_pi);
            cv.polygon({{0, -1 * u}, {7 * u, -3 * u}, {6 * u, 2 * u}, {0, 1 * u}});
            cv.fill_edged(col, shade(col, 0.45), 0.6 * u);
        }
        cv.ellipse(0, 0, 1.5 * u, 1.5 * u);
        cv.fill(glow);
    }
    cv.restore();
}

namespace {

// Draws one effect of radius `r` about (cx, cy) at `phase`, from 0 at its start to 1 at its end.
// The dice start afresh from `seed` on each call, so frames that share a seed keep the same
// scatter while the phase moves it. Each draw takes the next number: an added or removed
// `dice.next()` shifts every later value in that shape and changes how it looks.
void draw_effect_at(Canvas& cv, const Look& e, double cx, double cy, double r, double phase, std::uint32_t seed) {
    const std::string_view shape = e.word("shape", "spark");
    const Colour col = e.colour("colour", {1, 0.8, 0.4, 1});
    const Colour glow = e.colour("glow", with_alpha(col, 0.5));
    // Falls from 1 to 0.2, not to 0: a shape that uses it is still faintly there on its last
    // frame.
    const double fade = 1 - phase * 0.8;
    Dice dice{seed};
    if (shape == "veil") {
        // A cover over the whole ground, of one depth (its own effect cuts
        // the light out of it), faintly mottled so a stretched veil still
        // reads as night rather than a flat fill.
        cv.rect(0, 0, cv.width(), cv.height());
        cv.fill(col);
        for (int i = 0; i < 6; ++i) {
            // Patches may fall anywhere on the canvas, with a radius of 0.3 to 0.6 of `r`. The
            // phase plays no part here, so the mottling holds still from frame to frame for one
            // seed.
            const double x = dice.next() * cv.width(), y = dice.next() * cv.height(), rr = r * (0.3 + 0.3 * dice.next());
            cv.ellipse(x, y, rr, rr * 0.7);
            cv.fill_radial(x, y, 0, rr, with_alpha(glow, 0.12), with_alpha(glow, 0));
        }
        // The veil works in the canvas's own coordinates and leaves before the save below, so it
        // has nothing to restore. It also ignores (cx, cy).
        return;
    }
    cv.save();
    cv.translate(cx, cy);
    if (shape == "burst") {
        // The blast grows from 0.35 of its radius to the whole of it, slow at both ends: at phase
        // 0.5 `ease` gives 0.5 and the size is 0.675.
        const double g = 0.35 + 0.65 * ease(phase);
        cv.ellipse(0, 0, r * g, r * g * 0.9);
        cv.fill_radial(0, 0, 0, r * g, with_alpha(shade(col, 1.6), fade), with_alpha(glow, 0));
        cv.ellipse(0, 0, r * g * 0.95, r * g * 0.85);
        // The rim thins as the blast spreads, but is held at one pixel or more so that it doesn't
        // vanish in a small image or near the end.
        cv.stroke(with_alpha(col, fade * 0.7), std::max(1.0, r * 0.08 * (1 - phase)));
        for (int i = 0; i < 7; ++i) {
            const double a = dice.next() * 2 * k_pi, d = r * g * (0.5 + 0.5 * dice.next());
            // Specks lie between half the blast's present radius and its edge, so they travel out
            // with it. They shrink with the phase, and the added half pixel keeps their radius
            // above zero at phase 1.
            cv.ellipse(std::cos(a) * d, std::sin(a) * d * 0.8, r * 0.12 * (1 - phase) + 0.5, r * 0.12 * (1 - phase) + 0.5);
            cv.fill(with_alpha(shade(col, 0.7), fade));
        }
    } else if (shape == "spark" || shape == "zap") {
        const int n = 8;
        for (int i = 0; i < n; ++i) {
            // Eight rays stand 45 degrees apart, each turned by up to 0.4 radians (about 23
            // degrees). As that is less than the gap, they look uneven but never change places.
            const double a = i * 2 * k_pi / n + dice.next() * 0.4;
            // The inner end moves from 0.15r to 0.3r while the outer end grows as well. Even the
            // shortest ray stays outside the inner end: 0.27r against 0.15r at phase 0, and 0.45r
            // against 0.3r at phase 1.
            const double d0 = r * 0.15 * (1 + phase), d1 = r * (0.45 + 0.5 * dice.next()) * (0.6 + 0.4 * phase);
            if (shape == "zap") {
                const double mid = (d0 + d1) / 2;
                // The middle point is turned 0.3 radians off the ray's line, which gives the bolt
                // its kink; a plain spark goes straight from one end to the other.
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
        // The splat is fully spread by phase 0.5 and merely fades after that. The clamp is needed
        // because `ease` turns back beyond 1: ease(2) is -4, which would make the sizes negative.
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
        // The pulse is a whole sine wave of 6 per cent either way, so phases 0 and 1 match and the
        // ring can loop. Nothing here uses `fade`, for the same reason: a fading ring would jump
        // at the loop.
        cv.ellipse(0, 0, r * pulse, r * 0.6 * pulse);
        cv.fill_radial(0, 0, r * 0.55, r * pulse, with_alpha(glow, 0), with_alpha(col, 0.55));
        cv.ellipse(0, 0, r * 0.92 * pulse, r * 0.55 * pulse);
        cv.stroke(with_alpha(shade(col, 1.3), 0.7), std::max(1.0, r * 0.05));
    } else if (shape == "smoke" || shape == "cloud") {
        for (int i = 0; i < 6; ++i) {
            const double a = dice.next() * 2 * k_pi, d = r * 0.35 * dice.next() * (1 + phase);
            // Puffs swell from 0.7 to 1.2 of their drawn size while they drift outwards and rise
            // by up to 0.2r. The centre is written out again for the gradient below, and the two
            // must agree or the soft edge slides off its puff.
            const double s = r * (0.3 + 0.15 * dice.next()) * (0.7 + 0.5 * phase);
            cv.ellipse(std::cos(a) * d, std::sin(a) * d * 0.7 - phase * r * 0.2, s, s);
            cv.fill_radial(std::cos(a) * d, std::sin(a) * d * 0.7 - phase * r * 0.2, 0, s, with_alpha(col, 0.7 * fade), with_alpha(col, 0));
        }
    } else if (shape == "mark" || shape == "shadow") {
        // Neither shape looks at the phase, so a mark or a shadow stays as it is for as long as it
        // is shown. A shadow is the fainter of the two and has no cracks.
        const double a = shape == "shadow" ? 0.45 : 0.6;
        cv.ellipse(0, 0, r, r * 0.5);
        cv.fill_radial(0, 0, r * 0.2, r, with_alpha(col, a), with_alpha(col, 0));
        if (shape == "mark") {
            for (int i = 0; i < 5; ++i) {
                const double ang = dice.next() * 2 * k_pi;
                // The heights are about half the widths, as in the ellipse above, so the cracks
                // lie flat on the same ground.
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
            // Three tongues, each drawn over the last at 1, 0.7 and 0.4 of the full size, with
            // tips at 0.9r, 0.63r and 0.36r above the centre. Adding `i` to the angle makes each
            // lean a little apart from the others, and the whole sine lets the flame loop.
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
            // Five shards fan out about straight up, 0.45 radians apart, so the outer ones lean
            // 0.9 radians to each side.
            const double a = -k_pi / 2 + (i - 2) * 0.45, l = r * (0.5 + 0.35 * dice.next());
            cv.save();
            // A shard is drawn pointing up, which is the angle -pi/2, so the quarter turn added
            // here leaves the middle one unturned. The save and restore about each shard stop the
            // turns from adding up along the fan.
            cv.rotate(a + k_pi / 2);
            cv.polygon({{-r * 0.1, 0}, {0, -l}, {r * 0.1, 0}});
            cv.fill_edged(with_alpha(col, 0.9 * fade), with_alpha(shade(col, 0.6), fade), 0.8);
            cv.restore();
        }
    }
    // A shape word that no branch knows has drawn nothing by now, but still comes through here so
    // that the save is matched.
    cv.restore();
}

}  // namespace

// Plays an effect once in the middle of the image, or at each spot its look lists. Fewer than
// three numbers can't make a spot, and a veil covers everything anyway, so both take the single
// form, with a radius of 0.45 of the image's shorter side.
void draw_effect(Canvas& cv, const Look& e, double cx, double cy, double phase, std::uint32_t seed) {
    if (e.list.size() < 3 || e.word("shape", "") == "veil") {
        draw_effect_at(cv, e, cx, cy, std::min(cv.width(), cv.height()) * 0.45, phase, seed);
        return;
    }
    // Spots over the stage (x, y, radius in world units; the image centred
    // on the stage's centre, y up), each going off a little after the one
    // before, so a blast rolls across the place it breaks.
    const double ox = (cv.width() - REF_W) / 2, oy = (cv.height() - REF_H) / 2;
    // Whole triples count and any numbers left over are ignored: a list of eight gives two spots.
    const std::size_t n = e.list.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        // Starts are spread evenly over the first 0.35 of the effect: three spots begin at 0,
        // 0.175 and 0.35. A lone spot takes the other branch, as n - 1 would make it divide zero
        // by zero.
        const double start = n > 1 ? 0.35 * static_cast<double>(i) / static_cast<double>(n - 1) : 0;
        if (phase < start) continue;
        // Each spot runs its own 0 to 1 in the time left to it, so all of them finish together. At
        // phase 0.5 the last of three, begun at 0.35, is at 0.15 / 0.65, about 0.23. The divisor
        // is never below 0.65.
        const double local = std::clamp((phase - start) / (1 - start), 0.0, 1.0);
        // The list's y grows upwards and the canvas's downwards, hence the subtraction from the
        // height. Each spot has a seed of its own, or every blast would scatter its specks alike;
        // the sum is unsigned, so a large seed just wraps round.
        draw_effect_at(cv, e, ox + e.list[3 * i], cv.height() - 1 - oy - e.list[3 * i + 1], e.list[3 * i + 2], local,
                       seed + static_cast<std::uint32_t>(i) * 7919u);
    }
}

namespace {

// A bell's outline: its mouth `half` wide to each side at `bottom`, its
// crown at `top` (up is negative).
void bell_outline(Canvas& cv, double half, double bottom, double top) {
    const double shoulder = bottom + (top - bottom) * 0.65;
    cv.move_to(-half, bottom);
    cv.curve_to(-half * 0.9, shoulder, -half * 0.58, top, 0, top);
    cv.curve_to(half * 0.58, top, half * 0.9, shoulder, half, bottom);
    cv.close();
}

}  // namespace

// Draws a stage object standing on (gx, gy): the ground is y = 0 and heights are negative. Parts
// are painted from back to front, so the order of the blocks in a branch decides what hides what.
// A look with no shape, or with one not known here, becomes the rock at the end. Shapes that use
// the dice depend on `seed` and on the order of their draws.
void draw_object(Canvas& cv, const Look& o, double gx, double gy, double u, double phase, std::uint32_t seed) {
    const std::string_view shape = o.word("shape", "rock");
    const Colour col = o.colour("colour", {0.6, 0.55, 0.5, 1});
    // `trim` always has a value, since a darker `col` stands in when the look names none. Shapes
    // for which the trim is an extra, such as pine and bush, must therefore ask the look itself
    // whether it has one.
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
        // The top is the side's ellipse raised by 3u, so a 3u band of the darker side shows below
        // it as the stone's thickness.
        cv.ellipse(0, -3 * u, 24 * u, 10 * u);
        cv.fill_linear(0, -13 * u, 0, 7 * u, shade(col, 1.2), shade(col, 0.85));
        cv.ellipse(0, -3 * u, 24 * u, 10 * u);
        cv.stroke(edge, 1 * u);
        for (int i = 0; i < 10; ++i) {
            // Ten joints, 36 degrees apart, run from the rim in to 17u by 7u. That is the size of
            // the dirt ellipse drawn next, so they end right at its edge.
            const double a = i * k_pi / 5;
            cv.move_to(std::cos(a) * 24 * u, -3 * u + std::sin(a) * 10 * u);
            cv.line_to(std::cos(a) * 17 * u, -3 * u + std::sin(a) * 7 * u);
            cv.stroke(with_alpha(edge, 0.6), 0.7 * u);
        }
        cv.ellipse(0, -3 * u, 17 * u, 7 * u);
        cv.fill(trim);
    } else if (shape == "door" || shape == "gate") {
        const double w = (shape == "gate" ? 16 : 8) * u, h = (shape == "gate" ? 22 : 14) * u;
        // A half sine: shut at phase 0, widest at 0.5 and shut again at 1, so one run of the phase
        // both opens and closes it.
        const double open = std::sin(phase * k_pi);
        cv.move_to(-w, 0);
        cv.line_to(-w, -h + w);
        // The arch is a half circle as wide as the opening, its centre one radius below the top.
        // For a gate, 22u high with a half width of 16u, the centre is at -6u and the crown at
        // -22u.
        cv.arc(0, -h + w, w, k_pi, 2 * k_pi);
        cv.line_to(w, 0);
        cv.close();
        cv.fill(k_ink);
        // The leaf shrinks towards the left post and keeps a fifth of its width when fully open.
        // The planks and the band below use the same factor; if one of them changes alone, it will
        // stick out of the leaf or fall short of it.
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
        // `w` is half the width: a wall is 44u by 14u, a pillar 12u by 26u.
        const double w = (shape == "wall" ? 22 : 6) * u, h = (shape == "wall" ? 14 : 26) * u;
        draw_bricks(cv, -w, -h, w * 2, h, col, u);
    } else if (shape == "bell") {
        cv.move_to(0, -30 * u);
        cv.line_to(0, -26 * u);
        cv.stroke(edge, 1.5 * u);
        bell_outline(cv, 9 * u, -6 * u, -27 * u);
        cv.fill_linear(-9 * u, 0, 9 * u, 0, shade(col, 1.4), shade(col, 0.7));
        // The clapper hangs across the mouth at -6u and swings 3u to each side, once there and
        // back over the phase.
        cv.ellipse(std::sin(phase * 2 * k_pi) * 3 * u, -5 * u, 2 * u, 2 * u);
        cv.fill(edge);
    } else if (shape == "boat") {
        // A ship on the sea: water round its waterline, a curved hull with
        // its planks, a mast with its sail and pennant.
        cv.ellipse(0, -3 * u, 26 * u, 5 * u);
        cv.fill_radial(0, -3 * u, 0, 26 * u, {0.2, 0.42, 0.62, 0.95}, {0.12, 0.3, 0.5, 0.0});
        for (const double y : {-5.0, -1.5}) {
            cv.move_to(-20 * u, y * u);
            cv.curve_to(-10 * u, (y - 1.5) * u, 10 * u, (y + 1.5) * u, 20 * u, y * u);
            cv.stroke({0.8, 0.9, 1, 0.6}, 0.6 * u);
        }
        cv.move_to(-18 * u, -12 * u);
        cv.line_to(18 * u, -12 * u);
        cv.curve_to(16 * u, -6 * u, 10 * u, -4 * u, 0, -4 * u);
        cv.curve_to(-10 * u, -4 * u, -16 * u, -6 * u, -18 * u, -12 * u);
        cv.close();
        cv.fill_edged(col, edge, 0.9 * u);
        cv.move_to(-15 * u, -9 * u);
        cv.line_to(15 * u, -9 * u);
        cv.stroke(shade(col, 0.7), 0.6 * u);
        cv.rect(-0.8 * u, -34 * u, 1.6 * u, 22 * u);
        cv.fill(shade(col, 0.6));
        cv.move_to(-9 * u, -31 * u);
        // Both edges of the sail bow to the right by the same amount, so it looks filled by wind
        // from the left. It is painted after the mast and covers the part behind it.
        cv.curve_to(-6 * u, -23 * u, -6 * u, -19 * u, -9 * u, -15 * u);
        cv.line_to(9 * u, -15 * u);
        cv.curve_to(12 * u, -19 * u, 12 * u, -23 * u, 9 * u, -31 * u);
        cv.close();
        cv.fill_edged({0.92, 0.88, 0.78, 1}, shade(col, 0.5), 0.7 * u);
        cv.polygon({{0.8 * u, -34 * u}, {8 * u, -32.5 * u}, {0.8 * u, -31 * u}});
        cv.fill(trim);
    } else if (shape == "lighthouse") {
        // A striped tower on its rock, the lamp room lit under a dark cap.
        cv.ellipse(0, -2 * u, 16 * u, 5 * u);
        cv.fill_edged({0.42, 0.4, 0.38, 1}, {0.2, 0.19, 0.18, 1}, 0.8 * u);
        cv.polygon({{-7 * u, -3 * u}, {7 * u, -3 * u}, {4.5 * u, -26 * u}, {-4.5 * u, -26 * u}});
        cv.fill_edged({0.95, 0.93, 0.88, 1}, edge, 0.8 * u);
        for (const double y : {-8.0, -17.0}) {
            // Half widths of the tower at the foot and the top of a stripe, 4u apart. The wall
            // narrows from 7 at y = -3 to 4.5 at y = -26, which is 2.5 over 23, so at y = -8 it is
            // about 6.46 and at -12 about 6.02. These numbers repeat the wall's corners above and
            // must change with them, or the stripes won't meet its edges.
            const double hw0 = 7 - (-3 - y) * 2.5 / 23, hw1 = 7 - (-3 - (y - 4)) * 2.5 / 23;
            cv.polygon({{-hw0 * u, y * u}, {hw0 * u, y * u}, {hw1 * u, (y - 4) * u}, {-hw1 * u, (y - 4) * u}});
            cv.fill(trim);
        }
        cv.rect(-6 * u, -27.5 * u, 12 * u, 1.8 * u);
        cv.fill(col);
        // The glow comes before the lamp room and its cap, so it shows round them and not over
        // them.
        cv.ellipse(0, -30 * u, 9 * u, 4 * u);
        cv.fill_radial(0, -30 * u, 0, 9 * u, {1, 0.95, 0.6, 0.9}, {1, 0.85, 0.3, 0});
        cv.rect(-3.5 * u, -32 * u, 7 * u, 5 * u);
        cv.fill_edged({1, 0.92, 0.5, 1}, col, 0.6 * u);
        cv.polygon({{-5 * u, -32 * u}, {5 * u, -32 * u}, {0, -36 * u}});
        cv.fill_edged(col, edge, 0.6 * u);
    } else if (shape == "cart") {
        cv.polygon({{-16 * u, -14 * u}, {16 * u, -14 * u}, {13 * u, -5 * u}, {-13 * u, -5 * u}});
        cv.fill_edged(col, edge, 0.9 * u);
        for (const double x : {-9.0, 9.0}) {
            cv.ellipse(x * u, -4 * u, 4.5 * u, 4.5 * u);
            cv.fill_edged(trim, edge, 0.9 * u);
            // The turn is held to the spoke: without this pair the second wheel would be placed in
            // a canvas already moved and turned by the first.
            cv.save();
            cv.translate(x * u, -4 * u);
            cv.rotate(phase * 2 * k_pi);
            cv.move_to(-4 * u, 0);
            cv.line_to(4 * u, 0);
            cv.stroke(edge, 0.7 * u);
            cv.restore();
        }
    } else if (shape == "cauldron") {
        cv.ellipse(0, -9 * u, 11 * u, 9 * u);
        cv.fill_edged(col, edge, 0.9 * u);
        cv.ellipse(0, -16 * u, 10 * u, 3 * u);
        cv.fill(trim);
        for (int i = 0; i < 3; ++i) {
            // Bubbles run a third of the cycle apart: at phase 0.5 they stand at 0.5, 0.83 and
            // 0.17. Each rises 10u and grows from 1u to 3u, and as its alpha reaches 0 just when
            // it wraps, its jump back to the surface isn't seen.
            const double p = std::fmod(phase + i / 3.0, 1.0);
            cv.ellipse((i - 1) * 4 * u, -18 * u - p * 10 * u, (1 + p * 2) * u, (1 + p * 2) * u);
            cv.fill(with_alpha(shade(trim, 1.3), 1 - p));
        }
    } else if (shape == "owl_tree") {
        // An owl perched on a bare branch of its tree, its wings opening as
        // it is tapped (the frames' phase).
        cv.rect(-2.5 * u, -22 * u, 5 * u, 22 * u);
        cv.fill({0.36, 0.25, 0.15, 1});
        cv.polyline({{0, -16 * u}, {12 * u, -22 * u}}, {0.36, 0.25, 0.15, 1}, 2 * u);
        for (int i = 0; i < 4; ++i) {
            // The leaves are centred 4u to the left of the trunk, away from the owl, which sits at
            // 10u on the right.
            cv.ellipse((dice.next() - 0.5) * 12 * u - 4 * u, -27 * u - dice.next() * 6 * u, 7 * u, 6 * u);
            cv.fill_edged(shade(trim, 0.85 + 0.3 * dice.next()), shade(trim, 0.5), 0.6 * u);
        }
        const double ox = 10 * u, oy = -22 * u, open = std::sin(phase * k_pi);
        for (const double sd : {-1.0, 1.0}) {
            // The wings move from 3.2u to 6.2u off the owl's middle and widen as they open. They
            // are painted before the body, which hides their inner edges, so folded wings show as
            // slim sides.
            cv.ellipse(ox + sd * (3.2 + open * 3) * u, oy - 4 * u, (1.6 + open * 2) * u, 3.6 * u);
            cv.fill_edged(shade(col, 0.8), edge, 0.4 * u);
        }
        cv.ellipse(ox, oy - 4.5 * u, 3.6 * u, 4.8 * u);
        cv.fill_edged(col, edge, 0.5 * u);
        cv.ellipse(ox, oy - 3.5 * u, 2.2 * u, 3 * u);
        cv.fill(shade(col, 1.35));
        cv.polygon({{ox - 3.4 * u, oy - 8.5 * u}, {ox - 2.2 * u, oy - 11 * u}, {ox - 1 * u, oy - 8.8 * u}});
        cv.fill(edge);
        cv.polygon({{ox + 3.4 * u, oy - 8.5 * u}, {ox + 2.2 * u, oy - 11 * u}, {ox + 1 * u, oy - 8.8 * u}});
        cv.fill(edge);
        for (const double sd : {-1.0, 1.0}) {
            cv.ellipse(ox + sd * 1.5 * u, oy - 7 * u, 1.3 * u, 1.3 * u);
            cv.fill({1, 0.82, 0.2, 1});
            cv.ellipse(ox + sd * 1.5 * u, oy - 7 * u, 0.55 * u, 0.55 * u);
            cv.fill(k_ink);
        }
        cv.polygon({{ox - 0.6 * u, oy - 6 * u}, {ox + 0.6 * u, oy - 6 * u}, {ox, oy - 4.6 * u}});
        cv.fill({0.9, 0.6, 0.2, 1});
    } else if (shape == "tree") {
        cv.rect(-2.5 * u, -14 * u, 5 * u, 14 * u);
        cv.fill({0.4, 0.27, 0.15, 1});
        for (int i = 0; i < 5; ++i) {
            cv.ellipse((dice.next() - 0.5) * 14 * u, -20 * u - dice.next() * 10 * u, 8 * u, 7 * u);
            cv.fill_edged(shade(col, 0.85 + 0.3 * dice.next()), edge, 0.7 * u);
        }
    } else if (shape == "pine") {
        // Tiers of a fir, each a little narrower; the trim lies on them as snow.
        cv.rect(-2 * u, -8 * u, 4 * u, 8 * u);
        cv.fill({0.36, 0.24, 0.14, 1});
        for (int i = 0; i < 3; ++i) {
            // Tiers start at 6u, 14u and 22u above the ground with half widths of 12u, 9u and 6u.
            // Each is 13u tall but just 8u above the one before, so it covers that one's top 5u
            // and no gap shows.
            const double base = -6 * u - i * 8 * u, half = (12 - i * 3) * u;
            cv.polygon({{-half, base}, {half, base}, {0, base - 13 * u}});
            cv.fill_edged(shade(col, 1 - i * 0.06), edge, 0.7 * u);
            // Snow is for a look that names a trim; the default trim is no more than a darker
            // green or whatever `col` is, and would lie there as a stain.
            if (o.colours.contains("trim")) {
                // The snow shares the tier's tip and starts 5.5u up its 13u height, where the tier
                // is still 0.577 of its base wide. The 0.55 keeps the snow just inside the edge.
                cv.polygon({{-half * 0.55, base - 5.5 * u}, {half * 0.55, base - 5.5 * u}, {0, base - 13 * u}});
                cv.fill(with_alpha(trim, 0.9));
            }
        }
    } else if (shape == "bush") {
        for (int i = 0; i < 4; ++i) {
            cv.ellipse((i - 1.5) * 5 * u + (dice.next() - 0.5) * 2 * u, -5 * u - dice.next() * 3 * u, 6 * u, 5 * u);
            cv.fill_edged(shade(col, 0.85 + 0.3 * dice.next()), edge, 0.6 * u);
        }
        // As with the pine, the dots appear when the look itself names a trim.
        if (o.colours.contains("trim")) {
            for (int i = 0; i < 3; ++i) {
                cv.ellipse((dice.next() - 0.5) * 14 * u, -6 * u - dice.next() * 4 * u, 1.2 * u, 1.2 * u);
                cv.fill(trim);
            }
        }
    } else if (shape == "cactus") {
        cv.rect(-2.5 * u, -22 * u, 5 * u, 22 * u);
        cv.fill_edged(col, edge, 0.7 * u);
        for (const double side : {-1.0, 1.0}) {
            // Taking `side` off the heights sets the arms at different levels: the right one
            // leaves the trunk at -12u and ends at -19u, the left one runs from -8u to -15u. Both
            // begin inside the trunk's half width of 2.5u, so the joint is covered.
            cv.move_to(side * 2 * u, -10 * u - side * 2 * u);
            cv.line_to(side * 7 * u, -10 * u - side * 2 * u);
            cv.line_to(side * 7 * u, -17 * u - side * 2 * u);
            cv.stroke(col, 3.5 * u);
        }
    } else if (shape == "reeds") {
        cv.ellipse(0, -1 * u, 9 * u, 2.5 * u);
        cv.fill(with_alpha(trim, 0.7));
        for (int i = 0; i < 6; ++i) {
            const double x = (i - 2.5) * 2.5 * u, top = -10 * u - dice.next() * 8 * u;
            cv.move_to(x, 0);
            cv.line_to(x + (dice.next() - 0.5) * 4 * u, top);
            cv.stroke(col, 1 * u);
            if (i % 2 == 0) {
                cv.ellipse(x, top + 2 * u, 1 * u, 2.5 * u);
                cv.fill({0.45, 0.3, 0.18, 1});
            }
        }
    } else if (shape == "lamp") {
        cv.rect(-1 * u, -24 * u, 2 * u, 24 * u);
        cv.fill_edged(col, edge, 0.5 * u);
        cv.rect(-3.5 * u, -31 * u, 7 * u, 7 * u);
        cv.fill_edged(trim, edge, 0.6 * u);
        cv.polygon({{-4.5 * u, -31 * u}, {4.5 * u, -31 * u}, {0, -35 * u}});
        cv.fill(col);
    } else if (shape == "fence") {
        for (int i = -2; i <= 2; ++i) {
            cv.rect(i * 6 * u - 1 * u, -11 * u, 2 * u, 11 * u);
            cv.fill_edged(col, edge, 0.5 * u);
        }
        for (const double y : {-8.0, -4.0}) {
            // The posts stand 6u apart from -12u to 12u and are 2u wide, so rails from -13u to 13u
            // end flush with the outer ones.
            cv.rect(-13 * u, y * u, 26 * u, 1.6 * u);
            cv.fill_edged(shade(col, 1.1), edge, 0.4 * u);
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
        // One ellipse serves both shapes: the portal fills it and the cage strokes it, so it must
        // stay ahead of the test.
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
        // Body, head and eye share the bob while the legs leave it out, so the animal breathes or
        // steps without its feet leaving the ground.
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
    } else if (shape == "fish") {
        // A leaping fish: a long grey-blue body, pale belly, forked tail; it
        // turns over the arc of its leap.
        cv.save();
        cv.translate(0, -8 * u);
        // The angle goes from -0.5 to 0.5 radians over the phase, level halfway. It turns about
        // the fish's own middle, as the move to 8u above the ground comes first.
        cv.rotate(-0.5 + phase);
        cv.polygon({{-9 * u, 0}, {-15 * u, -5 * u}, {-14 * u, 0}, {-15 * u, 5 * u}});
        cv.fill_edged(shade(col, 0.85), edge, 0.7 * u);
        cv.ellipse(0, 0, 11 * u, 4.5 * u);
        cv.fill_linear(0, -4.5 * u, 0, 4.5 * u, col, trim);
        cv.ellipse(0, 0, 11 * u, 4.5 * u);
        cv.stroke(edge, 0.7 * u);
        cv.polygon({{-3 * u, -4 * u}, {2 * u, -7 * u}, {3 * u, -4 * u}});
        cv.fill_edged(shade(col, 0.85), edge, 0.5 * u);
        cv.ellipse(7 * u, -1 * u, 1 * u, 1 * u);
        cv.fill(k_ink);
        cv.restore();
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

// Reads the state from words found anywhere in the animation's name, with `t` from 0 to 1 as the
// progress through it. Being corrupted wins over the transformation, which moves from golden to
// corrupt. An attack or a meal opens the maw and shuts it again, and waking up sets a smaller yawn
// of 0.3 at most. With none of these words the oak is golden, awake and closed-mouthed.
OakState oak_state(std::string_view animation, double t) {
    OakState s;
    s.awake = !has(animation, "sleep");
    if (has(animation, "corrupted")) s.corrupt = 1;
    else if (has(animation, "transformation")) s.corrupt = ease(t);
    if (has(animation, "attack") || has(animation, "eat")) s.mouth = std::sin(t * k_pi);
    if (has(animation, "wake_up")) s.mouth = 0.3 * std::sin(t * k_pi);
    return s;
}

// A great oak with a face in its bark: golden while the grove is, its bark
// darkening and its leaves turning the corruption's colour as it is taken.
void draw_oak(Canvas& cv, const Look& o, double gx, double gy, double u, const OakState& s, double phase) {
    // Every colour that corruption touches is mixed by `s.corrupt`, so the values between 0 and 1
    // during a transformation give a smooth change. The edges are shaded from the mixed bark and
    // follow it.
    const Colour gold = o.colour("colour", {0.85, 0.68, 0.2, 1});
    const Colour bark = mix(o.colour("trim", {0.45, 0.3, 0.15, 1}), {0.22, 0.16, 0.22, 1}, s.corrupt);
    const Colour leaf = mix(gold, o.colour("corrupt", {0.42, 0.2, 0.5, 1}), s.corrupt);
    const Colour edge = shade(bark, 0.55);
    const double sway = std::sin(phase * 2 * k_pi) * 0.6 * u;
    cv.save();
    cv.translate(gx, gy);
    cv.ellipse(0, 0, 16 * u, 4 * u);
    cv.fill(with_alpha(k_ink, 0.25));
    // Roots, then the trunk.
    for (const double x : {-1.0, 1.0}) {
        // The roots begin under the trunk, which is painted after them and hides where they start.
        cv.move_to(x * 3 * u, -4 * u);
        cv.curve_to(x * 7 * u, -2 * u, x * 10 * u, 0, x * 13 * u, 0.5 * u);
        cv.stroke(bark, 2.2 * u);
    }
    cv.move_to(-6 * u, 0);
    cv.curve_to(-4 * u, -8 * u, -5 * u, -14 * u, -4 * u, -20 * u);
    cv.line_to(4 * u, -20 * u);
    cv.curve_to(5 * u, -14 * u, 4 * u, -8 * u, 6 * u, 0);
    cv.close();
    cv.fill_edged(bark, edge, 0.8 * u);
    // The crown: a heap of leaf clouds, lit from above.
    const double cx = sway, cy = -30 * u;
    const double puffs[][3] = {{-11, 2, 8}, {11, 2, 8}, {-6, -6, 9}, {6, -6, 9}, {0, -11, 8}, {0, 1, 10}};
    for (const auto& p : puffs) {
        cv.ellipse(cx + p[0] * u, cy + p[1] * u, p[2] * u, p[2] * 0.85 * u);
        cv.fill_edged(leaf, shade(leaf, 0.6), 0.8 * u);
    }
    // The highlights have a loop of their own, after the last cloud. Drawn along with each cloud,
    // some would be covered by the clouds that follow.
    for (const auto& p : puffs) {
        cv.ellipse(cx + p[0] * u - p[2] * 0.25 * u, cy + p[1] * u - p[2] * 0.3 * u, p[2] * 0.45 * u, p[2] * 0.3 * u);
        cv.fill(with_alpha(shade(leaf, 1.35), 0.6));
    }
    // The face in the trunk: shut eyes asleep, glowing ones awake (red once
    // corrupt), a maw that opens to eat.
    const Colour eye = mix({1, 0.95, 0.55, 1}, {0.95, 0.15, 0.15, 1}, s.corrupt);
    for (const double x : {-1.0, 1.0}) {
        if (s.awake) {
            cv.ellipse(x * 2 * u, -15 * u, 1.3 * u, 1.1 * u);
            cv.fill(eye);
        } else {
            cv.move_to(x * 2 * u - 1.3 * u, -15 * u);
            cv.curve_to(x * 2 * u - 0.5 * u, -14 * u, x * 2 * u + 0.5 * u, -14 * u, x * 2 * u + 1.3 * u, -15 * u);
            cv.stroke(edge, 0.6 * u);
        }
    }
    // The maw is never quite gone: closed it is a slit with a half height of 0.5u, fully open 3u.
    // Its top then reaches -13u, which stays clear of the eyes at -15u.
    cv.ellipse(0, -10 * u, 2.2 * u, (0.5 + 2.5 * s.mouth) * u);
    cv.fill(shade(bark, 0.3));
    cv.restore();
}

// Turns an animation's name and its progress `t` into the gate's state. Frost, doors and hand are
// decided apart from one another, and a name that none of the words fits keeps the defaults: doors
// shut, bell frozen, no hand.
GateState gate_state(std::string_view key, double t) {
    GateState s;
    // The animation's own name follows the gate's ("great_gate" holds an "eat").
    const std::size_t at = key.rfind("great_gate");
    // The 10 is the length of "great_gate". From "great_gate_close" this leaves "_close", and the
    // next line takes off the underscore; without the cut, the "eat" in "great" would match and
    // thaw the bell of every gate. A key that doesn't hold the name is used whole.
    std::string_view animation = at == std::string_view::npos ? key : key.substr(at + 10);
    if (animation.starts_with('_')) animation.remove_prefix(1);
    // The bell thaws when it is rung or its defrost plays, and freezes again after a grab.
    if (has(animation, "bell_defrost")) s.frost = 1 - ease(t);
    else if (has(animation, "bell_frost")) s.frost = ease(t);
    else if (has(animation, "defrost") || animation == "out" || has(animation, "open_idle") || has(animation, "eat")) s.frost = 0;
    // Doors open through "out", shut through "close", and swing open and back within a barrage.
    // The last group holds them wide throughout, and includes the bell's freezing over, so that
    // animation is played with the gate open.
    if (has(animation, "out")) s.open = ease(t);
    else if (has(animation, "close")) s.open = 1 - ease(t);
    else if (has(animation, "barrage")) s.open = std::sin(t * k_pi);
    else if (has(animation, "open_idle") || has(animation, "eat") || has(animation, "idle_3") || has(animation, "bell_frost")) s.open = 1;
    // The hand goes out and back in one animation, furthest at t = 0.5.
    if (has(animation, "eat")) s.reach = std::sin(t * k_pi);
    return s;
}

// A great gate of the frozen north: two stone posts under a snowed lintel,
// two iron-banded doors that swing in on the dark behind them, and the
// bell that hangs in the doorway, iced over while it cannot be rung.
void draw_great_gate(Canvas& cv, const Look& o, double gx, double gy, double u, const GateState& s) {
    const Colour stone = o.colour("colour", {0.6, 0.64, 0.7, 1});
    const Colour wood = o.colour("trim", {0.42, 0.28, 0.15, 1});
    const Colour iron{0.24, 0.25, 0.29, 1};
    const Colour ice{0.78, 0.92, 1, 1};
    const Colour snow{0.96, 0.98, 1, 1};
    const double half = 18 * u, top = -36 * u;
    cv.save();
    cv.translate(gx, gy);
    cv.ellipse(0, 0.5 * u, 28 * u, 3.5 * u);
    cv.fill(with_alpha(k_ink, 0.3));
    // The dark behind the doors, and what waits in it once they part.
    cv.rect(-half, top, half * 2, -top);
    cv.fill_linear(0, top, 0, 0, {0.05, 0.06, 0.1, 1}, {0.12, 0.13, 0.18, 1});
    // The eyes stay out until the doors are 0.3 open, then brighten: half lit at 0.55 and full
    // from 0.8.
    if (s.open > 0.3) {
        for (const double x : {-5.0, 5.0}) {
            cv.ellipse(x * 1.2 * u, -19 * u, 2.4 * u, 1.5 * u);
            cv.fill(with_alpha({0.75, 0.95, 1, 1}, std::min(1.0, (s.open - 0.3) * 2)));
        }
    }
    // The doors, each narrowing towards its post as it swings in.
    const double leaf = half * (1 - 0.85 * s.open);
    for (const double side : {-1.0, 1.0}) {
        const double x0 = side < 0 ? -half : half - leaf;
        cv.rect(x0, top, leaf, -top);
        cv.fill_linear(x0, 0, x0 + leaf, 0, shade(wood, side < 0 ? 1.15 : 0.9), shade(wood, side < 0 ? 0.9 : 1.15));
        for (int i = 1; i < 4; ++i) {
            cv.move_to(x0 + leaf * i / 4, top);
            cv.line_to(x0 + leaf * i / 4, 0);
            cv.stroke(shade(wood, 0.6), 0.5 * u, false);
        }
        for (const double y : {-30.0, -10.0}) {
            cv.rect(x0, y * u, leaf, 2.6 * u);
            cv.fill(iron);
            // Studs keep their 4u spacing while the leaf narrows, so they drop out one by one:
            // four on a shut door, one on a fully open one. Stopping 0.8u short of the edge keeps
            // a whole stud on the band.
            for (double x = x0 + 1.6 * u; x < x0 + leaf - 0.8 * u; x += 4 * u) {
                cv.ellipse(x, (y + 1.3) * u, 0.6 * u, 0.6 * u);
                cv.fill(shade(iron, 1.8));
            }
        }
        cv.rect(x0, top, leaf, -top);
        cv.stroke(shade(wood, 0.45), 0.8 * u, false);
        // The rings don't move with the doors. At 0.2 open the leaf's inner edge has drawn back to
        // about 3u, right where the rings are centred, so beyond that they would hang in the gap.
        if (s.open < 0.2) {
            cv.ellipse(side * 3 * u, -19 * u, 1.6 * u, 1.6 * u);
            cv.stroke(iron, 0.7 * u);
        }
    }
    // The hand that grabs whatever stands before the gate: pale fur and claws.
    if (s.reach > 0) {
        // As the hand reaches out it comes down from -16u to 6u below the ground line and grows
        // from 6u to 10u, which reads as coming towards the viewer. At half reach it is at -5u
        // with a radius of 8u.
        const double y = -16 * u + s.reach * 22 * u, r = (6 + 4 * s.reach) * u;
        cv.move_to(-5 * u, -24 * u);
        cv.line_to(-r * 0.7, y);
        cv.line_to(r * 0.7, y);
        cv.line_to(5 * u, -24 * u);
        cv.close();
        cv.fill_edged({0.82, 0.88, 0.94, 1}, {0.45, 0.5, 0.6, 1}, 0.7 * u);
        cv.ellipse(0, y, r, r * 0.75);
        cv.fill_edged({0.88, 0.92, 0.97, 1}, {0.45, 0.5, 0.6, 1}, 0.8 * u);
        for (int i = 0; i < 4; ++i) {
            const double x = (-0.6 + 0.4 * i) * r;
            cv.polygon({{x - 1.2 * u, y + r * 0.55}, {x + 1.2 * u, y + r * 0.55}, {x, y + r * 0.55 + 4 * u}});
            cv.fill({0.2, 0.2, 0.24, 1});
        }
    }
    // Posts and lintel in stone blocks, the lintel's keystone, snow on top.
    for (const double side : {-1.0, 1.0}) {
        // The posts' inner faces fall on the doorway's edges at 18u to each side, so the leaves
        // seem to hang from them. The foot blocks below are 1u wider on both sides.
        const double x0 = side < 0 ? -26 * u : half;
        draw_bricks(cv, x0, -38 * u, 8 * u, 38 * u, stone, u);
        cv.rect(x0 - u, -4 * u, 10 * u, 4 * u);
        cv.fill_edged(shade(stone, 0.85), shade(stone, 0.45), 0.7 * u);
    }
    draw_bricks(cv, -28 * u, -46 * u, 56 * u, 8 * u, stone, u);
    cv.polygon({{-4 * u, -46 * u}, {4 * u, -46 * u}, {3 * u, -38 * u}, {-3 * u, -38 * u}});
    cv.fill_edged(shade(stone, 1.2), shade(stone, 0.45), 0.7 * u);
    cv.move_to(-29 * u, -45 * u);
    for (int i = 0; i < 7; ++i) {
        // Seven humps share the 58u from -29u to 29u, about 8.3u each. Every curve begins where
        // the last one ended, so the starting point set before the loop must be the first hump's
        // left end. The flat underside at -45u lies 1u below the lintel's top, leaving no gap
        // between snow and stone.
        const double x0 = (-29 + i * 58 / 7.0) * u, x1 = (-29 + (i + 1) * 58 / 7.0) * u;
        cv.curve_to(x0 + 2 * u, -49.5 * u, x1 - 2 * u, -49.5 * u, x1, -45 * u);
    }
    cv.close();
    cv.fill_edged(snow, {0.7, 0.78, 0.86, 1}, 0.6 * u);
    // The bell on its bracket, under its frost; icicles from the lintel while it holds.
    cv.move_to(0, -38 * u);
    cv.line_to(0, -35 * u);
    cv.stroke(iron, 1.2 * u);
    bell_outline(cv, 5 * u, -27 * u, -35.5 * u);
    cv.fill_linear(-5 * u, 0, 5 * u, 0, {1, 0.85, 0.4, 1}, {0.65, 0.45, 0.12, 1});
    cv.ellipse(0, -26.6 * u, 1.3 * u, 1.3 * u);
    cv.fill({0.4, 0.28, 0.08, 1});
    if (s.frost > 0) {
        // The ice is the bell's own outline made 1u larger at the sides, the mouth and the crown.
        // If the bell is moved or resized, these numbers must follow.
        bell_outline(cv, 6 * u, -26 * u, -36.5 * u);
        cv.fill_edged(with_alpha(ice, 0.8 * s.frost), with_alpha(k_white, s.frost), 0.6 * u);
        for (const double x : {-15.0, -11.0, -7.0, 8.0, 12.0, 15.5}) {
            // The length varies with the place rather than by dice, so it is the same in each
            // frame: at x = -15, 25.5 leaves 1.5 over threes, giving 4.5u at full frost. Scaling
            // by the frost makes the icicles shrink as well as fade. Their places leave the middle
            // free for the bell.
            const double len = (3 + std::fmod(std::abs(x) * 1.7, 3.0)) * u * s.frost;
            cv.polygon({{(x - 1) * u, -38 * u}, {(x + 1) * u, -38 * u}, {x * u, -38 * u + len}});
            cv.fill(with_alpha(ice, s.frost));
        }
    }
    cv.restore();
}

// Captives in a cage of bars on a wooden floor: `who` 1 to 3 is one of
// them (each drawn at her own place, so three sprites over one another
// show the three), 0 all of them; the bars and floor are the same in each.
void draw_captives(Canvas& cv, const FigureBook& book, const Look& o, double gx, double gy, double u, int who, const Pose& pose) {
    const Colour iron = o.colour("colour", {0.4, 0.4, 0.42, 1});
    const Colour wood = o.colour("trim", {0.45, 0.3, 0.16, 1});
    const double half = 13 * u, top = -27 * u;
    cv.save();
    cv.translate(gx, gy);
    // The floor and its shadow belong to the whole picture and to the first captive's. Laid over
    // that one, the second and third sprites would otherwise paint their floor across it and
    // darken the half-clear shadow again.
    if (who <= 1) {
        cv.ellipse(0, 0, half + 4 * u, 4 * u);
        cv.fill(with_alpha(k_ink, 0.25));
        cv.rect(-half - u, -3 * u, 2 * half + 2 * u, 3 * u);
        cv.fill_edged(wood, shade(wood, 0.6), 0.5 * u);
    }
    const Look* figure = book.find("unit." + std::string(o.word("figure", "")));
    if (figure) {
        for (int i = 1; i <= 3; ++i) {
            if (who != 0 && who != i) continue;
            Pose p = pose;
            // Each captive runs the same animation 0.31 of a cycle further on, so they don't move
            // in step: a pose at 0.5 gives 0.81, 0.12 and 0.43. The change is made on a copy, as
            // the caller's pose serves for all three.
            p.t = std::fmod(pose.t + 0.31 * i, 1.0);
            cv.save();
            // Places are 8.5u apart with the second captive in the middle, feet on the floor's top
            // at -3u, at 0.42 of the cage's scale. The place depends on `i` and not on how many
            // are drawn, so a captive stands in the same spot alone or with the others.
            draw_unit(cv, book, *figure, p, (i - 2) * 8.5 * u, -3 * u, u * 0.42);
            cv.restore();
        }
    }
    // Seven bars about 4.3u apart, the outer two at the cage's sides. They come after the captives
    // so as to stand before them, and are drawn for every `who`: a sprite laid over the first
    // would otherwise show its captive in front of the bars.
    for (int i = 0; i <= 6; ++i) {
        const double x = -half + i * (2 * half / 6);
        cv.move_to(x, -3 * u);
        cv.line_to(x, top);
        cv.stroke(iron, 1.1 * u);
    }
    cv.rect(-half - u, top - 2 * u, 2 * half + 2 * u, 2.5 * u);
    cv.fill_edged(shade(iron, 0.85), shade(iron, 0.5), 0.5 * u);
    cv.move_to(0, top - 2 * u);
    cv.line_to(0, top - 8 * u);
    cv.stroke(shade(iron, 0.7), 0.8 * u);
    cv.restore();
}

}  // namespace zq::art::parts
