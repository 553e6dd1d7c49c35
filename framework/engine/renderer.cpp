/*
 * Turns sprites, polygons and lines of text into triangles and sends them all through
 * draw_vertices. For each pass of the current effect that function maps the points by the
 * transform, multiplies in the colour, drops what cannot show and hands the rest to the backend's
 * submit. Colour, transform, effect and uniforms are therefore read at the moment of drawing,
 * while blend, scissor and target go to the backend as soon as they change. Text takes the sprite
 * route, with one cached texture for each line.
 */
#include "framework/engine/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/engine/lit_ellipse.hpp"
#include "framework/engine/sprite_batch.hpp"

namespace zq {

namespace {

// Text lines kept as textures; past this many the cache starts over.
constexpr std::size_t kTextCacheLimit = 512;

// Scales a channel by f, where 255 keeps it, and rounds: 255 by 127.5 gives 128. The clamp comes
// first because casting a float outside the byte range is undefined.
std::uint8_t mul8(std::uint8_t v, float f) {
    return static_cast<std::uint8_t>(std::clamp(v * f / 255.0f + 0.5f, 0.0f, 255.0f));
}

// The outline of an ellipse as x, y pairs, at least a triangle.
std::vector<double> ellipse_points(double x, double y, double rx, double ry, int segments) {
    segments = std::max(segments, 3);
    std::vector<double> xy;
    xy.reserve(static_cast<std::size_t>(segments) * 2);
    for (int i = 0; i < segments; ++i) {
        // Starting the product with a double avoids an integer division of i by segments. The
        // first point is not repeated at the end, as stroke_polygon closes the ring itself.
        const double a = 2 * std::numbers::pi * i / segments;
        xy.push_back(x + std::cos(a) * rx);
        xy.push_back(y + std::sin(a) * ry);
    }
    return xy;
}

}  // namespace

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

// Nothing goes to the backend here: draw_vertices multiplies the colour into the vertices.
void Renderer::set_color(Color c) {
    if (c == m_color) return;
    m_color = c;
    ++m_stats.state_changes;
}

void Renderer::set_blend(BlendMode mode) {
    if (mode == m_blend) return;
    m_blend = mode;
    apply_blend(mode);
    ++m_stats.state_changes;
}

void Renderer::set_scissor(std::optional<PixelRect> rect) {
    if (rect == m_scissor) return;
    m_scissor = rect;
    apply_scissor(m_scissor);
    ++m_stats.state_changes;
}

void Renderer::set_target(TextureId canvas) {
    if (canvas == m_target) return;
    m_target = canvas;
    apply_target(canvas);
    // A target keeps no clip of its own in the backends; start it unclipped.
    m_scissor.reset();
    apply_scissor(m_scissor);
    ++m_stats.state_changes;
}

void Renderer::clear(Color c) { apply_clear(c); }

void Renderer::set_shader(const ShaderEffect* effect) {
    // Effects are compared by address, so setting the same one again keeps its uniforms. Only the
    // pointer is stored: the effect has to outlive its use here.
    if (effect == m_shader) return;
    m_shader = effect;
    m_uniforms.reset();
    ++m_stats.state_changes;
}

void Renderer::send(std::string_view name, const Value& value) {
    if (!m_uniforms) m_uniforms = Table::make();
    m_uniforms->set(Key(std::string(name)), value);
    ++m_stats.uniforms;
}

void Renderer::push() { m_stack.push_back(m_transform); }

void Renderer::pop() {
    if (m_stack.empty()) {
        m_transform = Affine{};
        return;
    }
    m_transform = m_stack.back();
    m_stack.pop_back();
}

// `quads` is the number of four-vertex quads in `given`, or 0 for a plain list of triangles, which
// is submitted without indices and which a reveal leaves uncut.
void Renderer::draw_vertices(TextureId texture, const std::vector<Vertex>& given, std::size_t quads) {
    if (given.empty()) return;
    // A reveal draws only the cells its front has passed; a lit ellipse
    // the cells of its cover.
    std::vector<Vertex> cells;
    const EffectKind kind = m_shader ? m_shader->kind : EffectKind::plain;
    const bool reveal = quads && (kind == EffectKind::reveal || kind == EffectKind::lit_ellipse);
    if (reveal) {
        cells = kind == EffectKind::reveal ? reveal_cells(given, m_uniforms.get(), &m_reveal_cache)
                                           : lit_ellipse_cells(given, m_uniforms.get());
        if (cells.empty()) return;
        // The cells replace the sprites' quads, so the count must be renewed before the indices
        // are looked up.
        quads = cells.size() / 4;
    }
    const std::vector<Vertex>& local = reveal ? cells : given;
    const std::vector<int>* indices = quads ? &quad_indices(quads) : nullptr;
    for (const EffectPass& pass : effect_passes(m_shader, m_uniforms.get())) {
        const Color mod{m_color.r * pass.modulate.r / 255, m_color.g * pass.modulate.g / 255,
                        m_color.b * pass.modulate.b / 255, m_color.a * pass.modulate.a / 255};
        const bool white = mod == Color{};
        // A member, so its memory is reused from draw to draw. The next pass overwrites it, so
        // submit cannot keep the pointer.
        m_scratch.resize(local.size());
        for (std::size_t i = 0; i < local.size(); ++i) {
            Vertex v = local[i];
            const double x = v.x, y = v.y;
            // The pass offset is added after the transform and so counts target pixels at any
            // scale: at scale 2, a point at 10 with dx 3 lands on 23.
            v.x = static_cast<float>(m_transform.apply_x(x, y) + pass.dx);
            v.y = static_cast<float>(m_transform.apply_y(x, y) + pass.dy);
            if (!white) {
                v.r = mul8(v.r, mod.r);
                v.g = mul8(v.g, mod.g);
                v.b = mul8(v.b, mod.b);
                v.a = mul8(v.a, mod.a);
            }
            m_scratch[i] = v;
        }
        if (m_skip_invisible && shows_nothing(m_scratch.data(), m_scratch.size())) {
            ++m_stats.skipped;
            continue;
        }
        // A skipped pass does not get here, so it counts no bind. The flag is needed because
        // m_last_bound starts at 0, the id of untextured draws: a first polygon would otherwise
        // count no bind.
        if (!m_any_bound || texture != m_last_bound) {
            ++m_stats.binds;
            m_last_bound = texture;
            m_any_bound = true;
        }
        ++m_stats.draws;
        if (indices) {
            submit(texture, m_scratch.data(), m_scratch.size(), indices->data(), quads * 6);
        } else {
            submit(texture, m_scratch.data(), m_scratch.size(), nullptr, 0);
        }
    }
}

// Needs at least one vertex, as v[0] is read before the loop; draw_vertices returns early on empty
// input. The position test uses the bounding box and so errs towards drawing: a slanted triangle
// that misses the target is still submitted if its box overlaps it.
bool Renderer::shows_nothing(const Vertex* v, std::size_t n) const {
    // Under alpha and additive blending a vertex colour of alpha 0 leaves
    // the target as it was, textured or not; the other modes write it.
    const bool fades = m_blend == BlendMode::alpha || m_blend == BlendMode::additive;
    bool clear = fades;
    float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
    for (std::size_t i = 0; i < n; ++i) {
        clear = clear && v[i].a == 0;
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    if (clear) return true;
    // Wholly outside the target or its clip: no pixel centre is covered.
    const PixelSize out = output_size();
    double cx0 = 0, cy0 = 0, cx1 = out.w, cy1 = out.h;
    if (m_scissor) {
        cx0 = std::max(cx0, m_scissor->x);
        cy0 = std::max(cy0, m_scissor->y);
        cx1 = std::min(cx1, m_scissor->x + m_scissor->w);
        cy1 = std::min(cy1, m_scissor->y + m_scissor->h);
    }
    return x1 <= cx0 || y1 <= cy0 || x0 >= cx1 || y0 >= cy1;
}

void Renderer::draw(const SpriteBatch& batch) {
    if (batch.size() == 0) return;
    ++m_stats.batches;
    m_stats.sprites += batch.size();
    draw_vertices(batch.texture(), batch.vertices(), batch.size());
}

void Renderer::draw_image(TextureId texture, const PixelRect& quad, const SpriteXform& xf) {
    SpriteBatch one(1);
    one.set_texture(texture, texture_size(texture));
    one.add(quad, xf);
    draw(one);
}

void Renderer::fill_polygon(const std::vector<double>& xy) {
    const std::size_t n = xy.size() / 2;
    if (n < 3) return;
    // A fan from the first corner; the polygons drawn (ranges, markers) are convex.
    std::vector<Vertex> tri;
    tri.reserve((n - 2) * 3);
    auto corner = [&](std::size_t i) {
        Vertex v;
        v.x = static_cast<float>(xy[2 * i]);
        v.y = static_cast<float>(xy[2 * i + 1]);
        return v;
    };
    for (std::size_t i = 1; i + 1 < n; ++i) {
        tri.push_back(corner(0));
        tri.push_back(corner(i));
        tri.push_back(corner(i + 1));
    }
    ++m_stats.polygons;
    draw_vertices(0, tri, 0);
}

void Renderer::stroke_polygon(const std::vector<double>& xy, double width, bool closed) {
    const std::size_t n = xy.size() / 2;
    if (n < 2 || width <= 0) return;
    std::vector<Vertex> tri;
    // Two corners have one edge even when closed; going back over it would draw the band twice.
    const std::size_t edges = closed && n > 2 ? n : n - 1;
    tri.reserve(edges * 6);
    auto vertex = [](double x, double y) {
        Vertex v;
        v.x = static_cast<float>(x);
        v.y = static_cast<float>(y);
        return v;
    };
    for (std::size_t i = 0; i < edges; ++i) {
        const std::size_t j = (i + 1) % n;
        const double x0 = xy[2 * i], y0 = xy[2 * i + 1], x1 = xy[2 * j], y1 = xy[2 * j + 1];
        const double len = std::hypot(x1 - x0, y1 - y0);
        if (len <= 0) continue;
        // The edge's normal at half the width: from (0, 0) to (10, 0) at width 2 it is (0, 1), so
        // the band reaches from y = -1 to y = 1.
        const double nx = -(y1 - y0) / len * width / 2, ny = (x1 - x0) / len * width / 2;
        const Vertex a = vertex(x0 + nx, y0 + ny), b = vertex(x1 + nx, y1 + ny), c = vertex(x1 - nx, y1 - ny),
                     d = vertex(x0 - nx, y0 - ny);
        for (const Vertex& v : {a, b, c, a, c, d}) tri.push_back(v);
    }
    ++m_stats.polygons;
    draw_vertices(0, tri, 0);
}

void Renderer::stroke_ellipse(double x, double y, double rx, double ry, double width, int segments) {
    stroke_polygon(ellipse_points(x, y, rx, ry, segments), width, true);
}

void Renderer::fill_rect(const PixelRect& r) { fill_polygon({r.x, r.y, r.x + r.w, r.y, r.x + r.w, r.y + r.h, r.x, r.y + r.h}); }

void Renderer::fill_ellipse(double x, double y, double rx, double ry, int segments) {
    fill_polygon(ellipse_points(x, y, rx, ry, segments));
}

TextureId Renderer::text_line_texture(const Font& font, std::string_view line) {
    // The separator keeps serial and text apart: without it, serial 1 with "2x" and serial 12 with
    // "x" would share a key.
    std::string key = std::to_string(font.serial());
    key += '\x1f';
    key += line;
    auto it = m_text_cache.find(key);
    if (it != m_text_cache.end()) return it->second;
    if (m_text_cache.size() >= kTextCacheLimit) {
        // The map is moved out first because a backend's destroy_texture calls forget_texture,
        // which erases from m_text_cache; erasing from the map being walked would break the loop.
        // Ids returned earlier end here, so print draws each line before asking for the next.
        auto old = std::move(m_text_cache);
        m_text_cache.clear();
        for (const auto& [k, tex] : old) destroy_texture(tex);
    }
    const TextureId tex = create_texture(font.render(line));
    m_text_cache.emplace(std::move(key), tex);
    return tex;
}

void Renderer::forget_texture(TextureId texture) {
    std::erase_if(m_text_cache, [&](const auto& kv) { return kv.second == texture; });
}

void Renderer::print(const Font& font, std::string_view text, double x, double y, double wrap_width,
                     TextAlign align, double scale) {
    if (text.empty()) return;
    // Wrapping is done in the font's own units, before scaling: a wrap_width of 128 at scale 2
    // breaks lines at 64.
    const double width_px = wrap_width > 0 && scale > 0 ? wrap_width / scale : 0;
    const WrappedText wrapped = wrap_text(font, text, width_px);
    const double step = font.height() * font.line_height * scale;
    for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
        const std::string& line = wrapped.lines[i];
        // An empty line needs no texture, but i still moves on, so its height stays blank.
        if (line.empty()) continue;
        const TextureId tex = text_line_texture(font, line);
        const PixelSize size = texture_size(tex);
        double dx = 0;
        const double box = width_px > 0 ? width_px : wrapped.width;
        if (align == TextAlign::center) dx = (box - size.w) / 2;
        if (align == TextAlign::right) dx = box - size.w;
        SpriteXform xf;
        xf.x = x + dx * scale;
        xf.y = y + static_cast<double>(i) * step;
        xf.sx = xf.sy = scale;
        draw_image(tex, PixelRect{0, 0, static_cast<double>(size.w), static_cast<double>(size.h)}, xf);
        ++m_stats.texts;
    }
}

}  // namespace zq
