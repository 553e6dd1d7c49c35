// What a player sees and where the input goes on a menu screen, for tests
// of the windows that open and close over it (popups, cards, rooms): the
// window is drawn through a recording renderer into a draw list of quads,
// so a test compares the frame with the view against the frame without it
// (the screen beneath), and asks which views a click at a point reaches.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/engine/recording_renderer.hpp"
#include "framework/ui/window.hpp"

namespace zq::screen_kit {

/// One quad of a frame: the size of its texture, its box in screen pixels
/// (rounded) and its opacity. Texture ids are left out: a text's texture is
/// made when it is first drawn, so the ids of a frame depend on what was
/// drawn before, even at no opacity.
struct Quad {
    int texture_w = 0, texture_h = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int alpha = 0;
    auto key() const { return std::tie(texture_w, texture_h, x0, y0, x1, y1, alpha); }
    bool operator<(const Quad& o) const { return key() < o.key(); }
    bool operator==(const Quad& o) const { return key() == o.key(); }
};

/// The quads `root` draws now, in drawing order; a quad drawn at no opacity
/// shows nothing and is left out.
inline std::vector<Quad> frame(ZWindow& root, PixelSize size = {1280, 720}) {
    RecordingRenderer r(size);
    root.draw_root(r);
    std::vector<Quad> out;
    for (const RecordingRenderer::Op& op : r.ops) {
        if (op.kind != RecordingRenderer::Op::submit || op.first_quad.empty()) continue;
        const PixelSize ts = r.texture_size(op.texture);
        Quad q{ts.w, ts.h, 1 << 30, 1 << 30, -(1 << 30), -(1 << 30), 0};
        for (const Vertex& v : op.first_quad) {
            q.x0 = std::min(q.x0, static_cast<int>(v.x + 0.5f));
            q.y0 = std::min(q.y0, static_cast<int>(v.y + 0.5f));
            q.x1 = std::max(q.x1, static_cast<int>(v.x + 0.5f));
            q.y1 = std::max(q.y1, static_cast<int>(v.y + 0.5f));
            q.alpha = std::max(q.alpha, static_cast<int>(v.a));
        }
        if (q.alpha > 0) out.push_back(q);
    }
    return out;
}

/// The quads `view` adds to the frame now: the frame as drawn against the
/// same frame with the view put away (the screen beneath it).
inline std::vector<Quad> quads_of(ZWindow& root, ZView& view, PixelSize size = {1280, 720}) {
    std::vector<Quad> with = frame(root, size);
    const bool was = view.hidden;
    view.hidden = true;
    std::vector<Quad> beneath = frame(root, size);
    view.hidden = was;
    std::sort(with.begin(), with.end());
    std::sort(beneath.begin(), beneath.end());
    std::vector<Quad> extra;
    std::set_difference(with.begin(), with.end(), beneath.begin(), beneath.end(), std::back_inserter(extra));
    return extra;
}

/// How many quads `view` adds to the frame now. 0: the player sees nothing of it.
inline std::size_t drawn_by(ZWindow& root, ZView& view) { return quads_of(root, view).size(); }

inline bool within(const ZView* v, const ZView& ancestor) {
    for (; v; v = v->parent())
        if (v == &ancestor) return true;
    return false;
}

/// The views a click at `at` reaches, front to back, up to the first that
/// keeps it.
inline std::vector<ZView*> reached(ZWindow& root, Vec2 at) {
    std::vector<ZView*> out;
    for (ZView* v : root.hits(at.x, at.y)) {
        out.push_back(v);
        if (!v->propagate_on_click) break;
    }
    return out;
}

/// Whether a click at `at` reaches any view of `view`'s subtree.
inline bool reaches(ZWindow& root, Vec2 at, const ZView& view) {
    const std::vector<ZView*> r = reached(root, at);
    return std::any_of(r.begin(), r.end(), [&view](const ZView* v) { return within(v, view); });
}

/// A point of `view`'s box where a click reaches it (its hit area may be
/// smaller than its box, or offset); none when no click there reaches it.
inline std::optional<Vec2> point_reaching(ZWindow& root, const ZView& view) {
    const PixelRect r = view.screen_rect();
    constexpr int n = 8;
    // From the middle outwards, as a player aims.
    std::vector<Vec2> points;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) points.push_back({r.x + r.w * i / n, r.y + r.h * j / n});
    const Vec2 mid{r.x + r.w / 2, r.y + r.h / 2};
    std::stable_sort(points.begin(), points.end(), [mid](Vec2 a, Vec2 b) {
        return std::hypot(a.x - mid.x, a.y - mid.y) < std::hypot(b.x - mid.x, b.y - mid.y);
    });
    for (Vec2 at : points)
        if (reaches(root, at, view)) return at;
    return std::nullopt;
}

/// The id of the view a click at `at` reaches first and that keeps it
/// (buttons, rooms); empty when the click passes through every view.
inline std::string keeper_at(ZWindow& root, Vec2 at) {
    const std::vector<ZView*> r = reached(root, at);
    return !r.empty() && !r.back()->propagate_on_click ? r.back()->id : std::string();
}

}  // namespace zq::screen_kit
