// A stage's painted ground and its roads along the paths.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "framework/art/figure_parts.hpp"
#include "framework/core/constants.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

int stage_of_group(std::string_view group) {
    const std::size_t at = group.find("stage");
    if (at == std::string_view::npos) return 0;
    int n = 0;
    for (std::size_t i = at + 5; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) n = n * 10 + (group[i] - '0');
    return n;
}

namespace {

// The distance from (x, y) to the nearest road line, in pixels.
double road_distance(const std::vector<Points>& lines, double x, double y) {
    double best = 1e9;
    for (const Points& p : lines) {
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            const double ax = p[i].first, ay = p[i].second, dx = p[i + 1].first - ax, dy = p[i + 1].second - ay;
            const double len2 = dx * dx + dy * dy;
            const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0;
            best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
        }
        if (p.size() == 1) best = std::min(best, std::hypot(x - p[0].first, y - p[0].second));
    }
    return best;
}

// Where the reference stage lies in a ground image, which is centred on the
// stage's centre: world (x, y), y up, is pixel (x + ox, h - 1 - oy - y).
struct GroundFrame {
    double ox, oy, h;
    double px(double x) const { return x + ox; }
    double py(double y) const { return h - 1 - oy - y; }
};

// A road whose end lies off the reference stage comes from (or goes to)
// somewhere beyond it: it runs on, `reach` units in the direction of its
// last stretch, so the band round the stage shows it arriving. The stretch
// is taken over some length, so a path's lanes, side by side, run on
// together. World units.
void run_on_off_stage(Points& p, double reach) {
    constexpr double k_stretch = 80;
    const auto off_stage = [](const std::pair<double, double>& q) {
        return q.first < 0 || q.first > REF_W || q.second < 0 || q.second > REF_H;
    };
    // From the end at `end` walking by `step` (+1 or -1) until the stretch is long enough.
    const auto beyond = [&](std::ptrdiff_t end, std::ptrdiff_t step) -> std::optional<std::pair<double, double>> {
        const auto& e = p[static_cast<std::size_t>(end)];
        double dx = 0, dy = 0;
        for (std::ptrdiff_t i = end + step; i >= 0 && i < std::ssize(p); i += step) {
            dx = e.first - p[static_cast<std::size_t>(i)].first, dy = e.second - p[static_cast<std::size_t>(i)].second;
            if (std::hypot(dx, dy) >= k_stretch) break;
        }
        const double len = std::hypot(dx, dy);
        if (len <= 0) return std::nullopt;
        return std::pair{e.first + dx / len * reach, e.second + dy / len * reach};
    };
    const std::size_t n = p.size();
    if (n < 2) return;
    const auto first = off_stage(p[0]) ? beyond(0, 1) : std::nullopt;
    const auto last = off_stage(p[n - 1]) ? beyond(std::ssize(p) - 1, -1) : std::nullopt;
    Points out;
    out.reserve(n + 2);
    if (first) out.push_back(*first);
    for (const auto& q : p) out.push_back(q);
    if (last) out.push_back(*last);
    p = std::move(out);
}

// One thing painted on the ground: a look, its foot at (x, y), `u` pixels a unit.
struct Placed {
    const Look* look;
    double x, y, u;
    bool flip;
    std::uint32_t seed;
};

std::vector<Placed> ground_things(const FigureBook& book, const ArtImage& image, const std::vector<Points>& lines,
                                  const std::vector<ArtDecoration>& things, const Look* ground, double w, double h,
                                  const GroundFrame& at);

