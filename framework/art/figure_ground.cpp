// A stage's painted ground and its roads along the paths.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/art/figure_parts.hpp"
#include "framework/engine/placeholder_art.hpp"

namespace zq::art::parts {

namespace {

int stage_number(std::string_view group) {
    const std::size_t at = group.find("stage");
    if (at == std::string_view::npos) return 0;
    int n = 0;
    for (std::size_t i = at + 5; i < group.size() && group[i] >= '0' && group[i] <= '9'; ++i) n = n * 10 + (group[i] - '0');
    return n;
}

}  // namespace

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

}  // namespace zq::art::parts
