#include "framework/engine/lit_ellipse.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "framework/engine/shader_effects.hpp"

namespace zq {

namespace {

double part(const Table* u, const char* name, std::size_t i, const char* key, double fallback) {
    if (!u) return fallback;
    const Value& v = u->get(name);
    if (!v.is_table()) return fallback;
    const Table& t = *v.as_table();
    return (t.length() >= i ? t.at(i) : t.get(key)).number_or(fallback);
}

struct Light {
    double cx = 0, cy = 0, rx = 0, ry = 0, edge = 0.15;
};

Light light_of(const Table* u) {
    Light l;
    l.cx = part(u, "center", 1, "x", 0);
    l.cy = part(u, "center", 2, "y", 0);
    l.rx = part(u, "radius", 1, "x", 0);
    l.ry = part(u, "radius", 2, "y", 0);
    if (u) l.edge = std::clamp(u->get("edge").number_or(l.edge), 0.0, 0.95);
    return l;
}

double cover(const Light& l, double x, double y) {
    if (l.rx <= 0 || l.ry <= 0) return 1;
    const double dx = (x - l.cx) / l.rx, dy = (y - l.cy) / l.ry;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (l.edge <= 0) return d < 1 ? 0 : 1;
    const double t = std::clamp((d - (1 - l.edge)) / (2 * l.edge), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

Vertex mix(const Vertex& a, const Vertex& b, double t) { return mix_vertex(a, b, static_cast<float>(t)); }

}  // namespace

double lit_ellipse_cover(const Table* uniforms, double x, double y) { return cover(light_of(uniforms), x, y); }

std::vector<Vertex> lit_ellipse_cells(const std::vector<Vertex>& quads, const Table* uniforms) {
    // Cells of about 10 units: a rim of a few tens of units spans several,
    // so the blend across them reads as a smooth fall of the light. Only
    // the rows and columns the rim reaches are cut; the cover beyond them
    // goes as a few large quads.
    constexpr double k_cell = 10;
    constexpr int k_min_cells = 4, k_max_cells = 256, k_tile = 16;
    const Light light = light_of(uniforms);
    const bool lit = light.rx > 0 && light.ry > 0;
    const double reach_x = light.rx * (1 + light.edge), reach_y = light.ry * (1 + light.edge);
    std::vector<Vertex> out;
    std::vector<double> upper, lower;
    for (std::size_t q = 0; q + 3 < quads.size(); q += 4) {
        const Vertex& tl = quads[q];
        const Vertex& tr = quads[q + 1];
        const Vertex& br = quads[q + 2];
        const Vertex& bl = quads[q + 3];
        const auto at = [&](double s, double t) { return mix(mix(tl, tr, s), mix(bl, br, s), t); };
        const auto count = [&](const Vertex& a, const Vertex& b) {
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            return std::clamp(static_cast<int>(std::ceil(len / k_cell)), k_min_cells, k_max_cells);
        };
        const int nx = count(tl, tr), ny = count(tl, bl);
        // On an upright quad the rows and columns past the rim are known at once.
        const bool upright = tl.y == tr.y && bl.y == br.y && tl.x == bl.x && tr.x == br.x && tr.x != tl.x && bl.y != tl.y;
        const auto put_one = [&](int i0, int i1, int j0, int j1, const double (&k)[4]) {
            const double s0 = double(i0) / nx, s1 = double(i1) / nx, t0 = double(j0) / ny, t1 = double(j1) / ny;
            const Vertex corners[4] = {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
            const std::size_t first = out.size();
            for (int c = 0; c < 4; ++c) {
                Vertex v = corners[c];
                v.a = static_cast<std::uint8_t>(v.a * k[c] + 0.5);
                out.push_back(v);
            }
            // A quad of one colour is a plain rectangle to SDL's software
            // backend, which copies it from whole texels, and a cell is a
            // fraction of one: one corner a shade off keeps it a mesh.
            Vertex& last = out[first + 3];
            if (last.a > 0 && out[first].a == last.a && out[first + 1].a == last.a && out[first + 2].a == last.a) --last.a;
        };
        // Large quads go in tiles of at most k_tile cells a side: a
        // backend's rasteriser (SDL's software one) maps the texture of a
        // triangle many hundreds of pixels across, far off the target,
        // with too little precision.
        const auto put = [&](int i0, int i1, int j0, int j1, const double (&k)[4]) {
            for (int j = j0; j < j1; j += k_tile)
                for (int i = i0; i < i1; i += k_tile) put_one(i, std::min(i + k_tile, i1), j, std::min(j + k_tile, j1), k);
        };
        constexpr double k_whole[4] = {1, 1, 1, 1};
        const auto cell_of = [&](double x, double along, double across, int n) {
            return static_cast<int>(std::floor((x - along) / (across - along) * n));
        };
        int block = -1;  // first of a run of rows wholly covered
        for (int j = 0; j <= ny; ++j) {
            bool whole_row = false;
            int ia = 0, ib = nx;
            if (j < ny && (!lit || upright)) {
                const double y0 = tl.y + (bl.y - tl.y) * double(j) / ny, y1 = tl.y + (bl.y - tl.y) * double(j + 1) / ny;
                whole_row = !lit || std::max(y0, y1) <= light.cy - reach_y || std::min(y0, y1) >= light.cy + reach_y;
                if (!whole_row) {
                    const int a = cell_of(light.cx - reach_x, tl.x, tr.x, nx), b = cell_of(light.cx + reach_x, tl.x, tr.x, nx) + 1;
                    ia = std::clamp(std::min(a, b), 0, nx);
                    ib = std::clamp(std::max(a, b), 0, nx);
                }
            }
            if (whole_row) {
                if (block < 0) block = j;
                continue;
            }
            if (block >= 0) {
                put(0, nx, block, j, k_whole);
                block = -1;
            }
            if (j == ny) break;
            if (ia > 0) put(0, ia, j, j + 1, k_whole);
            if (ib < nx) put(ib, nx, j, j + 1, k_whole);
            if (ib <= ia) continue;
            upper.resize(static_cast<std::size_t>(ib - ia + 1));
            lower.resize(upper.size());
            for (int i = ia; i <= ib; ++i) {
                const Vertex p = at(double(i) / nx, double(j) / ny), r = at(double(i) / nx, double(j + 1) / ny);
                upper[static_cast<std::size_t>(i - ia)] = cover(light, p.x, p.y);
                lower[static_cast<std::size_t>(i - ia)] = cover(light, r.x, r.y);
            }
            const auto k_at = [&](int i) {
                const auto n = static_cast<std::size_t>(i - ia);
                return std::array<double, 4>{upper[n], upper[n + 1], lower[n + 1], lower[n]};
            };
            int run = -1;  // first cell of a run of whole cover
            for (int i = ia; i <= ib; ++i) {
                const std::array<double, 4> k = i < ib ? k_at(i) : std::array<double, 4>{0, 0, 0, 0};
                const bool whole = i < ib && k[0] >= 1 && k[1] >= 1 && k[2] >= 1 && k[3] >= 1;
                if (whole) {
                    if (run < 0) run = i;
                    continue;
                }
                if (run >= 0) {
                    put(run, i, j, j + 1, k_whole);
                    run = -1;
                }
                if (i == ib || (k[0] <= 0 && k[1] <= 0 && k[2] <= 0 && k[3] <= 0)) continue;
                const double corners[4] = {k[0], k[1], k[2], k[3]};
                put(i, i + 1, j, j + 1, corners);
            }
        }
    }
    return out;
}

}  // namespace zq
