#include "framework/engine/shader_effects.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "framework/engine/reveal_front.hpp"

namespace zq {

const std::vector<ShaderEffect>& shader_effects() {
    static const std::vector<ShaderEffect> effects = {
        {"p_tint", EffectKind::tint},
        {"p_drop_shadow_2", EffectKind::drop_shadow},
        {"p_outline_tint", EffectKind::outline},
        {"p_glow", EffectKind::glow},
        {"p_bands", EffectKind::plain},
        {"p_corrupt_reveal", EffectKind::reveal},
        {"p_dissolve_reveal", EffectKind::reveal},
        {"p_lit_ellipse", EffectKind::lit_ellipse},
    };
    return effects;
}

const ShaderEffect* find_shader_effect(std::string_view name) {
    for (const ShaderEffect& e : shader_effects()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

Color uniform_color(const Value& v, Color fallback) {
    if (!v.is_table()) return fallback;
    const Table& t = *v.as_table();
    auto part = [&](std::size_t i, const char* name, float dflt) {
        const Value& x = t.length() >= i ? t.at(i) : t.get(name);
        return x.is_number() ? static_cast<float>(std::clamp(x.as_number(), 0.0, 1.0) * 255.0) : dflt;
    };
    return {part(1, "r", fallback.r), part(2, "g", fallback.g), part(3, "b", fallback.b), part(4, "a", 255)};
}

namespace {

const Value& uniform(const Table* u, const char* name) {
    static const Value nil;
    return u ? u->get(name) : nil;
}

void ring(std::vector<EffectPass>& out, double radius, Color c) {
    // Eight neighbours approximate the dilation a real outline shader does.
    for (int i = 0; i < 8; ++i) {
        const double a = i * 3.14159265358979323846 / 4;
        out.push_back({std::round(std::cos(a) * radius), std::round(std::sin(a) * radius), c});
    }
}

}  // namespace

std::vector<EffectPass> effect_passes(const ShaderEffect* effect, const Table* uniforms) {
    std::vector<EffectPass> passes;
    Color self{255, 255, 255, 255};
    const EffectKind kind = effect ? effect->kind : EffectKind::plain;
    switch (kind) {
        case EffectKind::plain:
        case EffectKind::reveal:
        case EffectKind::lit_ellipse:
            break;
        case EffectKind::tint:
            self = uniform_color(uniform(uniforms, "tint_color"), self);
            break;
        case EffectKind::drop_shadow: {
            const Value& off = uniform(uniforms, "shadow_offset");
            double dx = 1, dy = 1;
            if (off.is_table()) {
                const Table& t = *off.as_table();
                dx = (t.length() >= 1 ? t.at(1) : t.get("x")).number_or(dx);
                dy = (t.length() >= 2 ? t.at(2) : t.get("y")).number_or(dy);
            }
            passes.push_back({dx, dy, uniform_color(uniform(uniforms, "shadow_color"), {0, 0, 0, 255})});
            break;
        }
        case EffectKind::outline:
            ring(passes, uniform(uniforms, "thickness").number_or(1),
                 uniform_color(uniform(uniforms, "outline_color"), {0, 0, 0, 255}));
            self = uniform_color(uniform(uniforms, "tint_color"), self);
            break;
        case EffectKind::glow: {
            Color c = uniform_color(uniform(uniforms, "glow_color"), {0, 0, 0, 255});
            c.a *= 0.5f;
            ring(passes, uniform(uniforms, "thickness").number_or(1), c);
            break;
        }
    }
    passes.push_back({0, 0, self});
    return passes;
}

namespace {

double pair_part(const Value& v, std::size_t i, const char* name, double fallback) {
    if (!v.is_table()) return fallback;
    const Table& t = *v.as_table();
    return (t.length() >= i ? t.at(i) : t.get(name)).number_or(fallback);
}

Vertex mix(const Vertex& a, const Vertex& b, float t) { return mix_vertex(a, b, t); }

}  // namespace

Vertex mix_vertex(const Vertex& a, const Vertex& b, float t) {
    Vertex v = a;
    v.x = a.x + (b.x - a.x) * t;
    v.y = a.y + (b.y - a.y) * t;
    v.u = a.u + (b.u - a.u) * t;
    v.v = a.v + (b.v - a.v) * t;
    return v;
}

RevealFront reveal_front_of(const Table* u) {
    RevealFront f;
    const Value& origin = uniform(u, "origin");
    const Value& dist = uniform(u, "dist_scale");
    // Radial only with both a start point and its metric; else a straight sweep.
    f.straight = !(origin.is_table() && dist.is_table());
    f.origin_u = pair_part(origin, 1, "x", 0);
    f.origin_v = pair_part(origin, 2, "y", 0);
    f.dist_u = pair_part(dist, 1, "x", 0.8);
    f.dist_v = pair_part(dist, 2, "y", 0.6);
    const Value& dir = uniform(u, "dir");
    double dx = pair_part(dir, 1, "x", 0), dy = pair_part(dir, 2, "y", 1);
    double len = std::hypot(dx, dy);
    if (len == 0) len = 1;
    f.dir_u = dx / len;
    f.dir_v = dy / len;
    f.noise_amp = uniform(u, "noise_amp").number_or(0);
    f.noise_scale = uniform(u, "noise_scale").number_or(6);
    return f;
}

const std::vector<float>& RevealCellCache::arrivals(const std::vector<double>& key, int nx, int ny,
                                                    const std::function<float(int, int)>& arrival) {
    if (const auto found = m_entries.find(key); found != m_entries.end()) return found->second;
    const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    // A bound on what is kept; a sweep over a whole stage holds a few dozen quads.
    constexpr std::size_t k_max_cells = std::size_t{1} << 21;
    if (m_cells + n > k_max_cells) clear();
    std::vector<float> cells(n);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) cells[static_cast<std::size_t>(j) * nx + i] = arrival(i, j);
    m_cells += n;
    return m_entries.emplace(key, std::move(cells)).first->second;
}

void RevealCellCache::clear() {
    m_entries.clear();
    m_cells = 0;
}

std::vector<Vertex> reveal_cells(const std::vector<Vertex>& quads, const Table* u, RevealCellCache* cache) {
    // Cells fine enough that the front's wobble shows (at least 48 a side,
    // and no larger than 6 units on a big quad such as a whole ground); the
    // edge fades over a short band (or the record's own edge) so the cells
    // do not show as steps.
    constexpr int k_min_cells = 48, k_max_cells = 160;
    constexpr double k_cell_size = 6;
    constexpr double k_band = 0.02;
    std::vector<Vertex> out;
    const double threshold = uniform(u, "threshold").number_or(0);
    const bool invert = uniform(u, "invert").number_or(0) == 1;
    if (!invert && threshold <= 0) return out;
    // Before the front starts its complement is the whole of the sprite.
    if (invert && threshold <= 0) return quads;
    const RevealFront f = reveal_front_of(u);
    const double band = std::max(
        k_band, (uniform(u, "edge_width").number_or(0) + uniform(u, "edge_softness").number_or(0)) / (1 + f.noise_amp));
    // A record that names the sweep's rectangle (screen-reference units, as
    // the vertices come before the view transform) places every sprite it
    // is shared by on the one front; without one each quad is its own mask.
    const Value& mask = uniform(u, "mask_rect");
    const Value& rect_v = mask.is_table() ? mask : uniform(u, "bg_rect");
    const double rx = pair_part(rect_v, 1, "x", 0), ry = pair_part(rect_v, 2, "y", 0);
    const double rw = pair_part(rect_v, 3, "w", 0), rh = pair_part(rect_v, 4, "h", 0);
    const bool on_rect = rect_v.is_table() && rw > 0 && rh > 0;
    RevealCellCache local;
    RevealCellCache& kept = cache ? *cache : local;
    std::vector<double> key;
    for (std::size_t q = 0; q + 3 < quads.size(); q += 4) {
        const Vertex& tl = quads[q];
        const Vertex& tr = quads[q + 1];
        const Vertex& br = quads[q + 2];
        const Vertex& bl = quads[q + 3];
        const auto at = [&](double s, double t) {
            return mix(mix(tl, tr, static_cast<float>(s)), mix(bl, br, static_cast<float>(s)), static_cast<float>(t));
        };
        const auto cells = [&](const Vertex& a, const Vertex& b) {
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            return std::clamp(static_cast<int>(std::ceil(len / k_cell_size)), k_min_cells, k_max_cells);
        };
        const int nx = cells(tl, tr), ny = cells(tl, bl);
        // Where the front reaches each cell depends on the quad's place and
        // the front, not on the threshold that moves it: the quads of a
        // sweep stay put, so this is worked out once per sweep.
        key.assign({tl.x, tl.y, tr.x, tr.y, br.x, br.y, bl.x, bl.y, double(on_rect), rx, ry, rw, rh,
                    double(f.straight), f.origin_u, f.origin_v, f.dist_u, f.dist_v, f.dir_u, f.dir_v, f.noise_amp,
                    f.noise_scale});
        const std::vector<float>& arrivals = kept.arrivals(key, nx, ny, [&](int i, int j) {
            double cu = (i + 0.5) / nx, cv = (j + 0.5) / ny;
            if (on_rect) {
                const Vertex c = at(cu, cv);
                cu = (c.x - rx) / rw;
                cv = (c.y - ry) / rh;
            }
            return static_cast<float>(reveal_arrival(f, cu, cv));
        });
        const auto shown_at = [&](int i, int j) {
            double shown = std::clamp((threshold - arrivals[static_cast<std::size_t>(j) * nx + i]) / band + 1, 0.0, 1.0);
            return invert ? 1 - shown : shown;
        };
        const auto cell = [&](double s0, double s1, double t0, double t1, double shown) {
            for (Vertex v : {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)}) {
                v.a = static_cast<std::uint8_t>(v.a * shown + 0.5);
                out.push_back(v);
            }
        };
        for (int j = 0; j < ny; ++j) {
            const double t0 = double(j) / ny, t1 = double(j + 1) / ny;
            for (int i = 0; i < nx;) {
                const double shown = shown_at(i, j);
                if (shown <= 0) {
                    ++i;
                    continue;
                }
                // A row of cells wholly shown is one quad: the texture runs
                // linearly along it, so the pixels are the same.
                int end = i + 1;
                if (shown >= 1)
                    while (end < nx && shown_at(end, j) >= 1) ++end;
                cell(double(i) / nx, double(end) / nx, t0, t1, shown);
                i = end;
            }
        }
    }
    return out;
}

}  // namespace zq
