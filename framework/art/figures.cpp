#include "framework/art/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/figure_parts.hpp"
#include "framework/core/constants.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art {

using namespace parts;

namespace {

/// The side of a GUI icon no layout sizes (the tower ring's buttons).
constexpr int k_gui_icon_side = 64;

}  // namespace

Resolved resolve_image(const FigureBook& book, const ArtImage& image) {
    // A GUI sheet's frames are often icons of their own ("..._icon_0006"),
    // so the GUI goes by the whole name.
    if (const Look* bound = book.bound(image.name).first) return Resolved{bound, 1, false, nullptr};
    const std::string_view name = image.family == ArtFamily::gui ? std::string_view(image.name) : sheet_of(image);
    const Resolved r = book.resolve(name, image.group, image.family);
    // A stage's background is its stage's ground.
    if (r.fallback && image.family == ArtFamily::decal && image.size.w == k_background_size.w &&
        image.size.h == k_background_size.h)
        if (const Look* ground = book.ground_for(stage_of_group(image.group))) return Resolved{ground, 1, false, nullptr};
    return r;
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

// A part of a skeletal figure: the whole figure drawn once over where its
// pieces stand, and of it the share nearest this piece's pivot, placed in the
// part's image so the skeleton puts it back where it was cut from.
RgbaImage draw_piece(const FigureBook& book, const Resolved& r, const ArtImage& image) {
    const std::vector<ArtPiece>& ps = image.pieces;
    const auto self = std::find_if(ps.begin(), ps.end(), [&](const ArtPiece& p) { return p.name == image.name; });
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const ArtPiece& p : ps) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const double m = std::max({x1 - x0, y1 - y0, 32.0}) * 0.6;
    const double bx = x0 - m, by = y0 - m;
    // One look and one seed for the whole: the first piece's.
    ArtImage whole = image;
    whole.name = ps.front().name;
    whole.frame = 0;
    whole.pieces.clear();
    const Resolved look = book.resolve(whole.name, image.group, image.family);
    const Resolved& use = look.look ? look : r;
    whole.family = ArtFamily::unit;  // feet at the bottom of the box
    whole.size = {static_cast<int>(std::min(2048.0, x1 - x0 + 2 * m)), static_cast<int>(std::min(2048.0, y1 - y0 + 2 * m))};
    if (self == ps.end()) return draw_look(book, use, whole);
    const RgbaImage fig = draw_look(book, use, whole);
    // Nearest wins; of two as near, the earlier piece, so no pixel is in two.
    const auto nearest_is_self = [&](double x, double y) {
        const double own = std::hypot(x - self->x, y - self->y);
        for (auto p = ps.begin(); p != ps.end(); ++p) {
            const double d = std::hypot(x - p->x, y - p->y);
            if (d < own || (d == own && p < self)) return false;
        }
        return true;
    };
    // The image's pivot is its centre less the part's offset; a pixel d
    // from it lands at the piece's pivot plus d turned and scaled.
    const double c = std::cos(self->r), s = std::sin(self->r);
    const double sx = std::abs(self->sx) > 1e-3 ? self->sx : 1, sy = std::abs(self->sy) > 1e-3 ? self->sy : 1;
    double reach_x = 1, reach_y = 1;
    for (const double fx : {bx, bx + fig.w}) {
        for (const double fy : {by, by + fig.h}) {
            const double px = fx - self->x, py = fy - self->y;
            const double dx = (c * px + s * py) / sx, dy = (-s * px + c * py) / sy;
            reach_x = std::max(reach_x, std::abs(dx - self->ox));
            reach_y = std::max(reach_y, std::abs(dy - self->oy));
        }
    }
    const int w = static_cast<int>(std::min(2048.0, 2 * std::ceil(reach_x) + 2));
    const int h = static_cast<int>(std::min(2048.0, 2 * std::ceil(reach_y) + 2));
    RgbaImage out(w, h);
    const double ux = w / 2.0 - self->ox, uy = h / 2.0 - self->oy;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - ux) * sx, dy = (y + 0.5 - uy) * sy;
            const double px = self->x + c * dx - s * dy, py = self->y + s * dx + c * dy;
            const int fx = static_cast<int>(std::floor(px - bx)), fy = static_cast<int>(std::floor(py - by));
            if (fx < 0 || fy < 0 || fx >= fig.w || fy >= fig.h || !nearest_is_self(px, py)) continue;
            std::copy_n(fig.at(fx, fy), 4, out.at(x, y));
        }
    }
    return out;
}

}  // namespace

