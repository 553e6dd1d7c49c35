/*
 * Turns placed texture regions into ready vertices, four per sprite, and supplies the index
 * pattern that joins them into triangles. Colour and texture size are baked in as each quad is
 * added, so changing either later leaves the quads already held as they were.
 */
#include "framework/engine/sprite_batch.hpp"

#include <algorithm>

namespace zq {

Affine sprite_affine(const SpriteXform& xf) {
    // The factors do not commute: with the origin shift innermost, rotation, scale and shear pivot
    // about (ox, oy), which lands on (x, y).
    return Affine::translate(xf.x, xf.y) * Affine::rotate(xf.r) * Affine::scale(xf.sx, xf.sy) *
           Affine::shear(xf.kx, xf.ky) * Affine::translate(-xf.ox, -xf.oy);
}

SpriteBatch::SpriteBatch(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 1)) {
    m_vertices.reserve(m_capacity * 4);
}

void SpriteBatch::set_texture(TextureId texture, PixelSize size) {
    m_texture = texture;
    m_texture_size = size;
}

bool SpriteBatch::add(const PixelRect& quad, const SpriteXform& xf) { return add(quad, sprite_affine(xf)); }

bool SpriteBatch::add(const PixelRect& quad, const Affine& m) {
    if (full()) return false;
    // An untextured batch has size 0; dividing by 1 instead keeps u and v finite.
    const double tw = m_texture_size.w > 0 ? m_texture_size.w : 1;
    const double th = m_texture_size.h > 0 ? m_texture_size.h : 1;
    // Clamps before rounding, so 255 becomes 255.5 and truncates to 255 instead of overflowing the
    // byte.
    auto c8 = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); };
    const std::uint8_t r = c8(m_color.r), g = c8(m_color.g), b = c8(m_color.b), a = c8(m_color.a);
    const double xs[4] = {0, quad.w, quad.w, 0};
    const double ys[4] = {0, 0, quad.h, quad.h};
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.x = static_cast<float>(m.apply_x(xs[i], ys[i]));
        v.y = static_cast<float>(m.apply_y(xs[i], ys[i]));
        v.r = r;
        v.g = g;
        v.b = b;
        v.a = a;
        // A quad at x 32, 16 wide, on a 64 px texture spans u 0.5 to 0.75.
        v.u = static_cast<float>((quad.x + xs[i]) / tw);
        v.v = static_cast<float>((quad.y + ys[i]) / th);
        m_vertices.push_back(v);
    }
    return true;
}

void SpriteBatch::clear() { m_vertices.clear(); }

const std::vector<int>& quad_indices(std::size_t sprites) {
    // Grows only; the backends ask for at most the largest batch they draw.
    static thread_local std::vector<int> indices;
    while (indices.size() < sprites * 6) {
        // Sprite 1 starts at vertex 4 and gets 4, 5, 6, 4, 6, 7. After a larger request the list
        // is longer than sprites * 6, so callers must bound their own count.
        const int base = static_cast<int>(indices.size() / 6) * 4;
        for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
    }
    return indices;
}

}  // namespace zq
