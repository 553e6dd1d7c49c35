// The world map's living pieces (data/art/map_decos.tbl): each is one part
// of a map decoration's skeleton, drawn centred in its image so the
// skeleton's transform moves, turns and fades it about that point. Some
// borrow a thing, a unit, a building or an effect of the stages drawn to
// the image's size; the rest are the map's own: a crane's mast and swinging
// arm, a wall and its rubble, a cliff that blocks a pass, water's glints and
// waves, beams of light, a swamp's pool, dead trees, a dark spire, tents,
// glowing eyes and motes, banners.
#include <algorithm>
#include <cmath>

#include "framework/art/figure_parts.hpp"

namespace zq::art::parts {

namespace {

void draw_crane_mast(Canvas& cv, const Colour& wood, double w, double h) {
    // A timber trestle: two legs, cross braces, the pivot block on top.
    const double cx = w / 2, top = h * 0.06, foot = h * 0.96, half = w * 0.32;
    const Colour edge = shade(wood, 0.45);
    for (const double side : {-1.0, 1.0}) {
        // Each leg is stroked twice along the same line, dark and wide, then in the wood's colour
        // and narrower, so 0.025 w of the dark shows on each side as an outline.
        cv.move_to(cx + side * half, foot);
        cv.line_to(cx + side * w * 0.05, top);
        cv.stroke(edge, w * 0.12);
        cv.move_to(cx + side * half, foot);
        cv.line_to(cx + side * w * 0.05, top);
        cv.stroke(wood, w * 0.07);
    }
    for (int i = 1; i < 4; ++i) {
        // The braces widen as they go down, to keep their ends on the spreading legs. For i = 2, y
        // is 0.51 h and the spread 0.21 w, and the brace drops by 0.18 h from left to right.
        const double y = top + (foot - top) * i / 4.0, spread = half * i / 4.0 + w * 0.05;
        cv.move_to(cx - spread, y);
        cv.line_to(cx + spread, y + (foot - top) / 4.0 * 0.8);
        cv.stroke(shade(wood, 0.8), w * 0.04);
    }
    cv.rect(cx - w * 0.14, top - h * 0.02, w * 0.28, h * 0.06);
    cv.fill_edged(shade(wood, 0.9), edge, 1);
}

void draw_crane_arm(Canvas& cv, const Colour& wood, const Colour& load, double w, double h) {
    // The jib from its pivot at the left edge, the rope at its tip and the
    // stone block it lifts.
    const double y = h * 0.12, tip = w * 0.92;
    cv.rect(w * 0.02, y - h * 0.035, tip, h * 0.07);
    cv.fill_edged(wood, shade(wood, 0.45), 1);
    cv.move_to(w * 0.02, y + h * 0.04);
    cv.line_to(tip * 0.55, y - h * 0.035);
    cv.stroke(shade(wood, 0.6), 1.2);
    // The rope hangs at 0.9 w, and the block below runs from 0.8 w to w, so it is centred on the
    // rope. Both are placed from tip and move together when the jib's length changes.
    cv.move_to(tip - w * 0.02, y);
    cv.line_to(tip - w * 0.02, h * 0.72);
    cv.stroke({0.25, 0.2, 0.15, 1}, 1.2);
    cv.rect(tip - w * 0.12, h * 0.72, w * 0.2, h * 0.2);
    cv.fill_edged(load, shade(load, 0.5), 1);
}

void draw_rampart(Canvas& cv, const Colour& stone, const Colour& gate, double w, double h) {
    // A stretch of wall across the road, merlons on top, a shut gate in it.
    const double u = h / 28.0, top = h * 0.3, foot = h * 0.92;
    cv.ellipse(w / 2, foot, w * 0.48, h * 0.06);
    cv.fill({0, 0, 0, 0.25});
    // The bricks are sized from the height alone through u, so a wider wall shows more of them,
    // not larger ones.
    draw_bricks(cv, w * 0.04, top, w * 0.92, foot - top, stone, u);
    for (int i = 0; i < 6; ++i) {
        // The merlons start 0.14 h above the wall and are 0.15 h high, so they sink 0.01 h into it
        // and leave no gap. The sixth ends at 0.965 w, about level with the wall's right end at
        // 0.96 w.
        cv.rect(w * (0.04 + i * 0.165), top - h * 0.14, w * 0.1, h * 0.15);
        cv.fill_edged(shade(stone, 1.05), shade(stone, 0.45), 0.8);
    }
    cv.move_to(w * 0.42, foot);
    cv.line_to(w * 0.42, h * 0.62);
    // The arch joins the two sides of the gate: its radius of 0.08 w around the middle meets them
    // at 0.42 w and 0.58 w. Those three numbers have to change together.
    cv.arc(w / 2, h * 0.62, w * 0.08, k_pi, 2 * k_pi);
    cv.line_to(w * 0.58, foot);
    cv.close();
    cv.fill_edged(gate, shade(gate, 0.4), 1);
}

void draw_rubble(Canvas& cv, const Colour& stone, double w, double h, Dice& dice) {
    // Blocks of a fallen wall heaped low, broken ends standing at the sides.
    cv.ellipse(w / 2, h * 0.8, w * 0.46, h * 0.14);
    cv.fill({0, 0, 0, 0.22});
    for (const double x : {0.08, 0.78}) {
        cv.polygon({{w * x, h * 0.82}, {w * x, h * 0.38}, {w * (x + 0.06), h * 0.3}, {w * (x + 0.14), h * 0.46}, {w * (x + 0.14), h * 0.82}});
        cv.fill_edged(stone, shade(stone, 0.45), 1);
    }
    for (int i = 0; i < 14; ++i) {
        // Each block takes six numbers from the dice, in a fixed order: place, size, turn and
        // shade. One more draw in this loop would change every block after it for the same seed.
        const double bx = w * (0.15 + dice.next() * 0.7), by = h * (0.55 + dice.next() * 0.28);
        const double bw = w * (0.06 + dice.next() * 0.06), bh = h * (0.08 + dice.next() * 0.08);
        cv.save();
        // The origin goes to the block's middle before the turn, so the block tilts where it lies
        // and isn't swung about the corner of the image.
        cv.translate(bx, by);
        cv.rotate((dice.next() - 0.5) * 1.2);
        cv.rect(-bw / 2, -bh / 2, bw, bh);
        cv.fill_edged(shade(stone, 0.8 + dice.next() * 0.4), shade(stone, 0.4), 0.8);
        cv.restore();
    }
}

void draw_cliff(Canvas& cv, const Colour& stone, const Colour& snow, double w, double h, Dice& dice) {
    // A jagged mass of rock across a pass, snow on its crown, cracks in it.
    Points outline{{w * 0.02, h * 0.96}};
    const int n = 7;
    for (int i = 0; i <= n; ++i) {
        const double x = w * (0.04 + 0.92 * i / n);
        // The first and last crest points are pushed down by 0.3 h, which gives the cliff
        // shoulders instead of sheer corners. The points between them stay near the top.
        outline.emplace_back(x, h * (0.08 + dice.next() * 0.25 + (i == 0 || i == n ? 0.3 : 0)));
    }
    outline.emplace_back(w * 0.98, h * 0.96);
    cv.polygon(outline);
    cv.fill_linear(0, 0, w, 0, shade(stone, 1.2), shade(stone, 0.75));
    Points cap;
    for (std::size_t i = 1; i + 1 < outline.size(); ++i) cap.emplace_back(outline[i].first, outline[i].second);
    // The snow is a band: the crest from left to right, then the same points back again, 0.1 h
    // lower. The index starts from the size before the list grows, so only the eight crest points
    // are walked and not those being added.
    for (std::size_t i = cap.size(); i-- > 0;) cap.emplace_back(cap[i].first, cap[i].second + h * 0.1);
    cv.polygon(cap);
    cv.fill(snow);
    // The rock's outline is stroked after the snow, because the snow would otherwise cover it
    // along the crest.
    cv.polygon(outline);
    cv.stroke(shade(stone, 0.4), 1.5);
    for (int i = 0; i < 4; ++i) {
        const double x = w * (0.2 + 0.2 * i);
        cv.move_to(x, h * 0.45);
        cv.line_to(x + w * 0.04, h * 0.6);
        cv.line_to(x - w * 0.02, h * 0.8);
        cv.stroke(shade(stone, 0.45), 1.2);
    }
}

void draw_glint(Canvas& cv, const Colour& c, double w, double h) {
    cv.ellipse(w / 2, h / 2, w * 0.48, h * 0.4);
    // The light fades to nothing at the left and right ends of the ellipse; the thin white line
    // across it is the sharp part of the glint.
    cv.fill_radial(w / 2, h / 2, 0, w * 0.48, c, with_alpha(c, 0));
    cv.move_to(w * 0.2, h / 2);
    cv.line_to(w * 0.8, h / 2);
    cv.stroke(with_alpha(k_white, 0.8), std::max(1.0, h * 0.12));
}

void draw_wave(Canvas& cv, const Colour& c, double w, double h) {
    cv.move_to(w * 0.05, h * 0.7);
    cv.curve_to(w * 0.3, h * 0.15, w * 0.7, h * 0.15, w * 0.95, h * 0.7);
    cv.stroke(c, std::max(1.5, h * 0.18));
}

void draw_beam(Canvas& cv, const Colour& c, double w, double h) {
    // A wedge of light from its source at the left edge, fading outwards.
    cv.polygon({{0, h * 0.45}, {w, 0}, {w, h}, {0, h * 0.55}});
    // The fade depends on x alone, from full colour at the source to clear at the right edge, so
    // the wedge has no visible end.
    cv.fill_linear(0, 0, w, 0, c, with_alpha(c, 0));
}

void draw_pool(Canvas& cv, const Colour& water, const Colour& rim, double w, double h, Dice& dice) {
    cv.ellipse(w / 2, h / 2, w * 0.48, h * 0.44);
    cv.fill_edged(rim, shade(rim, 0.5), 1);
    // The water is a smaller ellipse over the rim's, set slightly lower, so more of the bank shows
    // at the far side than at the near one.
    cv.ellipse(w / 2, h * 0.52, w * 0.4, h * 0.34);
    cv.fill_radial(w / 2, h * 0.45, 0, w * 0.4, shade(water, 1.4), water);
    for (int i = 0; i < 5; ++i) {
        const double x = w * (0.25 + dice.next() * 0.5), y = h * (0.35 + dice.next() * 0.3), r = w * (0.02 + dice.next() * 0.03);
        cv.ellipse(x, y, r, r);
        cv.fill_edged(with_alpha(shade(water, 1.8), 0.8), shade(water, 0.6), 0.6);
    }
    for (int i = 0; i < 6; ++i) {
        // The reeds are spread evenly from 0.08 w to 0.92 w, and the dice only lean their tips.
        // They come after the bubbles both in painting and in the dice's order.
        const double x = w * (0.08 + 0.84 * i / 5.0);
        cv.move_to(x, h * 0.62);
        cv.line_to(x + (dice.next() - 0.5) * w * 0.04, h * 0.3);
        cv.stroke({0.35, 0.4, 0.2, 1}, 1.4);
    }
}

void draw_dead_tree(Canvas& cv, const Colour& bark, double w, double h, Dice& dice) {
    // A bare trunk and crooked boughs, dark against the grass.
    const double cx = w / 2, foot = h * 0.95, top = h * 0.35;
    cv.ellipse(cx, foot, w * 0.3, h * 0.04);
    cv.fill({0, 0, 0, 0.25});
    cv.polygon({{cx - w * 0.08, foot}, {cx - w * 0.03, top}, {cx + w * 0.03, top}, {cx + w * 0.08, foot}});
    cv.fill_edged(bark, shade(bark, 0.5), 1);
    for (int i = 0; i < 5; ++i) {
        // The boughs leave the trunk at steps of 0.12 of its height and change sides each time,
        // the first going left. Each has a kink at 0.6 of its length, which makes it crooked.
        const double y = top + (foot - top) * (0.05 + 0.12 * i), side = i % 2 ? 1 : -1;
        const double len = w * (0.28 + dice.next() * 0.14);
        cv.move_to(cx, y);
        cv.line_to(cx + side * len * 0.6, y - h * 0.14);
        cv.line_to(cx + side * len, y - h * (0.2 + dice.next() * 0.12));
        cv.stroke(bark, std::max(1.2, w * 0.035));
    }
    cv.move_to(cx, top);
    cv.line_to(cx + w * 0.06, h * 0.05);
    cv.stroke(bark, std::max(1.2, w * 0.03));
}

void draw_spire(Canvas& cv, const Colour& wall, const Colour& glow, double w, double h) {
    // A dark spire on a crag: tall, pointed, its windows lit.
    const double cx = w / 2;
    cv.polygon({{w * 0.05, h}, {w * 0.2, h * 0.82}, {w * 0.8, h * 0.8}, {w * 0.95, h}});
    cv.fill_edged(shade(wall, 0.8), shade(wall, 0.4), 1);
    cv.polygon({{cx - w * 0.2, h * 0.84}, {cx - w * 0.12, h * 0.2}, {cx, h * 0.02}, {cx + w * 0.12, h * 0.2}, {cx + w * 0.2, h * 0.84}});
    cv.fill_linear(cx - w * 0.2, 0, cx + w * 0.2, 0, shade(wall, 1.3), shade(wall, 0.7));
    // The tower's shape is repeated point for point for its outline; if the two lists differed,
    // the line would come away from the face.
    cv.polygon({{cx - w * 0.2, h * 0.84}, {cx - w * 0.12, h * 0.2}, {cx, h * 0.02}, {cx + w * 0.12, h * 0.2}, {cx + w * 0.2, h * 0.84}});
    cv.stroke(shade(wall, 0.35), 1.2);
    for (const double y : {0.3, 0.5, 0.68}) {
        cv.ellipse(cx, h * y, w * 0.035, h * 0.03);
        cv.fill(glow);
    }
    // The glow at the peak goes on last, over the outline, and fades to clear, so it tints the tip
    // without hiding it.
    cv.ellipse(cx, h * 0.14, w * 0.12, w * 0.12);
    cv.fill_radial(cx, h * 0.14, 0, w * 0.12, glow, with_alpha(glow, 0));
}

void draw_tent(Canvas& cv, const Colour& cloth, const Colour& trim, double w, double h) {
    cv.ellipse(w / 2, h * 0.92, w * 0.46, h * 0.07);
    cv.fill({0, 0, 0, 0.25});
    cv.polygon({{w * 0.06, h * 0.92}, {w / 2, h * 0.1}, {w * 0.94, h * 0.92}});
    cv.fill_edged(cloth, shade(cloth, 0.45), 1.2);
    cv.polygon({{w * 0.38, h * 0.92}, {w / 2, h * 0.45}, {w * 0.62, h * 0.92}});
    cv.fill(shade(cloth, 0.35));
    cv.move_to(w / 2, h * 0.1);
    cv.line_to(w / 2, h * 0.02);
    cv.stroke(trim, 1.5);
}

void draw_eyes(Canvas& cv, const Colour& c, double w, double h) {
    // The halos have a radius of 0.2 w around 0.3 w and 0.7 w, so they just meet in the middle
    // without overlapping. The bright core is painted over each of them.
    for (const double x : {0.3, 0.7}) {
        cv.ellipse(w * x, h / 2, w * 0.2, h * 0.4);
        cv.fill_radial(w * x, h / 2, 0, w * 0.2, c, with_alpha(c, 0));
        cv.ellipse(w * x, h / 2, w * 0.07, h * 0.15);
        cv.fill(shade(c, 1.6));
    }
}

void draw_mote(Canvas& cv, const Colour& c, double w, double h) {
    cv.ellipse(w / 2, h / 2, w * 0.48, h * 0.48);
    cv.fill_radial(w / 2, h / 2, 0, std::min(w, h) * 0.48, c, with_alpha(c, 0));
    cv.ellipse(w / 2, h / 2, w * 0.12, h * 0.12);
    cv.fill(shade(c, 1.6));
}

}  // namespace

// Picks the drawing for one map piece by its shape and fills the w x h image with it; an unknown
// or absent shape becomes a mote. Shapes that use a second colour get trim, which is a darker
// shade of the main colour unless the look names one.
void draw_map_deco(Canvas& cv, const FigureBook& book, const Look& look, double w, double h, std::uint32_t seed) {
    const std::string_view shape = look.word("shape", "mote");
    const Colour col = look.colour("colour", {0.6, 0.55, 0.5, 1});
    const Colour trim = look.colour("trim", shade(col, 0.6));
    // One set of dice serves the whole piece and is passed on to the shapes with chance in them,
    // so the seed decides how their parts fall.
    Dice dice{seed};
    // Borrowed figures stand on a ground line near the image's foot.
    const double gy = h * 0.88;
    if (shape == "object") {
        // The look names only the thing itself, and the prefix makes it a key of the book. If the
        // book has no such entry, nothing is drawn and the image stays as it was.
        if (const Look* o = book.find("object." + std::string(look.word("object", "rock"))))
            draw_object(cv, *o, w / 2, gy, std::min(w / 52.0, gy / 30.0), 0, seed);
    } else if (shape == "unit") {
        // The scale is the smaller of the two that fit the width and the height above the ground
        // line. In a 110 x 100 image, gy is 88 and the choices are 2.5 and 1.69, so the unit is
        // drawn at 1.69.
        if (const Look* u = book.find("unit." + std::string(look.word("unit", "villager"))))
            draw_unit(cv, book, *u, Pose{}, w / 2, gy, std::min(w / 44.0, gy / 52.0));
    } else if (shape == "building") {
        if (const Look* t = book.find("tower." + std::string(look.word("building", "generic"))))
            draw_tower(cv, *t, static_cast<int>(look.number("level", 2)), w / 2, gy, std::min(w / 64.0, gy / 72.0), 0);
    } else if (shape == "effect") {
        // An effect is placed around the middle of the image, not on the ground line like the
        // other borrowed figures.
        if (const Look* e = book.find("effect." + std::string(look.word("effect", "smoke")))) draw_effect(cv, *e, w / 2, h / 2, 0, seed);
    } else if (shape == "crane_mast") {
        draw_crane_mast(cv, col, w, h);
    } else if (shape == "crane_arm") {
        draw_crane_arm(cv, col, trim, w, h);
    } else if (shape == "rampart") {
        draw_rampart(cv, col, trim, w, h);
    } else if (shape == "rubble") {
        draw_rubble(cv, col, w, h, dice);
    } else if (shape == "cliff") {
        draw_cliff(cv, col, trim, w, h, dice);
    } else if (shape == "glint") {
        draw_glint(cv, col, w, h);
    } else if (shape == "wave") {
        draw_wave(cv, col, w, h);
    } else if (shape == "beam") {
        draw_beam(cv, col, w, h);
    } else if (shape == "pool") {
        draw_pool(cv, col, trim, w, h, dice);
    } else if (shape == "dead_tree") {
        draw_dead_tree(cv, col, w, h, dice);
    } else if (shape == "spire") {
        draw_spire(cv, col, trim, w, h);
    } else if (shape == "tent") {
        draw_tent(cv, col, trim, w, h);
    } else if (shape == "eyes") {
        draw_eyes(cv, col, w, h);
    } else if (shape == "banner") {
        // The flag's scale is limited by height and by width, so a narrow image gets a smaller
        // cloth: at 22 x 48 the limits are 2 and 1.4, and 1.4 is used.
        draw_flag(cv, w * 0.2, h * 0.95, h * 0.9, col, std::min(h / 24.0, w * 0.7 / 11.0), 0);
    } else {
        draw_mote(cv, col, w, h);
    }
}

}  // namespace zq::art::parts