PixelSize figure_size(const ArtImage& image, const Resolved& look) {
    // A GUI image the layout gives no size: an icon or a figure on a badge
    // is a button's size; panels keep the size their name asks.
    if (image.family == ArtFamily::gui && image.size.w == 0 && look.look &&
        (look.look->kind == "icon" || look.look->kind == "unit" || look.look->kind == "tower" ||
         look.look->kind == "object" || look.look->kind == "shot" || look.look->kind == "effect"))
        return {k_gui_icon_side, k_gui_icon_side};
    // A piece of a map decoration: the size its look gives.
    if (look.look && look.look->kind == "deco")
        return {static_cast<int>(look.look->number("width", 48)), static_cast<int>(look.look->number("height", 48))};
    // A menu piece the layout gives no size: the size its look gives; a
    // skeleton's part (a menu screen's emblem, its backdrop) that size as
    // its skeleton shows it.
    if (image.size.w == 0 && look.look && look.look->kind == "gui" &&
        (look.look->numbers.contains("width") || look.look->word("shape", "") == "world_map")) {
        PixelSize s = menu_size(*look.look, ascii_lower(image.name));
        s.w = std::max(8, static_cast<int>(std::lround(s.w / std::max(0.05, static_cast<double>(image.shown_sx)))));
        s.h = std::max(8, static_cast<int>(std::lround(s.h / std::max(0.05, static_cast<double>(image.shown_sy)))));
        return s;
    }
    if (look.look && image.family != ArtFamily::gui) {
        // A region of a stage's ground is as large as the ground it masks.
        if (look.look->kind == "ground") return k_background_size;
        // Scenery the look gives a size: that size.
        if ((look.look->kind == "object" || look.look->kind == "effect") && look.look->numbers.contains("width"))
            return {static_cast<int>(look.look->number("width", 64)), static_cast<int>(look.look->number("height", 48))};
    }
    PixelSize s = placeholder_size(image);
    const double k = growth(look);
    if (image.size.w > 0 || k <= 1) return s;
    s.w = static_cast<int>(std::lround(s.w * k));
    s.h = static_cast<int>(std::lround(s.h * k));
    return s;
}

FigureFooting figure_footing(const ArtImage& image, const Resolved& look) {
    const PixelSize size = figure_size(image, look);
    double ax = 0.5, ay = 0.5;
    family_anchor(image.family, ax, ay);
    return {size.w * ax, size.h * (1 - ay)};
}

namespace {

// Units per pixel of a tower drawn at `size` (on a badge it fills the badge).
double tower_unit(const ArtImage& image, const PixelSize& size, double gy) {
    return image.family == ArtFamily::gui ? std::min(size.w / 46.0, gy / 62.0) : std::min(size.w / 64.0, gy / 72.0);
}

}  // namespace

std::optional<TowerDeck> tower_deck(const FigureBook& book, const ArtImage& image) {
    const Resolved r = resolve_image(book, image);
    if (!r.look || r.look->kind != "tower" || r.look->number("deck", 0) <= 0) return std::nullopt;
    const PixelSize size = figure_size(image, r);
    const double u = tower_unit(image, size, figure_footing(image, r).y);
    const int level = book.bound(image.name).second;
    const TowerShape shape = tower_shape(*r.look, level > 0 ? level : tower_level(image.name), u);
    return TowerDeck{shape.deck, shape.deck_half_width};
}

