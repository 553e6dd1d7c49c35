#include "framework/engine/lit_ellipse.hpp"

#include <algorithm>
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
    // so the blend across them reads as a smooth fall of the light.
    constexpr double k_cell = 10;
    constexpr int k_min_cells = 4, k_max_cells = 256, k_max_run = 8;
    const Light light = light_of(uniforms);
    std::vector<Vertex> out;
    std::vector<double> depth;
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
        depth.assign(static_cast<std::size_t>((nx + 1) * (ny + 1)), 0);
        for (int j = 0; j <= ny; ++j) {
            for (int i = 0; i <= nx; ++i) {
                const Vertex p = at(double(i) / nx, double(j) / ny);
                depth[static_cast<std::size_t>(j * (nx + 1) + i)] = cover(light, p.x, p.y);
            }
        }
        const auto d = [&](int i, int j) { return depth[static_cast<std::size_t>(j * (nx + 1) + i)]; };
        const auto put = [&](int i0, int i1, int j) {
            const double s0 = double(i0) / nx, s1 = double(i1) / nx, t0 = double(j) / ny, t1 = double(j + 1) / ny;
            const double k[4] = {d(i0, j), d(i1, j), d(i1, j + 1), d(i0, j + 1)};
            const Vertex corners[4] = {at(s0, t0), at(s1, t0), at(s1, t1), at(s0, t1)};
            const std::size_t first = out.size();
            for (int c = 0; c < 4; ++c) {
                Vertex v = corners[c];
                v.a = static_cast<std::uint8_t>(v.a * k[c] + 0.5);
                out.push_back(v);
            }
            // A cell of one colour is a plain rectangle to SDL's software
            // backend, which copies it from whole texels, and a cell is a
            // fraction of one: one corner a shade off keeps it a mesh.
            Vertex& last = out[first + 3];
            if (last.a > 0 && out[first].a == last.a && out[first + 1].a == last.a && out[first + 2].a == last.a) --last.a;
        };
        for (int j = 0; j < ny; ++j) {
            int run = -1;  // first cell of a run of whole cover
            for (int i = 0; i <= nx; ++i) {
                const bool whole = i < nx && d(i, j) >= 1 && d(i + 1, j) >= 1 && d(i, j + 1) >= 1 && d(i + 1, j + 1) >= 1;
                // Runs are kept to a few cells: a backend's rasteriser can
                // lose triangles many times longer than high.
                if (whole && run >= 0 && i - run >= k_max_run) {
                    put(run, i, j);
                    run = -1;
                }
                if (whole) {
                    if (run < 0) run = i;
                    continue;
                }
                if (run >= 0) {
                    put(run, i, j);
                    run = -1;
                }
                if (i == nx) break;
                if (d(i, j) <= 0 && d(i + 1, j) <= 0 && d(i, j + 1) <= 0 && d(i + 1, j + 1) <= 0) continue;
                put(i, i + 1, j);
            }
        }
    }
    return out;
}

}  // namespace zq
