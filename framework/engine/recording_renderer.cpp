/*
 * Stands in for a drawing backend: textures are only sizes kept under an id, and each submission
 * or state change that reaches the protected functions is appended to `ops` in order, for a test
 * to read afterwards.
 */
#include "framework/engine/recording_renderer.hpp"

#include <algorithm>
#include <cmath>

namespace zq {

// It records the calls as they are asked for, seen or not: what leaves
// invisible ones out is checked on the pixels of a real backend.
RecordingRenderer::RecordingRenderer(PixelSize output) : m_output(output) { set_skip_invisible(false); }

TextureId RecordingRenderer::add(PixelSize size) {
    // Ids start at 1 and are not reused after destroy_texture, so 0 stays free to mean a failed
    // load or no canvas.
    const TextureId id = m_next++;
    m_textures[id] = size;
    return id;
}

TextureId RecordingRenderer::load_texture(const std::string& path) {
    // Noted before the lookup, so paths that fail are listed too.
    loaded.push_back(path);
    auto it = files.find(path);
    return it == files.end() ? 0 : add(it->second);
}

TextureId RecordingRenderer::create_texture(const RgbaImage& image) { return add({image.w, image.h}); }

TextureId RecordingRenderer::create_canvas(PixelSize size) { return add(size); }

void RecordingRenderer::destroy_texture(TextureId texture) {
    m_textures.erase(texture);
    forget_texture(texture);
}

PixelSize RecordingRenderer::texture_size(TextureId texture) const {
    auto it = m_textures.find(texture);
    return it == m_textures.end() ? PixelSize{} : it->second;
}

PixelSize RecordingRenderer::output_size() const {
    return target() ? texture_size(target()) : m_output;
}

void RecordingRenderer::submit(TextureId texture, const Vertex* vertices, std::size_t vertex_count, const int* indices,
                               std::size_t index_count) {
    Op op;
    // Zero corners skip the loop, which leaves the area at 0 when it is not measured.
    const std::size_t corners = !measure_area ? 0 : indices ? index_count : vertex_count;
    for (std::size_t k = 0; k + 2 < corners; k += 3) {
        const auto at = [&](std::size_t i) { return vertices[indices ? static_cast<std::size_t>(indices[i]) : i]; };
        const Vertex a = at(k), b = at(k + 1), c = at(k + 2);
        // Half the cross product of two edges; abs makes the winding irrelevant. Corners (0, 0),
        // (4, 0), (0, 3) give 12 / 2 = 6.
        op.area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    op.kind = Op::submit;
    op.texture = texture;
    op.vertices = vertex_count;
    op.indices = index_count;
    // Copied, so the record does not depend on the caller's buffer; min keeps shorter submissions
    // within their vertices.
    op.first_quad.assign(vertices, vertices + std::min<std::size_t>(vertex_count, 4));
    ops.push_back(std::move(op));
}

namespace {
RecordingRenderer::Op state_op(RecordingRenderer::Op::Kind kind, TextureId texture = 0) {
    RecordingRenderer::Op op;
    op.kind = kind;
    op.texture = texture;
    return op;
}
}  // namespace

void RecordingRenderer::apply_blend(BlendMode) { ops.push_back(state_op(Op::blend)); }
void RecordingRenderer::apply_scissor(const std::optional<PixelRect>&) { ops.push_back(state_op(Op::scissor)); }
void RecordingRenderer::apply_target(TextureId canvas) { ops.push_back(state_op(Op::target, canvas)); }
void RecordingRenderer::apply_clear(Color) { ops.push_back(state_op(Op::clear)); }

}  // namespace zq