namespace {

// Which of several captives a frame of theirs shows: the digit of its
// animation's "_N_" (1 to 3), 0 for a frame of them all.
int captive_of(std::string_view animation) {
    if (const std::size_t at = animation.rfind("captives"); at != std::string_view::npos) animation.remove_prefix(at);
    for (const char* who : {"_1_", "_2_", "_3_"})
        if (animation.find(who) != std::string_view::npos) return who[1] - '0';
    return 0;
}

// A ground's region: what lies left of the look's line (from -> to, stage
// units, y up) stays, fading out over `feather` units across it; the rest
// is cleared. The image is centred on the stage's centre.
void keep_region(RgbaImage& img, const Look& look) {
    const double fx = look.number("from_x", 0), fy = look.number("from_y", 0);
    const double dx = look.number("to_x", 0) - fx, dy = look.number("to_y", 0) - fy;
    const double len = std::max(1e-6, std::hypot(dx, dy)), feather = std::max(1.0, look.number("feather", 1));
    const double ox = (img.w - REF_W) / 2, oy = (img.h - REF_H) / 2;
    for (int y = 0; y < img.h; ++y) {
        const double wy = img.h - 1 - oy - y;
        for (int x = 0; x < img.w; ++x) {
            const double wx = x - ox;
            const double side = (dx * (wy - fy) - dy * (wx - fx)) / len;
            const double keep = ease(std::clamp((side + feather) / (2 * feather), 0.0, 1.0));
            std::uint8_t* p = img.at(x, y);
            p[3] = static_cast<std::uint8_t>(std::lround(p[3] * keep));
            if (p[3] == 0) p[0] = p[1] = p[2] = 0;
        }
    }
}

}  // namespace

RgbaImage draw_figure(const FigureBook& book, const ArtImage& image, const RoadLines& roads,
                      const std::vector<ArtDecoration>& things) {
    return draw_look(book, resolve_image(book, image), image, roads, things);
}

