#pragma once
// A sprite batch: up to `capacity` textured quads on one texture, kept as
// ready vertices so a backend draws the whole batch with one call.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/engine/gfx_types.hpp"

namespace zq {

/// Quads on one texture, drawn together.
class SpriteBatch {
public:
    /// A batch of at most `capacity` sprites (at least 1).
    explicit SpriteBatch(std::size_t capacity = 50);

    /// The texture every sprite samples and its size in pixels (quads are
    /// pixels of it); 0: untextured, drawn in the batch colour.
    void set_texture(TextureId texture, PixelSize size);
    /// The texture the sprites sample.
    TextureId texture() const { return m_texture; }
    /// Its size, pixels.
    PixelSize texture_size() const { return m_texture_size; }

    /// Colour of the sprites added from now on.
    void set_color(Color c) { m_color = c; }
    /// Colour of the next sprite.
    Color color() const { return m_color; }

    /// Adds the region `quad` (pixels of the texture) placed by `xf`; false
    /// when the batch is full.
    bool add(const PixelRect& quad, const SpriteXform& xf);
    /// Adds a quad placed by a ready map.
    bool add(const PixelRect& quad, const Affine& m);
    /// Forgets every sprite; texture and colour stay.
    void clear();

    /// Sprites held.
    std::size_t size() const { return m_vertices.size() / 4; }
    /// Sprites it can hold.
    std::size_t capacity() const { return m_capacity; }
    /// Whether another sprite is refused.
    bool full() const { return size() >= m_capacity; }
    /// Four corners per sprite: top-left, top-right, bottom-right, bottom-left.
    const std::vector<Vertex>& vertices() const { return m_vertices; }

private:
    std::size_t m_capacity;
    TextureId m_texture = 0;
    PixelSize m_texture_size;
    Color m_color;
    std::vector<Vertex> m_vertices;
};

/// Triangle indices for `sprites` quads laid out as SpriteBatch lays them.
const std::vector<int>& quad_indices(std::size_t sprites);

}  // namespace zq