// Fish the level sets on its ground leap out of water: one pond round
// them all, its shore first, then the water, darker where it is deep.
void draw_ponds(Canvas& cv, const FigureBook& book, const std::vector<ArtDecoration>& things, const GroundFrame& at) {
    std::vector<std::pair<double, double>> fish;
    for (const ArtDecoration& d : things) {
        const Resolved r = book.resolve(d.template_name, "scenery", ArtFamily::decal);
        if (r.look && !r.fallback && r.look->kind == "object" && r.look->word("shape", "") == "fish") fish.emplace_back(at.px(d.x), at.py(d.y));
    }
    if (fish.empty()) return;
    double cx = 0, cy = 0;
    for (const auto& [x, y] : fish) cx += x, cy += y;
    cx /= static_cast<double>(fish.size()), cy /= static_cast<double>(fish.size());
    const Colour shore{0.62, 0.55, 0.38, 1}, water{0.22, 0.48, 0.68, 1};
    const auto blobs = [&](double grow) {
        cv.ellipse(cx, cy, 80 + grow, 50 + grow * 0.7);
        for (const auto& [x, y] : fish) cv.ellipse(x, y, 58 + grow, 36 + grow * 0.7);
    };
    blobs(10);
    cv.fill(shore);
    blobs(0);
    cv.fill(shade(water, 1.1));
    blobs(-14);
    cv.fill_radial(cx, cy, 0, 110, shade(water, 0.75), shade(water, 1.05));
    for (const auto& [x, y] : fish) {
        cv.ellipse(x + 14, y + 10, 12, 3);
        cv.stroke(with_alpha(k_white, 0.45), 1.5);
    }
}

}  // namespace

void draw_ground(Canvas& cv, const FigureBook& book, const ArtImage& image, const RoadLines& roads,
                 const std::vector<ArtDecoration>& things) {
    const int stage = stage_of_group(image.group);
    const Look* g = book.ground_for(stage);
    const Colour field = g ? g->colour("field", {0.35, 0.5, 0.25, 1}) : Colour{0.35, 0.5, 0.25, 1};
    const Colour speck = g ? g->colour("speck", shade(field, 1.2)) : shade(field, 1.2);
    const Colour road = g ? g->colour("road", {0.62, 0.5, 0.34, 1}) : Colour{0.62, 0.5, 0.34, 1};
    const Colour edge = g ? g->colour("edge", shade(road, 0.6)) : shade(road, 0.6);
    const std::string_view style = g ? g->word("style", "grass") : "grass";
    const double w = cv.width(), h = cv.height();
    const GroundFrame at{(w - REF_W) / 2, (h - REF_H) / 2, h};
    // The marks keep the reference stage's density over the band round it.
    const double spread = w * h / (REF_W * REF_H);
    cv.rect(0, 0, w, h);
    cv.fill_linear(0, 0, w, h, shade(field, 1.08), shade(field, 0.9));
    Dice dice{name_hash(image.name) ^ static_cast<std::uint32_t>(stage * 7919)};
    // Broad soft patches, then small marks of the ground's kind.
    for (int i = 0; i < std::lround(40 * spread); ++i) {
        const double x = dice.next() * w, y = dice.next() * h, r = 30 + dice.next() * 90;
        cv.ellipse(x, y, r, r * 0.6);
        cv.fill_radial(x, y, 0, r, with_alpha(dice.next() < 0.5 ? shade(field, 0.85) : shade(field, 1.12), 0.5), with_alpha(field, 0));
    }
    for (int i = 0; i < std::lround(900 * spread); ++i) {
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
    draw_ponds(cv, book, things, at);
    std::vector<Points> lines;
    for (const auto& line : roads) {
        Points p(line.begin(), line.end());
        run_on_off_stage(p, w + h);
        for (auto& [x, y] : p) x = at.px(x), y = at.py(y);
        lines.push_back(std::move(p));
    }
    // What stands on the ground, the farthest (highest on the image) first;
    // the roads go over it, so nothing covers a road.
    std::vector<Placed> placed = ground_things(book, image, lines, things, g, w, h, at);
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.y < b.y; });
    for (const Placed& p : placed) {
        cv.ellipse(p.x, p.y, 13 * p.u, 4 * p.u);
        cv.fill(with_alpha(k_ink, 0.22));
        cv.save();
        cv.translate(p.x, p.y);
        if (p.flip) cv.scale(-1, 1);
        draw_object(cv, *p.look, 0, 0, p.u, 0, p.seed);
        cv.restore();
    }
    // The roads: an edge, the road, a worn middle, stones along it.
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