RgbaImage draw_look(const FigureBook& book, const Resolved& r, const ArtImage& image, const RoadLines& roads,
                    const std::vector<ArtDecoration>& things) {
    if (!image.pieces.empty() && r.look) return draw_piece(book, r, image);
    if (image.place_x != 0 || image.place_y != 0) {
        // Drawn as it is, then set off its image's centre by the place.
        ArtImage here = image;
        here.place_x = here.place_y = 0;
        const RgbaImage fig = draw_look(book, r, here, roads, things);
        const int dx = static_cast<int>(std::lround(image.place_x)), dy = static_cast<int>(std::lround(image.place_y));
        RgbaImage out(fig.w + 2 * std::abs(dx), fig.h + 2 * std::abs(dy));
        for (int y = 0; y < fig.h; ++y) std::copy_n(fig.at(0, y), static_cast<std::size_t>(fig.w) * 4, out.at(std::abs(dx) + dx, std::abs(dy) + dy + y));
        return out;
    }
    const std::string_view sheet = sheet_of(image);
    const PixelSize size = figure_size(image, r);
    Canvas cv(size.w, size.h);
    const double w = size.w, h = size.h;
    // The looks rule's state, else the one the layouts name the image for.
    const std::string_view state = r.rule && !r.rule->state.empty() ? std::string_view(r.rule->state)
                                   : image.state == "plain"          ? std::string_view()
                                                                     : std::string_view(image.state);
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
        if (!state.empty()) draw_state_mark(cv, state);
        return cv.image();
    }
    if (look.kind == "deco") {
        draw_map_deco(cv, book, look, w, h, seed);
    } else if (look.kind == "ground" || (r.fallback && image.family == ArtFamily::decal && w >= 512 && h >= 384)) {
        draw_ground(cv, book, image, roads, things);
        if (look.kind == "ground" && look.numbers.contains("from_x")) {
            RgbaImage out = cv.image();
            keep_region(out, look);
            return out;
        }
    } else if (look.kind == "unit") {
        // Feet on the anchor; the figure fills the room above it.
        // Drawn at its growth; an image that could not grow (a fixed GUI
        // size) shrinks the figure to fit.
        const double k = growth(r);
        const double u = std::min(w / 44.0, gy / 52.0) * r.scale / std::max(1.0, k);
        draw_unit(cv, book, look, pose, gx, gy, u);
    } else if (look.kind == "tower") {
        // On a button the building fills its badge.
        const double u = tower_unit(image, size, gy);
        const int level = book.bound(image.name).second;
        draw_tower(cv, look, level > 0 ? level : tower_level(image.name), gx, gy, u, pose.t);
    } else if (look.kind == "shot") {
        draw_shot(cv, look, w / 2, h / 2, std::min(w, h) / 24.0, pose.t);
    } else if (look.kind == "effect") {
        draw_effect(cv, look, w / 2, h / 2, pose.t, seed);
    } else if (look.kind == "object" && look.word("shape", "") == "cage" && look.words.contains("figure")) {
        // Stood low in its picture: the cage rises over the place it is set.
        const double foot = h * 0.8, u = std::min(w / 56.0, foot / 40.0);
        draw_captives(cv, book, look, gx, foot, u, captive_of(image.animation), pose);
    } else if (look.kind == "object" && look.word("shape", "") == "great_gate") {
        draw_great_gate(cv, look, gx, gy, std::min(w / 56.0, gy / 50.0), gate_state(image.animation, pose.t));
    } else if (look.kind == "object" && look.word("shape", "") == "oak") {
        const double u = std::min(w / 44.0, gy / 52.0);
        draw_oak(cv, look, gx, gy, u, oak_state(image.animation, pose.t), pose.t);
    } else if (look.kind == "object") {
        // A build spot spreads over its whole image; other things stand on the anchor.
        const bool plinth = look.word("shape", "") == "plinth";
        const double u = plinth ? std::min(w / 52.0, h / 28.0) : std::min(w / 56.0, gy / 32.0);
        draw_object(cv, look, gx, plinth ? h / 2 + 4 * u : gy, u, pose.t, seed);
    } else {
        draw_gui(cv, book, look, image, state);
    }
    if (!state.empty() && look.kind != "icon" && look.word("shape", "") != "check") draw_state_mark(cv, state);
    return cv.image();
}

RgbaImage stage_preview(const RgbaImage& ground, int w, int h) {
    RgbaImage out(std::max(1, w), std::max(1, h));
    if (ground.w <= 0 || ground.h <= 0) return out;
    // A ground wider than the reference stage has margins for wide windows,
    // which the picture leaves out.
    const double cw = std::min<double>(ground.w, REF_W), ch = std::min<double>(ground.h, cw * out.h / out.w);
    const double x0 = (ground.w - cw) / 2, y0 = (ground.h - ch) / 2;
    const double sx = cw / out.w, sy = ch / out.h;
    for (int y = 0; y < out.h; ++y) {
        const int ya = static_cast<int>(y0 + y * sy), yb = std::max(ya + 1, static_cast<int>(y0 + (y + 1) * sy));
        for (int x = 0; x < out.w; ++x) {
            const int xa = static_cast<int>(x0 + x * sx), xb = std::max(xa + 1, static_cast<int>(x0 + (x + 1) * sx));
            unsigned sum[4] = {0, 0, 0, 0};
            unsigned n = 0;
            for (int yy = ya; yy < yb && yy < ground.h; ++yy)
                for (int xx = xa; xx < xb && xx < ground.w; ++xx, ++n)
                    for (int c = 0; c < 4; ++c) sum[c] += ground.at(xx, yy)[c];
            if (n == 0) continue;
            for (int c = 0; c < 4; ++c) out.at(x, y)[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace zq::art
