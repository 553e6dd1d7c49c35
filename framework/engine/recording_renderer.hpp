#pragma once
// A renderer that draws nothing and remembers every submission and state
// change: for logic tests and for measuring batching without a backend.

#include <map>
#include <string>
#include <vector>

#include "framework/engine/renderer.hpp"

namespace zq {

/// Records what reaches the backend.
class RecordingRenderer final : public Renderer {
public:
    /// What reached the backend, in order.
    struct Op {
        enum Kind { submit, blend, scissor, target, clear } kind = submit;
        TextureId texture = 0;     ///< submit: bound texture; target: canvas
        std::size_t vertices = 0;  ///< submit
        std::size_t indices = 0;   ///< submit
        std::vector<Vertex> first_quad;  ///< submit: up to four vertices, as drawn
        double area = 0;                 ///< submit, with measure_area: pixels its triangles cover, overlaps counted again
    };

    /// `output`: the size of the pretend screen.
    explicit RecordingRenderer(PixelSize output = {1024, 768});

    /// Files load_texture accepts, by path, with their sizes; others fail.
    std::map<std::string, PixelSize, std::less<>> files;

    TextureId load_texture(const std::string& path) override;
    TextureId create_texture(const RgbaImage& image) override;
    TextureId create_canvas(PixelSize size) override;
    void destroy_texture(TextureId texture) override;
    PixelSize texture_size(TextureId texture) const override;
    PixelSize output_size() const override;
    std::optional<RgbaImage> read_pixels() override { return std::nullopt; }

    std::vector<Op> ops;
    /// Whether each submission's area is measured (left off, recording
    /// costs what the batching benchmarks measure).
    bool measure_area = false;
    std::vector<std::string> loaded;  ///< paths asked of load_texture, in order
    /// Textures alive now.
    std::size_t live_textures() const { return m_textures.size(); }

protected:
    void submit(TextureId texture, const Vertex* vertices, std::size_t vertex_count, const int* indices,
                std::size_t index_count) override;
    void apply_blend(BlendMode mode) override;
    void apply_scissor(const std::optional<PixelRect>& rect) override;
    void apply_target(TextureId canvas) override;
    void apply_clear(Color c) override;

private:
    TextureId add(PixelSize size);
    PixelSize m_output;
    std::map<TextureId, PixelSize> m_textures;
    TextureId m_next = 1;
};

}  // namespace zq