namespace {

// The level's own things where its data sets them (sized by their tap
// rectangles), then the ground's scenery scattered where nothing else is:
// off the roads, clear of build spots and of the level's things.
std::vector<Placed> ground_things(const FigureBook& book, const ArtImage& image, const std::vector<Points>& lines,
                                  const std::vector<ArtDecoration>& things, const Look* ground, double w, double h,
                                  const GroundFrame& at) {
    std::vector<Placed> out;
    std::vector<std::pair<double, double>> taken;
    for (const ArtDecoration& d : things) {
        const double x = at.px(d.x), y = at.py(d.y);
        taken.emplace_back(x, y);
        // Things on the ground go by their template's words, in the group
        // "scenery" (looks.tbl may give the ground's view of a thing its own rule).
        // Towers, soldiers and whatever stands on a road (walls, gates that
        // break or open) draw themselves as they change.
        const std::string_view t = d.template_name;
        if (t.starts_with("tower") || t.starts_with("soldier") || t.starts_with("enemy") || t.starts_with("hero")) continue;
        if (d.placed_by_parts) continue;  // its own images stand there
        if (road_distance(lines, x, y) < 34) continue;
        const Resolved r = book.resolve(d.template_name, "scenery", ArtFamily::decal);
        if (!r.look || r.fallback || r.look->kind != "object") continue;
        const std::string_view shape = r.look->word("shape", "rock");
        // Build spots, flags and animals draw themselves where they stand.
        if (shape == "plinth" || shape == "flag" || shape == "animal" || shape == "fish") continue;
        const double side = std::max(d.w, d.h);
        const double u = side > 0 ? std::clamp(side / 26.0, 0.9, 3.2) : 1.6;
        // A tap rectangle's centre is the thing's middle: its foot is lower.
        const double foot = d.h > 0 ? y + d.h * 0.4 : y;
        // Nothing painted reaches over a road: its box's edges keep clear.
        bool clear = true;
        const bool narrow = shape == "lamp" || shape == "pillar" || shape == "statue" || shape == "cactus";
        const double half = narrow ? 6.0 : 12.0;
        for (const double fx : {-half, 0.0, half})
            for (const double fy : {0.0, -14.0, -28.0}) clear = clear && road_distance(lines, x + fx * u, foot + fy * u) > 18;
        if (!clear) continue;
        out.push_back(Placed{r.look, x, foot, u, d.flip, name_hash(d.template_name) ^ static_cast<std::uint32_t>(x * 31 + y)});
    }
    if (!ground) return out;
    const std::array<std::pair<std::string_view, double>, 3> kinds{{{"tree", 0.5}, {"plant", 0.3}, {"stone", 0.2}}};
    const auto look_of = [&](double pick) -> const Look* {
        double acc = 0;
        for (const auto& [field, share] : kinds) {
            acc += share;
            if (pick <= acc || field == "stone") return book.find("object." + std::string(ground->word(field, "")));
        }
        return nullptr;
    };
    // `count` things where the dice fall in [x0, x1] x [y0, y1] (pixels) and
    // `keep` allows, off the roads and apart from each other.
    const auto scatter = [&](Dice& dice, double count, double x0, double x1, double y0, double y1, auto keep) {
        for (int tries = 0, made = 0; made < count && tries < count * 40; ++tries) {
            const double x = x0 + dice.next() * (x1 - x0), y = y0 + dice.next() * (y1 - y0);
            const double pick = dice.next(), size = 0.9 + dice.next() * 0.7;
            if (!keep(x, y) || road_distance(lines, x, y) < 62) continue;
            const bool crowded = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
                return std::hypot(t.first - x, t.second - y) < 56;
            });
            if (crowded) continue;
            const Look* look = look_of(pick);
            if (!look) continue;
            taken.emplace_back(x, y);
            out.push_back(Placed{look, x, y, size * (look->word("shape", "") == "rock" ? 1.0 : 1.5), dice.next() < 0.5,
                                 dice.s});
            ++made;
        }
    };
    // The stage's own scenery over the reference stage.
    Dice dice{name_hash(image.name) * 2654435761u + 17};
    scatter(dice, ground->number("scenery", 0), at.ox + 20, at.ox + REF_W - 20, at.oy + 40, at.oy + REF_H - 20,
            [](double, double) { return true; });
    // The band round it, out of play, grows thicker: the stage's edge of
    // woods, bushes or rocks, as many a band's share of the image as `border`
    // gives the whole image.
    const double band = 1 - REF_W * REF_H / (w * h);
    const auto in_band = [&](double x, double y) {
        return x < at.ox || x > at.ox + REF_W || y < at.oy || y > at.oy + REF_H;
    };
    Dice edge{name_hash(image.name) * 40503u + 91};
    scatter(edge, ground->number("border", 0) * band, 0, w, 30, h + 20, in_band);
    return out;
}

}  // namespace

}  // namespace zq::art::parts
